#include "alarm/captions.h"

#include <QLocale>

#include <cmath>

namespace horavox::alarm {

namespace {
// A whole number, blanks around it allowed: the way the minute tick reads the
// caption back, so every accepted entry fires at the time it shows.
std::optional<int> wholeNumber(const QString &text, int max)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > max)
        return std::nullopt;
    return v;
}

// Any decimal number, taken to the nearest whole number.
std::optional<int> roundedHour(const QString &text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    const double r = std::round(v);
    if (r < 0 || r > 23)
        return std::nullopt;
    return int(r);
}

QString twoCharacters(const QString &text)
{
    return text.size() == 1 ? QLatin1Char('0') + text : text;
}
} // namespace

std::optional<QString> alarmCaption(const QString &hourText, const QString &minuteText)
{
    if (minuteText.isEmpty() || hourText.isEmpty() || minuteText.size() > kBoxLength
        || hourText.size() > kBoxLength)
        return std::nullopt;
    if (!wholeNumber(minuteText, 59) || !wholeNumber(hourText, 23))
        return std::nullopt;
    return QStringLiteral("Alarm set for ") + twoCharacters(hourText) + QLatin1Char(':')
        + twoCharacters(minuteText);
}

std::optional<QString> alarmMessageCaption(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return alarmMessagePrefix() + text;
}

QString alarmMessage(const QString &messageCaption)
{
    return messageCaption.mid(alarmMessagePrefix().size());
}

std::optional<QString> sleepCaption(const QString &fromText, const QString &toText)
{
    if (toText.isEmpty() || fromText.isEmpty() || toText.size() > kBoxLength
        || fromText.size() > kBoxLength)
        return std::nullopt;
    const auto t = roundedHour(toText);
    const auto f = roundedHour(fromText);
    if (!t || !f || *f == *t)
        return std::nullopt;

    const QString from = QString::number(*f);
    const QString to = QString::number(*t);
    const QString head = QStringLiteral("Sleep time ");
    const QString sep = QStringLiteral(" to ");
    if (fromText.size() == 1 && toText.size() == 1)
        return head + QLatin1Char('0') + from + sep + QLatin1Char('0') + to;
    if (fromText.size() == 1)
        return head + QLatin1Char('0') + from + sep + to;
    if (toText.size() == 1)
        return head + from + sep + QLatin1Char('0') + to;
    // Both as typed, unless an entry would not read back as its hour ("1." or
    // ".5"): the quiet-hours test reads whole numbers only, so write those two
    // entries by their digits.
    if (wholeNumber(fromText, 23) == f && wholeNumber(toText, 23) == t)
        return head + fromText + sep + toText;
    return head + from.rightJustified(2, QLatin1Char('0')) + sep
        + to.rightJustified(2, QLatin1Char('0'));
}

} // namespace horavox::alarm
