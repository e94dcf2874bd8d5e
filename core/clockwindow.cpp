#include "core/clockwindow.h"

#include "core/fonts.h"
#include "core/phrases.h"
#include "core/productinfo.h"
#include "core/twips.h"
#include "core/wallclockwatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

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

ClockWindow::ClockWindow(const Clock &clock, SettingsStore &settings, agent::Control &agent1,
                         Beeper &beeper, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      m_clock(clock),
      m_settings(settings),
      m_agent1(agent1),
      m_beeper(beeper),
      m_dialogs(&dialogs),
      m_ticker(clock.now())
{
    formLoad();
}

ClockWindow::~ClockWindow() = default;

// Form_Load: the window, its label and menu, and what lives in them.
void ClockWindow::formLoad()
{
    setObjectName(QStringLiteral("frm_clock"));
    setWindowTitle(QStringLiteral("Horavox"));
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
    m_labTime->installEventFilter(this);

    m_menu = new MenuTree(this);
    connect(m_menu->item(QStringLiteral("mnu_exit")), &QAction::triggered, this,
            &ClockWindow::close);
    connect(m_menu->item(QStringLiteral("mnu_forecolour")), &QAction::triggered, this,
            &ClockWindow::chooseForeColour);
    connect(m_menu->item(QStringLiteral("mnu_bakcolour")), &QAction::triggered, this,
            &ClockWindow::chooseBackColour);

    m_menu->setCaption(QStringLiteral("mnu_alarmmessage"),
                       m_settings.read(keys::AlarmMessage(), defaults::AlarmMessage()));
    m_menu->setCaption(QStringLiteral("mnuAlarm"),
                       m_settings.read(keys::AlarmTime(), defaults::AlarmTime()));
    m_menu->setCaption(QStringLiteral("mnu_sleep"),
                       m_settings.read(keys::QuietTime(), defaults::QuietTime()));
    if (const auto c = parseColour(m_settings.read(keys::ForeColour())))
        m_foreColour = *c;
    if (const auto c = parseColour(m_settings.read(keys::BackColour())))
        m_backColour = *c;
    applyColours();
    refreshFace();
    m_nextGesture = 1;
    setHideAfterTalking(
        parseBoolean(m_settings.read(keys::charhide(), defaults::charhide())).value_or(false));

    // Centred on the screen until checkboxes puts it where it was left.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    m_tickTimer.setSingleShot(true);
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, &ClockWindow::clock_Timer);
    armTick();
    // After a resume or a clock change, tick at once rather than when the
    // monotonic timer gets round to it.
    connect(new WallClockWatch(this), &WallClockWatch::jumped, this, &ClockWindow::clock_Timer);
}

void ClockWindow::armTick()
{
    m_tickTimer.start(MinuteTicker::msUntilNextMinute(m_clock.now()));
}

void ClockWindow::refreshFace()
{
    m_labTime->setText(faceText(m_clock.now()));
}

void ClockWindow::setHideAfterTalking(bool hide)
{
    m_hideAfterTalking = hide;
    m_menu->setChecked(QStringLiteral("mnu_hide"), hide);
}

Announce ClockWindow::announceChoice() const
{
    for (Announce a : {Announce::Every15, Announce::Every30, Announce::Every60, Announce::Off})
        if (m_menu->isChecked(announceItem(a)))
            return a;
    return Announce::None;
}

void ClockWindow::clock_Timer()
{
    const QDateTime now = m_clock.now();
    const TickDecision d = m_ticker.tick(
        now, announceChoice(), alarmFromCaption(m_menu->caption(QStringLiteral("mnuAlarm"))));
    refreshFace();
    // Re-armed from the clock each time, so ticks never drift off the minute.
    armTick();
    act(d);
}

void ClockWindow::act(const TickDecision &decision)
{
    if (decision.announce)
        saytime();
    if (decision.alarm)
        Q_EMIT alarmDue();
}

void ClockWindow::saytime()
{
    const QString phrase = timePhraseForFace(m_labTime->text());
    m_beeper.beep();
    say(phrase);
}

void ClockWindow::say(const QString &talk)
{
    if (isQuietTime(m_menu->caption(QStringLiteral("mnu_sleep")), m_clock.now().time().hour()))
        return;
    // Each request that fails is skipped; the others still run.
    const agent::CharacterPtr c = m_currentCharacter;
    if (c) {
        c->Stop();
        c->Show();
        c->Speak(talk);
        c->Play(gestureFor(m_nextGesture));
    }
    m_nextGesture = advanceGesture(m_nextGesture);
    if (c && m_hideAfterTalking)
        c->Hide();
}

QRect ClockWindow::geometryTwips() const
{
    return toTwips(QRect(pos(), size()));
}

