#include "icon.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace horavox::character {

QString programIconPath()
{
    return QStringLiteral(":/horavox/icons/horavox.svg");
}

QPixmap programPixmap(int size, qreal devicePixelRatio)
{
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(programIconPath());
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, device, device));
    }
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
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            icon.addPixmap(programPixmap(size));
        qAddPostRoutine([] { icon = QIcon(); });
    }
    return icon;
}

} // namespace horavox::character
