#include "core/menutree.h"

#include <QActionGroup>

namespace horavox::core {

namespace {
const char *const kRawCaption = "horavoxCaption";

QString displayed(QString caption)
{
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

MenuTree::MenuTree(QWidget *owner) : QObject(owner), m_root(std::make_unique<QMenu>())
{
    m_root->setObjectName(QStringLiteral("mnu_settings"));
    m_root->setTitle(QStringLiteral("Settings"));
    m_menus.insert(m_root->objectName(), m_root.get());
    QMenu *root = m_root.get();

    QMenu *cust = addMenu(root, QStringLiteral("mnu_cust"), QStringLiteral("Announce"));
    auto *announce = new QActionGroup(this);
    announce->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const auto &[name, caption] :
         {std::pair{u"ev15", u"Announce every 15 Mins"},
          std::pair{u"ev30", u"Announce every 30 minutes"},
          std::pair{u"ev60", u"Announce every hour"},
          std::pair{u"mnu_announceoff", u"Turn announcements off"}}) {
        QAction *a = add(cust, QString::fromUtf16(name), QString::fromUtf16(caption));
        a->setCheckable(true);
        announce->addAction(a);
    }
    addSeparator(root, QStringLiteral("hyp23"));

    QMenu *character = addMenu(root, QStringLiteral("mnu_character"), QStringLiteral("Character"));
    add(character, QStringLiteral("mnu_movehome"), QStringLiteral("Bring to this window"));
    add(character, QStringLiteral("mnu_default"), QStringLiteral("Choose my own"));
    add(character, QStringLiteral("mnu_hide"), QStringLiteral("Hide After Talking"))
        ->setCheckable(true);
    addSeparator(root, QStringLiteral("hyp1"));

    add(root, QStringLiteral("mnu_sleep"), QStringLiteral("Silence times"));
    addSeparator(root, QStringLiteral("hyp2"));

    QMenu *alarm = addMenu(root, QStringLiteral("alarm"), QStringLiteral("Alarm"));
    add(alarm, QStringLiteral("mnuAlarm"), QStringLiteral("Alarm not set"));
    add(alarm, QStringLiteral("mnu_alarmmessage"), QStringLiteral("Alarm message ="));
    add(alarm, QStringLiteral("mnuClrAlarm"), QStringLiteral("Clear alarm"));
    addSeparator(root, QStringLiteral("hyp5"));

    QMenu *funny = addMenu(root, QStringLiteral("mnu_funny"), QStringLiteral("Have some fun"));
    add(funny, QStringLiteral("mnu_say"), QStringLiteral("Say"));
    add(funny, QStringLiteral("mnu_fun"), QStringLiteral("Have fun with characters"));
    addSeparator(root, QStringLiteral("hypcol"));

    QMenu *colour = addMenu(root, QStringLiteral("mnu_colour"), QStringLiteral("Colours"));
    add(colour, QStringLiteral("mnu_forecolour"), QStringLiteral("Text Colour"));
    add(colour, QStringLiteral("mnu_bakcolour"), QStringLiteral("Background colour"));
    addSeparator(root, QStringLiteral("hyp3"));

    add(root, QStringLiteral("mnu_about"), QStringLiteral("About Horavox"));
    addSeparator(root, QStringLiteral("hyp22"));
    add(root, QStringLiteral("mnu_help"), QStringLiteral("Help"));
    addSeparator(root, QStringLiteral("hyp90"));
    add(root, QStringLiteral("mnu_exit"), QStringLiteral("Exit"));
}

MenuTree::~MenuTree() = default;

QAction *MenuTree::add(QMenu *menu, const QString &name, const QString &caption)
{
    auto *a = new QAction(menu);
    a->setObjectName(name);
    menu->addAction(a);
    m_items.insert(name, a);
    m_order.append(name);
    setCaption(name, caption);
    return a;
}

QMenu *MenuTree::addMenu(QMenu *parent, const QString &name, const QString &caption)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(name);
    QAction *entry = parent->addMenu(menu);
    entry->setObjectName(name);
    m_items.insert(name, entry);
    m_menus.insert(name, menu);
    m_order.append(name);
    setCaption(name, caption);
    return menu;
}

void MenuTree::addSeparator(QMenu *menu, const QString &name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(name);
    a->setProperty(kRawCaption, QStringLiteral("-"));
    m_items.insert(name, a);
    m_order.append(name);
}

QMenu *MenuTree::popup() const
{
    return m_root.get();
}

QAction *MenuTree::item(const QString &name) const
{
    return m_items.value(name);
}

QMenu *MenuTree::submenu(const QString &name) const
{
    return m_menus.value(name);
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
    if (!a || a->isSeparator())
        return;
    a->setProperty(kRawCaption, caption);
    a->setText(displayed(caption));
    if (QMenu *menu = submenu(name))
        menu->setTitle(displayed(caption));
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
