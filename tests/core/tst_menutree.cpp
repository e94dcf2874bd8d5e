#include "core/menutree.h"

#include <QtTest>

using namespace horavox::core;
using namespace Qt::StringLiterals;

// Each slot makes its own owner and menu, so checks and captions set in one do not reach the next.
class TestMenuTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tree();
    void announceChoice_data();
    void announceChoice();
    void captions();
};

void TestMenuTree::tree()
{
    QWidget owner;
    MenuTree menu(&owner);
    // name, parent menu, caption ("-" for a separator), kind
    struct Row { const char *name, *parent, *caption, *kind; };
    const Row rows[] = {
        {"mnu_cust", "mnu_settings", "Announce", "submenu"},
        {"ev15", "mnu_cust", "Announce every 15 Mins", "radio"},
        {"ev30", "mnu_cust", "Announce every 30 minutes", "radio"},
        {"ev60", "mnu_cust", "Announce every hour", "radio"},
        {"mnu_announceoff", "mnu_cust", "Turn announcements off", "radio"},
        {"hyp23", "mnu_settings", "-", "separator"},
        {"mnu_character", "mnu_settings", "Character", "submenu"},
        {"mnu_movehome", "mnu_character", "Bring to this window", "command"},
        {"mnu_default", "mnu_character", "Choose my own", "command"},
        {"mnu_hide", "mnu_character", "Hide After Talking", "check"},
        {"hyp1", "mnu_settings", "-", "separator"},
        {"mnu_sleep", "mnu_settings", "Silence times", "command"},
        {"hyp2", "mnu_settings", "-", "separator"},
        {"alarm", "mnu_settings", "Alarm", "submenu"},
        {"mnuAlarm", "alarm", "Alarm not set", "command"},
        {"mnu_alarmmessage", "alarm", "Alarm message =", "command"},
        {"mnuClrAlarm", "alarm", "Clear alarm", "command"},
        {"hyp5", "mnu_settings", "-", "separator"},
        {"mnu_funny", "mnu_settings", "Have some fun", "submenu"},
        {"mnu_say", "mnu_funny", "Say", "command"},
        {"mnu_fun", "mnu_funny", "Have fun with characters", "command"},
        {"hypcol", "mnu_settings", "-", "separator"},
        {"mnu_colour", "mnu_settings", "Colours", "submenu"},
        {"mnu_forecolour", "mnu_colour", "Text Colour", "command"},
        {"mnu_bakcolour", "mnu_colour", "Background colour", "command"},
        {"hyp3", "mnu_settings", "-", "separator"},
        {"mnu_about", "mnu_settings", "About Horavox", "command"},
        {"hyp22", "mnu_settings", "-", "separator"},
        {"mnu_help", "mnu_settings", "Help", "command"},
        {"hyp90", "mnu_settings", "-", "separator"},
        {"mnu_exit", "mnu_settings", "Exit", "command"},
    };
    QStringList names;
    for (const Row &r : rows) {
        const QString name = QLatin1String(r.name);
        const QString kind = QLatin1String(r.kind);
        names.append(name);
        QAction *a = menu.item(name);
        QVERIFY2(a, r.name);
        QCOMPARE(a->objectName(), name);
        QCOMPARE(menu.caption(name), QLatin1String(r.caption));
        QVERIFY(a->isEnabled());
        QVERIFY(!a->isChecked());
        QCOMPARE(a->isSeparator(), kind == u"separator");
        QCOMPARE(a->isCheckable(), kind == u"radio" || kind == u"check");
        // Asked only of submenus: asking for a submenu the menu lacks is a programming error.
        QCOMPARE(a->menu<QMenu *>() != nullptr, kind == u"submenu");
        if (kind == u"submenu")
            QCOMPARE(menu.submenu(name), a->menu<QMenu *>());
        // It sits in its parent menu, in display order.
        QMenu *parent = menu.submenu(QLatin1String(r.parent));
        QVERIFY(parent);
        QVERIFY2(parent->actions().contains(a), r.name);
    }
    QCOMPARE(menu.names(), names);
    QCOMPARE(menu.popup(), menu.submenu(u"mnu_settings"_s));
    QCOMPARE(menu.popup()->actions().size(), 17);
#ifdef QT_NO_DEBUG
    // A name the menu lacks is a programming error: said aloud, never skipped quietly.
    QTest::ignoreMessage(QtWarningMsg, "The popup menu has no item named nonesuch");
    QCOMPARE(menu.item(u"nonesuch"_s), nullptr);
#endif
}

void TestMenuTree::announceChoice_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("checked");
    QTest::newRow("ev15") << QStringList{u"ev15"_s} << u"ev15"_s;
    // A second click on the checked item leaves it on; a plain check item would go off.
    QTest::newRow("checked item again") << QStringList{u"ev30"_s, u"ev30"_s} << u"ev30"_s;
    QTest::newRow("switch") << QStringList{u"ev15"_s, u"ev60"_s} << u"ev60"_s;
    QTest::newRow("off twice") << QStringList{u"ev15"_s, u"mnu_announceoff"_s, u"mnu_announceoff"_s}
                               << u"mnu_announceoff"_s;
    QTest::newRow("back on") << QStringList{u"mnu_announceoff"_s, u"ev30"_s} << u"ev30"_s;
}

void TestMenuTree::announceChoice()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, checked);
    QWidget owner;
    MenuTree menu(&owner);
    // trigger() acts like a real click, so the exclusive choice is at work here. Once one of the
    // four is on, clicks only move the check; setChecked() further down can take it away.
    for (const QString &item : clicks)
        menu.item(item)->trigger();
    for (const char *item : {"ev15", "ev30", "ev60", "mnu_announceoff"})
        QCOMPARE(menu.isChecked(QLatin1String(item)), checked == QLatin1String(item));
    // The restore can clear the group again (a stored value other than the four).
    menu.setChecked(checked, false);
    for (const char *item : {"ev15", "ev30", "ev60", "mnu_announceoff"})
        QVERIFY(!menu.isChecked(QLatin1String(item)));
}

void TestMenuTree::captions()
{
    QWidget owner;
    MenuTree menu(&owner);
    // Qt reads a single ampersand in a menu text as the mark of a mnemonic. It has to be doubled
    // for display, while caption() still returns the text as it was set.
    const QString message = u"Alarm message = Fish & chips"_s;
    menu.setCaption(u"mnu_alarmmessage"_s, message);
    QCOMPARE(menu.caption(u"mnu_alarmmessage"_s), message);
    // Shown as written, not as a mnemonic.
    QCOMPARE(menu.item(u"mnu_alarmmessage"_s)->text(), u"Alarm message = Fish && chips"_s);
    menu.setCaption(u"mnu_sleep"_s, QString());
    QCOMPARE(menu.caption(u"mnu_sleep"_s), QString());
    // A submenu is captioned by name like any item, and the text must reach the title of its
    // QMenu.
    menu.setCaption(u"alarm"_s, u"Wake & shake"_s);
    QCOMPARE(menu.submenu(u"alarm"_s)->title(), u"Wake && shake"_s);
}

// Widgets and menus need a QApplication, so the variant without an application object will not do.
QTEST_MAIN(TestMenuTree)
#include "tst_menutree.moc"
