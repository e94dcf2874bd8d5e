// The instructions window and its text, byte for byte.
#include "info/helptext.h"
#include "tests/support/accessibility.h"
#include "tests/support/services.h"
#include "info/helpwindow.h"
#include "info/infomenu.h"

#include <QCryptographicHash>
#include <QScrollBar>
#include <QTest>

using namespace horavox::info;

namespace {
// The text as the user reads it, one entry a line; "|" marks where a line ends.
const char *const kLines[47] = {
    "|",
    "Welcome to Horavox by Quillon.|",
    "|",
    "Using Horavox is very easy indeed, virtually all of your options |",
    "are available by RIGHT clicking the clock front.|",
    "|",
    "Most of the menus which pop up when you RIGHT click the clock, also pup up|",
    "when you RIGHT click the clock in the taskbar. (Just to make life a little|",
    "easier)|",
    "|",
    "To announce the time, double click on the Clock front or the Icon in taskbar.|",
    "|",
    "To change the Announce period, right click the clock and select |",
    "Announce from the list. Now click on the required setting, which can |",
    "be 15, 30, 60 or no announcement|",
    "|",
    "To Change the character to any installed agent character, Right |",
    "click the clock and select the character option. In here you will see |",
    "`Bring to this window` and below this you will see the name of the |",
    "current character followed by - click to load a new one, just click this|",
    "text to change to a new character.|",
    "|",
    "If you want the character to Hide after talking, then click on the Hide after talking text.|",
    "|",
    "To silence the character during certain times, Right click the clock |",
    "and select Sleeptime or sleep time not set, this will enable you to |",
    "alter the sleep time.|",
    "|",
    "To set/check or reset the Alarm, Right click the clock and click the |",
    "ALARM text. Now to set the alarm, click on `Alarm not set` or the |",
    "alarm time that is showing. To change the announcement when the |",
    "alarm is reached, click the middle line of text and then enter your |",
    "new message.|",
    "|",
    "To make the character repeat what you type, Right click on the |",
    "clock and select have some fun. Clicking on SAY will make him |",
    "repeat what you type or click on Have fun with the characters to |",
    "bring up 4 main characters and they will have a chat with each |",
    "other.|",
    "|",
    "To change the colours of the clock, Right click the clock and select |",
    "colours. You can now set the text and background colours.|",
    "|",
    "TO MOVE THE CLOCK WINDOW, just grab it with the left mouse button and move it.|",
    "|",
    "To shut Horavox down, Right click the clock and select EXIT!|",
    "|",
};
} // namespace

class TestHelp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textByteForByte();
    void window();
    void openedOnceAtATime();
};

// Builds the text from the table and compares it whole, then checks some of its features
// separately, so that a slip made in both the table and the text can still be noticed.
void TestHelp::textByteForByte()
{
    QByteArray expected;
    for (int i = 0; i < 47; ++i) {
        QByteArray l(kLines[i]);
        // The bar makes a blank at the end of a line visible in the table. It is taken off here,
        // so "options |" becomes "options " with its blank kept; an entry without a bar would lose
        // a real character, hence the check.
        QVERIFY(l.endsWith('|'));
        l.chop(1);
        expected += l;
        // Line ends stand between lines only, 46 for 47 entries. The last entry is empty, so the
        // text still ends with the line end after "EXIT!".
        if (i < 46)
            expected += "\r\n";
    }
    const QByteArray actual = helpText().toUtf8();
    QCOMPARE(actual, expected);
    QCOMPARE(actual.count("\r\n"), 46);
    QVERIFY(actual.startsWith("\r\nWelcome") && actual.endsWith("EXIT!\r\n"));
    // Lines that end with one blank.
    const QList<QByteArray> lines = actual.split('\n');
    QList<int> blankEnded;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0).endsWith(' '))
            blankEnded << i + 1;
    QCOMPARE(blankEnded, (QList<int>{4, 13, 14, 17, 18, 19, 25, 26, 29, 30, 31, 32, 35, 36, 37,
                                     38, 41}));
    // Two pairs of quotes, around "Bring to this window" and "Alarm not set".
    QCOMPARE(actual.count('`'), 4);
}

void TestHelp::window()
{
    HelpWindow w;
    QCOMPARE(w.objectName(), u"frm_help"_qs);
    QCOMPARE(w.windowTitle(), u"Instructions for Horavox"_qs);
    QPlainTextEdit *text = w.Text1();
    QCOMPARE(text->objectName(), u"Text1"_qs);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text->palette().color(QPalette::Base), QColor(0, 0, 255));
    QCOMPARE(text->palette().color(QPalette::Text), QColor(255, 255, 255));
    // 12 × 96 / 72 = 16 pixels.
    QCOMPARE(text->font().pixelSize(), 16);  // 12 point
    // What it shows is the text, line for line.
    QString shown = helpText();
    // The editor gives its text back with a bare line feed between lines, so the carriage returns
    // have to go before the two can be compared.
    shown.replace(u"\r\n"_qs, u"\n"_qs);
    QCOMPARE(text->toPlainText(), shown);
    // One block a line: 46 line ends separate 47 blocks, the empty first and last lines included.
    QCOMPARE(text->document()->blockCount(), 47);
    // Typing changes nothing.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(horavox::test::unnamedAccessibles(&w), QStringList());
    // Keys go to the text itself, with focus, so it is the read-only setting that has to stop
    // them. Letters and Delete are both tried, since one adds and the other removes.
    text->setFocus();
    QTest::keyClicks(text, u"xyz"_qs);
    QTest::keyClick(text, Qt::Key_Delete);
    QCOMPARE(text->toPlainText(), shown);
    // The window is smaller than the text: the scroll bar moves it.
    QVERIFY(text->verticalScrollBar()->maximum() > 0);
    // Escape closes it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The key is sent to the text and not to the window, as it would be for a reader: the text
    // holds the focus, and Escape has to close the window from there.
    QTest::keyClick(text, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

void TestHelp::openedOnceAtATime()
{
    // The menu cannot be made without an opener. This test follows no link, so the opener only
    // refuses and the links are left empty.
    struct NoLinks final : LinkOpener
    {
        bool open(const QUrl &) override { return false; }
    } links;
    horavox::test::TestServices t;
    InfoMenu menu(t.services, links, {});
    menu.mnu_help_Click();
    // Guarded, because the window deletes itself after closing and the test has to see that
    // happen.
    QPointer<HelpWindow> first = menu.help();
    QVERIFY(first && first->isVisible());
    first->Text1()->verticalScrollBar()->setValue(3);
    menu.mnu_help_Click();
    // Choosing the item while the window is open gives back the same window. Once that one is
    // closed and deleted, the next choice makes a new one.
    QCOMPARE(menu.help(), first.data());
    first->close();
    QTRY_VERIFY(!first);
    menu.mnu_help_Click();
    QVERIFY(menu.help() && menu.help()->isVisible());
    // There is no rig here to clean up, so the last window is deleted by hand while the menu and
    // the services still exist.
    delete menu.help();
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
