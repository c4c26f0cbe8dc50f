# Deployment: installs that never wait for a person, the settings switch, and
# the installer package installed, upgraded and removed by Wine's msiexec.
add_wine_test(unattended_tests SOURCES UnattendedTest.cpp LIBS service_core)
add_dependencies(unattended_tests Service)
target_compile_definitions(unattended_tests PRIVATE SERVICE_EXE="$<TARGET_FILE:Service>")
