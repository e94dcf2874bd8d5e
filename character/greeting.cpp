/*
 * Chooses the salutation by the hour alone, so 16:59 is still afternoon and 17:00 evening, and
 * appends the name unchanged.
 */
#include "greeting.h"

namespace horavox::character {

QString greeting(const QTime &time, const QString &userName)
{
    // An invalid time has hour -1 and is greeted as morning.
    const int hour = time.hour();
    QString words;
    if (hour < 12)
        words = QStringLiteral("good morning, ");
    else if (hour < 17)
        words = QStringLiteral("good afternoon, ");
    else
        words = QStringLiteral("good evening, ");
    return words + userName;
}

} // namespace horavox::character
