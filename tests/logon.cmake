# The /logon switch of the service program, in this process and as
# Service.exe run the way an administrator runs it; and the logon dialog
# both programs show (its template linked in).
add_wine_test(logon_switch_tests SOURCES LogonSwitchTest.cpp LIBS service_core)
add_dependencies(logon_switch_tests Service)
target_compile_definitions(logon_switch_tests PRIVATE SERVICE_EXE="$<TARGET_FILE:Service>")

add_wine_test(logon_dialog_tests
  SOURCES LogonDialogTest.cpp ${PROJECT_SOURCE_DIR}/shared/LogonDialog.rc
  LIBS shared)
