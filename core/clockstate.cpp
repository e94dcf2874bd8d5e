/*
 * Every setter goes through assign(), which stores a value and announces it, while the first two
 * restores write the fields directly and announce once at the end. ClockWindow answers changed()
 * by redrawing from the getters, so fields must be complete before the signal goes out. save()
 * only fills the store; its caller has to sync it.
 */
#include "core/clockstate.h"

#include "core/settingsstore.h"

#include <QPalette>

namespace horavox::core {

ClockState::ClockState(QObject *parent)
    : QObject(parent),
      // The menu's design captions, until the stored ones are restored.
      m_alarmCaption(QStringLiteral("Alarm not set")),
      m_alarmMessageCaption(QStringLiteral("Alarm message =")),
      m_silenceCaption(QStringLiteral("Silence times"))
{
}

ClockState::~ClockState() = default;

namespace {
bool storedHide(const SettingsStore &store)
{
    return parseBoolean(store.value(Key::charhide)).value_or(false);
}
} // namespace

// The comparison also ends a loop: setPosition() emits changed(), ClockWindow moves itself, and
// its move event calls setPosition() again with the same point, which stops here. The field is
// written before the signal because listeners read it back at once.
template <typename T>
void ClockState::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void ClockState::setAnnounce(Announce choice)
{
    assign(m_announce, choice);
}

void ClockState::setAlarmCaption(const QString &caption)
{
    assign(m_alarmCaption, caption);
}

void ClockState::setAlarmMessageCaption(const QString &caption)
{
    assign(m_alarmMessageCaption, caption);
}

void ClockState::setSilenceCaption(const QString &caption)
{
    assign(m_silenceCaption, caption);
}

void ClockState::setHideAfterTalking(bool hide)
{
    assign(m_hideAfterTalking, hide);
}

bool ClockState::setForeColour(ColourValue colour)
{
    // Only whether the value resolves matters here, so a default palette will do; the window
    // resolves it again with the application's palette when painting.
    if (!resolveColour(colour, QPalette()))
        return false;
    assign(m_foreColour, colour);
    return true;
}

bool ClockState::setBackColour(ColourValue colour)
{
    if (!resolveColour(colour, QPalette()))
        return false;
    assign(m_backColour, colour);
    return true;
}

void ClockState::setPosition(const QPointF &twips)
{
    assign(m_position, twips);
}

QString ClockState::silenceWhenEmpty()
{
    return QStringLiteral("Sleep time 23 to 07");
}

void ClockState::restoreAtCreation(const SettingsStore &store)
{
    // Written past the setters, so listeners never see a half-restored state.
    m_alarmMessageCaption = store.value(Key::AlarmMessage);
    m_alarmCaption = store.value(Key::AlarmTime);
    m_silenceCaption = store.value(Key::QuietTime);
    if (const auto c = parseColour(store.value(Key::ForeColour)))
        m_foreColour = *c;
    if (const auto c = parseColour(store.value(Key::BackColour)))
        m_backColour = *c;
    m_hideAfterTalking = storedHide(store);
    Q_EMIT changed();
}

void ClockState::restoreAtStartup(const SettingsStore &store, const QSizeF &screenTwips)
{
    // A stored value that is none of the four leaves the items as they are.
    if (const Announce stored = parseAnnounce(store.value(Key::Announce));
        stored != Announce::None)
        m_announce = stored;
    float x = parseSingle(store.value(Key::FormX)).value_or(0);
    float y = parseSingle(store.value(Key::FormY)).value_or(0);
    // Each edge is judged alone: on a screen 28800 twips wide, a stored 30000 becomes 0 while y is
    // kept. An infinite size, passed when there is no screen, resets nothing.
    if (x > screenTwips.width())
        x = 0;
    if (y > screenTwips.height())
        y = 0;
    m_position = QPointF(double(x), double(y));
    Q_EMIT changed();
}

void ClockState::restoreHideAfterTalking(const SettingsStore &store)
{
    // Through the setter, so changed() goes out only if the flag differs.
    setHideAfterTalking(storedHide(store));
}

void ClockState::save(SettingsStore &store) const
{
    const auto orDefault = [](const QString &caption, const QString &def) {
        return caption.isEmpty() ? def : caption;
    };
    store.setValue(Key::Announce, formatAnnounce(m_announce));
    store.setValue(Key::QuietTime, orDefault(m_silenceCaption, silenceWhenEmpty()));
    store.setValue(Key::FormX, formatSingle(float(m_position.x())));
    store.setValue(Key::FormY, formatSingle(float(m_position.y())));
    store.setValue(Key::AlarmTime, orDefault(m_alarmCaption, keyDefault(Key::AlarmTime)));
    store.setValue(Key::AlarmMessage,
                   orDefault(m_alarmMessageCaption, keyDefault(Key::AlarmMessage)));
    // The model holds no startup message, so the default is written whatever was stored.
    store.setValue(Key::StartupMessage, keyDefault(Key::StartupMessage));
    store.setValue(Key::ForeColour, formatColour(m_foreColour));
    store.setValue(Key::BackColour, formatColour(m_backColour));
    store.setValue(Key::charhide, formatBoolean(m_hideAfterTalking));
}

} // namespace horavox::core
