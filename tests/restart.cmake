# Restarting a client that ended on its own: the pauses, and the exchange
# thread doing it with the stand-in client (tests/controller.cmake).
add_wine_test(restart_policy_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RestartPolicyTest.cpp LIBS service_core)
add_wine_test(restart_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RestartTest.cpp LIBS service_core standin_support)
# [Service] RestartAt: the list and the days it falls due on.
add_wine_test(restart_schedule_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RestartScheduleTest.cpp LIBS service_core)
# Pause, continue, the restart command, RestartAt and RestartAboveMB with the
# service module in process and the stand-in client.
add_wine_test(maintenance_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MaintenanceTest.cpp LIBS service_core standin_support)
