/*
 * Checks the exchange of the clock's character for one picked from a file. Each test starts with
 * Merlin shown, queues the answers that the file dialog and any question will give, calls
 * newcharacter() and then looks at the trace, the settings, the menu caption and the user's
 * character folder. A successful change loads the file, stores the new id and leaves a copy in the
 * user folder; a cancelled or refused one has to leave Merlin and the store as they were. The
 * folders are made anew before each test, since the tests compare folder contents.
 */
#include "agent/characterfile.h"
#include "fixtures.h"
#include "rig.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace horavox;
using test::characterFileBytes;
using test::charactersetLines;
using test::HostRig;
using test::line;
using test::readFile;
using test::writeFile;

namespace {
const QString kMerlin = QStringLiteral("Merlin");
}

class TestNewCharacter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cancelChangesNothing();
    void fromTheUserFolder_data();
    void fromTheUserFolder();
    void sameCharacterAgain();
    void fromAnotherFolder_data();
    void fromAnotherFolder();
    void refused_data();
    void refused();
    void differentFileOfTheSameName_data();
    void differentFileOfTheSameName();
    void fromTheMenu();

private:
    QString userDir() const { return m_tmp->filePath(u"data/Horavox/characters"_qs); }
    QString elsewhere() const { return m_tmp->filePath(u"elsewhere"_qs); }
    // A rig showing Merlin, loaded at start-up by its bare name.
    std::unique_ptr<HostRig> merlinRig(bool stored = true);
    // Nothing changed: Merlin still the clock's character, nothing stored or copied.
    void verifyUnchanged(HostRig &rig);

    // Held by pointer so that init() can replace the folder; the old one is deleted from disk when
    // its object goes.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

// Qt Test calls this before each test function and each data row. Both places for characters, the
// user's and the installed one, point into the new folder, so a file copied by one row cannot be
// found by the next.
void TestNewCharacter::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp->filePath(u"data"_qs)));
    qputenv("HORAVOX_CHARACTERS", QFile::encodeName(m_tmp->filePath(u"installed"_qs)));
}

// Returns null when Merlin cannot be set, and callers test for it. QVERIFY cannot be used here,
// because it leaves the function with a plain return and this one has a result.
std::unique_ptr<HostRig> TestNewCharacter::merlinRig(bool stored)
{
    auto rig = std::make_unique<HostRig>();
    if (stored)
        rig->settings.values.insert(u"LastCharacter"_qs, kMerlin);
    if (!rig->setCharacter(kMerlin))
        return {};
    return rig;
}

// Needs a rig made with stored = true, since it expects Merlin under LastCharacter. A failing
// check returns from this helper only, not from the test that called it. Load calls are not looked
// at, because a refused file may have been tried.
void TestNewCharacter::verifyUnchanged(HostRig &rig)
{
    QCOMPARE(rig.settings.values.value(u"LastCharacter"_qs), kMerlin);
    QCOMPARE(rig.window.menu().caption(u"mnu_default"_qs),
             u"Merlin - Click to load a new one"_qs);
    QCOMPARE(rig.agent.loadedIds(), QStringList{kMerlin});
    QCOMPARE(rig.speaker.currentcharacter(), rig.agent.Characters().Item(kMerlin));
    QVERIFY(rig.agent.trace().filter(u" Unload "_qs).isEmpty());
    QVERIFY(rig.agent.trace().filter(u" Speak "_qs).isEmpty());
    QCOMPARE(rig.ended, 0);
}

void TestNewCharacter::cancelChangesNothing()
{
    auto rig = merlinRig();
    QVERIFY(rig);
    // Makes the later check meaningful: the folder is absent now, so newcharacter() must have
    // created it.
    QVERIFY(!QDir(userDir()).exists());
    rig->host.newcharacter();
    QCOMPARE(rig->dialogs.shown.size(), 1);
    QCOMPARE(rig->dialogs.shown[0].kind, u"file"_qs);
    // The dialog starts in the user's character folder, made for it.
    QCOMPARE(rig->dialogs.shown[0].text, userDir());
    QVERIFY(QDir(userDir()).exists());
    QVERIFY(rig->agent.trace().isEmpty());
    verifyUnchanged(*rig);
}

void TestNewCharacter::fromTheUserFolder_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("Merlin stored") << true;
    QTest::newRow("first run, nothing stored") << false;
}

