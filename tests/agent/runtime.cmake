# Tests of the runtime proper: queue, windows, balloon, options, sound, speech.
include_guard(DIRECTORY)

horavox_add_test(tst_runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runtime.cpp
  LIBS horavox_agent Qt6::Widgets)
target_compile_definitions(tst_runtime PRIVATE
  HORAVOX_RUNTIME_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/runtime")
# It plays the shipped characters too.
add_dependencies(tst_runtime characters)

# It checks the shipped characters against the gestures the clock plays.
horavox_add_test(tst_acting
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_acting.cpp
  LIBS horavox_agent horavox_core Qt6::Widgets)
target_compile_definitions(tst_acting PRIVATE
  HORAVOX_RUNTIME_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/runtime"
  HORAVOX_BUILT_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")
if(TARGET characters)
  add_dependencies(tst_acting characters)
endif()

horavox_add_test(tst_runtime_parts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runtime_parts.cpp
  LIBS horavox_agent Qt6::Widgets)
target_compile_definitions(tst_runtime_parts PRIVATE
  HORAVOX_RUNTIME_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/runtime"
  HORAVOX_BUILT_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")
# It draws the shipped characters' speech too.
add_dependencies(tst_runtime_parts characters)

horavox_add_test(tst_speech
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_speech.cpp
  LIBS horavox_agent)
# It hears the shipped characters' voices too.
target_compile_definitions(tst_speech PRIVATE
  HORAVOX_BUILT_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")
add_dependencies(tst_speech characters)

# On a real X server (its own Xvfb), with and without a compositor; driven
# through bench/agent's agentprobe.
horavox_add_test(tst_runtime_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runtime_x11.cpp
  LIBS Qt6::Gui
  LABELS xvfb)
target_compile_definitions(tst_runtime_x11 PRIVATE HORAVOX_AGENTPROBE="$<TARGET_FILE:agentprobe>")
add_dependencies(tst_runtime_x11 agentprobe characters)

# In process on an X server of its own (Xvfb), without a compositor.
horavox_add_test(tst_windows_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windows_x11.cpp
  LIBS horavox_agent Qt6::Widgets
  LABELS xvfb)
# And at twice the scale: exposures come in device pixels.
add_test(NAME tst_windows_x11_2x COMMAND tst_windows_x11)
set_tests_properties(tst_windows_x11_2x PROPERTIES
  ENVIRONMENT "${HORAVOX_TEST_ENVIRONMENT};QT_SCALE_FACTOR=2" LABELS xvfb TIMEOUT 300)

horavox_add_test(tst_classicplayback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_classicplayback.cpp
  LIBS horavox_agent horavox_classicwriter Qt6::Widgets)

# The voices as heard: levels of speech and effects, and a recogniser bound
# to the clock's phrases.
pkg_check_modules(SPHINX_FOR_TESTS REQUIRED pocketsphinx)
horavox_add_test(tst_voices
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_voices.cpp
  LIBS horavox_agent horavox_core ${SPHINX_FOR_TESTS_LINK_LIBRARIES})
# Debian's pocketsphinx.pc names an include folder that does not exist.
foreach(dir IN LISTS SPHINX_FOR_TESTS_INCLUDE_DIRS)
  if(IS_DIRECTORY "${dir}")
    target_include_directories(tst_voices SYSTEM PRIVATE "${dir}")
  endif()
endforeach()
target_compile_definitions(tst_voices PRIVATE
  HORAVOX_BUILT_CHARACTERS_DIR="${PROJECT_BINARY_DIR}/characters")
add_dependencies(tst_voices characters)

# Voice commands: grammar, sound conversion, and espeak-ng speech heard by pocketsphinx.
horavox_add_test(tst_voice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_voice.cpp ${PROJECT_SOURCE_DIR}/tests/support/scriptedaudioinput.h
  LIBS horavox_agent Qt6::Widgets)
add_dependencies(tst_voice characters)

# A real PulseAudio server of the test's own, killed and started again, with
# null sinks whose default changes; heard through parec.
horavox_add_test(tst_soundserver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soundserver.cpp ${PROJECT_SOURCE_DIR}/tests/support/soundserver.h
    ${PROJECT_SOURCE_DIR}/tests/support/tone.h
  LIBS horavox_agent Qt6::Widgets
  LABELS sound)
target_compile_definitions(tst_soundserver PRIVATE
  HORAVOX_RUNTIME_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/runtime")

# Sound and microphone torn down at quit, after the event loop stopped, on a
# real PulseAudio server of the test's own.
horavox_add_test(tst_soundteardown
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soundteardown.cpp ${PROJECT_SOURCE_DIR}/tests/support/soundserver.h
    ${PROJECT_SOURCE_DIR}/tests/support/tone.h
  LIBS horavox_agent Qt6::Widgets
  LABELS sound)
target_compile_definitions(tst_soundteardown PRIVATE
  HORAVOX_RUNTIME_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/runtime"
  HORAVOX_AGENTPROBE="$<TARGET_FILE:agentprobe>")
add_dependencies(tst_soundteardown agentprobe)
