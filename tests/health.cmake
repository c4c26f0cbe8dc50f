# The client's health while it runs, with the stand-in client
# (tests/controller.cmake), and the switches monitoring uses.
add_wine_test(health_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HealthTest.cpp LIBS service_core standin_support)
