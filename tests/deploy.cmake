# Deployment: installs that never wait for a person, the settings switch, and
# the installer package installed, upgraded and removed by Wine's msiexec.
add_wine_test(unattended_tests SOURCES UnattendedTest.cpp LIBS service_core)
add_dependencies(unattended_tests Service)
target_compile_definitions(unattended_tests PRIVATE SERVICE_EXE="$<TARGET_FILE:Service>")

# The installer package, built twice from the same staged files: this version
# and the next patch version, for the upgrade.
find_program(WIXL_PROGRAM wixl)
find_program(MSIBUILD_PROGRAM msibuild)
if(WIXL_PROGRAM AND MSIBUILD_PROGRAM)
  set(msi_dir ${CMAKE_CURRENT_BINARY_DIR}/msi)
  math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(next_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
  add_custom_command(OUTPUT ${msi_dir}/current.msi ${msi_dir}/next.msi
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_dir}/stage
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/stage.sh ${CMAKE_BINARY_DIR} ${msi_dir}/stage
    COMMAND ${CMAKE_COMMAND} -E env SETTINGS_SCHEMA=${SETTINGS_SCHEMA_TOOL}
      bash ${PROJECT_SOURCE_DIR}/scripts/msi.sh ${msi_dir}/stage ${PROJECT_VERSION} ${msi_dir}/current.msi
    COMMAND ${CMAKE_COMMAND} -E env SETTINGS_SCHEMA=${SETTINGS_SCHEMA_TOOL}
      bash ${PROJECT_SOURCE_DIR}/scripts/msi.sh ${msi_dir}/stage ${next_version} ${msi_dir}/next.msi
    DEPENDS Service Configurator settings-schema_tool ${SETTINGS_SCHEMA_TOOL}
      ${PROJECT_SOURCE_DIR}/installer/Service1C.wxs
      ${PROJECT_SOURCE_DIR}/scripts/stage.sh ${PROJECT_SOURCE_DIR}/scripts/msi.sh
      ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Installer packages ${PROJECT_VERSION} and ${next_version} for the tests")
  add_custom_target(msi_test_packages ALL DEPENDS ${msi_dir}/current.msi ${msi_dir}/next.msi)
  add_wine_test(msi_tests SOURCES MsiTest.cpp LIBS shared msi)
  add_dependencies(msi_tests msi_test_packages)
  target_compile_definitions(msi_tests PRIVATE
    MSI_CURRENT="${msi_dir}/current.msi" MSI_NEXT="${msi_dir}/next.msi" NEXT_VERSION=L"${next_version}")
else()
  # No packages, no test of them: say so in the results instead of passing quietly.
  add_test(NAME msi_tests_need_wixl
    COMMAND sh -c "echo 'wixl and msibuild (Debian: wixl, msitools) build the installer packages: run scripts/setup.sh' >&2; exit 1")
endif()
