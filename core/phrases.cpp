/*
 * Turns times into spoken sentences, reads the silence hours out of a menu caption and steps
 * through the gestures. Nothing is stored here: the caller keeps the caption and the gesture
 * number and passes them in.
 */
#include "core/phrases.h"

#include <array>

namespace horavox::core {

namespace {
// A number in a caption: blanks around it allowed; anything else reads as 0.
int numberOr0(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}
} // namespace

QString timePhrase(int hour24, int minute)
{
    // 15 becomes 3, while 12 stays 12.
    const int h = hour24 > 12 ? hour24 - 12 : hour24;
    const QString H = QString::number(h);
    const QString M = QString::number(minute);
    if (minute == 0 && hour24 == 0)
        return QStringLiteral("the time is midnight");
    if (minute == 0)
        return QStringLiteral("The time is ") + H + QStringLiteral(" O clock ");
    if (minute == 30)
        return QStringLiteral("The time is half past ") + H;
    if (minute >= 2 && minute <= 29)
        return QStringLiteral("The time is ") + M + QStringLiteral(" minutes past ") + H;
    if (minute == 1)
        return QStringLiteral("The time is ") + M + QStringLiteral(" minute past ") + H;
    // Minutes 31 to 59 end up here: 15:45 gives "the time is 3,45".
    return QStringLiteral("the time is ") + H + QLatin1Char(',') + M;
}

QString timePhraseForFace(const QString &face)
{
    return timePhrase(numberOr0(face.mid(0, 2)), numberOr0(face.mid(3, 2)));
}

bool isQuietTime(const QString &sleepCaption, int hour)
{
    if (sleepCaption == u"Sleep time not set")
        return false;
    // In "Sleep time 22 to 07" the hours start at characters 11 and 17, counted from 0.
    const int from = numberOr0(sleepCaption.mid(11, 2));
    const int to = numberOr0(sleepCaption.mid(17, 2));
    // The span runs past midnight: with 22 to 7, hours 23 and 3 are quiet and 7 is not.
    if (to < from)
        return hour >= from || hour < to;
    if (to > from)
        return hour >= from && hour < to;
    // Equal hours mean no silence at all, not a whole day.
    return false;
}

QString gestureFor(int nextgesture)
{
    static const std::array<const char16_t *, 9> gestures = {
        u"Congratulate", u"Confused", u"Decline", u"DoMagic1", u"Explain",
        u"Greet",        u"LookDown", u"Pleased", u"Read"};
    if (nextgesture < 1 || nextgesture > 9)
        return {};
    return QString::fromUtf16(gestures[size_t(nextgesture - 1)]);
}

int advanceGesture(int nextgesture)
{
    const int next = nextgesture + 1;
    // 8 gives 9, and 9 gives 1.
    return next >= 10 ? 1 : next;
}

} // namespace horavox::core
