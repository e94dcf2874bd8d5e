// rendericon SVG OUTDIR SIZE...: renders the program icon's SVG into
// OUTDIR/<size>x<size>/apps/horavox.png for each size, the hicolor layout.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Renders one SVG into a series of square PNG files, taking the sizes in argument order and
// stopping at the first failure, so icons already written stay on disk. The exit status is 2 for
// bad arguments and 1 when reading or writing fails.
int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: rendericon SVG OUTDIR SIZE...\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "rendericon: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        // toInt() gives 0 for text that is not a number, so "abc" fails the same check as "0".
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "rendericon: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before painting.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(dir) || !image.save(out.filePath(dir + QStringLiteral("/horavox.png")))) {
            std::fprintf(stderr, "rendericon: cannot write the %d pixel icon\n", size);
            return 1;
        }
    }
    return 0;
}
