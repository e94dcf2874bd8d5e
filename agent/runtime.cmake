# The runtime proper: character windows, word balloon, speech and sound.
target_sources(horavox_agent PRIVATE
  accessibility.cpp accessibility.h
  characterpreview.cpp characterpreview.h
  agentsettings.cpp agentsettings.h
  balloon.cpp balloon.h
  characterwindow.cpp characterwindow.h
  desktop.cpp desktop.h
  freedmemory.cpp freedmemory.h
  optionswindow.cpp optionswindow.h
  pulseoutput.cpp pulseoutput.h
  runtime.cpp
  runtimecharacter.cpp runtimecharacter.h
  runtimeclassic.cpp
  runtimeshared.cpp runtimeshared.h
  soundoutput.cpp soundoutput.h
  speechengine.cpp speechengine.h
  speechstream.cpp speechstream.h
  speechservice.cpp speechservice.h
  symbols.h
  pcmformat.h
  voiceaudio.cpp voiceaudio.h
  voicecontrol.cpp voicecontrol.h
  voicegrammar.cpp voicegrammar.h
  voicekey.cpp voicekey.h
  voicerecognizer.cpp voicerecognizer.h
  voicetip.cpp voicetip.h)
horavox_hot_sources(pulseoutput.cpp soundoutput.cpp speechstream.cpp speechengine.cpp voiceaudio.cpp)
# espeak-ng is opened at run time, not linked, so that it can be closed at rest.
target_include_directories(horavox_agent SYSTEM PRIVATE ${ESPEAK_INCLUDE_DIRS})
# Sound and the microphone go straight to the PulseAudio server (package libpulse-dev).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(horavox_agent PRIVATE PkgConfig::PULSE)
# The desktop's work area and stacking come from X; the runtime runs on X11.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-xfixes)
target_link_libraries(horavox_agent PRIVATE PkgConfig::XCB)
target_compile_definitions(horavox_agent PRIVATE HORAVOX_HAVE_XCB)
# pocketsphinx is opened when voice input is first turned on, not linked: only
# its headers are used here. Debian's pocketsphinx.pc names an include folder
# that does not exist, which an imported target refuses: take the folders
# that do.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
set(HORAVOX_POCKETSPHINX_INCLUDES)
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
  if(IS_DIRECTORY ${dir})
    list(APPEND HORAVOX_POCKETSPHINX_INCLUDES ${dir})
  endif()
endforeach()
target_include_directories(horavox_agent SYSTEM PRIVATE ${HORAVOX_POCKETSPHINX_INCLUDES})
target_link_libraries(horavox_agent PRIVATE ${CMAKE_DL_LIBS})
