# The service framework and the service program.
add_wine_test(service_framework_tests SOURCES ServiceFrameworkTest.cpp LIBS platform)
