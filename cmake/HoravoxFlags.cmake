# One place for the compile flags every target of ours uses.
add_library(horavox_flags INTERFACE)
target_compile_options(horavox_flags INTERFACE -Wall -Wextra -pedantic
  -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor)
if(HORAVOX_WERROR)
  target_compile_options(horavox_flags INTERFACE -Werror)
endif()
target_compile_definitions(horavox_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_DISABLE_DEPRECATED_UP_TO=0x060400
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  HORAVOX_VERSION="${PROJECT_VERSION}"
  HORAVOX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  HORAVOX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  HORAVOX_VERSION_PATCH=${PROJECT_VERSION_PATCH})
# Qt before 6.5 knows the older spelling: everything deprecated up to 6.4.
if(Qt6_VERSION VERSION_LESS 6.5)
  target_compile_definitions(horavox_flags INTERFACE QT_DISABLE_DEPRECATED_BEFORE=0x060401)
endif()

# AddressSanitizer and UndefinedBehaviorSanitizer for every target of ours. Any
# undefined behaviour ends the process, so a test that meets it fails.
if(HORAVOX_SANITIZE)
  set(HORAVOX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(horavox_flags INTERFACE ${HORAVOX_SANITIZER_FLAGS})
  target_link_options(horavox_flags INTERFACE ${HORAVOX_SANITIZER_FLAGS})
endif()

# Release code is built for size, its unused functions left out: the whole of
# the program's code stays mapped while it runs, and little of it is hot.
# What is (frame pictures, sound) is named with horavox_hot_sources.
target_compile_options(horavox_flags INTERFACE
  $<$<CONFIG:Release>:-Os -ffunction-sections -fdata-sections>)
target_link_options(horavox_flags INTERFACE $<$<CONFIG:Release>:-Wl,--gc-sections>)
# Relative relocations packed (glibc 2.36, binutils 2.38): the program's table
# of relocations, mapped while it runs, is about half as large.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" HORAVOX_PACK_RELOCS)
if(HORAVOX_PACK_RELOCS)
  target_link_options(horavox_flags INTERFACE -Wl,-z,pack-relative-relocs)
endif()
function(horavox_hot_sources)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release>:-O3>)
endfunction()
