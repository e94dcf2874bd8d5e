// The words a character greets the user with when it arrives.
#pragma once

#include <QString>
#include <QTime>

namespace horavox::character {

// "good morning, " (hours 0-11), "good afternoon, " (12-16) or "good evening, " (17-23),
// then the user's name.
QString greeting(const QTime &time, const QString &userName);

} // namespace horavox::character
