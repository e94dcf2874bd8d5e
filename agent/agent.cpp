/*
 * Front end for requests to characters: each is traced, refused if the character is no longer
 * loaded, and otherwise passed to a hook of the derived class. The control keeps its characters as
 * shared pointers and finds them by id, ignoring case. Callers may hold a character longer than
 * the control does, so it is marked as unloaded before it is let go, and later requests return a
 * failure. Changes to a command list are reported to a handler once they are made.
 */
#include "agent.h"

#include <QJsonDocument>

// Debug lines stay off until logging rules enable this category.
Q_LOGGING_CATEGORY(lcAgent, "horavox.agent", QtWarningMsg)

namespace horavox::agent {

QString traceLine(const QString &id, const QString &operation, const QJsonArray &args)
{
    // The compact form has no line breaks, so a request stays on one line, such as: a MoveTo
    // [10,20]
    const auto json = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    return id + QLatin1Char(' ') + operation + QLatin1Char(' ') + json;
}

namespace {
void trace(const QString &id, const char *operation, const QJsonArray &args)
{
    // Without noquote() the line would be put in quotes and the quotes inside the JSON escaped.
    // The text is only built when the category is enabled.
    qCDebug(lcAgent).noquote() << traceLine(id, QLatin1String(operation), args);
}
} // namespace

// --- CommandSet -------------------------------------------------------------

void CommandSet::Add(const QString &name, const QString &caption, const QString &voice,
                     bool enabled, bool visible)
{
    trace(m_owner, "Commands.Add", {name, caption, voice, enabled, visible});
    m_items.append(Command{name, caption, voice, enabled, visible});
    changed();
}

void CommandSet::Remove(const QString &name)
{
    trace(m_owner, "Commands.Remove", {name});
    // Add accepts repeated names, so this removes every command called name, matching case. The
    // handler runs even when none matched.
    m_items.removeIf([&](const Command &c) { return c.name == name; });
    changed();
}

void CommandSet::RemoveAll()
{
    trace(m_owner, "Commands.RemoveAll", {});
    m_items.clear();
    changed();
}

void CommandSet::setCaption(const QString &caption)
{
    // The caption is not one of the items, so the change handler is not called.
    trace(m_owner, "Commands.Caption", {caption});
    m_caption = caption;
}

void CommandSet::setVisible(bool visible)
{
    trace(m_owner, "Commands.Visible", {visible});
    m_visible = visible;
}

// --- Character --------------------------------------------------------------

Character::Character(QString id, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_commands(m_id)
{
}

Character::~Character() = default;

Status Character::notLoaded() const
{
    return Status::failure(QStringLiteral("character \"%1\" is not loaded").arg(m_id));
}

Status Character::Show()
{
    // Traced before the check, so that refused requests show up in the trace too. The other
    // requests keep this order.
    trace(m_id, "Show", {});
    return m_loaded ? doShow() : notLoaded();
}

Status Character::Hide()
{
    trace(m_id, "Hide", {});
    return m_loaded ? doHide() : notLoaded();
}

Status Character::Speak(const QString &text)
{
    trace(m_id, "Speak", {text});
    return m_loaded ? doSpeak(text) : notLoaded();
}

Status Character::Play(const QString &animation)
{
    trace(m_id, "Play", {animation});
    return m_loaded ? doPlay(animation) : notLoaded();
}

Status Character::MoveTo(int x, int y, int speed)
{
    QJsonArray args{x, y};
    // A negative speed stays out of the trace but still reaches the hook, which has to supply the
    // default. Zero is traced like any other duration.
    if (speed >= 0)
        args.append(speed);
    trace(m_id, "MoveTo", args);
    return m_loaded ? doMoveTo(x, y, speed) : notLoaded();
}

Status Character::Stop()
{
    trace(m_id, "Stop", {});
    return m_loaded ? doStop() : notLoaded();
}

void Character::setSoundEffectsOn(bool on)
{
    trace(m_id, "SoundEffectsOn", {on});
    // Set before the hook runs, so that SoundEffectsOn() already gives the new value there.
    m_soundEffects = on;
    soundEffectsChanged(on);
}

// --- Control ----------------------------------------------------------------

Control::Control(QObject *parent) : QObject(parent) {}

Control::~Control()
{
    // Others may still hold these characters after the control is gone, so each is marked before
    // it is told.
    for (const auto &c : std::as_const(m_loaded)) {
        c->m_loaded = false;
        c->unloaded();
    }
}

QStringList Control::loadedIds() const
{
    QStringList ids;
    for (const auto &c : m_loaded)
        ids << c->id();
    return ids;
}

Status Control::load(const QString &id, const QString &file)
{
    trace(id, "Load", {id, file});
    if (id.isEmpty())
        return Status::failure(QStringLiteral("no character id given"));
    // Both checks come before creation, so no character is built for a refused id. "anna" is
    // refused while "Anna" is loaded.
    if (item(id))
        return Status::failure(QStringLiteral("a character is already loaded as \"%1\"").arg(id));
    QString error;
    auto character = createCharacter(id, file, &error);
    if (!character)
        return Status::failure(error.isEmpty() ? QStringLiteral("cannot load %1").arg(file) : error);
    // Passes on only the command's name, not which character it came from. With this as the
    // context object, the connection ends with the control.
    connect(character.get(), &Character::commandChosen, this,
            [this](const QString &name) { Q_EMIT Command(UserInput{name}); });
    m_loaded.append(std::move(character));
    return {};
}

Status Control::unload(const QString &id)
{
    trace(id, "Unload", {id});
    for (qsizetype i = 0; i < m_loaded.size(); ++i) {
        if (m_loaded[i]->id().compare(id, Qt::CaseInsensitive) == 0) {
            // Taken out of the list first, so that item() no longer finds it while unloaded()
            // runs; c keeps it alive until then. Returning at once ends the loop over the changed
            // list.
            auto c = m_loaded.takeAt(i);
            c->m_loaded = false;
            c->unloaded();
            c->disconnect(this);
            return {};
        }
    }
    return Status::failure(QStringLiteral("no character is loaded as \"%1\"").arg(id));
}

CharacterPtr Control::item(const QString &id) const
{
    for (const auto &c : m_loaded)
        if (c->id().compare(id, Qt::CaseInsensitive) == 0)
            return c;
    return {};
}

Status CharacterCollection::Load(const QString &id, const QString &file) { return m_control.load(id, file); }
Status CharacterCollection::Unload(const QString &id) { return m_control.unload(id); }
CharacterPtr CharacterCollection::Item(const QString &id) const { return m_control.item(id); }

void PropertySheetHandle::setVisible(bool visible)
{
    // The control's object name stands in for a character id; if it is empty, the line starts with
    // a blank.
    trace(m_control.objectName(), "PropertySheet", {visible});
    m_control.showPropertySheet(visible);
}

} // namespace horavox::agent