bool ClockWindow::checkboxes(QWidget *splash)
{
    if (splash)
        splash->close();

    const QString item = announceItem(parseAnnounce(m_settings.read(keys::Announce(),
                                                                    defaults::Announce())));
    if (!item.isEmpty())
        m_menu->setChecked(item, true);

    float x = parseSingle(m_settings.read(keys::FormX(), QStringLiteral("0"))).value_or(0);
    float y = parseSingle(m_settings.read(keys::FormY(), QStringLiteral("0"))).value_or(0);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect twips = toTwips(screen->geometry());
        if (x > twips.width())
            x = 0;
        if (y > twips.height())
            y = 0;
    }
    move(toPixels(x), toPixels(y));

    const QString name = m_settings.read(keys::LastCharacter(), defaults::LastCharacter());
    if (!m_agent1.Characters().Load(name, name + QStringLiteral(".acs"))) {
        m_beeper.beep();
        m_dialogs->message(this, QStringLiteral("Horavox"), characterFileMessage());
        return false;
    }
    if (m_characterSetter) {
        if (!m_characterSetter(name))
            return false;
    } else {
        setCurrentCharacter(m_agent1.Characters().Item(name));
        if (m_currentCharacter)
            m_currentCharacter->Show();
    }

    setHideAfterTalking(
        parseBoolean(m_settings.read(keys::charhide(), defaults::charhide())).value_or(false));

    // A minute that began during start-up is decided now, with the character loaded.
    const QDateTime now = m_clock.now();
    const TickDecision d = m_ticker.release(
        now, announceChoice(), alarmFromCaption(m_menu->caption(QStringLiteral("mnuAlarm"))));
    refreshFace();
    act(d);
    return true;
}

void ClockWindow::saveSettings()
{
    if (isMinimized())
        showNormal();
    const auto captionOr = [this](const char16_t *item, const QString &def) {
        const QString c = m_menu->caption(QString::fromUtf16(item));
        return c.isEmpty() ? def : c;
    };
    m_settings.write(keys::Announce(), formatAnnounce(announceChoice()));
    m_settings.write(keys::QuietTime(), captionOr(u"mnu_sleep", defaults::QuietTimeWhenEmpty()));
    m_settings.write(keys::FormX(), formatSingle(float(toTwips(pos().x()))));
    m_settings.write(keys::FormY(), formatSingle(float(toTwips(pos().y()))));
    m_settings.write(keys::AlarmTime(), captionOr(u"mnuAlarm", defaults::AlarmTime()));
    m_settings.write(keys::AlarmMessage(),
                     captionOr(u"mnu_alarmmessage", defaults::AlarmMessage()));
    m_settings.write(keys::StartupMessage(), defaults::StartupMessage());
    m_settings.write(keys::ForeColour(), formatColour(m_foreColour));
    m_settings.write(keys::BackColour(), formatColour(m_backColour));
    m_settings.write(keys::charhide(), formatBoolean(m_hideAfterTalking));
    m_settings.sync();
}

void ClockWindow::setForeColour(ColourValue colour)
{
    if (!resolveColour(colour, palette()))
        return;
    m_foreColour = colour;
    applyColours();
}

void ClockWindow::setBackColour(ColourValue colour)
{
    if (!resolveColour(colour, palette()))
        return;
    m_backColour = colour;
    applyColours();
}

void ClockWindow::applyColours()
{
    const QPalette system = QApplication::palette();
    QPalette p = m_labTime->palette();
    p.setColor(QPalette::WindowText, resolveColour(m_foreColour, system).value_or(Qt::black));
    p.setColor(QPalette::Window, resolveColour(m_backColour, system).value_or(Qt::white));
    m_labTime->setPalette(p);
}

std::optional<ColourValue> ClockWindow::askColour(ColourValue current)
{
    const QColor initial =
        m_dialogColour.value_or(resolveColour(current, QApplication::palette()).value_or(Qt::black));
    const auto chosen = m_dialogs->chooseColour(this, initial);
    // Cancelling changes nothing.
    if (!chosen)
        return std::nullopt;
    m_dialogColour = *chosen;
    return colourValue(*chosen);
}

void ClockWindow::chooseForeColour()
{
    if (const auto c = askColour(m_foreColour))
        setForeColour(*c);
}

void ClockWindow::chooseBackColour()
{
    if (const auto c = askColour(m_backColour))
        setBackColour(*c);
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

void ClockWindow::changeEvent(QEvent *event)
{
    // System colour references follow the desktop's palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

// Form_Unload: saves, and never cancels the closing.
void ClockWindow::closeEvent(QCloseEvent *event)
{
    m_tickTimer.stop();
    saveSettings();
    event->accept();
    Q_EMIT unloaded();
}

} // namespace horavox::core
