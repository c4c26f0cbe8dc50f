# One client of ours, always accounted for: the client's job object, closing
# when the flag file cannot be made, the stop's exit code, the failure
# actions installation asks for, and the service's process killed outright.
add_wine_test(lifecycle_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LifecycleTest.cpp
  LIBS service_core standin_support)
add_dependencies(lifecycle_tests Service)
