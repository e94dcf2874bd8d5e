// The popup menu tree of the clock window. Items are QActions named by their
// objectName; check marks and captions of some items hold program state.
#pragma once

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QObject>

#include <memory>

namespace horavox::core {

class MenuTree : public QObject
{
    Q_OBJECT
public:
    explicit MenuTree(QWidget *owner);
    ~MenuTree() override;

    // The children of mnu_settings, as popped up.
    QMenu *popup() const;
    // An item or separator by objectName ("ev15", "mnu_exit", "hyp90", ...); for a
    // submenu, its entry in the parent menu. Null if unknown.
    QAction *item(const QString &name) const;
    // A submenu by objectName ("mnu_cust", "mnu_character", ...); null if unknown.
    QMenu *submenu(const QString &name) const;
    // Every item name in display order (depth first).
    QStringList names() const;

    // State captions: the text as the program reads and writes it (no mnemonic escaping).
    QString caption(const QString &name) const;
    void setCaption(const QString &name, const QString &caption);
    bool isChecked(const QString &name) const;
    void setChecked(const QString &name, bool checked);

private:
    QAction *add(QMenu *menu, const QString &name, const QString &caption);
    QMenu *addMenu(QMenu *parent, const QString &name, const QString &caption);
    void addSeparator(QMenu *menu, const QString &name);

    std::unique_ptr<QMenu> m_root;
    QHash<QString, QAction *> m_items;
    QHash<QString, QMenu *> m_menus;
    QStringList m_order;
};

} // namespace horavox::core
