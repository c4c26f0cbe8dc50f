# The client controller, the exchange thread, the thread class and the logon
# store, with the stand-in client they drive.

# The stand-in client: <build>/tests/standin/1cv8.exe. Tests copy it into a
# folder of their own (fixtures/StandIn.h); scripts may point BinPath at it.
add_executable(standin_1cv8 WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/StandIn1C.cpp)
set_target_properties(standin_1cv8 PROPERTIES
  OUTPUT_NAME 1cv8
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin)
target_link_libraries(standin_1cv8 PRIVATE user32 shell32)
use_unicode_entry(standin_1cv8)

add_library(standin_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/StandIn.cpp)
target_link_libraries(standin_support PUBLIC test_support platform psapi)
target_include_directories(standin_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(standin_support standin_1cv8)

add_wine_test(thread_tests SOURCES ThreadTest.cpp LIBS platform)
add_wine_test(logon_tests SOURCES LogonStoreTest.cpp LIBS shared)
add_wine_test(controller_tests SOURCES ControllerTest.cpp LIBS service_core standin_support)
add_wine_test(exchange_tests SOURCES ExchangeThreadTest.cpp LIBS service_core standin_support)
