# The service's account: its names and SIDs, the change of a registration's
# account (in this process through seams, and by Service.exe /install
# /account and /account), and Service.exe /check.
add_wine_test(account_tests SOURCES AccountTest.cpp LIBS service_core)
add_dependencies(account_tests Service)
target_compile_definitions(account_tests PRIVATE SERVICE_EXE="$<TARGET_FILE:Service>")

# The window's dialog for the account, driven as a user would (its template linked in).
add_wine_test(account_dialog_tests
  SOURCES AccountDialogTest.cpp ${PROJECT_SOURCE_DIR}/settings/AccountDialog.rc
  LIBS settings_core)
