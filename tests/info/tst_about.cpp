// The about window: the version shown and announced once per window, through
// the speaking pipeline (quiet hours apply), and its links.
#include "core/productinfo.h"
#include "info/infomenu.h"
#include "info/links.h"
#include "tests/support/accessibility.h"
#include "tests/support/services.h"

#include <QGroupBox>
#include <QTemporaryDir>
#include <QTest>

using namespace horavox;
using info::AboutWindow;
using info::InfoMenu;

namespace {

// Keeps the addresses in the order they were asked for and reports success, so the tests can
// follow a link without starting a browser.
class CountingOpener final : public info::LinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// Fixed values in place of configuredLinks(), so the window tests do not depend on a manual being
// present. The order is product page, partner name, partner page.
const info::Links kLinks{QUrl(u"file:///usr/share/doc/horavox/manual/index.html"_qs),
                         u"espeak-ng"_qs, QUrl(u"https://github.com/espeak-ng/espeak-ng"_qs)};

// The real speaking pipeline with the recording runtime, at 12:00.
struct AboutRig
{
    AboutRig()
    {
        // The speaker needs a current character before it can announce anything. The trace is
        // cleared last, so what it holds afterwards comes from the about window.
        agent.Characters().Load(u"Merlin"_qs, u"Merlin.acs"_qs);
        t.speaker.setCurrentCharacter(agent.Characters().Item(u"Merlin"_qs));
        agent.clear();
    }

    // Deletes a window that is still open while the services and the opener it may use are alive;
    // with none open the pointer is null and nothing happens.
    ~AboutRig() { delete menu.about(); }

    AboutWindow *open()
    {
        menu.mnu_about_Click();
        return menu.about();
    }
    QStringList spoken() const { return agent.trace().filter(u" Speak "_qs); }

