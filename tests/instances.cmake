# Named instances: their names and switches, and several of them side by
# side under the service control manager (one prefix, so one manager).
add_wine_test(instance_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InstanceTest.cpp LIBS service_core)
add_wine_test(instances_end_to_end_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InstancesEndToEndTest.cpp
  LIBS service_core standin_support)
add_dependencies(instances_end_to_end_tests Service)
