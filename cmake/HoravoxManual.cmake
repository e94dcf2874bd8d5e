# The manual: an HTML page generated from README.md at build time, with the
# pictures it shows, in <build>/manual/. The about window's home-page link opens
# it (beside the executable in the build tree, or in the installed doc folder).
# Target: horavox_manual; install it from HORAVOX_MANUAL_DIR.
#
# cmark-gfm: the CommonMark reference implementation with GitHub's table
# extension (the README has tables); a small C program, where pandoc would
# pull in over a hundred megabytes for one page.
find_program(CMARK_GFM cmark-gfm REQUIRED)

set(HORAVOX_MANUAL_DIR "${PROJECT_BINARY_DIR}/manual")
file(GLOB _horavox_manual_assets CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/docs/*.png" "${PROJECT_SOURCE_DIR}/docs/*.gif"
     "${PROJECT_SOURCE_DIR}/docs/*.md")
add_custom_command(
  OUTPUT "${HORAVOX_MANUAL_DIR}/index.html"
  COMMAND ${CMAKE_COMMAND}
          -DCMARK_GFM=${CMARK_GFM}
          -DSOURCE=${PROJECT_SOURCE_DIR}/README.md
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/manual.html.in
          -DVERSION=${PROJECT_VERSION}
          -DOUT_DIR=${HORAVOX_MANUAL_DIR}
          "-DASSETS=${_horavox_manual_assets}"
          -P ${PROJECT_SOURCE_DIR}/cmake/MakeManual.cmake
  DEPENDS "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/cmake/manual.html.in"
          "${PROJECT_SOURCE_DIR}/cmake/MakeManual.cmake" ${_horavox_manual_assets}
  COMMENT "Generating the manual from README.md"
  VERBATIM)
add_custom_target(horavox_manual ALL DEPENDS "${HORAVOX_MANUAL_DIR}/index.html")
