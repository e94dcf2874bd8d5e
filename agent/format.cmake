# The character file format: the loader, the artwork check, the frame
# renderer and how animations are played around moves and idling. It needs only Qt Core, Gui and Svg, so the packer and the preview
# tool use it without the runtime's speech, sound and windows.
include_guard(DIRECTORY)

set(HORAVOX_FORMAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/characterfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/characterfile.h
  ${CMAKE_CURRENT_LIST_DIR}/classiccodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classiccodec.h
  ${CMAKE_CURRENT_LIST_DIR}/classicfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framedraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framedraw.h
  ${CMAKE_CURRENT_LIST_DIR}/svgcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svgcheck.h)
# The installed share folder as seen from the executable's folder, so that
# an installed tree found anywhere (a package under /usr, a --prefix) works.
file(RELATIVE_PATH _horavox_share_from_bin "${CMAKE_INSTALL_FULL_BINDIR}" "${HORAVOX_SHARE_DIR}")
set(HORAVOX_FORMAT_DEFINITIONS
  HORAVOX_SHARE_DIR="${HORAVOX_SHARE_DIR}"
  HORAVOX_SHARE_FROM_BIN="${_horavox_share_from_bin}"
  HORAVOX_BUILD_DIR="${PROJECT_BINARY_DIR}"
  HORAVOX_BUILD_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")

add_library(horavox_format STATIC ${HORAVOX_FORMAT_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/framerenderer.cpp ${CMAKE_CURRENT_LIST_DIR}/framerenderer.h
  ${CMAKE_CURRENT_LIST_DIR}/acting.cpp ${CMAKE_CURRENT_LIST_DIR}/acting.h)
target_include_directories(horavox_format PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(horavox_format PUBLIC Qt6::Core Qt6::Gui Qt6::Svg PRIVATE horavox_flags)
horavox_hot_sources(${CMAKE_CURRENT_LIST_DIR}/framerenderer.cpp ${CMAKE_CURRENT_LIST_DIR}/framedraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classiccodec.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/characterfile.cpp
  APPEND PROPERTY COMPILE_DEFINITIONS ${HORAVOX_FORMAT_DEFINITIONS})

# libFuzzer target: the loader compiled again with coverage and sanitizers.
# Configure a separate build with -DCMAKE_CXX_COMPILER=clang++ -DHORAVOX_FUZZ=ON.
if(HORAVOX_FUZZ)
  add_executable(fuzz_characterfile
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_characterfile.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzzinput.h
    ${HORAVOX_FORMAT_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/framerenderer.cpp)
  target_include_directories(fuzz_characterfile PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_characterfile PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -g -O1)
  target_link_options(fuzz_characterfile PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_characterfile PRIVATE Qt6::Core Qt6::Gui Qt6::Svg horavox_flags)
endif()
