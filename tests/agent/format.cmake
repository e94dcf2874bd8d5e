# Tests of the character file loader, and the replay of the fuzz corpus.
include_guard(DIRECTORY)

horavox_add_test(tst_characterfile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_characterfile.cpp
  LIBS horavox_format)
target_compile_definitions(tst_characterfile PRIVATE
  HORAVOX_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures"
  HORAVOX_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/corpus"
  HORAVOX_BUILT_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")
# The shipped characters are build outputs: build them before this test.
add_dependencies(tst_characterfile characters)

horavox_add_test(tst_characterfile_corpus
  SOURCES ${PROJECT_SOURCE_DIR}/agent/fuzz/fuzz_characterfile.cpp
          ${PROJECT_SOURCE_DIR}/agent/fuzz/replay_main.cpp
  LIBS horavox_format)
target_compile_definitions(tst_characterfile_corpus PRIVATE
  HORAVOX_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/corpus")

horavox_add_test(tst_classicfile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_classicfile.cpp
  LIBS horavox_agent horavox_classicwriter)
target_compile_definitions(tst_classicfile PRIVATE
  HORAVOX_BUILT_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")
add_dependencies(tst_classicfile characters)
