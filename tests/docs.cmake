# The administrator's documents against the sources: every log line, switch,
# property and exit code the guide quotes exists, every log line the service
# writes is in the guide's list, the README's lists of switches and package
# properties are the programs' and the package's, and the guide as shipped
# (guide.html, and guide.txt for Notepad, made by pandoc) works. Runs on the
# build machine, not under Wine.
find_program(PYTHON3_PROGRAM python3)
find_program(PANDOC_PROGRAM pandoc)
find_file(WINERROR_HEADER winerror.h PATH_SUFFIXES include)
if(PYTHON3_PROGRAM AND PANDOC_PROGRAM AND WINERROR_HEADER)
  set(docs_check ${PYTHON3_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/DocsTest.py
    --root ${PROJECT_SOURCE_DIR} --winerror ${WINERROR_HEADER})
  add_test(NAME docs_tests COMMAND ${docs_check})
  # The check itself: each fault put into a copy of the sources or the guide is found.
  add_test(NAME docs_tests_find_each_fault COMMAND ${docs_check} --self-test)
else()
  add_test(NAME docs_tests_need_python3
    COMMAND sh -c "echo 'python3, pandoc and the MinGW-w64 headers check the documents: run scripts/setup.sh' >&2; exit 1")
endif()
