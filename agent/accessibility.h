// What assistive technology learns of the characters: the words of each
// utterance as the accessible text of the word balloon, and an announcement
// as the character begins to say them.
#pragma once

#include <QString>

class QWidget;

namespace horavox::agent {

// Lets the balloon window expose its words through the accessible text
// interface. Idempotent; called before the first balloon exists.
void installAccessibleBalloon();

// Tells assistive technology at once that w now says text.
void announce(QWidget *w, const QString &text);

} // namespace horavox::agent
