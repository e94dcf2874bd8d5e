# The runtime proper: character windows, word balloon, speech and sound.
target_sources(horavox_agent PRIVATE
  accessibility.cpp accessibility.h
  characterpreview.cpp characterpreview.h
  agentsettings.cpp agentsettings.h
  balloon.cpp balloon.h
  characterwindow.cpp characterwindow.h
  desktop.cpp desktop.h
  optionswindow.cpp optionswindow.h
  runtime.cpp
  runtimecharacter.cpp runtimecharacter.h
  runtimeclassic.cpp
  runtimeshared.cpp runtimeshared.h
  soundoutput.cpp soundoutput.h
  speechengine.cpp speechengine.h
  speechstream.cpp speechstream.h
  speechservice.cpp speechservice.h)
target_link_libraries(horavox_agent PRIVATE PkgConfig::ESPEAK PUBLIC Qt6::Multimedia)
# The desktop's work area and stacking come from X; the runtime runs on X11.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(horavox_agent PRIVATE PkgConfig::XCB)
target_compile_definitions(horavox_agent PRIVATE HORAVOX_HAVE_XCB)
