// "Start Horavox when I log in": the XDG autostart entry the program page
// writes and removes, and the desktop entry it copies.
#include "character/autostart.h"
#include "character/programpage.h"
#include "tests/support/memorysettingsstore.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

using namespace horavox;
using namespace horavox::character;
using namespace Qt::StringLiterals;

namespace {
// Has neither a Hidden nor an X-GNOME-Autostart-enabled key, so it counts as switched on.
const QString kEntry = u"[Desktop Entry]\nType=Application\nName=Horavox\nExec=horavox\n"_s;

// A missing or unreadable file gives the same empty result as an empty one, so checks for removal
// ask QFileInfo::exists instead.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first. A failed QVERIFY leaves only this helper, with the test marked
// as failed; the caller carries on. The file is closed on return, so the bytes can be read back at
// once.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkBoxWritesAndRemovesTheEntry();
    void boxShowsWhatTheFolderHolds_data();
    void boxShowsWhatTheFolderHolds();
    void failureIsShownAndTheBoxGoesBack();
    void linkInThePlaceIsReplacedNotFollowed();
    void entryComesFromTheInstalledOne();
    void autostartFolderFollowsXdgConfigHome();
};

// Neither config nor autostart exists at the start, so the first click also has to create both
// folders.
void TestAutostart::checkBoxWritesAndRemovesTheEntry()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"config/autostart/horavox.desktop"_s);
    test::MemorySettingsStore settings;
    ProgramPage page(settings, u"Ada"_s, {file, kEntry});
    auto *box = page.findChild<QCheckBox *>(u"startAtLogin"_s);
    QVERIFY(box);
    QCOMPARE(box->text(), u"&Start Horavox when I log in"_s);
    QVERIFY(!box->isChecked());

    // click() acts like a user's press, so the page's own handling writes the file; the second
    // press removes it.
    box->click();
    QCOMPARE(contents(file), kEntry.toUtf8());
    QVERIFY(autostartEnabled(file));
    box->click();
    QVERIFY(!QFileInfo::exists(file));
    // The settings file is not where this lives.
    QVERIFY(settings.values.isEmpty());
}

// An empty "existing" stands for no file at all. The switched-off rows differ from an enabled
// entry by a single key.
void TestAutostart::boxShowsWhatTheFolderHolds_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("checked");
    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("ours") << kEntry.toUtf8() << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=horavox\nHidden=true\n") << false;
    QTest::newRow("switched off")
        << QByteArray("[Desktop Entry]\nExec=horavox\nX-GNOME-Autostart-enabled=false\n") << false;
    // Hidden counts only inside [Desktop Entry]. Here it belongs to an action's group, so the box
    // stays checked.
    QTest::newRow("hidden in another group")
        << QByteArray("[Desktop Entry]\nExec=horavox\n[Desktop Action x]\nHidden=true\n") << true;
}

void TestAutostart::boxShowsWhatTheFolderHolds()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, checked);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"autostart/horavox.desktop"_s);
    if (!existing.isEmpty())
        write(file, existing);
    test::MemorySettingsStore settings;
    ProgramPage page(settings, u"Ada"_s, {file, kEntry});
    auto *box = page.findChild<QCheckBox *>(u"startAtLogin"_s);
    QCOMPARE(box->isChecked(), checked);
    // Switching it on again puts our entry in place of a switched-off one.
    if (!checked) {
        // The "none" row comes through here too: for it the click creates the file, for the others
        // it replaces the whole content, so no Hidden line survives.
        box->click();
        QCOMPARE(contents(file), kEntry.toUtf8());
    }
}

// A plain file named config makes it impossible to create config/autostart. Unlike a read-only
// folder, this also fails for a user with full rights.
void TestAutostart::failureIsShownAndTheBoxGoesBack()
{
    QTemporaryDir dir;
    write(dir.filePath(u"config"_s), "a file where the folder should be");
    test::MemorySettingsStore settings;
    ProgramPage page(settings, u"Ada"_s, {dir.filePath(u"config/autostart/horavox.desktop"_s), kEntry});
    auto *box = page.findChild<QCheckBox *>(u"startAtLogin"_s);
    auto *state = page.findChild<QLabel *>(u"startAtLoginState"_s);
    // isVisible() is true only when the parents are shown as well, so without this the check on
    // the label after the click could not pass.
    page.show();
    QVERIFY(state->isHidden());
    // The click itself checks the box; the page has to uncheck it again once writing fails.
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(state->isVisible());
    QVERIFY2(state->text().contains(u"Cannot create the folder"_s), qPrintable(state->text()));
}

