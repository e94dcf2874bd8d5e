/*
 * Checks the options page on which the user gives the name used in greetings. The page offers a
 * name, either the stored one or a suggestion taken from the system account, and writes it to the
 * settings store only on confirmation by button, Enter or confirmName(). The host reads the same
 * store when a character arrives, so the store is the one link between page and greeting. The last
 * test places the page in the agent's options window and follows it until that window closes.
 */
#include "agent/optionswindow.h"
#include "character/greeting.h"
#include "character/programpage.h"
#include "tests/character/rig.h"
#include "tests/support/accessibility.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace horavox;
using namespace horavox::character;
using namespace Qt::StringLiterals;

class TestProgramPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nameFromPasswdEntry_data();
    void nameFromPasswdEntry();
    void nameIsStoredOnlyWhenConfirmed();
    void storedNameComesBackAndRejectsEmpty();
    void nextGreetingUsesTheName();
    void pageJoinsTheOptionsWindow();
};

// The name is the part before the first comma, with surplus blanks removed; if nothing remains,
// the login is used unchanged.
void TestProgramPage::nameFromPasswdEntry_data()
{
    QTest::addColumn<QString>("gecos");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("name");
    QTest::newRow("full name") << u"Ada Lovelace,,,"_s << u"ada"_s << u"Ada Lovelace"_s;
    QTest::newRow("with office and phone") << u"Ada Lovelace,Room 12,555"_s << u"ada"_s << u"Ada Lovelace"_s;
    QTest::newRow("empty") << QString() << u"ada"_s << u"ada"_s;
    QTest::newRow("only commas") << u",,,"_s << u"ada"_s << u"ada"_s;
    QTest::newRow("blanks") << u"  Ada   Lovelace "_s << u"ada"_s << u"Ada Lovelace"_s;
    // In a passwd entry "&" stands for the login with a capital first letter, so "ada" turns "&
    // Byron" into "Ada Byron".
    QTest::newRow("ampersand") << u"& Byron"_s << u"ada"_s << u"Ada Byron"_s;
}

void TestProgramPage::nameFromPasswdEntry()
{
    QFETCH(QString, gecos);
    QFETCH(QString, login);
    QFETCH(QString, name);
    QCOMPARE(nameFromPasswd(gecos, login), name);
}

