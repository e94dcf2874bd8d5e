# cmake -P script: README.md to manual/index.html, pictures to manual/docs/.
cmake_policy(VERSION 3.25)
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

# A link to a file of the source tree that the manual does not carry (such as
# bench/README.md) would be dead in the built and the installed manual alike
# (the installed one is a copy of this folder): it becomes its plain text.
set(rest "${BODY}")
set(BODY "")
while(TRUE)
  string(FIND "${rest}" "<a href=\"" at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(APPEND BODY "${before}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" ">" tag_end)
  math(EXPR tag_length "${tag_end} + 1")
  string(SUBSTRING "${rest}" 0 ${tag_length} tag)
  string(SUBSTRING "${rest}" ${tag_length} -1 rest)
  string(REGEX REPLACE "^<a href=\"([^\"]*)\".*$" "\\1" target "${tag}")
  string(REGEX REPLACE "#.*$" "" file "${target}")
  string(REPLACE "%20" " " file "${file}")
  if(file STREQUAL "" OR target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:"
     OR (NOT file MATCHES "(^|/)\\.\\.(/|$)" AND EXISTS "${OUT_DIR}/${file}"))
    string(APPEND BODY "${tag}")
  else()
    string(FIND "${rest}" "</a>" close)
    string(SUBSTRING "${rest}" 0 ${close} text)
    string(APPEND BODY "${text}")
    math(EXPR after "${close} + 4")
    string(SUBSTRING "${rest}" ${after} -1 rest)
  endif()
endwhile()
string(APPEND BODY "${rest}")

configure_file(${TEMPLATE} ${OUT_DIR}/index.html @ONLY)
