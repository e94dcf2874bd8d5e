/*
 * Builds the splash: a frameless window of fixed size, filled by a red frame that carries the text
 * labels and the logo. A left click on the web label reaches the window through its event filter,
 * which emits webClicked; a handler connected in the constructor then opens the page.
 */
#include "core/splash.h"

#include "core/fonts.h"
#include "core/productinfo.h"
#include "core/twips.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

namespace horavox::core {

namespace {
// Creates one label, owned by its parent and placed in pixels within it. The text colour goes into
// the label's own palette, so the other labels are not affected.
QLabel *label(QWidget *parent, const char *name, const QString &text, const QFont &font,
              const QColor &colour, Qt::Alignment align, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setAlignment(align);
    l->setGeometry(geometry);
    return l;
}

// The program icon as the application carries it; a plain clock face until one is set.
QPixmap logo(int size)
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(size, size);
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    // The inset of 2 keeps the outline inside the pixmap: at size 64 the circle runs from 2 to 62
    // and the pen adds 1 on either side.
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    const QPointF c(size / 2.0, size / 2.0);
    // One hand points straight up and the shorter one right, so the face reads three o'clock; the
    // thin red hand below points down to the left.
    p.drawLine(c, c + QPointF(0, -size * 0.3));
    p.drawLine(c, c + QPointF(size * 0.22, 0));
    p.setPen(QPen(Qt::red, 1));
    p.drawLine(c, c + QPointF(-size * 0.2, size * 0.25));
    return pm;
}
} // namespace

SplashWindow::SplashWindow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Horavox"));
    // The window size is given in twips and converted, while the positions of the labels and logo
    // below are plain pixels.
    const QSize client(7200 / kTwipsPerPixel, 4065 / kTwipsPerPixel);
    setFixedSize(client);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    // Needs the fixed size set above, since rect() is then the full client area.
    frame->setGeometry(rect());
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    // Without this the frame would not paint its Window colour, and the red would not show.
    frame->setAutoFillBackground(true);
    QPalette red = frame->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    // A plain frame draws its line in WindowText, so this makes the border black.
    red.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(red);

    const int w = client.width();
    label(frame, "lblProductName", QStringLiteral("UK Horavox"), arialFont(24, true), Qt::yellow,
          Qt::AlignLeft | Qt::AlignVCenter, QRect(130, 40, w - 150, 44));
    label(frame, "lblPlatform", QStringLiteral("For win 95/98"), arialFont(15.75, true),
          Qt::white, Qt::AlignRight | Qt::AlignVCenter, QRect(130, 110, w - 150, 30));
    m_version = label(frame, "lblVersion", QString(), arialFont(12, true), Qt::white,
                      Qt::AlignRight | Qt::AlignVCenter, QRect(130, 150, w - 150, 24));
    m_web = label(frame, "lab_web", QStringLiteral("visit the Horavox site at ") + webPage(),
                  sansFont(9.75), Qt::yellow, Qt::AlignCenter, QRect(10, client.height() - 50, w - 20, 24));
    m_web->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the window watches the label's events itself.
    m_web->installEventFilter(this);

    auto *img = new QLabel(frame);
    img->setObjectName(QStringLiteral("imgLogo"));
    img->setGeometry(30, 40, 80, 80);
    // The 64-pixel logo sits centred in an 80-pixel label.
    img->setPixmap(logo(64));
    img->setAlignment(Qt::AlignCenter);

    // The version, nothing else.
    m_version->setText(versionText());

    // Centres on the whole screen, panels included. Without a primary screen the window is not
    // moved.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    // Having the window as context ends the connection when the window is destroyed.
    connect(this, &SplashWindow::webClicked, this, [] {
        // A browser that cannot be started is ignored.
        QDesktopServices::openUrl(QUrl(webPage()));
    });
}

bool SplashWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The type is checked before the cast, which is valid only for mouse events. Returning true
    // keeps the release from the label; all other events take the normal path.
    if (watched == m_web && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Q_EMIT webClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace horavox::core
