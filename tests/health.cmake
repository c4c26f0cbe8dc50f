# The client's health while it runs, with the stand-in client
# (tests/controller.cmake), and the switches monitoring uses.
add_wine_test(health_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HealthTest.cpp LIBS service_core standin_support)
add_wine_test(status_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StatusTest.cpp LIBS service_core)
add_wine_test(retention_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RetentionTest.cpp LIBS service_core)
# What Service.exe prints into a pipe (the output code page), /log and /version.
add_wine_test(console_output_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ConsoleOutputTest.cpp LIBS service_core version)
add_dependencies(console_output_tests Service)
target_compile_definitions(console_output_tests PRIVATE SERVICE_EXE="$<TARGET_FILE:Service>")
