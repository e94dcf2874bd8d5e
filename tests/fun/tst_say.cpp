// The say window: its design, and the text handed to say exactly as typed.
#include "fun/funmenu.h"
#include "tests/support/accessibility.h"
#include "tests/support/services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace horavox;
using fun::FunMenu;
using fun::SayForm;

namespace {

// The speaking pipeline with a recording character; said() is what it spoke.
struct SayRig
{
    // Loads a character and makes it the speaker's current one, then empties the trace so that a
    // test sees only calls made after this set-up.
    SayRig()
    {
        agent.Characters().Load(u"Merlin"_qs, u"Merlin.acs"_qs);
        t.speaker.setCurrentCharacter(agent.Characters().Item(u"Merlin"_qs));
        agent.clear();
    }

    // The window outlives the menu, as it does the clock window.
    ~SayRig() { delete menu.sayForm(); }

    // Picks the Speak calls out of the trace, in order. What follows the prefix is a JSON array
    // whose first element is the spoken text, so Merlin Speak ["hi"] yields hi. Decoding the JSON
    // brings back line breaks and control characters exactly.
    QStringList said() const
    {
        const QString prefix = u"Merlin Speak "_qs;
        QStringList texts;
        for (const QString &l : agent.trace())
            if (l.startsWith(prefix))
                texts << QJsonDocument::fromJson(l.mid(prefix.size()).toUtf8())
                             .array()
                             .at(0)
                             .toString();
        return texts;
    }

    // Opens the window as the menu entry does and waits until it is active, because the focus and
    // key checks depend on that. Returns null if there is no window or it never becomes active, so
    // callers check the result first.
    SayForm *open()
    {
        menu.mnu_say_Click();
        SayForm *form = menu.sayForm();
        if (form && QTest::qWaitForWindowActive(form))
            return form;
        return nullptr;
    }

    // The order of these members matters: agent refers into t, and menu is built from t.services
    // and random, so both must exist before it. They are destroyed in reverse, menu first.
    test::TestServices t;
    test::RecordingControl &agent = t.agent;
    fun::ShowRandom random;
    FunMenu menu{t.services, nullptr, {random, {}, {}}};
};

} // namespace

class TestSay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void design();
    void handsTextUnchanged_data();
    void handsTextUnchanged();
    void typedLinesAndCtrlEnter();
    void emptyBoxSaysNothing();
    void tabBackSelectsAll();
    void reopening();
    void escapeCloses();
    void opensCentredClearOfTheCharacter_data();
    void opensCentredClearOfTheCharacter();
};

