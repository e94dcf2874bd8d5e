#include "core/clockwindow.h"

#include "agent/agent.h"
#include "agent/desktop.h"
#include "core/clock.h"
#include "core/clockstate.h"
#include "core/dialogs.h"
#include "core/fonts.h"
#include "core/menunames.h"
#include "core/phrases.h"
#include "core/productinfo.h"
#include "core/settingsstore.h"
#include "core/speaker.h"
#include "core/twips.h"
#include "core/wallclockwatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <utility>

namespace horavox::core {

namespace {
QString faceText(const QDateTime &now)
{
    return now.toString(QStringLiteral("hh:mm"));
}

QString characterFileMessage()
{
    return QStringLiteral(
               "There seems to be a problem with you character file, if this is the FIRST "
               "time using Horavox, you MUST HAVE the merlin character file, which you can "
               "download from ")
        + webPage()
        + QStringLiteral(" - otherwise make sure your selected character is installed properly");
}
} // namespace

ClockWindow::ClockWindow(const Services &services, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      m_services(services),
      m_ticker(services.clock.now())
{
    setUp();
}

ClockWindow::~ClockWindow() = default;

// The window, its label and menu, and the state they show.
void ClockWindow::setUp()
{
    setObjectName(QStringLiteral("frm_clock"));
    setWindowTitle(QStringLiteral("Horavox"));
    // Not in the taskbar or the pager: the tray icon stands in for it.
    agent::keepOutOfTaskbar(this);
    setAccessibleName(QStringLiteral("Horavox clock"));
    setFixedSize(1545 / kTwipsPerPixel, 660 / kTwipsPerPixel);

    m_labTime = new QLabel(QStringLiteral("00:00"), this);
    m_labTime->setObjectName(QStringLiteral("lab_time"));
    m_labTime->setGeometry(0, 0, 1545 / kTwipsPerPixel, 675 / kTwipsPerPixel);
    m_labTime->setAlignment(Qt::AlignCenter);
    m_labTime->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_labTime->setLineWidth(1);
    m_labTime->setFont(arialFont(27.75, true));
    m_labTime->setAutoFillBackground(true);
    m_labTime->setToolTip(QStringLiteral("Double click for the time, Right click for ALL the menus"));
    m_labTime->setAccessibleDescription(
        QStringLiteral("Double click or press Enter for the time; right click or press the Menu key for the menu"));
    m_labTime->installEventFilter(this);
    // The face works from the keyboard too: it takes the focus and keeps it.
    setFocusPolicy(Qt::StrongFocus);

    m_menu = new MenuTree(this);
    connect(m_menu->item(menuitem::mnu_exit), &QAction::triggered, this,
            &ClockWindow::exitProgram);
    connect(m_menu->item(menuitem::mnu_forecolour), &QAction::triggered, this,
            &ClockWindow::chooseForeColour);
    connect(m_menu->item(menuitem::mnu_bakcolour), &QAction::triggered, this,
            &ClockWindow::chooseBackColour);

    for (Announce choice : {Announce::Every15, Announce::Every30, Announce::Every60, Announce::Off})
        connect(m_menu->item(announceItem(choice)), &QAction::triggered, this,
                [this, choice] { m_services.state.setAnnounce(choice); });

    ClockState &state = m_services.state;
    state.restoreAtCreation(m_services.settings);
    refreshFace();
    // Centred on the screen until checkboxes puts it where it was left.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    state.setPosition(QPointF(toTwips(pos())));
    showState();
    connect(&state, &ClockState::changed, this, &ClockWindow::showState);

    m_tickTimer.setSingleShot(true);
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, &ClockWindow::clock_Timer);
    armTick();
    // After a resume or a clock change, tick at once rather than when the
    // monotonic timer gets round to it.
    connect(new WallClockWatch(this), &WallClockWatch::jumped, this, &ClockWindow::clock_Timer);
}

void ClockWindow::showState()
{
    const ClockState &state = m_services.state;
    m_menu->setCaption(menuitem::mnu_alarmmessage, state.alarmMessageCaption());
    m_menu->setCaption(menuitem::mnuAlarm, state.alarmCaption());
    m_menu->setCaption(menuitem::mnu_sleep, state.silenceCaption());
    for (Announce choice : {Announce::Every15, Announce::Every30, Announce::Every60, Announce::Off})
        m_menu->setChecked(announceItem(choice), state.announce() == choice);
    m_menu->setChecked(menuitem::mnu_hide, state.hideAfterTalking());
    applyColours();
    const QPoint at(toPixels(state.position().x()), toPixels(state.position().y()));
    if (at != pos())
        move(at);
}

void ClockWindow::armTick()
{
    m_tickTimer.start(MinuteTicker::msUntilNextMinute(m_services.clock.now()));
}

void ClockWindow::refreshFace()
{
    const QString shown = faceText(m_services.clock.now());
    m_labTime->setText(shown);
    // Screen readers read the face as the time it shows.
    if (m_labTime->accessibleName() != shown)
        m_labTime->setAccessibleName(shown);
}

void ClockWindow::clock_Timer()
{
    const QDateTime now = m_services.clock.now();
    const ClockState &state = m_services.state;
    const TickDecision d =
        m_ticker.tick(now, state.announce(), alarmFromCaption(state.alarmCaption()));
    refreshFace();
    // Re-armed from the clock each time, so ticks never drift off the minute.
    armTick();
    act(d);
}

void ClockWindow::act(const TickDecision &decision)
{
    if (arriving()) {
        m_held.announce = m_held.announce || decision.announce;
        m_held.alarm = m_held.alarm || decision.alarm;
        return;
    }
    const TickDecision held = std::exchange(m_held, {});
    // At most one of each, however many ticks waited.
    if (decision.announce || held.announce)
        saytime();
    if (decision.alarm || held.alarm)
        Q_EMIT alarmDue();
}

void ClockWindow::awaitArrival(const std::shared_ptr<agent::Character> &character)
{
    disconnect(m_arrival);
    m_arriving = character;
    if (character)
        // Queued: the queue may run empty inside a request call.
        m_arrival = connect(character.get(), &agent::Character::requestsDone, this,
                            &ClockWindow::arrived, Qt::QueuedConnection);
}

bool ClockWindow::arriving() const
{
    const agent::CharacterPtr c = m_arriving.lock();
    return c && c->hasRequests();
}

void ClockWindow::arrived()
{
    // Something asked of it meanwhile (a double click) goes first.
    if (arriving())
        return;
    disconnect(m_arrival);
    m_arriving.reset();
    if (m_held.announce || m_held.alarm)
        act({});
}

void ClockWindow::saytime()
{
    const QString phrase = timePhraseForFace(m_labTime->text());
    m_services.beeper.beep();
    m_services.speaker.say(phrase);
}

QRect ClockWindow::geometryTwips() const
{
    return toTwips(QRect(pos(), size()));
}

bool ClockWindow::checkboxes(QWidget *splash)
{
    if (splash)
        splash->close();

    ClockState &state = m_services.state;
    QSizeF screenTwips(qInf(), qInf());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        screenTwips = QSizeF(toTwips(screen->geometry()).size());
    state.restoreAtStartup(m_services.settings, screenTwips);

    agent::Control &agent1 = m_services.agent1;
    const QString name = m_services.settings.value(Key::LastCharacter);
    if (!agent1.Characters().Load(name, name + QStringLiteral(".acs"))) {
        m_services.beeper.beep();
        m_services.dialogs.message(this, QStringLiteral("Horavox"), characterFileMessage());
        return false;
    }
    if (m_characterSetter) {
        if (!m_characterSetter(name))
            return false;
    } else {
        Speaker &speaker = m_services.speaker;
        speaker.setCurrentCharacter(agent1.Characters().Item(name));
        if (speaker.currentcharacter())
            speaker.currentcharacter()->Show();
    }

    state.restoreHideAfterTalking(m_services.settings);

    // A minute that began during start-up is decided now, with the character loaded.
    const QDateTime now = m_services.clock.now();
    const TickDecision d =
        m_ticker.release(now, state.announce(), alarmFromCaption(state.alarmCaption()));
    refreshFace();
    act(d);
    return true;
}

bool ClockWindow::saveSettings()
{
    if (isMinimized())
        showNormal();
    m_services.state.setPosition(QPointF(toTwips(pos())));
    m_services.state.save(m_services.settings);
    if (m_services.settings.sync())
        return true;
    Q_EMIT saveFailed(m_services.settings.syncError());
    return false;
}

void ClockWindow::exitProgram()
{
    m_userExit = true;
    close();
}

void ClockWindow::applyColours()
{
    const QPalette system = QApplication::palette();
    const ClockState &state = m_services.state;
    QPalette p = m_labTime->palette();
    p.setColor(QPalette::WindowText, resolveColour(state.foreColour(), system).value_or(Qt::black));
    p.setColor(QPalette::Window, resolveColour(state.backColour(), system).value_or(Qt::white));
    // The model changes on every step of a drag too; repaint only for new colours.
    if (p != m_labTime->palette())
        m_labTime->setPalette(p);
}

std::optional<ColourValue> ClockWindow::askColour(ColourValue current)
{
    const QColor initial =
        m_dialogColour.value_or(resolveColour(current, QApplication::palette()).value_or(Qt::black));
    const auto chosen = m_services.dialogs.chooseColour(this, initial);
    // Cancelling changes nothing.
    if (!chosen)
        return std::nullopt;
    m_dialogColour = *chosen;
    return colourValue(*chosen);
}

void ClockWindow::chooseForeColour()
{
    if (const auto c = askColour(m_services.state.foreColour()))
        m_services.state.setForeColour(*c);
}

void ClockWindow::chooseBackColour()
{
    if (const auto c = askColour(m_services.state.backColour()))
        m_services.state.setBackColour(*c);
}

void ClockWindow::popupAt(const QPoint &globalPos)
{
    QMenu *popup = m_menu->popup();
    const int width = popup->sizeHint().width();
    popup->exec(QPoint(globalPos.x() - width / 2, globalPos.y()));
}

bool ClockWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_labTime)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton && !m_grab)
            m_grab = e->position().toPoint();
        return true;
    }
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        // The grabbed point of the label stays under the pointer; no bounds.
        if (m_grab)
            move(e->globalPosition().toPoint() - *m_grab);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *e = static_cast<QMouseEvent *>(event);
        m_grab.reset();
        if (e->button() == Qt::RightButton) {
            const QPoint at = e->globalPosition().toPoint();
            Q_EMIT faceMenuRequested(at);
            popupAt(at);
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        saytime();
        Q_EMIT faceDoubleClicked();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ClockWindow::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        // From the keyboard the menu opens below the face, centred on it.
        const QPoint at = mapToGlobal(QPoint(width() / 2, height()));
        Q_EMIT faceMenuRequested(at);
        popupAt(at);
        return;
    }
    if (mods == Qt::NoModifier
        && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!event->isAutoRepeat())
            saytime();
        return;
    }
    // Arrow keys move the clock as dragging does: 10 pixels a step, 1 with Shift.
    const int step = mods == Qt::ShiftModifier ? 1 : mods == Qt::NoModifier ? 10 : 0;
    QPoint by;
    switch (key) {
    case Qt::Key_Left: by = QPoint(-step, 0); break;
    case Qt::Key_Right: by = QPoint(step, 0); break;
    case Qt::Key_Up: by = QPoint(0, -step); break;
    case Qt::Key_Down: by = QPoint(0, step); break;
    default: break;
    }
    if (!by.isNull()) {
        move(pos() + by);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClockWindow::changeEvent(QEvent *event)
{
    // System colour references follow the desktop's palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void ClockWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    m_services.state.setPosition(QPointF(toTwips(pos())));
}

// Closing saves, and is never cancelled. Before start-up has finished the
// window holds defaults, not what was stored, so it saves nothing then.
void ClockWindow::closeEvent(QCloseEvent *event)
{
    m_tickTimer.stop();
    // A signal or the session ending leaves no one to read a message box;
    // the user's own Exit does, before the program ends.
    if (startupFinished() && !saveSettings() && m_userExit)
        m_services.dialogs.message(this, QStringLiteral("Horavox"),
                                   QStringLiteral("The settings could not be saved, so this "
                                                  "run's choices are lost.\n\n%1")
                                       .arg(m_services.settings.syncError()));
    m_userExit = false;
    event->accept();
    Q_EMIT unloaded();
}

} // namespace horavox::core
