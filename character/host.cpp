/*
 * Runs the speaking character through the agent control, the clock window and the shared services.
 * characterset expects the character to be loaded already under the given name; takeOver then goes
 * through the steps and stops at the first that fails, and characterset answers that with a
 * message and, after start-up, the end of the program. The character's commands reach
 * Agent1_Command through the event queue, while the window's menu items call their slots directly.
 * newcharacter checks and loads a chosen file, may copy it, stores its name and ends in
 * characterset.
 */
#include "host.h"

#include "agent/characterfile.h"
#include "agent/runtimecharacter.h"
#include "character/choice.h"
#include "character/commands.h"
#include "character/greeting.h"
#include "character/placement.h"
#include "core/clockstate.h"
#include "core/clockwindow.h"
#include "core/dialogs.h"
#include "core/menunames.h"
#include "core/productinfo.h"
#include "core/settingsstore.h"
#include "core/speaker.h"
#include "core/twips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace horavox::character {

namespace {
double primaryScreenWidthTwips()
{
    // With no screen the width is 0, so placeCharacter finds no room on the right of a window at
    // an ordinary position and takes the left side.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() * core::kTwipsPerPixel : 0;
}
} // namespace

CharacterHost::CharacterHost(const core::Services &services, core::ClockWindow &window,
                             Options options, QObject *parent)
    : QObject(parent), m_services(services), m_window(window), m_options(std::move(options))
{
    // Empty options are filled here because calling an empty std::function throws, and the later
    // calls do not test for one. This default only asks the event loop to stop, so the code after
    // endProgram() still runs.
    if (!m_options.endProgram)
        m_options.endProgram = [] { QCoreApplication::exit(1); };
    if (!m_options.screenWidthTwips)
        m_options.screenWidthTwips = primaryScreenWidthTwips;

    // Queued: a command may unload the very character that reported it.
    connect(&m_services.agent1, &agent::Control::Command, this,
            [this](const agent::UserInput &input) {
                // input is captured by value, since the signal's reference need not outlive the
                // signal. With this as the context object, Qt drops the queued call if the host is
                // destroyed first.
                QMetaObject::invokeMethod(
                    this, [this, input] { Agent1_Command(input); }, Qt::QueuedConnection);
            });

    const core::MenuTree &menu = m_window.menu();
    connect(menu.item(core::menuitem::mnu_movehome), &QAction::triggered, this,
            &CharacterHost::mnu_movehome_Click);
    connect(menu.item(core::menuitem::mnu_hide), &QAction::triggered, this,
            &CharacterHost::mnu_hide_Click);
    connect(menu.item(core::menuitem::mnu_default), &QAction::triggered, this,
            &CharacterHost::mnu_default_Click);
}

CharacterHost::~CharacterHost() = default;

QString CharacterHost::failureMessage() const
{
    return QStringLiteral("Oh dear, there seems to be a problem with Ms Agent. YOU MUST HAVE "
                          "MsAGENT installed before Horavox will work. Please goto ")
           + core::webPage()
           + QStringLiteral(" and Download MsAgent and all the required components");
}

void CharacterHost::message(const QString &text)
{
    m_services.dialogs.message(&m_window, QStringLiteral("Horavox"), text);
}

bool CharacterHost::characterset(const QString &name)
{
    if (takeOver(name))
        return true;
    // The window can be destroyed while the message is open. The pointer is then null, and neither
    // the save nor endProgram is reached.
    const QPointer<core::ClockWindow> window(&m_window);
    message(failureMessage());
    // Once start-up is over this run's changes are kept, as at a normal exit.
    if (window && m_window.startupFinished()) {
        m_window.saveSettings();
        m_options.endProgram();
    }
    return false;
}

// A failed step returns at once and undoes nothing: when Show fails, for example, the speaker
// already holds the new character and its commands are already added.
bool CharacterHost::takeOver(const QString &name)
{
    agent::CharacterPtr character = m_services.agent1.Characters().Item(name);
    if (!character)
        return false;
    m_services.speaker.setCurrentCharacter(character);
    for (const auto &command : kCommands)
        character->Commands().Add(command.name, command.caption, command.voice, true, true);
    if (!character->Show())
        return false;
    character->Commands().setCaption(kCommandSetCaption);
    character->Commands().setVisible(true);
    const QString user = m_services.settings.value(core::Key::UserName);
    if (!character->Speak(greeting(m_services.clock.now().time(), user)))
        return false;
    m_window.menu().setCaption(core::menuitem::mnu_default,
                               name + QStringLiteral(" - Click to load a new one"));
    // This fails both when the position does not fit 16 bits and when the character refuses the
    // move. It comes before Hide, so that a character which is to hide has already been sent to
    // its place.
    if (!place(*character))
        return false;
    if (m_services.state.hideAfterTalking() && !character->Hide())
        return false;
    m_window.awaitArrival(character);
    return true;
}