void TestNewCharacter::fromTheUserFolder()
{
    QFETCH(bool, stored);
    auto rig = merlinRig(stored);
    QVERIFY(rig);
    const QString peedy = writeFile(userDir(), u"Peedy.acs"_qs, characterFileBytes(u"Peedy"_qs));
    rig->dialogs.files << peedy;

    rig->host.newcharacter();

    const QString id = u"Peedy"_qs;
    // The new character is loaded before Merlin is unloaded, so a failing load would still leave
    // the clock with a character.
    const QStringList expected =
        QStringList{line(id, "Load", {id, peedy}), line(kMerlin, "Unload", {kMerlin})}
        + charactersetLines(id, u"good afternoon, Nobody"_qs, 188, 120, false);
    QCOMPARE(rig->agent.trace(), expected);
    QCOMPARE(rig->agent.loadedIds(), QStringList{id});
    QCOMPARE(rig->settings.values.value(u"LastCharacter"_qs), id);
    QCOMPARE(rig->window.menu().caption(u"mnu_default"_qs), u"Peedy - Click to load a new one"_qs);
    QCOMPARE(rig->speaker.currentcharacter(), rig->agent.Characters().Item(id));
    // The file was picked from the user folder itself, so no second copy may appear there.
    QCOMPARE(QDir(userDir()).entryList(QDir::Files), QStringList{u"Peedy.acs"_qs});
    QCOMPARE(rig->dialogs.shown.size(), 1);  // the file dialog only
}

// Load and Unload come in the opposite order to fromTheUserFolder(), as one id cannot be loaded
// twice. The second load gives the full path of the picked file, where the first used the bare
// name.
void TestNewCharacter::sameCharacterAgain()
{
    auto rig = merlinRig();
    QVERIFY(rig);
    const QString merlin = writeFile(userDir(), u"Merlin.acs"_qs, characterFileBytes(kMerlin));
    rig->dialogs.files << merlin;

    rig->host.newcharacter();

    // One id: the shown one goes first, then it comes again and greets again.
    const QStringList expected =
        QStringList{line(kMerlin, "Unload", {kMerlin}), line(kMerlin, "Load", {kMerlin, merlin})}
        + charactersetLines(kMerlin, u"good afternoon, Nobody"_qs, 188, 120, false);
    QCOMPARE(rig->agent.trace(), expected);
    QCOMPARE(rig->agent.loadedIds(), QStringList{kMerlin});
    QCOMPARE(rig->speaker.currentcharacter(), rig->agent.Characters().Item(kMerlin));
}

void TestNewCharacter::fromAnotherFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("id");
    QTest::newRow("Robby.acs") << u"Robby.acs"_qs << u"Robby.acs"_qs << u"Robby"_qs;
    // The typed extension is replaced by .acs, and the id comes from the file name with its letter
    // case kept: "robby", although the file's contents say "Robby".
    QTest::newRow("typed robby.txt") << u"robby.txt"_qs << u"robby.acs"_qs << u"robby"_qs;
}

void TestNewCharacter::fromAnotherFolder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, loaded);
    QFETCH(QString, id);
    auto rig = merlinRig();
    QVERIFY(rig);
    const QByteArray bytes = characterFileBytes(u"Robby"_qs);
    // For Robby.acs both calls write the same file with the same bytes. For robby.txt they make
    // two files, and the .acs one must be loaded.
    const QString file = writeFile(elsewhere(), loaded, bytes);
    const QString picked = writeFile(elsewhere(), chosen, bytes);
    rig->dialogs.files << picked;

    rig->host.newcharacter();

    // value() gives an empty string when the trace is too short, so a missing call fails the
    // comparison instead of reading past the end.
    QCOMPARE(rig->agent.trace().value(0), line(id, "Load", {id, file}));
    QCOMPARE(rig->agent.trace().value(1), line(kMerlin, "Unload", {kMerlin}));
    QCOMPARE(rig->agent.loadedIds(), QStringList{id});
    QCOMPARE(rig->settings.values.value(u"LastCharacter"_qs), id);
    // Copied where its bare name finds it at the next start.
    const QString copy = QDir(userDir()).filePath(id + u".acs"_qs);
    QCOMPARE(readFile(copy), bytes);
    // Searches by bare name, the way the stored id is resolved, and must arrive at the copy and
    // not at the picked file.
    QCOMPARE(agent::findCharacterFile(id + u".acs"_qs, agent::characterSearchDirs()), copy);
}

