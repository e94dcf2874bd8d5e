# cmake -P script: builds a manual from a small README with MakeManual.cmake
# and checks its links: a link to a file the manual carries, to the web or to
# a place on the page stays; one to a file it does not carry, or outside its
# folder, becomes its plain text.
#   -DMAKE_MANUAL=... -DCMARK_GFM=... -DTEMPLATE=... -DWORK_DIR=...
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/shot.png" "not really a picture")
file(WRITE "${WORK_DIR}/README.md" [=[
# Links

A [picture](docs/shot.png), [the same at a place](docs/shot.png#top),
[the benchmarks](bench/README.md), [a script `run`](scripts/run#usage),
[outside](../README.md), [the web](https://example.org/a.html) and <https://example.org/>.
]=])
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DCMARK_GFM=${CMARK_GFM} -DSOURCE=${WORK_DIR}/README.md
          -DTEMPLATE=${TEMPLATE} -DVERSION=0 -DOUT_DIR=${WORK_DIR}/manual
          -DASSETS=${WORK_DIR}/shot.png -P ${MAKE_MANUAL}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "making the manual failed")
endif()
file(READ "${WORK_DIR}/manual/index.html" html)

set(expected
  [=[A <a href="docs/shot.png">picture</a>, <a href="docs/shot.png#top">the same at a place</a>,]=]
  [=[the benchmarks, a script <code>run</code>,]=]
  [=[outside, <a href="https://example.org/a.html">the web</a> and <a href="https://example.org/">https://example.org/</a>.]=])
foreach(piece IN LISTS expected)
  string(FIND "${html}" "${piece}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the manual: ${piece}\n--- manual:\n${html}")
  endif()
endforeach()
string(REGEX MATCHALL "<a href=\"[^\"]*\"" links "${html}")
list(LENGTH links count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected 4 links, found ${count}: ${links}")
endif()