bool CharacterHost::place(agent::Character &character)
{
    // The window is measured in twips and the character in pixels; placeCharacter takes both and
    // returns pixels, which MoveTo gets unchanged.
    const QRect twips = m_window.geometryTwips();
    PlacementInput in;
    in.left = twips.x();
    in.top = twips.y();
    in.width = twips.width();
    in.height = twips.height();
    in.screenWidth = m_options.screenWidthTwips();
    in.twipsPerPixelX = core::kTwipsPerPixel;
    in.twipsPerPixelY = core::kTwipsPerPixel;
    in.characterWidth = character.Width();
    in.characterHeight = character.Height();
    const auto at = placeCharacter(in);
    // An empty position ends the expression before MoveTo, so the optional is dereferenced only
    // when it holds a point. takeOver treats false as a failure, while GenieMove carries on with
    // its words.
    return at && character.MoveTo(at->x(), at->y());
}

void CharacterHost::GenieMove()
{
    const agent::CharacterPtr character = m_services.speaker.currentcharacter();
    if (!character)
        return;
    place(*character);
    character->Speak(QStringLiteral("Okay, i am home!"));
    character->Play(QStringLiteral("pleased"));
}

void CharacterHost::mnu_movehome_Click()
{
    // A clock left wholly off every screen (a stored position far away) comes
    // back onto the nearest one, and the character to it; the tray's menu is
    // the only way to reach the item then.
    QList<QRect> screens;
    // The available geometry leaves out panels and docks, so a window lying wholly under one
    // counts as not visible.
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect frame = m_window.frameGeometry();
    // One shared pixel is enough to count as visible. On a single screen 1920 pixels wide starting
    // at 0, a frame whose left edge is at 1919 stays where it is and one at 1920 is brought back.
    const bool visible = std::any_of(screens.begin(), screens.end(),
                                     [&](const QRect &s) { return s.intersects(frame); });
    // The move has to come before GenieMove, because place reads the window's geometry afresh and
    // would otherwise send the character to the old spot. With no screens at all the window is
    // left alone.
    if (!visible && !screens.isEmpty())
        m_window.move(agent::keepOnScreen(m_window.pos(), frame.size(), screens));
    GenieMove();
}

void CharacterHost::mnu_hide_Click()
{
    // Only the flag changes here. Within this class takeOver alone reads it, so it counts the next
    // time a character is taken over.
    m_services.state.setHideAfterTalking(!m_services.state.hideAfterTalking());
}

void CharacterHost::mnu_default_Click()
{
    newcharacter();
}

// Does nothing while there is no current character. Agent1_Command calls it ahead of each action
// except the reply about a minimized window.
void CharacterHost::stopCharacter()
{
    if (const agent::CharacterPtr character = m_services.speaker.currentcharacter())
        character->Stop();
}

void CharacterHost::Agent1_Command(const agent::UserInput &UserInput)
{
    // A name that is none of ours (another program's command) does nothing.
    const std::optional<Command> command = commandNamed(UserInput.Name);
    if (!command)
        return;
    core::Speaker &speaker = m_services.speaker;
    switch (*command) {
    case Command::Future:
        stopCharacter();
        speaker.say(QStringLiteral(
            "Well, you will be able to set multiple alarms, with different messages. Also, you "
            "will be able to use more than one character with Horavox soon"));
        break;
    case Command::Stop:
        stopCharacter();
        break;
    case Command::Default:
        // A minimized window gives the character nothing to stand beside, so it answers in words
        // and stays where it is.
        if (m_window.isMinimized()) {
            speaker.say(QStringLiteral("How can I move to an invisible window!"));
        } else {
            stopCharacter();
            GenieMove();
        }
        break;
    case Command::Properties:
        stopCharacter();
        m_services.agent1.PropertySheet().setVisible(true);
        break;
    case Command::Introduce: {
        stopCharacter();
        const agent::CharacterPtr character = speaker.currentcharacter();
        const QString who = character ? character->Name() : QString();
        const QString about = character ? character->Description() : QString();
        speaker.say(QStringLiteral("Hello, my name is ") + who + QStringLiteral(". ") + about);
        break;
    }
    case Command::Date: {
        stopCharacter();
        // The English locale is fixed so that day and month names match the English sentence
        // whatever the system language is. The dd pattern keeps a leading zero: the ninth is read
        // from "09".
        const QString date = QLocale(QLocale::English)
                                 .toString(m_services.clock.now().date(),
                                           QStringLiteral("dddd MMMM dd, yyyy"));
        speaker.say(QStringLiteral("The date is ") + date + QLatin1Char('.'));
        break;
    }
    case Command::Shut:
        stopCharacter();
        speaker.say(QStringLiteral("No, you shut up."));
        break;
    case Command::Changechar:
        stopCharacter();
        newcharacter();
        break;
    case Command::Exit:
        stopCharacter();
        m_window.exitProgram();
        break;
    }
}

