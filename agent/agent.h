// The character runtime as the rest of Horavox sees it: a control that holds
// characters, and characters that take queued requests.
//
// Every public request is traced (category "horavox.agent", debug level) the
// moment it is issued, then handed to the implementation. The real runtime
// (agent/runtime.h) and the recording test double share this front end, so
// both trace the same lines.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcAgent)

namespace horavox::agent {

// The outcome of one operation. Callers that report failures read error();
// callers that skip failed steps ignore it.
class Status
{
public:
    Status() = default;
    static Status failure(QString why) { Status s; s.m_error = std::move(why); return s; }
    bool ok() const { return m_error.isEmpty(); }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }

private:
    QString m_error;
};

struct UserInput
{
    QString Name;
};

struct Command
{
    QString name;
    QString caption;
    QString voice;
    bool enabled = true;
    bool visible = true;
};

// The command set of one character.
class CommandSet
{
public:
    explicit CommandSet(QString owner) : m_owner(std::move(owner)) {}

    void Add(const QString &name, const QString &caption, const QString &voice,
             bool enabled = true, bool visible = true);
    void Remove(const QString &name);
    void RemoveAll();

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);

    const QList<Command> &items() const { return m_items; }

    // Called after each change of the commands (the runtime listens for their voice texts).
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void changed() const
    {
        if (m_changed)
            m_changed();
    }

    QString m_owner;
    std::function<void()> m_changed;
    QString m_caption;
    bool m_visible = false;
    QList<Command> m_items;
};

class Character : public QObject
{
    Q_OBJECT
public:
    explicit Character(QString id, QObject *parent = nullptr);
    ~Character() override;

    // The id it was loaded under.
    const QString &id() const { return m_id; }

    // Queued requests: they return at once, the character carries them out in order.
    Status Show();
    Status Hide();
    Status Speak(const QString &text);
    Status Play(const QString &animation);
    // speed: how long the move takes, in milliseconds; negative picks the default.
    Status MoveTo(int x, int y, int speed = -1);
    // Ends the running request and empties the queue.
    Status Stop();

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Where its frame will be on the screen, in pixels, once the moves asked
    // of it are carried out (where it stands when none is); empty when not
    // known. Windows opened beside the clock keep out of its way.
    virtual std::optional<QRect> screenRect() const { return std::nullopt; }
    virtual QString Name() const = 0;
    virtual QString Description() const = 0;

    bool SoundEffectsOn() const { return m_soundEffects; }
    void setSoundEffectsOn(bool on);

    CommandSet &Commands() { return m_commands; }
    const CommandSet &Commands() const { return m_commands; }

    // False once the character has been unloaded; every request then fails.
    bool isLoaded() const { return m_loaded; }

    // True while queued requests wait or one is being carried out (idle
    // animations are not requests).
    virtual bool hasRequests() const { return false; }

Q_SIGNALS:
    // A command of this character was chosen from its menu (or by voice).
    void commandChosen(const QString &name);
    // The queue has run empty: every request was carried out, stopped or
    // dropped. May come from inside a request call (Stop), so listeners that
    // issue requests should take it queued.
    void requestsDone();

protected:
    virtual Status doShow() = 0;
    virtual Status doHide() = 0;
    virtual Status doSpeak(const QString &text) = 0;
    virtual Status doPlay(const QString &animation) = 0;
    virtual Status doMoveTo(int x, int y, int speed) = 0;
    virtual Status doStop() = 0;
    virtual void soundEffectsChanged(bool) {}
    // Called by the control when the character is unloaded.
    virtual void unloaded() {}

private:
    friend class Control;
    Status notLoaded() const;

    QString m_id;
    bool m_loaded = true;
    bool m_soundEffects = true;
    CommandSet m_commands;
};

using CharacterPtr = std::shared_ptr<Character>;

class Control;

class PropertySheetHandle
{
public:
    explicit PropertySheetHandle(Control &control) : m_control(control) {}
    void setVisible(bool visible);

private:
    Control &m_control;
};

// Control::Characters(): the characters loaded into one control.
class CharacterCollection
{
public:
    explicit CharacterCollection(Control &control) : m_control(control) {}
    // file: a bare file name (found in the character folders, ignoring case) or a path.
    Status Load(const QString &id, const QString &file);
    Status Unload(const QString &id);
    // Null when no character is loaded under id.
    CharacterPtr Item(const QString &id) const;

private:
    Control &m_control;
};

class Control : public QObject
{
    Q_OBJECT
public:
    explicit Control(QObject *parent = nullptr);
    ~Control() override;

    CharacterCollection &Characters() { return m_characters; }
    // PropertySheet().setVisible(true) opens the runtime's options window.
    PropertySheetHandle &PropertySheet() { return m_propertySheet; }

    QStringList loadedIds() const;

Q_SIGNALS:
    void Command(const horavox::agent::UserInput &input);

protected:
    // Create the character for a file, or fail with a precise reason.
    virtual std::shared_ptr<Character> createCharacter(const QString &id, const QString &file,
                                                       QString *error) = 0;
    virtual void showPropertySheet(bool visible) = 0;

private:
    friend class CharacterCollection;
    friend class PropertySheetHandle;
    Status load(const QString &id, const QString &file);
    Status unload(const QString &id);
    CharacterPtr item(const QString &id) const;

    CharacterCollection m_characters{*this};
    PropertySheetHandle m_propertySheet{*this};
    QList<CharacterPtr> m_loaded;
};

// One trace line: "<id> <Operation> <arguments as a JSON array>".
QString traceLine(const QString &id, const QString &operation, const QJsonArray &args);

} // namespace horavox::agent
