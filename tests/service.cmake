# The service framework and the service program.
add_wine_test(service_framework_tests SOURCES ServiceFrameworkTest.cpp ErrorTest.cpp LIBS platform)
add_wine_test(service_module_tests SOURCES ServiceModuleTest.cpp LIBS service_core standin_support)
# End to end through the service control manager: needs the programs it copies.
add_wine_test(service_tests SOURCES ServiceTest.cpp LIBS service_core standin_support version)
add_dependencies(service_tests Service)
# The door to the service manager; its system cases start the scripted service.
add_wine_test(service_manager_tests SOURCES ServiceManagerTest.cpp LIBS platform)
add_dependencies(service_manager_tests ScriptedService)
