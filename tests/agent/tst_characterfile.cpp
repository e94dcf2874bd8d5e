#include "agent/characterfile.h"

#include <QTest>

using namespace horavox::agent;

class TestCharacterFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void minimalFixtureLoads();
};

void TestCharacterFile::minimalFixtureLoads()
{
    const LoadResult r = loadCharacterFile(QStringLiteral(HORAVOX_FIXTURES_DIR "/minimal.acs"));
    QVERIFY2(r.data, qPrintable(r.error));
    QCOMPARE(r.data->name, QStringLiteral("Tester"));
}

QTEST_MAIN(TestCharacterFile)
#include "tst_characterfile.moc"
