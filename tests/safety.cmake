# Writing only where we mean to: our own files opened without following links.
add_wine_test(link_safety_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LinkSafetyTest.cpp LIBS platform)
