# The character file format: loader and artwork check.
include_guard(DIRECTORY)

set(HORAVOX_FORMAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/characterfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svgcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svgcheck.h)
set(HORAVOX_FORMAT_DEFINITIONS
  HORAVOX_SHARE_DIR="${HORAVOX_SHARE_DIR}"
  HORAVOX_BUILD_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")

target_sources(horavox_agent PRIVATE ${HORAVOX_FORMAT_SOURCES})
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/characterfile.cpp
  APPEND PROPERTY COMPILE_DEFINITIONS ${HORAVOX_FORMAT_DEFINITIONS})

# libFuzzer target: the loader compiled again with coverage and sanitizers.
# Configure a separate build with -DCMAKE_CXX_COMPILER=clang++ -DHORAVOX_FUZZ=ON.
if(HORAVOX_FUZZ)
  add_executable(fuzz_characterfile
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_characterfile.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzzinput.h
    ${HORAVOX_FORMAT_SOURCES})
  target_include_directories(fuzz_characterfile PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_characterfile PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -g -O1)
  target_link_options(fuzz_characterfile PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_characterfile PRIVATE Qt6::Core Qt6::Gui Qt6::Svg horavox_flags)
endif()
