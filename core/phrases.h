// The words of the clock: time phrases, the quiet-hours test and the gesture
// rotation. Pure functions.
#pragma once

#include <QString>

namespace horavox::core {

// The sentence saytime speaks for a 24-hour time.
QString timePhrase(int hour24, int minute);
// The same for a clock face "hh:mm" (hour in characters 1-2, minute in 4-5).
QString timePhraseForFace(const QString &face);

// Whether an utterance at `hour` (0-23) falls in the silence times held by the
// caption of mnu_sleep ("Sleep time not set" or "Sleep time FF to TT"). An
// hour that does not read as a number counts as 0.
bool isQuietTime(const QString &sleepCaption, int hour);

// The gesture played after an utterance: nextgesture runs 1 to 9.
QString gestureFor(int nextgesture);
// The value after nextgesture: 1 to 9, then 1 again.
int advanceGesture(int nextgesture);

} // namespace horavox::core
