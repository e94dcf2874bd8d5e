// tray1: the program's icon in the system tray, with the popup menu on a right
// click and the time on a double click.
#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;
class QWidget;

namespace horavox::core {
class MenuTree;
}

namespace horavox::character {

class TrayIcon : public QObject
{
    Q_OBJECT
public:
    // window: raised before the popup; saytime: run on a double click.
    TrayIcon(core::MenuTree &menu, QWidget &window, const core::Clock &clock,
             std::function<void()> saytime, QObject *parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon &icon() { return m_icon; }
    static QString toolTip();

    // A mouse button was released over the icon: the right one pops the menu up
    // at pointer, with the items that make no sense from the tray disabled.
    void tray1_MouseUp(Qt::MouseButton button, const QPoint &pointer);
    void tray1_DblClick();

    // Top left corner of a menu of menuSize whose right edge is at pointer.
    static QPoint popupPosition(const QPoint &pointer, const QSize &menuSize);
    // The items disabled while the menu is open from the tray.
    static QStringList trayDisabledItems();

    // What the tray host reported.
    void onActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTrayItemsEnabled(bool enabled);
    // A single click of button: true when it completes a double click.
    bool completesDoubleClick(Qt::MouseButton button);

    core::MenuTree &m_menu;
    QWidget &m_window;
    const core::Clock &m_clock;
    std::function<void()> m_saytime;
    QSystemTrayIcon m_icon;
    // Elapsed time and button of the last single click not yet part of a
    // double click.
    qint64 m_lastClick = -1;
    Qt::MouseButton m_lastButton = Qt::NoButton;
};

} // namespace horavox::character
