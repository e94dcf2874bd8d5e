#include "tray.h"

#include "character/icon.h"
#include "core/menunames.h"
#include "core/menutree.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>

namespace horavox::character {

TrayIcon::TrayIcon(core::MenuTree &menu, QWidget &window, const core::Clock &clock,
                   std::function<void()> saytime, QObject *parent)
    : QObject(parent), m_menu(menu), m_window(window), m_clock(clock),
      m_saytime(std::move(saytime))
{
    setObjectName(QStringLiteral("tray1"));
    m_icon.setObjectName(QStringLiteral("tray1"));
    m_icon.setIcon(programIcon());
    m_icon.setToolTip(toolTip());
    // No setContextMenu: a tray host given the menu would pop it up itself,
    // without the tray's disabled items. Every click comes here instead.
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    // The X11 tray's icon window turns a quick second middle press into a
    // double-click event that it drops; it is caught on its way there.
    QCoreApplication::instance()->installEventFilter(this);
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton
        && watched->inherits("QSystemTrayIconSys"))
        onActivated(QSystemTrayIcon::MiddleClick);
    return QObject::eventFilter(watched, event);
}

TrayIcon::~TrayIcon() = default;

QString TrayIcon::toolTip()
{
    return QStringLiteral("Double click to say time, Right click for options - Horavox");
}

QStringList TrayIcon::trayDisabledItems()
{
    return {core::menuitem::mnu_exit, core::menuitem::hyp90, core::menuitem::mnu_fun};
}

QPoint TrayIcon::popupPosition(const QPoint &pointer, const QSize &menuSize)
{
    return {pointer.x() - menuSize.width(), pointer.y()};
}

void TrayIcon::setTrayItemsEnabled(bool enabled)
{
    for (const QString &name : trayDisabledItems())
        m_menu.item(name)->setEnabled(enabled);
}

void TrayIcon::tray1_MouseUp(Qt::MouseButton button, const QPoint &pointer)
{
    if (button == Qt::RightButton) {
        setTrayItemsEnabled(false);
        m_window.raise();
        m_window.activateWindow();
        QMenu *popup = m_menu.popup();
        // exec returns once the menu has closed and the chosen item's handler has run.
        // The window (and this with it) may have gone meanwhile, when the session ended.
        const QPointer<TrayIcon> alive(this);
        popup->exec(popupPosition(pointer, popup->sizeHint()));
        if (!alive)
            return;
    }
    setTrayItemsEnabled(true);
}

void TrayIcon::tray1_DblClick()
{
    if (m_saytime)
        m_saytime();
}

bool TrayIcon::completesDoubleClick(Qt::MouseButton button)
{
    const qint64 now = m_clock.elapsedMs();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_lastClick >= 0 && m_lastButton == button && now - m_lastClick <= interval) {
        m_lastClick = -1;
        return true;
    }
    m_lastClick = now;
    m_lastButton = button;
    return false;
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        m_lastClick = -1;
        tray1_MouseUp(Qt::RightButton, QCursor::pos());
        break;
    case QSystemTrayIcon::DoubleClick:
        m_lastClick = -1;
        tray1_DblClick();
        break;
    case QSystemTrayIcon::Trigger:
        // Tray hosts speaking the StatusNotifierItem protocol report no double
        // clicks, only two single ones.
        if (completesDoubleClick(Qt::LeftButton))
            tray1_DblClick();
        else
            tray1_MouseUp(Qt::LeftButton, QCursor::pos());
        break;
    case QSystemTrayIcon::MiddleClick:
        // No tray host reports a middle double click: each click comes alone.
        if (completesDoubleClick(Qt::MiddleButton))
            tray1_DblClick();
        else
            tray1_MouseUp(Qt::MiddleButton, QCursor::pos());
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

} // namespace horavox::character