void TestSay::design()
{
    SayRig rig;
    SayForm *form = rig.open();
    QVERIFY(form);
    QCOMPARE(form->objectName(), u"frm_say"_qs);
    QCOMPARE(form->windowTitle(), u"Say what I type"_qs);
    QCOMPARE(form->size(), QSize(318, 131));
    QVERIFY(!form->parentWidget());
    QCOMPARE(form->txt_speak()->objectName(), u"txt_speak"_qs);
    QCOMPARE(form->txt_speak()->geometry(), QRect(8, 8, 297, 81));
    QCOMPARE(form->txt_speak()->toolTip(), u"Enter your text in here"_qs);
    QCOMPARE(form->txt_speak()->toPlainText(), QString());
    QCOMPARE(form->Command1()->objectName(), u"Command1"_qs);
    QCOMPARE(form->Command1()->text(), u"Speak"_qs);
    QCOMPARE(form->Command1()->geometry(), QRect(192, 96, 113, 33));
    QVERIFY(form->Command1()->font().bold());
    QCOMPARE(form->Command1()->font().pixelSize(), 16);  // 12 point at 96 dpi
    // The elbow: down at x 32 from 95 to 116, then right to 191, three pixels wide.
    const auto *line1 = form->findChild<QWidget *>(u"Line1"_qs);
    const auto *line2 = form->findChild<QWidget *>(u"Line2"_qs);
    QVERIFY(line1 && line2);
    QCOMPARE(line1->width(), 3);
    QCOMPARE(line2->height(), 3);
    QVERIFY(line1->geometry().contains(32, 95) && line1->geometry().contains(32, 116));
    QVERIFY(line2->geometry().contains(32, 116) && line2->geometry().contains(191, 116));
    // Column 192 is the button's left edge, so the line ends right beside it without running under
    // it.
    QVERIFY(!line2->geometry().contains(192, 116));
    // The box has the focus, then Tab goes to the button.
    QCOMPARE(QApplication::focusWidget(), form->txt_speak());
    // Tab must leave the box here, where a multi-line box would by default take it as a character
    // to insert.
    QTest::keyClick(form->txt_speak(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->Command1());
    QCOMPARE(test::unnamedAccessibles(form), QStringList());
}

void TestSay::handsTextUnchanged_data()
{
    QTest::addColumn<QString>("text");
    // Blanks count as text and are spoken; only a box with nothing in it stays silent.
    QTest::newRow("blanks only") << u"   "_qs;
    QTest::newRow("leading and trailing blanks") << u"  hello there  "_qs;
    // Twenty characters repeated 40 times: 800 in one piece, which must arrive as a single Speak
    // call.
    QTest::newRow("hundreds of characters") << QString(u"the quick brown fox "_qs).repeated(40);
    QTest::newRow("several lines") << u"first line\nsecond line\n\nfourth\n"_qs;
    // Qt's toPlainText() turns no-break spaces into ordinary ones, so this row fails if the text
    // is fetched that way.
    QTest::newRow("tabs, no-break spaces, accents") << u"a\tb\u00a0c é ß ☺ 😀"_qs;
    // Nothing in the text may be taken as markup, a shell command or a placeholder such as %1.
    QTest::newRow("markup and quotes") << u"<speak>\"it's\" & [x] $(rm -rf ~) %1</speak>"_qs;
    QTest::newRow("controls") << u"bell\u0007 escape\u001b"_qs;
}

void TestSay::handsTextUnchanged()
{
    QFETCH(QString, text);
    SayRig rig;
    SayForm *form = rig.open();
    QVERIFY(form);
    // As pasted.
    form->txt_speak()->insertPlainText(text);
    QTest::mouseClick(form->Command1(), Qt::LeftButton);
    QCOMPARE(rig.said(), QStringList{text});
    // The text stays in the box; speaking again hands it over again.
    form->Command1()->click();
    // The inner parentheses keep the comma in the list from splitting the macro's arguments.
    QCOMPARE(rig.said(), (QStringList{text, text}));
    QVERIFY(form->isVisible());
}

void TestSay::typedLinesAndCtrlEnter()
{
    SayRig rig;
    SayForm *form = rig.open();
    QVERIFY(form);
    QTest::keyClicks(form->txt_speak(), u"hello"_qs);
    // Enter is a line break, as in any multi-line box; it does not speak.
    QTest::keyClick(form->txt_speak(), Qt::Key_Return);
    QTest::keyClicks(form->txt_speak(), u" world"_qs);
    // Key_Return is the main key and Key_Enter the one on the keypad; both only break the line.
    QTest::keyClick(form->txt_speak(), Qt::Key_Enter);
    QCOMPARE(rig.said(), QStringList());
    QTest::keyClick(form->txt_speak(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(rig.said(), QStringList{u"hello\n world\n"_qs});
    QTest::keyClick(form->txt_speak(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(rig.said().size(), 2);
    // Speaking twice by key left the text alone: Ctrl with Enter adds no line break of its own.
    QCOMPARE(form->txt_speak()->toPlainText(), u"hello\n world\n"_qs);
}

void TestSay::emptyBoxSaysNothing()
{
    SayRig rig;
    SayForm *form = rig.open();
    QVERIFY(form);
    form->Command1()->click();
    // Both ways of speaking are tried, as the key need not go through the button.
    QTest::keyClick(form->txt_speak(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(rig.said(), QStringList());
    QVERIFY(form->isVisible());
}

void TestSay::tabBackSelectsAll()
{
    SayRig rig;
    SayForm *form = rig.open();
    QVERIFY(form);
    QTest::keyClicks(form->txt_speak(), u"first text"_qs);
    QTest::keyClick(form->txt_speak(), Qt::Key_Tab);
    // Space presses the button that has the focus, so the text is spoken without the mouse.
    QTest::keyClick(form->Command1(), Qt::Key_Space);
    QCOMPARE(rig.said(), QStringList{u"first text"_qs});
    // Back into the box: all of it is selected, and typing replaces it.
    QTest::keyClick(form->Command1(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), form->txt_speak());
    // Checked before typing, since the selection is what makes the next keys replace the old text
    // instead of adding to it.
    QCOMPARE(form->txt_speak()->textCursor().selectedText(), u"first text"_qs);
    QTest::keyClicks(form->txt_speak(), u"new"_qs);
    form->Command1()->click();
    QCOMPARE(rig.said().last(), u"new"_qs);
}

void TestSay::reopening()
{
    SayRig rig;
    SayForm *form = rig.open();
    QVERIFY(form);
    QTest::keyClicks(form->txt_speak(), u"keep me"_qs);
    // "Say" again while open: the same window, the text unchanged.
    QCOMPARE(rig.open(), form);
    // A second click must not clear or rebuild the window that is already open.
    QCOMPARE(form->text(), u"keep me"_qs);
    // Closed and opened again: a new window with an empty box.
    QPointer<SayForm> old = form;
    form->close();
    // The closed window is deleted later by the event loop, so the test waits until the guarded
    // pointer turns null.
    QTRY_VERIFY(!old);
    SayForm *again = rig.open();
    QVERIFY(again);
    // Emptiness is what proves a new window; its address would not, as the memory may be used
    // again.
    QCOMPARE(again->text(), QString());
}

// Escape closes the window from the box or the button, as it closes the
// clock's dialogs and its about and help windows; nothing is spoken.
void TestSay::escapeCloses()
{
    SayRig rig;
    // The second pass needs the first window gone, which the wait at the end of each pass ensures.
    for (const bool fromButton : {false, true}) {
        QPointer<SayForm> form = rig.open();
        QVERIFY(form);
        QTest::keyClicks(form->txt_speak(), u"not this"_qs);
        // The casts give both branches one type; pointers to two different widget classes have
        // none in common for the conditional operator.
        QWidget *target = fromButton ? static_cast<QWidget *>(form->Command1())
                                     : static_cast<QWidget *>(form->txt_speak());
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QTRY_VERIFY(!form);
        // The trace is not cleared between passes, so this covers everything since the rig was
        // built.
        QCOMPARE(rig.said(), QStringList());
    }
}

void TestSay::opensCentredClearOfTheCharacter_data()
{
    QTest::addColumn<bool>("inTheMiddle");
    QTest::newRow("character in a corner") << false;
    QTest::newRow("character in the middle of the screen") << true;
}

void TestSay::opensCentredClearOfTheCharacter()
{
    QFETCH(bool, inTheMiddle);
    SayRig rig;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Half of the character's 128 pixels is taken off each way, which puts its middle on the
    // centre of the screen. Otherwise it sits in the top left corner.
    const QPoint at = inTheMiddle ? area.center() - QPoint(64, 64) : area.topLeft();
    rig.agent.recording(u"Merlin"_qs)->MoveTo(at.x(), at.y());
    const QRect character(at, QSize(128, 128));
    SayForm *form = rig.open();
    QVERIFY(form);
    // The frame includes the title bar and borders, so these too must stay on the screen and off
    // the character.
    const QRect frame = form->frameGeometry();
    QVERIFY(area.contains(frame));
    QVERIFY(!frame.intersects(character));
    // Exact centring is required only when the character is out of the way; in the middle, the
    // window just has to keep clear of it.
    if (!inTheMiddle)
        QCOMPARE(form->pos(), area.center() - form->rect().center());
}

QTEST_MAIN(TestSay)
#include "tst_say.moc"
