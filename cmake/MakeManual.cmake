# cmake -P script: README.md to manual/index.html, pictures to manual/docs/.
execute_process(
  COMMAND ${CMARK_GFM} --extension table --extension autolink ${SOURCE}
  OUTPUT_VARIABLE BODY
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmark-gfm failed on ${SOURCE}")
endif()
file(MAKE_DIRECTORY ${OUT_DIR}/docs)
foreach(asset IN LISTS ASSETS)
  file(COPY ${asset} DESTINATION ${OUT_DIR}/docs)
endforeach()
configure_file(${TEMPLATE} ${OUT_DIR}/index.html @ONLY)