void TestProgramPage::nameIsStoredOnlyWhenConfirmed()
{
    test::MemorySettingsStore settings;
    {
        ProgramPage page(settings, u"Ada Lovelace"_s);
        auto *field = page.findChild<QLineEdit *>(u"userName"_s);
        auto *confirm = page.findChild<QPushButton *>(u"confirmUserName"_s);
        QVERIFY(field && confirm);
        // Offered, not stored: opening, editing and closing the page write nothing.
        QCOMPARE(field->text(), u"Ada Lovelace"_s);
        // Enabled although nothing was typed, because the suggestion is not stored yet and the
        // user may accept it as it is.
        QVERIFY(confirm->isEnabled());
        QTest::keyClicks(field, u" King"_s);
        QCOMPARE(field->text(), u"Ada Lovelace King"_s);
        QVERIFY(settings.values.isEmpty());
        QVERIFY(page.findChild<QLabel *>(u"userNameState"_s)->text().contains(u"\u201cNobody\u201d"_s));
    }
    QVERIFY(settings.values.isEmpty());

    ProgramPage page(settings, u"Ada Lovelace"_s);
    auto *field = page.findChild<QLineEdit *>(u"userName"_s);
    auto *confirm = page.findChild<QPushButton *>(u"confirmUserName"_s);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QCOMPARE(settings.values, (QMap<QString, QString>{{u"UserName"_s, u"Ada Lovelace"_s}}));
    QVERIFY(!confirm->isEnabled());   // nothing new to store
    QVERIFY(page.findChild<QLabel *>(u"userNameState"_s)->text().contains(u"\u201cAda Lovelace\u201d"_s));
    // Enter in the field confirms too.
    field->clear();
    QTest::keyClicks(field, u"  Countess   Ada "_s);
    // Typing alone leaves the old name in the store. On Enter the blanks are tidied, and the field
    // then shows exactly what was stored.
    QCOMPARE(settings.values.value(u"UserName"_s), u"Ada Lovelace"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(settings.values.value(u"UserName"_s), u"Countess Ada"_s);
    QCOMPARE(field->text(), u"Countess Ada"_s);
}

void TestProgramPage::storedNameComesBackAndRejectsEmpty()
{
    test::MemorySettingsStore settings;
    settings.values.insert(u"UserName"_s, u"Grace"_s);
    ProgramPage page(settings, u"Ada Lovelace"_s);
    auto *field = page.findChild<QLineEdit *>(u"userName"_s);
    auto *confirm = page.findChild<QPushButton *>(u"confirmUserName"_s);
    QCOMPARE(field->text(), u"Grace"_s);
    QVERIFY(!confirm->isEnabled());
    // A blank name is no name: the stored one stays.
    field->setText(u"   "_s);
    QVERIFY(!confirm->isEnabled());
    // Enter does not go through the disabled button, so the page has to refuse a blank name on
    // this path as well.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(settings.values.value(u"UserName"_s), u"Grace"_s);
    // A huge offered name is cut to what the field holds.
    test::MemorySettingsStore empty;
    // The sizes can match only if the field's limit is at most 5000. QLineEdit's default of 32767
    // would leave all 5000 characters in place and fail.
    ProgramPage huge(empty, QString(5000, u'x'));
    QCOMPARE(huge.findChild<QLineEdit *>(u"userName"_s)->text().size(),
             huge.findChild<QLineEdit *>(u"userName"_s)->maxLength());
}

// The page is gone before the next character arrives, so the greeting can take the name only from
// the settings they share. Peedy is brought in because a greeting is spoken on arrival.
void TestProgramPage::nextGreetingUsesTheName()
{
    test::HostRig rig;
    QVERIFY(rig.setCharacter(u"Merlin"_s));
    {
        ProgramPage page(rig.settings, u"Ada Lovelace"_s);
        page.confirmName();
    }
    QVERIFY(rig.agent.Characters().Load(u"Peedy"_s, u"Peedy.acs"_s));
    QVERIFY(rig.host.characterset(u"Peedy"_s));
    QVERIFY(rig.agent.trace().contains(
        test::line(u"Peedy"_s, "Speak", {greeting(rig.clock.now().time(), u"Ada Lovelace"_s)})));
}

void TestProgramPage::pageJoinsTheOptionsWindow()
{
    test::MemorySettingsStore settings;
    agent::SettingsHolder holder(nullptr);
    // Counts the calls of the page factory: the window must make the page once, while it is being
    // constructed. The lambda refers to local variables, so these are declared ahead of the window
    // and outlive it.
    int made = 0;
    const QList<agent::OptionsPage> pages{{u"&Horavox"_s, [&] {
                                               ++made;
                                               return new ProgramPage(settings, u"Ada"_s);
                                           }}};
    // Created with new and not deleted here, because the window deletes itself on closing. The
    // QPointer turns null when that happens and so shows it.
    auto *window = new agent::OptionsWindow(holder, pages);
    QPointer<agent::OptionsWindow> alive(window);
    QCOMPARE(made, 1);
    QTabWidget *tabs = window->tabs();
    // The window's own page comes first, followed by the one passed in.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(1), u"&Horavox"_s);
    QVERIFY(qobject_cast<ProgramPage *>(tabs->widget(1)));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Every control of both pages has a name for screen readers.
    QCOMPARE(test::unnamedAccessibles(window).join(u','), QString());
    // Brings the second page to the front and repeats the check with its controls showing. Joining
    // the list puts the offending entries into the failure message.
    tabs->setCurrentIndex(1);
    QCOMPARE(test::unnamedAccessibles(window).join(u','), QString());
    // Escape closes the window (it is a dialog) and stores nothing.
    QTest::keyClick(window, Qt::Key_Escape);
    // Waits with the event loop running, since the deletion may be carried out only after the key
    // press has been handled.
    QTRY_VERIFY(!alive);
    QVERIFY(settings.values.isEmpty());
}

QTEST_MAIN(TestProgramPage)
#include "tst_programpage.moc"
