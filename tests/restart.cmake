# Restarting a client that ended on its own.
add_wine_test(restart_policy_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RestartPolicyTest.cpp LIBS service_core)
