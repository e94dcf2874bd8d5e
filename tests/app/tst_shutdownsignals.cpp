/*
 * Raises each of three termination signals in the test's own process and checks that
 * ShutdownSignals reports it once, with its number.
 */
#include "app/shutdownsignals.h"

#include <QtTest>

#include <csignal>

using namespace horavox::app;

class TestShutdownSignals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void delivered_data();
    void delivered();
};

void TestShutdownSignals::delivered_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestShutdownSignals::delivered()
{
    QFETCH(int, signalNumber);
    ShutdownSignals signalsSeen;
    QSignalSpy spy(&signalsSeen, &ShutdownSignals::received);
    // Handled on the event loop, not where it struck.
    ::raise(signalNumber);
    // raise() returns after the handler has run, so a count of zero shows the handler itself emits
    // nothing.
    QCOMPARE(spy.size(), 0);
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toInt(), signalNumber);
}

QTEST_GUILESS_MAIN(TestShutdownSignals)
#include "tst_shutdownsignals.moc"
