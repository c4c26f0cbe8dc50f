# The floor of scripts/bench.sh: a bare service doing Service.exe's job with
# the stand-in client (tests/controller.cmake), built beside the stand-in.
add_executable(FloorService ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/FloorService.cpp)
set_target_properties(FloorService PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/floor)
target_link_libraries(FloorService PRIVATE advapi32 user32)
use_unicode_entry(FloorService)

# What a window's picture costs (scripts/bench.sh), with the stand-in's box.
add_executable(picture_bench ${CMAKE_CURRENT_SOURCE_DIR}/PictureBench.cpp)
target_link_libraries(picture_bench PRIVATE service_core test_support)
use_unicode_entry(picture_bench)
