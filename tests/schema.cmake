# The guide's key table and property table name every key of the settings
# file (shared/SettingsSchema.h), and the settings file the scripts write
# through the tool. Runs on the build machine, not under Wine.
if(SETTINGS_SCHEMA_TOOL)
  add_test(NAME settings_schema_guide COMMAND ${SETTINGS_SCHEMA_TOOL} guide ${PROJECT_SOURCE_DIR}/docs/guide.md)
  # The Service.ini the scripts write through it.
  add_test(NAME settings_schema_ini COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/schema-ini.sh ${SETTINGS_SCHEMA_TOOL})
endif()
