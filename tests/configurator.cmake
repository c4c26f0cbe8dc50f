# The settings program: service control, the window, and the program driven
# from outside as a user would.

# A stand-in service with scripted start and stop times.
add_executable(ScriptedService fixtures/ScriptedService.cpp)
use_unicode_entry(ScriptedService)

add_wine_test(service_control_tests SOURCES ServiceControlTest.cpp LIBS settings_core)
add_dependencies(service_control_tests ScriptedService)
