/*
 * Runs FileSettingsStore against real files: where it keeps them, how it reads defaults and
 * hand-typed lines, whether values survive a save, and which files it refuses to read or replace.
 * All slots share one temporary configuration folder, set up once, and the settings file is
 * removed before each row. A typical slot plants a file or writes through a store in its own
 * block, syncs, and then looks at the disk or reads with a second store. A slot that leaves
 * something else in the file's or folder's place has to tidy up itself.
 */
#include "core/settingsstore.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace horavox::core;
using namespace Qt::StringLiterals;

class TestSettingsStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fileLocation();
    void readWithDefault();
    void roundTrip_data();
    void roundTrip();
    void replacedWhole();
    void failedSaveKeepsOldFile();
    void handEditedValuesReadAsWritten_data();
    void handEditedValuesReadAsWritten();
    void neverWritesThroughALink_data();
    void neverWritesThroughALink();
    void readsThroughALinkedFolder();
    void onlyASaneRegularFileIsRead_data();
    void onlyASaneRegularFileIsRead();
    void saveOntoAFolderFails();

private:
    // Deleted with its contents when the test object goes, so it lasts for all the slots.
    QTemporaryDir m_dir;
    // The path the store is expected to work out by itself from XDG_CONFIG_HOME; it is never
    // passed to a store.
    QString m_file;
};

void TestSettingsStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before the first QSettings: it reads the folder once per process.
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    m_file = m_dir.path() + u"/Horavox/Horavox.conf"_s;
}

// QtTest calls this before every slot and every data row. QFile::remove takes away a link rather
// than its target, and merely returns false when there is no file. It cannot remove a folder.
void TestSettingsStore::init()
{
    QFile::remove(m_file);
}

void TestSettingsStore::fileLocation()
{
    {
        FileSettingsStore store;
        QCOMPARE(store.fileName(), m_file);
        QVERIFY(store.write(u"Announce"_s, u"30"_s));
        QVERIFY(store.sync());
    }
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The key must stand directly under the [Data] header; other content around the pair is
    // allowed.
    QVERIFY2(text.contains(u"[Data]\nAnnounce=30\n"_s), qPrintable(text));
}

void TestSettingsStore::readWithDefault()
{
    // The folder may not exist yet when this slot is run alone, and opening a file does not create
    // it.
    QVERIFY(QDir().mkpath(m_dir.path() + u"/Horavox"_s));
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Data]\nUserName=\nQuietTime=Sleep time 23 to 07\nLastCharacter=Peedy, the parrot\n");
    f.close();

    FileSettingsStore store;
    // A key that is present but empty yields the empty value, not the default.
    QCOMPARE(store.read(u"UserName"_s, u"Nobody"_s), QString(u""_s));
    // Checked separately because QCOMPARE takes a null and an empty QString as equal.
    QVERIFY(!store.read(u"UserName"_s, u"Nobody"_s).isNull());
    QCOMPARE(store.read(u"FormX"_s, u"0"_s), u"0"_s);
    QCOMPARE(store.read(u"QuietTime"_s, u"Sleep time not set"_s), u"Sleep time 23 to 07"_s);
    QCOMPARE(store.read(u"LastCharacter"_s), u"Peedy, the parrot"_s);
}

// The values use characters that have a meaning in an INI file or to QSettings: separators,
// quotes, backslashes, comment signs, section brackets and the @Variant prefix. A line break would
// end the entry if it were stored raw, and outer spaces would be lost without quoting.
void TestSettingsStore::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("comma") << u"Alarm message = Wakeup, your alarm is going off, wake up now!"_s;
    QTest::newRow("line break") << u"Alarm message = Get up\r\nnow"_s;
    QTest::newRow("negative") << u"-2147483640"_s;
    QTest::newRow("quotes and equals") << u"a = \"b\"; c"_s;
    QTest::newRow("empty") << QString(u""_s);
    QTest::newRow("commas, no spaces") << u"a,b,c"_s;
    QTest::newRow("spaces at both ends") << u"  7 "_s;
    QTest::newRow("leading quote") << u"\"quoted\" and not"_s;
    QTest::newRow("backslashes") << u"C:\\x\\n\\"_s;
    QTest::newRow("comment signs") << u"; not # a comment"_s;
    QTest::newRow("variant syntax") << u"@Variant(\\0\\0)"_s;
    QTest::newRow("brackets") << u"[Data]"_s;
    QTest::newRow("tab and bell") << u"a\tb\x07c"_s;
    QTest::newRow("unicode") << u"Zoë wakes 😀"_s;
}

void TestSettingsStore::roundTrip()
{
    QFETCH(QString, value);
    {
        FileSettingsStore store;
        store.write(u"AlarmMessage"_s, value);
        QVERIFY(store.sync());
    }
    // A second store has to get the value from the disk, not from the first one's memory.
    FileSettingsStore again;
    // The default "missing" tells a lost key apart from the row whose value is empty.
    QCOMPARE(again.read(u"AlarmMessage"_s, u"missing"_s), value);
}

