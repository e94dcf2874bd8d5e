// The instructions text of the help window.
#pragma once

#include <QString>

namespace horavox::info {

// The 47 lines joined by "\r\n": it begins and ends with a line break.
QString helpText();

} // namespace horavox::info
