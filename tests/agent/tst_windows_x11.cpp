// A character window cut to shape on a real X server without a compositor
// (its own Xvfb): the screen shows exactly the picture inside the cut-out as
// pictures of other outlines follow one another, though the exposures each new
// cut-out brings are left to the picture's own repaint; others still go to Qt.
#include "agent/characterwindow.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using horavox::agent::CharacterWindow;

namespace {

constexpr int kSide = 64;

// A solid picture (every pixel drawn in full or not at all) of a disc, and its shape.
struct Picture
{
    QImage image;
    QRegion shape;
};

Picture disc(int radius, QColor colour)
{
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPoint(kSide / 2, kSide / 2), radius, radius);
    p.fillRect(QRect(kSide / 2 - 2, kSide / 2 - radius / 2, 4, radius), colour.darker());
    p.end();
    return {image, QRegion(QBitmap::fromImage(image.createAlphaMask()))};
}

// What the screen shows where the window is, against the picture inside its
// cut-out: the first pixel that differs, or an empty string.
QString differs(const CharacterWindow &w, const Picture &picture)
{
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    // One screen pixel a window pixel whatever the scale (each drawn alike).
    const QImage shown = w.screen()->grabWindow(0, at.x(), at.y(), kSide, kSide).toImage().scaled(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (picture.shape.contains(QPoint(x, y))
                && (shown.pixel(x, y) & 0xffffff) != (picture.image.pixel(x, y) & 0xffffff))
                return u"%1,%2: shown %3, drawn %4"_s.arg(x).arg(y).arg(shown.pixel(x, y), 0, 16).arg(
                    picture.image.pixel(x, y), 0, 16);
    return {};
}

pid_t g_xvfb = 0;

// Starts an X server of its own and points Qt at it; false when none starts.
bool startXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    g_xvfb = fork();
    if (g_xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c = 0;
    while (g_xvfb > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    if (display.empty())
        return false;
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

} // namespace

class TestWindowsX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cutOutWindowShowsEachPicture();
};

void TestWindowsX11::initTestCase()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("Xvfb did not start (scripts/deps.sh test)");
}

void TestWindowsX11::cutOutWindowShowsEachPicture()
{
    CharacterWindow w(QSize(kSide, kSide));
    Picture picture = disc(12, Qt::red);
    w.setPicture(picture.image, picture.shape);
    w.setShaped(true);
    w.move(40, 40);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(differs(w, picture), QString());
    // The widget is not masked: a change is repainted as one rectangle.
    QVERIFY(w.mask().isEmpty());

    // Each outline grows somewhere: the X server exposes what it adds.
    const QList<std::pair<int, QColor>> discs{{20, Qt::blue}, {16, Qt::green}, {28, Qt::yellow},
                                              {8, Qt::cyan},   {30, Qt::magenta}, {24, Qt::white}};
    int grown = 0;
    for (const auto &[radius, colour] : discs) {
        grown += picture.shape.boundingRect().width() < 2 * radius ? 1 : 0;
        picture = disc(radius, colour);
        w.setPicture(picture.image, picture.shape);
        QCOMPARE(w.cutOut(), picture.shape);
        QTRY_COMPARE(differs(w, picture), QString());
    }
    QCOMPARE(w.shapeChanges(), 1 + discs.size());
    // What each larger outline added was left to the picture's repaint.
    QVERIFY2(w.sparedExposures() >= grown, qPrintable(u"%1 of %2"_s.arg(w.sparedExposures()).arg(grown)));

    // Hidden and shown again: the exposures of the window coming into view
    // are not taken for a cut-out's.
    const int handled = w.handledExposures();
    w.hide();
    w.show();
    QTRY_VERIFY(w.handledExposures() > handled);
    QTRY_COMPARE(differs(w, picture), QString());
}

int main(int argc, char **argv)
{
    if (!startXvfb())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestWindowsX11 test;
        rc = QTest::qExec(&test, argc, argv);
    }
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
    return rc;
}

#include "tst_windows_x11.moc"
