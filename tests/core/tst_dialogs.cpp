// Where the program's modal dialogs open.
#include "core/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

using namespace horavox;
using namespace Qt::StringLiterals;

class TestDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dialogsOpenInTheMiddleOfTheScreen_data();
    void dialogsOpenInTheMiddleOfTheScreen();
};

void TestDialogs::dialogsOpenInTheMiddleOfTheScreen_data()
{
    QTest::addColumn<QPoint>("clockAt");
    QTest::addColumn<QString>("kind");
    QTest::newRow("question, clock top left") << QPoint(0, 0) << u"question"_s;
    QTest::newRow("message, clock top left") << QPoint(0, 0) << u"message"_s;
    QTest::newRow("question, clock bottom right") << QPoint(700, 560) << u"question"_s;
    QTest::newRow("colour, clock top left") << QPoint(0, 0) << u"colour"_s;
    QTest::newRow("character file, clock top left") << QPoint(0, 0) << u"file"_s;
}

// The clock window is small and usually in a corner, with the character
// beside it: a dialog centred on the clock would sit in that corner, under the
// character.
void TestDialogs::dialogsOpenInTheMiddleOfTheScreen()
{
    QFETCH(QPoint, clockAt);
    QFETCH(QString, kind);

    QWidget clock(nullptr, Qt::FramelessWindowHint);
    clock.setGeometry(QRect(clockAt, QSize(100, 40)));
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));

    QRect seen;
    QTimer::singleShot(0, &clock, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = dialog->geometry();
        dialog->reject();
    });
    core::QtDialogs dialogs;
    if (kind == u"question")
        QVERIFY(!dialogs.question(&clock, u"WARNING!"_s, u"Do you want to proceed?"_s));
    else if (kind == u"message")
        dialogs.message(&clock, u"Horavox"_s, u"The character could not be loaded."_s);
    else if (kind == u"colour")
        QVERIFY(!dialogs.chooseColour(&clock, Qt::red));
    else
        QVERIFY(dialogs.openCharacterFile(&clock, QDir::tempPath()).isEmpty());

    QVERIFY(seen.isValid());
    const QRect area = clock.screen()->availableGeometry();
    // Window frames are not known before a dialog appears: a pixel or two either way.
    QVERIFY2(qAbs(seen.center().x() - area.center().x()) <= 2
                 && qAbs(seen.center().y() - area.center().y()) <= 2,
             qPrintable(u"dialog at %1,%2 %3x%4"_s.arg(seen.x()).arg(seen.y()).arg(seen.width())
                            .arg(seen.height())));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