void TestSettingsStore::replacedWhole()
{
    FileSettingsStore store;
    store.write(u"Announce"_s, u"15"_s);
    QVERIFY(store.sync());
    struct stat before = {};
    // Only the inode number matters. The old file still holds its number while the new one is
    // being written beside it, so the two cannot be the same after a rename.
    QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &before), 0);
    store.write(u"Announce"_s, u"60"_s);
    QVERIFY(store.sync());
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &after), 0);
    // A new file renamed over the old one, never the old one rewritten in place.
    QVERIFY(before.st_ino != after.st_ino);
    QCOMPARE(FileSettingsStore().read(u"Announce"_s), u"60"_s);
}

void TestSettingsStore::failedSaveKeepsOldFile()
{
    if (::geteuid() == 0) {
        // Root writes into read-only folders: run this check as nobody.
        QProcess child;
        // Starts this same program again for this one slot, with user and group 65534. The child
        // runs initTestCase too, so it owns its own temporary folder, and it skips this branch
        // because it is not root.
        child.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                   QCoreApplication::applicationFilePath(),
                                   u"failedSaveKeepsOldFile"_s});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == 0, out.constData());
        // Exit code 0 alone would also be given by a skipped slot; the PASS line shows that the
        // child really ran it.
        QVERIFY2(out.contains("PASS   : TestSettingsStore::failedSaveKeepsOldFile()"), out.constData());
        return;
    }
    {
        FileSettingsStore store;
        store.write(u"Announce"_s, u"30"_s);
        QVERIFY(store.sync());
    }
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    const QString folder = m_dir.path() + u"/Horavox"_s;
    // Without write permission no file can be created in the folder or renamed into it. The
    // settings file itself stays writable, so a store that rewrote it in place would succeed and
    // be caught below.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // The result is kept and checked later: a failing QVERIFY returns at once and would leave the
    // folder read-only for the slots that follow.
    bool synced = true;
    {
        FileSettingsStore store;
        store.write(u"Announce"_s, u"60"_s);
        store.write(u"FormX"_s, u"1500"_s);
        synced = store.sync();
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!synced);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
}

namespace {
// A failing QVERIFY here records the failure but returns only from this helper; the caller goes
// on. The file is closed on return, so the bytes are on hand for the store opened next.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives an empty array both for an empty file and for one that cannot be opened.
QByteArray readRaw(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// What a user types into the file is what the program reads, and writes back.
void TestSettingsStore::handEditedValuesReadAsWritten_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    QTest::newRow("commas") << QByteArray("AlarmMessage=a,b,c") << u"a,b,c"_s;
    QTest::newRow("commas and spaces") << QByteArray("AlarmMessage=Wake up, you, now") << u"Wake up, you, now"_s;
    QTest::newRow("equals") << QByteArray("AlarmMessage=Alarm message = x=y") << u"Alarm message = x=y"_s;
    // Blanks around the equals sign and at the end of the line are not part of the value.
    QTest::newRow("around the equals sign") << QByteArray("AlarmMessage = spaced ") << u"spaced"_s;
    // The file holds a backslash followed by the letter n, and it is read as those two characters,
    // not as a line break.
    QTest::newRow("backslash") << QByteArray("AlarmMessage=a\\nb") << u"a\\nb"_s;
    // Quotes are the way to keep outer spaces: they are dropped and the text between them is taken
    // whole.
    QTest::newRow("quoted keeps spaces") << QByteArray("AlarmMessage=\"  7 \"") << u"  7 "_s;
    QTest::newRow("windows line end") << QByteArray("AlarmMessage=a,b\r") << u"a,b"_s;
}

void TestSettingsStore::handEditedValuesReadAsWritten()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    // The line under test stands between a comment, other keys and a blank line, so it must
    // neither upset nor be upset by its neighbours.
    writeRaw(m_file, "; my notes\n[Data]\nUserName=Ann\n\n" + line + "\nAnnounce=30\n");
    {
        FileSettingsStore store;
        QCOMPARE(store.read(u"AlarmMessage"_s), value);
        QCOMPARE(store.read(u"Announce"_s), u"30"_s);
        // Changing a different key makes the save write the file anew, which the hand-typed value
        // has to survive.
        store.write(u"Announce"_s, u"60"_s);
        QVERIFY(store.sync());
    }
    QCOMPARE(FileSettingsStore().read(u"AlarmMessage"_s), value);
    // Unquoted commas stay as they were typed.
    if (!value.contains(u'\\') && value.trimmed() == value)
        QVERIFY2(readRaw(m_file).contains("\nAlarmMessage=" + value.toUtf8() + "\n"), readRaw(m_file).constData());
}

// The settings file a link: the save is refused and the link and whatever it
// points at stay as they were.
void TestSettingsStore::neverWritesThroughALink_data()
{
    QTest::addColumn<QString>("target");   // where the link points; "<elsewhere>" a file outside
    QTest::newRow("to a file elsewhere") << u"<elsewhere>"_s;
    QTest::newRow("dangling") << u"<missing>"_s;
    QTest::newRow("to a device") << u"/dev/null"_s;
}