void TestNewCharacter::refused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("missing");  // a file the runtime will not load
    QTest::addColumn<QString>("named");    // the file the message names

    QTest::newRow("broken file") << u"Broken.acs"_qs << QByteArray("{ not a character")
                                 << QString() << u"Broken.acs"_qs;
    QTest::newRow("empty file") << u"Empty.acs"_qs << QByteArray() << QString()
                                << u"Empty.acs"_qs;
    // Ghost.txt exists but Ghost.acs does not. The message has to name the file that was looked
    // for, not the one that was picked.
    QTest::newRow("no .acs of that name") << u"Ghost.txt"_qs << QByteArray("x") << QString()
                                          << u"Ghost.acs"_qs;
    QTest::newRow("the runtime refuses it")
        << u"Peedy.acs"_qs << characterFileBytes(u"Peedy"_qs) << u"Peedy.acs"_qs
        << u"Peedy.acs"_qs;
}

void TestNewCharacter::refused()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, missing);
    QFETCH(QString, named);
    auto rig = merlinRig();
    QVERIFY(rig);
    // Makes the agent refuse a file whose contents are well formed, so that a failure while
    // loading is covered besides a failure while reading.
    if (!missing.isEmpty())
        rig->agent.missingFiles << missing;
    rig->dialogs.files << writeFile(elsewhere(), fileName, bytes);

    rig->host.newcharacter();

    // First the file dialog, then the message box, which is why the box is at index 1.
    QCOMPARE(rig->dialogs.shown.size(), 2);
    const auto &box = rig->dialogs.shown[1];
    QCOMPARE(box.kind, u"message"_qs);
    QCOMPARE(box.title, u"Horavox"_qs);
    QVERIFY2(box.text.startsWith(u"This file is not a Horavox character.\n\n"_qs), qPrintable(box.text));
    QVERIFY2(box.text.contains(named), qPrintable(box.text));
    // Says why as well: more than the bare sentence around the file name.
    QVERIFY2(box.text.size() > named.size() + 50, qPrintable(box.text));
    verifyUnchanged(*rig);
    // A file that was refused must not be left behind in the user folder, where later searches
    // would find it.
    QVERIFY(QDir(userDir()).entryList(QDir::Files).isEmpty());
}

void TestNewCharacter::differentFileOfTheSameName_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("keep mine") << false;
    QTest::newRow("replace it") << true;
}

void TestNewCharacter::differentFileOfTheSameName()
{
    QFETCH(bool, replace);
    auto rig = merlinRig();
    QVERIFY(rig);
    // The extra line break keeps this the same character while making the bytes differ, which is
    // what brings up the question.
    const QByteArray mine = characterFileBytes(u"Robby"_qs) + "\n";
    const QByteArray theirs = characterFileBytes(u"Robby"_qs);
    const QString existing = writeFile(userDir(), u"Robby.acs"_qs, mine);
    rig->dialogs.files << writeFile(elsewhere(), u"Robby.acs"_qs, theirs);
    rig->dialogs.answers << replace;

    rig->host.newcharacter();

    QCOMPARE(rig->dialogs.shown.value(1).kind, u"question"_qs);
    QVERIFY(rig->dialogs.shown.value(1).text.contains(u"Robby.acs"_qs));
    QCOMPARE(readFile(existing), replace ? theirs : mine);
    if (replace) {
        QCOMPARE(rig->agent.loadedIds(), QStringList{u"Robby"_qs});
        QCOMPARE(rig->settings.values.value(u"LastCharacter"_qs), u"Robby"_qs);
    } else {
        // Keeping the own file acts like a cancel: the question comes before any load, so not even
        // a Load is recorded.
        QVERIFY(rig->agent.trace().isEmpty());
        verifyUnchanged(*rig);
    }
}

// No file is queued, so the dialog counts as cancelled; the point is that the menu item leads to
// newcharacter().
void TestNewCharacter::fromTheMenu()
{
    auto rig = merlinRig();
    QVERIFY(rig);
    rig->window.menu().item(u"mnu_default"_qs)->trigger();
    QCOMPARE(rig->dialogs.shown.size(), 1);
    QCOMPARE(rig->dialogs.shown[0].kind, u"file"_qs);
}

QTEST_MAIN(TestNewCharacter)
#include "tst_newcharacter.moc"
