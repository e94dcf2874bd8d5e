// The two faces of the program's design: Arial (rendered with the metric-
// compatible Liberation Sans) and MS Sans Serif (the desktop's sans font).
// Sizes are points at 96 pixels per inch, so they match the twips layout.
#pragma once

#include <QFont>

namespace horavox::core {

QFont arialFont(double points, bool bold = false);
QFont sansFont(double points, bool bold = false);

} // namespace horavox::core
