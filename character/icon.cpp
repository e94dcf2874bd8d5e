#include "icon.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace horavox::character {

namespace {

// Every top-level window sends each size to the X server as it is created;
// 128 and 256 pixels were four fifths of those bytes and most of a clock
// window's creation, for sizes no tray, taskbar or pager of these windows
// asks for (launchers take the installed SVG).
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

QImage render(QSvgRenderer &renderer, int device)
{
    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, device, device));
    }
    return image;
}

} // namespace

QString programIconPath()
{
    return QStringLiteral(":/horavox/icons/horavox.svg");
}

QPixmap programPixmap(int size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(programIconPath());
    QPixmap pixmap = QPixmap::fromImage(render(renderer, qMax(1, qRound(size * devicePixelRatio))));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon programIcon()
{
    // Rendered up front: no dependence on the SVG icon-engine plugin. Made
    // once and shared by every window and the tray (each copy would hold
    // all the sizes again); let go with the application.
    static QIcon icon;
    if (icon.isNull()) {
        QSvgRenderer renderer(programIconPath());
        for (int size : kIconSizes)
            icon.addPixmap(QPixmap::fromImage(render(renderer, size)));
        qAddPostRoutine([] { icon = QIcon(); });
    }
    return icon;
}

} // namespace horavox::character