void TestSettingsStore::neverWritesThroughALink()
{
    QFETCH(QString, target);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QByteArray old = "[Data]\nAnnounce=30\n";
    // The placeholders become real paths only here, because the outside folder exists just for
    // this row.
    if (target == u"<elsewhere>") {
        target = outside.filePath(u"victim"_s);
        writeRaw(target, old);
    } else if (target == u"<missing>") {
        target = outside.filePath(u"created"_s);
    }
    QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
    // Makes m_file a link to target. The target need not exist, which the dangling row relies on.
    QVERIFY(QFile::link(target, m_file));
    bool synced = true;
    {
        FileSettingsStore store;
        store.write(u"Announce"_s, u"60"_s);
        synced = store.sync();
        // A link to a device is not even read: the run starts from the defaults.
        QVERIFY2(store.syncError().contains(u"symbolic link"_s)
                     || store.syncError().contains(u"not a regular file"_s),
                 qPrintable(store.syncError()));
    }
    QVERIFY(!synced);
    // A rename over the link would have replaced it with a regular file.
    QVERIFY(QFileInfo(m_file).isSymLink());
    QCOMPARE(QFileInfo(m_file).symLinkTarget(), target);
    // The existing target must keep its bytes, the absent one must not have been created, and the
    // device must not have turned into a regular file.
    if (target.startsWith(outside.path()) && target.endsWith(u"victim"_s))
        QCOMPARE(readRaw(target), old);
    else if (target.startsWith(outside.path()))
        QVERIFY(!QFileInfo::exists(target));
    else
        QVERIFY(!QFileInfo(target).isFile());
}

// Reading (and saving) with the settings folder a link stays as it was.
void TestSettingsStore::readsThroughALinkedFolder()
{
    QTemporaryDir real;
    QVERIFY(real.isValid());
    const QString folder = QFileInfo(m_file).path();
    // The real folder has to go first, since a link cannot be made under a name that is taken.
    QDir(folder).removeRecursively();
    QVERIFY(QFile::link(real.path(), folder));
    writeRaw(real.filePath(u"Horavox.conf"_s), "[Data]\nAnnounce=30\n");
    {
        FileSettingsStore store;
        QCOMPARE(store.read(u"Announce"_s), u"30"_s);
        store.write(u"Announce"_s, u"60"_s);
        QVERIFY(store.sync());
    }
    // Read by the real path, so the save is shown to have gone through the folder link to the file
    // behind it.
    QCOMPARE(readRaw(real.filePath(u"Horavox.conf"_s)), QByteArray("[Data]\nAnnounce=60\n"));
    // Removes just the link and puts an ordinary folder back for the slots that follow.
    QFile::remove(folder);
    QVERIFY(QDir().mkpath(folder));
}

// A FIFO would block the read, a huge file exhaust memory: neither is read,
// the run starts from the defaults, and the file is left alone.
void TestSettingsStore::onlyASaneRegularFileIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << u"fifo"_s;
    QTest::newRow("4 GiB, sparse") << u"huge"_s;
    QTest::newRow("just over 1 MiB") << u"over"_s;
}

void TestSettingsStore::onlyASaneRegularFileIsRead()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
    const QByteArray name = QFile::encodeName(m_file);
    qint64 size = 0;
    if (kind == u"fifo") {
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    } else {
        // The file begins with a valid Announce=30, so a store that read even its start would
        // answer 30 instead of the default 15 asked for below.
        writeRaw(m_file, "[Data]\nAnnounce=30\n");
        // The cast comes before the shift because 4 << 30 overflows an int; the result is
        // 4294967296. The other size is 1048577, one byte over 1 MiB.
        size = kind == u"huge" ? (qint64(4) << 30) : 1024 * 1024 + 1;
        // Lengthening a file with truncate leaves a hole, so the huge row takes up next to no disk
        // space.
        QVERIFY(::truncate(name.constData(), off_t(size)) == 0);
    }
    {
        FileSettingsStore store;   // returns at once
        QCOMPARE(store.read(u"Announce"_s, u"15"_s), u"15"_s);
        store.write(u"Announce"_s, u"60"_s);
        QVERIFY(!store.sync());
    }
    struct stat st = {};
    // Looks at the entry without opening it, since opening the FIFO for reading would block.
    QCOMPARE(::lstat(name.constData(), &st), 0);
    if (kind == u"fifo")
        QVERIFY(S_ISFIFO(st.st_mode));
    else
        QCOMPARE(qint64(st.st_size), size);
    QFile::remove(m_file);
}

void TestSettingsStore::saveOntoAFolderFails()
{
    // Creates a folder under the settings file's own name, which a file cannot be renamed over.
    QVERIFY(QDir().mkpath(m_file));
    FileSettingsStore store;
    store.write(u"Announce"_s, u"60"_s);
    QVERIFY(!store.sync());
    QVERIFY2(store.syncError().startsWith(m_file + u": "_s), qPrintable(store.syncError()));
    QVERIFY(QFileInfo(m_file).isDir());
    // init() cannot remove a folder, so leaving it would break the next slot to use the file.
    QDir(m_file).removeRecursively();
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
