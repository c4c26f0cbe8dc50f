# Writing only where we mean to: our own files opened without following links.
add_wine_test(link_safety_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LinkSafetyTest.cpp LIBS platform)
# The client's command line read back by the standard argument rules.
add_wine_test(quoting_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CommandLineQuotingTest.cpp
  LIBS service_core standin_support shell32)
# Event source registrations removed at uninstall.
add_wine_test(event_source_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/EventSourceTest.cpp LIBS platform)
# The settings file in every encoding an editor may leave it in.
add_wine_test(encoding_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/EncodingTest.cpp LIBS shared)
# What one log line costs with its link checks (prints figures; not a test).
add_executable(log_line_bench ${CMAKE_CURRENT_SOURCE_DIR}/LogLineBench.cpp)
target_link_libraries(log_line_bench PRIVATE service_core test_support)
use_unicode_entry(log_line_bench)
# The log's last attempt at the end of the service process, through the
# service control manager (its own prefix, so its own manager).
add_wine_test(log_at_exit_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LogAtExitTest.cpp
  LIBS service_core standin_support)
add_dependencies(log_at_exit_tests Service)
