/*
 * Follows a picked character file to its copy in the user's folder: taking the name from the file
 * name, locating the file, planning whether and where to copy, and copying. Each step is tested on
 * its own with small dummy files, since here only names, places and bytes matter. The folders lie
 * in a temporary directory that init renews, so no test sees another's files. The last test checks
 * that the generated fixture really loads.
 */
#include "agent/characterfile.h"
#include "character/choice.h"
#include "fixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace horavox::character;
using horavox::test::characterFileBytes;
using horavox::test::readFile;
using horavox::test::writeFile;

class TestChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so the rows of
    // locate start with empty folders.
    void init();
    void name_data();
    void name();
    void locate_data();
    void locate();
    void plan();
    void copy();
    void copyNeverWritesThroughALink();
    void fixtureLoads();

private:
    // Only builds a path and creates nothing, so it also serves for files and folders that must be
    // missing.
    QString dir(const char *name) const { return m_tmp->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestChoice::init()
{
    // Assigning the new directory destroys the previous one, which deletes its files.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

void TestChoice::name_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("acs") << u"Peedy.acs"_qs << u"Peedy"_qs;
    QTest::newRow("upper-case extension") << u"genie.ACS"_qs << u"genie"_qs;
    QTest::newRow("other extension") << u"robby.txt"_qs << u"robby"_qs;
    // Four characters are cut without looking for a dot: "ab.cdef" has seven, so "ab." remains.
    QTest::newRow("last four whatever they are") << u"ab.cdef"_qs << u"ab."_qs;
    // Three characters are too few to cut four from, so the previous name, Merlin, is kept. ".acs"
    // below has exactly four and gives an empty name instead.
    QTest::newRow("too short keeps the previous") << u"abc"_qs << u"Merlin"_qs;
    QTest::newRow("only an extension") << u".acs"_qs << QString();
}

void TestChoice::name()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    QCOMPARE(characterNameFor(fileName, u"Merlin"_qs), expected);
}

void TestChoice::locate_data()
{
    QTest::addColumn<QStringList>("browsedFiles");
    QTest::addColumn<QStringList>("searchFiles");
    QTest::addColumn<QString>("expectedDir");   // "browsed", "search" or empty
    QTest::addColumn<QString>("expectedFile");

    QTest::newRow("browsed folder first") << QStringList{u"Peedy.acs"_qs}
                                          << QStringList{u"Peedy.acs"_qs} << u"browsed"_qs
                                          << u"Peedy.acs"_qs;
    // Peedy.txt has the right name but not the .acs extension, so the browsed folder does not
    // count as a match.
    QTest::newRow("else the character folders") << QStringList{u"Peedy.txt"_qs}
                                                 << QStringList{u"Peedy.acs"_qs}
                                                 << u"search"_qs << u"Peedy.acs"_qs;
    // The result keeps the spelling found on disk, not the one asked for.
    QTest::newRow("letter case ignored") << QStringList{u"PEEDY.ACS"_qs} << QStringList{}
                                         << u"browsed"_qs << u"PEEDY.ACS"_qs;
    QTest::newRow("nowhere") << QStringList{u"Other.acs"_qs} << QStringList{u"Other.acs"_qs}
                             << QString() << QString();
}

void TestChoice::locate()
{
    QFETCH(QStringList, browsedFiles);
    QFETCH(QStringList, searchFiles);
    QFETCH(QString, expectedDir);
    QFETCH(QString, expectedFile);
    // The content "x" is no character, which shows that the search goes by file name and does not
    // load the file.
    for (const QString &f : browsedFiles)
        QVERIFY(!writeFile(dir("browsed"), f, "x").isEmpty());
    for (const QString &f : searchFiles)
        QVERIFY(!writeFile(dir("search"), f, "x").isEmpty());
    const QString found = locateCharacterFile(u"Peedy"_qs, dir("browsed"), {dir("search")});
    if (expectedDir.isEmpty())
        QVERIFY(found.isEmpty());
    else
        QCOMPARE(found, QDir(m_tmp->filePath(expectedDir)).filePath(expectedFile));
}

