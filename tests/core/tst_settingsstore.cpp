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

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestSettingsStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before the first QSettings: it reads the folder once per process.
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    m_file = m_dir.path() + u"/Horavox/Horavox.conf"_s;
}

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
    QVERIFY2(text.contains(u"[Data]\nAnnounce=30\n"_s), qPrintable(text));
}

void TestSettingsStore::readWithDefault()
{
    QVERIFY(QDir().mkpath(m_dir.path() + u"/Horavox"_s));
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Data]\nUserName=\nQuietTime=Sleep time 23 to 07\nLastCharacter=Peedy, the parrot\n");
    f.close();

    FileSettingsStore store;
    QCOMPARE(store.read(u"UserName"_s, u"Nobody"_s), QString(u""_s));
    QVERIFY(!store.read(u"UserName"_s, u"Nobody"_s).isNull());
    QCOMPARE(store.read(u"FormX"_s, u"0"_s), u"0"_s);
    QCOMPARE(store.read(u"QuietTime"_s, u"Sleep time not set"_s), u"Sleep time 23 to 07"_s);
    QCOMPARE(store.read(u"LastCharacter"_s), u"Peedy, the parrot"_s);
}

void TestSettingsStore::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("comma") << u"Alarm message = Wakeup, your alarm is going off, wake up now!"_s;
    QTest::newRow("line break") << u"Alarm message = Get up\r\nnow"_s;
    QTest::newRow("negative") << u"-2147483640"_s;
    QTest::newRow("quotes and equals") << u"a = \"b\"; c"_s;
    QTest::newRow("empty") << QString(u""_s);
}

void TestSettingsStore::roundTrip()
{
    QFETCH(QString, value);
    {
        FileSettingsStore store;
        store.write(u"AlarmMessage"_s, value);
        QVERIFY(store.sync());
    }
    FileSettingsStore again;
    QCOMPARE(again.read(u"AlarmMessage"_s, u"missing"_s), value);
}

void TestSettingsStore::replacedWhole()
{
    FileSettingsStore store;
    store.write(u"Announce"_s, u"15"_s);
    QVERIFY(store.sync());
    struct stat before = {};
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
        child.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                   QCoreApplication::applicationFilePath(),
                                   u"failedSaveKeepsOldFile"_s});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == 0, out.constData());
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
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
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

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