    // Noon is chosen to lie inside the hours 09 to 17 that the quiet hours test sets. Members
    // below refer to t and the opener, so both have to be declared before the menu.
    test::TestServices t{QDateTime(QDate(2026, 12, 17), QTime(12, 0))};
    test::RecordingControl &agent = t.agent;
    CountingOpener opener;
    InfoMenu menu{t.services, opener, kLinks};
};

// Puts the version together from its three numbers, so that 1, 2 and 3 would give "1.2.3". The
// tests compare it with the label and with HORAVOX_VERSION, which catches parts and string
// drifting apart.
QString versionFromParts()
{
    return u"%1.%2.%3"_qs.arg(HORAVOX_VERSION_MAJOR).arg(HORAVOX_VERSION_MINOR)
        .arg(HORAVOX_VERSION_PATCH);
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void speaksOncePerCreation();
    void quietHoursStillShowTheVersion();
    void design();
    void links();
    void desktopOpenerReportsFailure();
    void configuredLinks();
};

void TestAbout::speaksOncePerCreation()
{
    AboutRig rig;
    AboutWindow *about = rig.open();
    QVERIFY(about && about->isVisible());
    // The blank after the comma is part of the spoken text, and the whole line is compared.
    const QString words = u"This is version, "_qs + versionFromParts();
    const QString speak = agent::traceLine(u"Merlin"_qs, u"Speak"_qs, {words});
    QCOMPARE(rig.spoken(), QStringList{speak});
    QCOMPARE(about->lab_version()->text(), versionFromParts());
    QCOMPARE(about->lab_version()->text(), QStringLiteral(HORAVOX_VERSION));
    // Through say: stop, show, speak, and the rotation's gesture.
    QCOMPARE(rig.agent.trace().first(), agent::traceLine(u"Merlin"_qs, u"Stop"_qs, {}));
    QVERIFY(rig.agent.trace().contains(
        agent::traceLine(u"Merlin"_qs, u"Play"_qs, {u"Congratulate"_qs})));

    // Chosen again while open: the same window, nothing said.
    QCOMPARE(rig.open(), about);
    QCOMPARE(rig.spoken().size(), 1);

    // Closed and chosen again: a new window that announces the version again.
    QPointer<AboutWindow> old = about;
    about->close();
    QTRY_VERIFY(!old);
    QVERIFY(rig.open());
    QCOMPARE(rig.spoken(), (QStringList{speak, speak}));
    // The rotation starts at 1, and each announcement moves it on by one. Two were made, so 3 is
    // next; the choice made while the window was open did not count.
    QCOMPARE(rig.t.speaker.nextgesture(), 3);
}

void TestAbout::quietHoursStillShowTheVersion()
{
    AboutRig rig;
    // The hours are taken from the caption's text, and the rig's 12:00 lies between 09 and 17.
    rig.t.state.setSilenceCaption(u"Sleep time 09 to 17"_qs);
    AboutWindow *about = rig.open();
    QVERIFY(about);
    // Not even the Stop that opens an announcement is sent, and the gesture rotation stays at 1:
    // suppressed speech uses up no gesture.
    QCOMPARE(rig.agent.trace(), QStringList());
    QCOMPARE(about->lab_version()->text(), versionFromParts());
    QCOMPARE(rig.t.speaker.nextgesture(), 1);
}

void TestAbout::design()
{
    AboutRig rig;
    AboutWindow *about = rig.open();
    QVERIFY(about);
    QCOMPARE(about->objectName(), u"frm_about"_qs);
    QCOMPARE(about->windowTitle(), u"About Horavox"_qs);
    QVERIFY(!about->parentWidget());
    const auto *frame = about->findChild<QGroupBox *>(u"frm_1"_qs);
    QVERIFY(frame);
    QCOMPARE(frame->title(), u"All about Horavox"_qs);

    struct Label { const char16_t *name; const char16_t *text; int pixels; };
    // Sizes are in pixels at 96 to the inch, so points are multiplied by 96/72: 13.5 gives 18, 12
    // gives 16 and 9.75 gives 13. The version has no text here because it changes with each
    // release.
    const Label labels[] = {
        {u"lab_intro", u"Thank you for using Horavox", 18},  // 13.5 point
        {u"lab_vers", u"Version ", 16},                      // 12 point
        {u"lab_version", nullptr, 16},
        {u"lab_main", u"Welcome to Horavox.", 13},           // 9.75 point
        {u"lab_link", u"Click here to goto the espeak-ng web site", 13},
        {u"Label8", u"Click here to goto the Horavox home page", 13},
    };
    for (const Label &l : labels) {
        // Searched for below the frame and not below the window, so a label moved out of the group
        // box is not found.
        const auto *label = frame->findChild<QLabel *>(QString::fromUtf16(l.name));
        QVERIFY2(label, qPrintable(QString::fromUtf16(l.name)));
        if (l.text)
            QCOMPARE(label->text(), QString::fromUtf16(l.text));
        QCOMPARE(label->font().pixelSize(), l.pixels);
        QVERIFY(!label->accessibleName().isEmpty());
    }
    // Returns the text colour first and the background second, as the comparisons below expect.
    const auto colours = [&](const char16_t *name) {
        const auto *label = frame->findChild<QLabel *>(QString::fromUtf16(name));
        return std::pair(label->palette().color(QPalette::WindowText),
                         label->palette().color(QPalette::Window));
    };
    QCOMPARE(colours(u"lab_intro"), std::pair(QColor(Qt::yellow), QColor(Qt::red)));
    QCOMPARE(colours(u"lab_main").second, QColor(Qt::yellow));
    for (const char16_t *link : {u"lab_link", u"Label8"}) {
        QCOMPARE(colours(link), std::pair(QColor(128, 0, 128), QColor(Qt::yellow)));
        QVERIFY(frame->findChild<QLabel *>(QString::fromUtf16(link))->font().underline());
    }
    QCOMPARE(test::unnamedAccessibles(about), QStringList());
    // Top to bottom: banner, version line, rule, welcome, the two links.
    const auto top = [&](const char16_t *name) {
        // A position counts from the widget's own parent, so these comparisons hold only as long
        // as the widgets share one.
        return frame->findChild<QWidget *>(QString::fromUtf16(name))->geometry().top();
    };
    QVERIFY(top(u"lab_intro") < top(u"lab_vers"));
    QCOMPARE(top(u"lab_vers"), top(u"lab_version"));
    QVERIFY(top(u"lab_vers") < top(u"Line1") && top(u"Line1") < top(u"lab_main"));
    QVERIFY(top(u"lab_main") < top(u"lab_link") && top(u"lab_link") < top(u"Label8"));
}

void TestAbout::links()
{
    AboutRig rig;
    AboutWindow *about = rig.open();
    // Mouse and key events are sent to a window that is really on the screen, so the test waits
    // for that first.
    QVERIFY(about && QTest::qWaitForWindowExposed(about));
    QTest::mouseClick(about->Label8(), Qt::LeftButton);
    QTest::mouseClick(about->lab_link(), Qt::LeftButton);
    // From the keyboard too.
    about->Label8()->setFocus();
    // Return on a focused link has to do the same as a click, which makes the product page the
    // first and the third address in the list.
    QTest::keyClick(about->Label8(), Qt::Key_Return);
    QCOMPARE(rig.opener.opened,
             (QList<QUrl>{kLinks.productPage, kLinks.partnerPage, kLinks.productPage}));
    // Nothing else changes: no speech, no settings.
    QCOMPARE(rig.spoken().size(), 1);
    QVERIFY(rig.t.settings.values.isEmpty());
}

void TestAbout::desktopOpenerReportsFailure()
{
    // The offscreen platform starts no browser: openUrl fails, quietly but for one line.
    info::DesktopLinkOpener opener;
    // The expected message has to be announced before the call that prints it. If it does not
    // come, the test fails, so this checks the wording as well as keeping the output quiet.
    QTest::ignoreMessage(QtWarningMsg,
                         "Horavox: no web browser could be started for \"https://example.org/x\"");
    QVERIFY(!opener.open(QUrl(u"https://example.org/x"_qs)));
    QTest::ignoreMessage(QtWarningMsg,
                         "Horavox: there is no page to open (is the manual installed?)");
    // An empty address is refused with a message of its own; this is the address configuredLinks()
    // gives when no manual is found.
    QVERIFY(!opener.open(QUrl()));
}

void TestAbout::configuredLinks()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString bin = tree.filePath(u"bin"_qs);
    QVERIFY(QDir().mkpath(bin));
    // Neither beside the program nor installed: no product page.
    QCOMPARE(info::manualFile(bin), QString());
    info::Links links = info::configuredLinks(bin);
    QVERIFY(links.productPage.isEmpty());
    QCOMPARE(links.partnerName, u"espeak-ng"_qs);
    QCOMPARE(links.partnerPage, QUrl(u"https://github.com/espeak-ng/espeak-ng"_qs));

    // Makes the missing folders and a small file, and returns true only if something was written,
    // so a failed set-up stops the test here and is not taken for a wrong result.
    const auto touch = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("<html></html>") > 0;
    };
    // Installed: share/doc/horavox/manual beside bin.
    const QString installed = tree.filePath(u"share/doc/horavox/manual/index.html"_qs);
    QVERIFY(touch(installed));
    // Compared in canonical form, because the temporary folder may be reached through a symbolic
    // link and the way from bin to share leads through its parent.
    QCOMPARE(info::manualFile(bin), QFileInfo(installed).canonicalFilePath());
    // In the build tree the manual beside the program comes first.
    const QString built = tree.filePath(u"bin/manual/index.html"_qs);
    // The installed copy is still there, so finding this one proves which place is preferred.
    QVERIFY(touch(built));
    links = info::configuredLinks(bin);
    QCOMPARE(links.productPage, QUrl::fromLocalFile(QFileInfo(built).canonicalFilePath()));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
