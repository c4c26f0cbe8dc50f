# The guide's key table and property table name every key of the settings
# file (shared/SettingsSchema.h). Runs on the build machine, not under Wine.
if(SETTINGS_SCHEMA_TOOL)
  add_test(NAME settings_schema_guide COMMAND ${SETTINGS_SCHEMA_TOOL} guide ${PROJECT_SOURCE_DIR}/docs/guide.md)
endif()
