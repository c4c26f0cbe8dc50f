# Deployment: installs that never wait for a person, the settings switch, and
# the installer package installed, upgraded and removed by Wine's msiexec.
add_wine_test(unattended_tests SOURCES UnattendedTest.cpp LIBS service_core)
add_dependencies(unattended_tests Service)
target_compile_definitions(unattended_tests PRIVATE SERVICE_EXE="$<TARGET_FILE:Service>")
# The guard of the package's actions, in this process.
add_wine_test(package_action_tests SOURCES PackageActionsTest.cpp LIBS package_session)

# The installer package, built three times from the same staged files: this
# version, a rebuild of it (a new product code, the same version) and the
# next patch version, for the upgrades.
find_program(WIXL_PROGRAM wixl)
find_program(MSIBUILD_PROGRAM msibuild)
if(WIXL_PROGRAM AND MSIBUILD_PROGRAM)
  set(msi_dir ${CMAKE_CURRENT_BINARY_DIR}/msi)
  math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(next_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
  add_custom_command(OUTPUT ${msi_dir}/current.msi ${msi_dir}/rebuilt.msi ${msi_dir}/next.msi
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_dir}/stage
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/stage.sh ${CMAKE_BINARY_DIR} ${msi_dir}/stage
    COMMAND ${CMAKE_COMMAND} -E env SETTINGS_SCHEMA=${SETTINGS_SCHEMA_TOOL}
      bash ${PROJECT_SOURCE_DIR}/scripts/msi.sh ${msi_dir}/stage ${PROJECT_VERSION} ${msi_dir}/current.msi $<TARGET_FILE:PackageActions>
    COMMAND ${CMAKE_COMMAND} -E env SETTINGS_SCHEMA=${SETTINGS_SCHEMA_TOOL}
      bash ${PROJECT_SOURCE_DIR}/scripts/msi.sh ${msi_dir}/stage ${PROJECT_VERSION} ${msi_dir}/rebuilt.msi $<TARGET_FILE:PackageActions>
    COMMAND ${CMAKE_COMMAND} -E env SETTINGS_SCHEMA=${SETTINGS_SCHEMA_TOOL}
      bash ${PROJECT_SOURCE_DIR}/scripts/msi.sh ${msi_dir}/stage ${next_version} ${msi_dir}/next.msi $<TARGET_FILE:PackageActions>
    DEPENDS Service Configurator PackageActions settings-schema_tool ${SETTINGS_SCHEMA_TOOL}
      ${PROJECT_SOURCE_DIR}/installer/Service1C.wxs
      ${PROJECT_SOURCE_DIR}/scripts/stage.sh ${PROJECT_SOURCE_DIR}/scripts/msi.sh
      ${PROJECT_SOURCE_DIR}/scripts/guide.sh ${PROJECT_SOURCE_DIR}/scripts/guide-txt.lua
      ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Installer packages ${PROJECT_VERSION} (twice) and ${next_version} for the tests")
  # Two packages that only the tests make: the next version with an action
  # that fails late in the script (after the settings and the registration),
  # and this version with a double quote in BINPATH set in its Property
  # table (Wine's msiexec strips quotes from its command line).
  add_custom_command(OUTPUT ${msi_dir}/failing.msi ${msi_dir}/quoted.msi
    COMMAND ${CMAKE_COMMAND} -E copy ${msi_dir}/next.msi ${msi_dir}/failing.msi
    COMMAND ${MSIBUILD_PROGRAM} ${msi_dir}/failing.msi -q
      "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('FailLate', 3090, 'ServiceExe', '/settings NOSUCH=1')"
    COMMAND ${MSIBUILD_PROGRAM} ${msi_dir}/failing.msi -q
      "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('FailLate', 4030)"
    COMMAND ${CMAKE_COMMAND} -E copy ${msi_dir}/current.msi ${msi_dir}/quoted.msi
    COMMAND ${MSIBUILD_PROGRAM} ${msi_dir}/quoted.msi -q
      "INSERT INTO `Property` (`Property`, `Value`) VALUES ('BINPATH', 'C:\\1C\\x.exe\" \"SQL=1\" \"SQLSERV=evil')"
    DEPENDS ${msi_dir}/current.msi ${msi_dir}/next.msi
    VERBATIM
    COMMENT "Installer packages that fail, for the tests")
  # The package as version 1.1.0 shipped it (tests/fixtures/Service1C-1.1.0.wxs,
  # with the patches its script made), under its own version: its removal
  # unregisters the service even in an upgrade.
  add_custom_command(OUTPUT ${msi_dir}/released.msi
    COMMAND wixl -a x64 -D Version=1.1.0 -D StageDir=. -o ${msi_dir}/released.msi
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/Service1C-1.1.0.wxs
    COMMAND ${MSIBUILD_PROGRAM} ${msi_dir}/released.msi -q
      "UPDATE `Component` SET `Condition` = 'START=\"1\"' WHERE `Component` = 'StartOnInstall'"
    WORKING_DIRECTORY ${msi_dir}/stage
    DEPENDS ${msi_dir}/current.msi ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/Service1C-1.1.0.wxs
    VERBATIM
    COMMENT "The released package's tables, for the upgrade test")
  add_custom_target(msi_test_packages ALL
    DEPENDS ${msi_dir}/current.msi ${msi_dir}/rebuilt.msi ${msi_dir}/next.msi ${msi_dir}/failing.msi
      ${msi_dir}/quoted.msi
      ${msi_dir}/released.msi)
  # The tables as wixl cannot write them, read back with msiinfo.
  find_program(MSIINFO_PROGRAM msiinfo REQUIRED)
  add_test(NAME MsiTables.ScriptActionsAreRollbacksAndCommitsInTheirPlace
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/msi-tables.sh ${msi_dir}/current.msi)
  add_wine_test(msi_tests SOURCES MsiTest.cpp LIBS shared msi standin_support)
  add_dependencies(msi_tests msi_test_packages)
  target_compile_definitions(msi_tests PRIVATE
    MSI_CURRENT="${msi_dir}/current.msi" MSI_REBUILT="${msi_dir}/rebuilt.msi" MSI_NEXT="${msi_dir}/next.msi" NEXT_VERSION=L"${next_version}"
    MSI_FAILING="${msi_dir}/failing.msi" MSI_QUOTED="${msi_dir}/quoted.msi"
    MSI_RELEASED="${msi_dir}/released.msi"
    CURRENT_VERSION=L"${PROJECT_VERSION}")
else()
  # No packages, no test of them: say so in the results instead of passing quietly.
  add_test(NAME msi_tests_need_wixl
    COMMAND sh -c "echo 'wixl and msibuild (Debian: wixl, msitools) build the installer packages: run scripts/setup.sh' >&2; exit 1")
endif()
