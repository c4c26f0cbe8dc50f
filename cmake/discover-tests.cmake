# Lists one test executable's cases ahead of ctest, so that scripts/test.sh
# can list them all side by side and say how far it got: ctest would list
# them one after another, in silence.
#   cmake -DINCLUDE_FILE=<build>/tests/<name>[1]_include.cmake -P cmake/discover-tests.cmake
# Runs the listing call GoogleTest's module wrote into INCLUDE_FILE; the
# list it writes is then newer than the executable, and ctest keeps it.
file(READ "${INCLUDE_FILE}" text)
string(REGEX MATCH "include\\(\"[^\"]*GoogleTestAddTests.cmake\"\\)[^)]*\\)" call "${text}")
if(NOT call)
  message(FATAL_ERROR "no listing call in ${INCLUDE_FILE}")
endif()
# The module runs a listing of its own in script mode unless it is hidden.
unset(CMAKE_SCRIPT_MODE_FILE)
cmake_language(EVAL CODE "${call}")
