// A character window cut to shape on a real X server without a compositor
// (its own Xvfb): the screen shows exactly the picture inside the cut-out as
// pictures of other outlines follow one another, though the X server sends no
// exposures for what each new cut-out adds; others still come and go to Qt.
#include "agent/characterwindow.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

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

// Counts the exposures of one native window that reach Qt.
class ExposureCount final : public QAbstractNativeEventFilter
{
public:
    explicit ExposureCount(const QWidget &w) : m_window(xcb_window_t(w.winId()))
    {
        qApp->installNativeEventFilter(this);
    }
    ~ExposureCount() override { qApp->removeNativeEventFilter(this); }
    int count() const { return m_count; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (eventType == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_EXPOSE
            && reinterpret_cast<const xcb_expose_event_t *>(event)->window == m_window)
            ++m_count;
        return false;
    }

private:
    xcb_window_t m_window;
    int m_count = 0;
};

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
    const ExposureCount exposures(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(differs(w, picture), QString());
    // The widget is not masked: a change is repainted as one rectangle.
    QVERIFY(w.mask().isEmpty());
    const int shown = exposures.count();
    QVERIFY(shown > 0);

    // Each outline grows somewhere, yet what it adds comes unexposed.
    const QList<std::pair<int, QColor>> discs{{20, Qt::blue}, {16, Qt::green}, {28, Qt::yellow},
                                              {8, Qt::cyan},   {30, Qt::magenta}, {24, Qt::white}};
    for (const auto &[radius, colour] : discs) {
        picture = disc(radius, colour);
        w.setPicture(picture.image, picture.shape);
        QCOMPARE(w.cutOut(), picture.shape);
        QTRY_COMPARE(differs(w, picture), QString());
    }
    // The same picture cut wider: the pixels the cut-out adds are the old
    // picture's, unchanged, and still have to be drawn.
    QImage square(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    square.fill(QColor(255, 128, 0));
    QPainter(&square).fillRect(QRect(0, 0, kSide / 2, kSide), QColor(0, 96, 160));
    for (const int radius : {6, 18, 31}) {
        picture = {square, disc(radius, Qt::black).shape};
        w.setPicture(picture.image, picture.shape);
        QTRY_COMPARE(differs(w, picture), QString());
    }
    QCOMPARE(w.shapeChanges(), 1 + discs.size() + 3);
    // A round trip more, and time for late exposures to come in.
    QCOMPARE(differs(w, picture), QString());
    QTest::qWait(100);
    QCOMPARE(exposures.count(), shown);

    // Hidden and shown again: the exposures of the window coming into view
    // still go to Qt.
    w.hide();
    w.show();
    QTRY_VERIFY(exposures.count() > shown);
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
