# The settings program: service control, the window, and the program driven
# from outside as a user would.

# A stand-in service with scripted start and stop times.
add_executable(ScriptedService fixtures/ScriptedService.cpp)
use_unicode_entry(ScriptedService)

add_wine_test(service_control_tests SOURCES ServiceControlTest.cpp LIBS settings_core)
add_dependencies(service_control_tests ScriptedService)

# The window in this process with its surroundings replaced (the logon
# dialog's template linked in).
add_wine_test(configurator_form_tests
  SOURCES ConfiguratorFormTest.cpp ${PROJECT_SOURCE_DIR}/shared/LogonDialog.rc
  LIBS settings_core)
target_include_directories(configurator_form_tests PRIVATE ${PROJECT_SOURCE_DIR}/settings)
# The program's icon too, where the window looks for its own.
target_sources(configurator_form_tests PRIVATE FormTestIcon.rc)

# Configurator.exe itself, driven from outside; a stand-in that records its
# command line takes the place of Service.exe where only the call matters.
add_executable(RecordCommandLine fixtures/RecordCommandLine.cpp)
use_unicode_entry(RecordCommandLine)
add_wine_test(configurator_window_tests SOURCES ConfiguratorWindowTest.cpp LIBS settings_core version)
add_dependencies(configurator_window_tests Configurator Service ScriptedService RecordCommandLine)
target_compile_definitions(configurator_window_tests PRIVATE
  CONFIGURATOR_EXE="$<TARGET_FILE:Configurator>" SERVICE_EXE="$<TARGET_FILE:Service>")
target_include_directories(configurator_window_tests PRIVATE ${PROJECT_SOURCE_DIR}/settings)

# Configurator.exe beside the real Service.exe: install, start and stop.
add_wine_test(configurator_service_tests SOURCES ConfiguratorServiceTest.cpp LIBS settings_core)
add_dependencies(configurator_service_tests Configurator Service)
target_compile_definitions(configurator_service_tests PRIVATE
  CONFIGURATOR_EXE="$<TARGET_FILE:Configurator>" SERVICE_EXE="$<TARGET_FILE:Service>")

# The "Дополнительно..." dialog in this process.
add_wine_test(advanced_settings_tests SOURCES AdvancedSettingsTest.cpp LIBS settings_core)
