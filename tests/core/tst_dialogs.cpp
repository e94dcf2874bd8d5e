// The program's message boxes, as the user sees them.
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
    void boxesOpenInTheMiddleOfTheScreen_data();
    void boxesOpenInTheMiddleOfTheScreen();
};

void TestDialogs::boxesOpenInTheMiddleOfTheScreen_data()
{
    QTest::addColumn<QPoint>("clockAt");
    QTest::addColumn<bool>("question");
    QTest::newRow("question, clock top left") << QPoint(0, 0) << true;
    QTest::newRow("message, clock top left") << QPoint(0, 0) << false;
    QTest::newRow("question, clock bottom right") << QPoint(700, 560) << true;
}

// The clock window is small and usually in a corner, with the character
// beside it: a box centred on the clock would sit in that corner, under the
// character.
void TestDialogs::boxesOpenInTheMiddleOfTheScreen()
{
    QFETCH(QPoint, clockAt);
    QFETCH(bool, question);

    QWidget clock(nullptr, Qt::FramelessWindowHint);
    clock.setGeometry(QRect(clockAt, QSize(100, 40)));
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));

    QRect seen;
    QString seenText;
    QTimer::singleShot(0, &clock, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = box->frameGeometry();
        seenText = box->text();
        box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
    });
    core::QtDialogs dialogs;
    if (question)
        QVERIFY(!dialogs.question(&clock, u"WARNING!"_s, u"Do you want to proceed?"_s));
    else
        dialogs.message(&clock, u"Horavox"_s, u"The character could not be loaded."_s);

    QVERIFY(!seenText.isEmpty());
    const QRect area = clock.screen()->availableGeometry();
    QVERIFY2(qAbs(seen.center().x() - area.center().x()) <= 1
                 && qAbs(seen.center().y() - area.center().y()) <= 1,
             qPrintable(u"box at %1,%2 %3x%4"_s.arg(seen.x()).arg(seen.y()).arg(seen.width())
                            .arg(seen.height())));
    QVERIFY(area.contains(seen));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