void TestChoice::plan()
{
    // The user folder does not exist until robby.ACS is written, so the first two plans are made
    // without it. The later cases build on the files left by the earlier ones.
    const QString user = dir("user");
    const QString shared = dir("share");
    const QStringList search{user, shared};
    const QString inShare = writeFile(shared, u"Genie.acs"_qs, "genie");
    const QString outside = writeFile(dir("elsewhere"), u"Robby.acs"_qs, "robby");

    // Found by its bare name already: nothing to copy.
    QVERIFY(!planCopy(inShare, u"Genie"_qs, search, user).has_value());

    // From another folder: into the user's folder.
    auto p = planCopy(outside, u"Robby"_qs, search, user);
    QVERIFY(p.has_value());
    QCOMPARE(p->target, QDir(user).filePath(u"Robby.acs"_qs));
    QVERIFY(!p->replacesOther);

    // The same file already there, in other letter case: written over, nothing lost.
    const QString sameThere = writeFile(user, u"robby.ACS"_qs, "robby");
    p = planCopy(outside, u"Robby"_qs, search, user);
    QVERIFY(p.has_value());
    // The target takes the existing file's spelling, robby.ACS; with Robby.acs there would be two
    // files for one character.
    QCOMPARE(p->target, sameThere);
    QVERIFY(!p->replacesOther);

    // A different file of that name: replacing it needs the user's word.
    writeFile(user, u"robby.ACS"_qs, "another robby");
    p = planCopy(outside, u"Robby"_qs, search, user);
    QVERIFY(p.has_value());
    QCOMPARE(p->target, sameThere);
    QVERIFY(p->replacesOther);

    // A shared file hidden by a different one of the same name in the user's folder.
    writeFile(user, u"Genie.acs"_qs, "my genie");
    // The first check made this same call and got no plan. Now user, which comes first in the
    // search list, holds another Genie.acs, so the bare name no longer leads to the shared file.
    p = planCopy(inShare, u"Genie"_qs, search, user);
    QVERIFY(p.has_value());
    QVERIFY(p->replacesOther);
}

void TestChoice::copy()
{
    const QString from = writeFile(dir("elsewhere"), u"Robby.acs"_qs, "robby bytes");
    // Neither user nor user/new exists yet, so the copy has to create both.
    const QString to = QDir(dir("user/new")).filePath(u"Robby.acs"_qs);
    QString error;
    QVERIFY2(copyCharacterFile(from, to, &error), qPrintable(error));
    QCOMPARE(readFile(to), QByteArray("robby bytes"));
    // The target is already there from the first copy; a source that cannot be read must leave it
    // untouched.
    QVERIFY(!copyCharacterFile(dir("missing.acs"), to, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(to), QByteArray("robby bytes"));
}

// A link in the user's folder where the copy goes: the copy is refused and
// whatever the link points at stays as it was.
void TestChoice::copyNeverWritesThroughALink()
{
    const QString from = writeFile(dir("elsewhere"), u"Robby.acs"_qs, "robby bytes");
    const QString victim = writeFile(dir("outside"), u"victim"_qs, "precious");
    QVERIFY(QDir().mkpath(dir("user")));
    const QString to = QDir(dir("user")).filePath(u"Robby.acs"_qs);
    const QString dangling = QDir(dir("user")).filePath(u"Peedy.acs"_qs);
    QVERIFY(QFile::link(victim, to));
    // QFileInfo::exists follows links, so this place looks free although a link is there. Since
    // the outside folder exists, a plain write would create the file in it.
    QVERIFY(QFile::link(dir("outside/created"), dangling));
    QString error;
    QVERIFY(!copyCharacterFile(from, to, &error));
    QVERIFY2(error.contains(u"symbolic link"_qs), qPrintable(error));
    QVERIFY(!copyCharacterFile(from, dangling, &error));
    QCOMPARE(readFile(victim), QByteArray("precious"));
    // The refusal also leaves the link itself in place.
    QVERIFY(QFileInfo(to).isSymLink());
    QVERIFY(!QFileInfo::exists(dir("outside/created")));
}

void TestChoice::fixtureLoads()
{
    // The other suites rely on this fixture being a loadable character.
    const QString path = writeFile(dir("f"), u"Peedy.acs"_qs, characterFileBytes(u"Peedy"_qs));
    const auto loaded = horavox::agent::loadCharacterFile(path);
    QVERIFY2(loaded.data.has_value(), qPrintable(loaded.error));
    QCOMPARE(loaded.data->name, u"Peedy"_qs);
}

// These tests use files only, so no application object is needed.
QTEST_APPLESS_MAIN(TestChoice)
#include "tst_choice.moc"
