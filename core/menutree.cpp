/*
 * Builds the whole popup menu once, in the constructor, and afterwards serves lookups and changes
 * by name. add, addMenu and addSeparator create the entries and record them in m_items, m_menus
 * and m_order; the public methods then go through those tables. Captions are kept twice, raw in a
 * property for the program to read back and escaped as the text on screen. m_root owns the tree:
 * submenus and actions are children of the menu they sit in.
 */
#include "core/menutree.h"

#include "core/menunames.h"

#include <QActionGroup>
#include <QDebug>

namespace horavox::core {

namespace {
const char *const kRawCaption = "horavoxCaption";

// Qt takes a single & as a mnemonic mark, so "A & B" has to be set as "A && B" to show as written.
QString displayed(QString caption)
{
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

MenuTree::MenuTree(QWidget *owner) : QObject(owner), m_root(std::make_unique<QMenu>())
{
    m_root->setObjectName(menuitem::mnu_settings);
    m_root->setTitle(QStringLiteral("Settings"));
    m_root->setAccessibleName(QStringLiteral("Horavox"));
    // The root goes into m_menus only, so submenu() finds mnu_settings while item() and names() do
    // not know it.
    m_menus.insert(m_root->objectName(), m_root.get());
    QMenu *root = m_root.get();

    QMenu *cust = addMenu(root, menuitem::mnu_cust, QStringLiteral("Announce"));
    auto *announce = new QActionGroup(this);
    // Checking one choice unchecks the previous one. None is checked here; that takes a later
    // setChecked or a click.
    announce->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const auto &[name, caption] :
         {std::pair{menuitem::ev15, u"Announce every 15 Mins"},
          std::pair{menuitem::ev30, u"Announce every 30 minutes"},
          std::pair{menuitem::ev60, u"Announce every hour"},
          std::pair{menuitem::mnu_announceoff, u"Turn announcements off"}}) {
        QAction *a = add(cust, name, QString::fromUtf16(caption));
        a->setCheckable(true);
        announce->addAction(a);
    }
    addSeparator(root, menuitem::hyp23);

    QMenu *character = addMenu(root, menuitem::mnu_character, QStringLiteral("Character"));
    add(character, menuitem::mnu_movehome, QStringLiteral("Bring to this window"));
    add(character, menuitem::mnu_default, QStringLiteral("Choose my own"));
    add(character, menuitem::mnu_hide, QStringLiteral("Hide After Talking"))
        ->setCheckable(true);
    addSeparator(root, menuitem::hyp1);

    // isQuietTime finds no numbers in this first caption, reads both hours as 0 and so reports no
    // quiet time.
    add(root, menuitem::mnu_sleep, QStringLiteral("Silence times"));
    addSeparator(root, menuitem::hyp2);

    QMenu *alarm = addMenu(root, menuitem::alarm, QStringLiteral("Alarm"));
    // The alarm time is later read back from the last five characters of this caption by
    // alarmFromCaption.
    add(alarm, menuitem::mnuAlarm, QStringLiteral("Alarm not set"));
    add(alarm, menuitem::mnu_alarmmessage, QStringLiteral("Alarm message ="));
    add(alarm, menuitem::mnuClrAlarm, QStringLiteral("Clear alarm"));
    addSeparator(root, menuitem::hyp5);

    QMenu *funny = addMenu(root, menuitem::mnu_funny, QStringLiteral("Have some fun"));
    add(funny, menuitem::mnu_say, QStringLiteral("Say"));
    add(funny, menuitem::mnu_fun, QStringLiteral("Have fun with characters"));
    addSeparator(root, menuitem::hypcol);

    QMenu *colour = addMenu(root, menuitem::mnu_colour, QStringLiteral("Colours"));
    add(colour, menuitem::mnu_forecolour, QStringLiteral("Text Colour"));
    add(colour, menuitem::mnu_bakcolour, QStringLiteral("Background colour"));
    addSeparator(root, menuitem::hyp3);

    add(root, menuitem::mnu_about, QStringLiteral("About Horavox"));
    addSeparator(root, menuitem::hyp22);
    add(root, menuitem::mnu_help, QStringLiteral("Help"));
    addSeparator(root, menuitem::hyp90);
    add(root, menuitem::mnu_exit, QStringLiteral("Exit"));
}

MenuTree::~MenuTree() = default;

QAction *MenuTree::add(QMenu *menu, const QString &name, const QString &caption)
{
    auto *a = new QAction(menu);
    a->setObjectName(name);
    menu->addAction(a);
    // Must come before setCaption, which finds the action through item() and would report an
    // unknown name.
    m_items.insert(name, a);
    m_order.append(name);
    setCaption(name, caption);
    return a;
}

QMenu *MenuTree::addMenu(QMenu *parent, const QString &name, const QString &caption)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(name);
    // The parent menu does not take ownership here; the constructor argument above did that. The
    // entry and the submenu share one name, so item() gives the first and submenu() the second.
    QAction *entry = parent->addMenu(menu);
    entry->setObjectName(name);
    m_items.insert(name, entry);
    // Registered before setCaption too, so that the submenu's title and accessible name are set
    // along with the entry's text.
    m_menus.insert(name, menu);
    m_order.append(name);
    setCaption(name, caption);
    return menu;
}

void MenuTree::addSeparator(QMenu *menu, const QString &name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(name);
    // Set directly because setCaption skips separators; caption() therefore gives "-" for them.
    a->setProperty(kRawCaption, QStringLiteral("-"));
    m_items.insert(name, a);
    m_order.append(name);
}

QMenu *MenuTree::popup() const
{
    return m_root.get();
}

void MenuTree::unknownName(const QString &name)
{
    // Logged before the assert, so the name is on record even when the assert stops the program.
    qWarning().noquote() << "The popup menu has no item named" << name;
    Q_ASSERT_X(false, "MenuTree", "unknown menu item name");
}

QAction *MenuTree::item(const QString &name) const
{
    QAction *a = m_items.value(name);
    if (!a)
        unknownName(name);
    return a;
}

QMenu *MenuTree::submenu(const QString &name) const
{
    // A plain item such as mnu_exit counts as unknown here.
    QMenu *menu = m_menus.value(name);
    if (!menu)
        unknownName(name);
    return menu;
}

QStringList MenuTree::names() const
{
    return m_order;
}

QString MenuTree::caption(const QString &name) const
{
    const QAction *a = item(name);
    return a ? a->property(kRawCaption).toString() : QString();
}

void MenuTree::setCaption(const QString &name, const QString &caption)
{
    QAction *a = item(name);
    // A separator keeps its "-" whatever caption is passed.
    if (!a || a->isSeparator())
        return;
    a->setProperty(kRawCaption, caption);
    a->setText(displayed(caption));
    // Finds something only when the name is that of a submenu.
    if (QMenu *menu = m_menus.value(name)) {
        menu->setTitle(displayed(caption));
        // A popup menu is known to assistive technology by its accessible name only.
        menu->setAccessibleName(caption);
    }
}

bool MenuTree::isChecked(const QString &name) const
{
    const QAction *a = item(name);
    return a && a->isChecked();
}

void MenuTree::setChecked(const QString &name, bool checked)
{
    if (QAction *a = item(name))
        a->setChecked(checked);
}

} // namespace horavox::core
