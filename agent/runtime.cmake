# The runtime proper: character windows, word balloon, speech and sound.
target_sources(horavox_agent PRIVATE
  runtime.cpp
  runtimecharacter.cpp runtimecharacter.h)
target_link_libraries(horavox_agent PRIVATE PkgConfig::ESPEAK PUBLIC Qt6::Multimedia)