// The order protects the current character: everything that can be checked or asked comes before
// the first unload. A character with a different name is loaded beside the old one, which goes
// only after the load and the copy have succeeded. With the same name the old one must go first,
// and restorePrevious brings it back on failure.
void CharacterHost::newcharacter()
{
    auto &settings = m_services.settings;
    auto &characters = m_services.agent1.Characters();
    // Read before the setting is overwritten below; it names the character to unload and the one
    // to restore.
    const QString previous = settings.value(core::Key::LastCharacter);

    const QString userDir = agent::userCharacterDir();
    QDir().mkpath(userDir);
    const QString chosen = m_services.dialogs.openCharacterFile(&m_window, userDir);
    const QFileInfo chosenInfo(chosen);
    // The path is empty after a cancel, and the file name is empty for a path that ends in a
    // slash. Both leave everything as it was.
    if (chosen.isEmpty() || chosenInfo.fileName().isEmpty())
        return;

    const QString name = characterNameFor(chosenInfo.fileName(), previous);
    const QString wanted = name + QStringLiteral(".acs");
    // Builds the one message used for each refusal. With file "/a/b.acs" and why "/a/b.acs: bad
    // header", the first 8 + 2 characters are removed and the last line reads "/a/b.acs: bad
    // header" instead of naming the path twice. The three texts go into a single arg call, so a
    // "%1" inside a file name is not taken for a placeholder.
    const auto refuse = [&](const QString &file, QString why,
                            const QString &headline =
                                QStringLiteral("This file is not a Horavox character.")) {
        // Reasons from the loader begin with the path, which the message names already.
        if (why.startsWith(file + QStringLiteral(": ")))
            why.remove(0, file.size() + 2);
        // Plain words first, the precise reason below them.
        message(QStringLiteral("%1\n\n%2: %3")
                    .arg(headline, QDir::toNativeSeparators(file), why));
    };
    if (name.isEmpty()) {
        refuse(chosenInfo.fileName(), QStringLiteral("its name gives no character name"));
        return;
    }
    const QStringList searchDirs = agent::characterSearchDirs();
    // The file is looked up again from the derived name, so from here on this path counts and not
    // the one picked in the dialog.
    const QString file = locateCharacterFile(name, chosenInfo.absolutePath(), searchDirs);
    if (file.isEmpty()) {
        refuse(wanted, QStringLiteral("there is no such file in %1 or in the character folders")
                           .arg(QDir::toNativeSeparators(chosenInfo.absolutePath())));
        return;
    }
    // Read the file before anything is unloaded, so a broken one changes nothing.
    if (const QString why = agent::loadCharacterFile(file).error; !why.isEmpty()) {
        refuse(file, why);
        return;
    }
    // An empty plan means that no copy is made. The question comes before any unload, so answering
    // No keeps the current character running.
    const auto copy = planCopy(file, name, searchDirs, userDir);
    if (copy && copy->replacesOther
        && !m_services.dialogs.question(
            &m_window, QStringLiteral("Horavox"),
            QStringLiteral("Your character folder already has a different %1. Replace it with "
                           "the one you chose?")
                .arg(QFileInfo(copy->target).fileName())))
        return;

    // One id space: a character of the same name has to go before the new one comes.
    const bool sameId = name.compare(previous, Qt::CaseInsensitive) == 0;
    // Until a file has been chosen in this run only the name is known, so the bare file name is
    // passed to Load.
    const QString previousFile = m_loadedFile.isEmpty() ? previous + QStringLiteral(".acs")
                                                        : m_loadedFile;
    // With different names this does nothing, as the old character is still loaded. A reloaded one
    // has lost its commands and place, so it goes through characterset again, which can itself
    // fail and end the program.
    const auto restorePrevious = [&] {
        if (sameId && characters.Load(previous, previousFile))
            characterset(previous);
    };
    if (sameId)
        characters.Unload(previous);
    if (const agent::Status loaded = characters.Load(name, file); !loaded) {
        refuse(file, loaded.error());
        restorePrevious();
        return;
    }
    if (copy) {
        QString why;
        // Copying follows a successful load, so a file the agent refuses never reaches the user's
        // folder. On failure the new character is unloaded first, which frees the name for
        // restorePrevious.
        if (!copyCharacterFile(file, copy->target, &why)) {
            characters.Unload(name);
            refuse(file,
                   QStringLiteral("it could not be copied to %1 (%2)")
                       .arg(QDir::toNativeSeparators(copy->target), why),
                   QStringLiteral("The character could not be kept in your character folder."));
            restorePrevious();
            return;
        }
    }
    if (!sameId)
        characters.Unload(previous);
    // After a copy the file in the user's folder is remembered, so a later restore does not depend
    // on the place the user picked from.
    m_loadedFile = copy ? copy->target : file;
    // Name and file are recorded before the takeover, so the new name stays stored even if
    // characterset fails. Its result is not needed here, because it reports the failure itself.
    settings.setValue(core::Key::LastCharacter, name);
    settings.sync();
    characterset(name);
}

} // namespace horavox::character
