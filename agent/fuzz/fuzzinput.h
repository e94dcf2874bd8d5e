// How the fuzz entry reads one input; shared with the corpus replay.
#pragma once

#include "agent/characterfile.h"

namespace horavox::agent {

// A whole character file, or (when it begins with '<') artwork alone, which is
// wrapped into a small character drawing the element "body".
LoadResult parseFuzzInput(const QByteArray &input);

} // namespace horavox::agent