// Writing through the link would overwrite elsewhere.txt, so its content is checked both after
// switching on and after switching off.
void TestAutostart::linkInThePlaceIsReplacedNotFollowed()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"elsewhere.txt"_s);
    write(target, "keep me");
    const QString file = dir.filePath(u"autostart/horavox.desktop"_s);
    QDir().mkpath(dir.filePath(u"autostart"_s));
    QVERIFY(QFile::link(target, file));
    // setAutostart returns an error text; an empty string means success.
    QCOMPARE(setAutostart(file, true, kEntry), QString());
    QCOMPARE(contents(target), QByteArray("keep me"));
    QVERIFY(!QFileInfo(file).isSymLink());
    QCOMPARE(contents(file), kEntry.toUtf8());
    QCOMPARE(setAutostart(file, false, kEntry), QString());
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(contents(target), QByteArray("keep me"));
}

void TestAutostart::entryComesFromTheInstalledOne()
{
    QTemporaryDir dir;
    // The layout matters: the installed entry is found from the program's place, with
    // share/applications next to bin. The program is only looked up, not run, so an empty file is
    // enough.
    const QString program = dir.filePath(u"usr/bin/horavox"_s);
    write(program, "");
    const QByteArray installed = "[Desktop Entry]\nName=Horavox\nExec=horavox\nComment=installed\n";
    write(dir.filePath(u"usr/share/applications/horavox.desktop"_s), installed);
    // Found on the PATH: the entry as installed.
    QCOMPARE(autostartEntry(program, program), QString::fromUtf8(installed));
    // Not the horavox on the PATH: the entry starts this program by its path.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    // The second argument is the program found on the PATH, and empty means none. Only the Exec
    // line changes; Name and Comment stay as installed. The expected path is canonical because the
    // temporary folder may itself be reached through a link.
    QCOMPARE(autostartEntry(program, QString()),
             u"[Desktop Entry]\nName=Horavox\nExec=\"%1\"\nComment=installed\n"_s.arg(canonical));

    // Special characters in the path are escaped inside the quotes.
    const QString odd = dir.filePath(u"a \"b\" $c 100%/horavox"_s);
    write(odd, "");
    // There are two rounds of escaping. Quoting turns " into \" and $ into \$, then the rule for
    // string values doubles each backslash. A % is doubled because a single one starts a field
    // code. So a "b" $c 100% is stored as a \\"b\\" \\$c 100%%.
    QVERIFY(autostartEntry(odd, QString())
                .contains(u"Exec=\"%1/a \\\\\"b\\\\\" \\\\$c 100%%/horavox\"\n"_s.arg(
                    QFileInfo(dir.path()).canonicalFilePath())));

    // No entry installed: the one built in, which the validator checks too.
    const QString builtIn = autostartEntry(odd, odd);
    // odd is passed as both arguments, so it counts as the program on the PATH and Exec stays the
    // bare name, with no escaping.
    QVERIFY2(builtIn.startsWith(u"[Desktop Entry]\n"_s) && builtIn.contains(u"\nExec=horavox\n"_s),
             qPrintable(builtIn));
}

void TestAutostart::autostartFolderFollowsXdgConfigHome()
{
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // A failed QCOMPARE returns at once; the guard still runs then, so the changed variable does
    // not reach later code in the process.
    auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", old); });
    qputenv("XDG_CONFIG_HOME", "/cfg");
    QCOMPARE(autostartFile(), u"/cfg/autostart/horavox.desktop"_s);
    // The XDG rules say a relative path is to be ignored, so the folder falls back to .config in
    // the home folder.
    qputenv("XDG_CONFIG_HOME", "relative");
    QCOMPARE(autostartFile(), QDir::homePath() + u"/.config/autostart/horavox.desktop"_s);
    // Compared while the variable is still relative, so both sides have to take the fallback. Only
    // the path is computed; nothing is written to the real folder.
    QCOMPARE(ProgramPage::sessionAutostart().file, autostartFile());
}

// ProgramPage is a widget and needs the application object that QTEST_MAIN creates.
QTEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
