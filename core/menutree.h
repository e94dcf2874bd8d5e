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
    // An item or separator by objectName (menunames.h); for a submenu, its
    // entry in the parent menu. An unknown name is a programming error: it
    // asserts in debug builds and logs a warning and gives null otherwise. The
    // lookups below fail the same way.
    QAction *item(const QString &name) const;
    // A submenu by objectName.
    QMenu *submenu(const QString &name) const;
    // Every item name in display order (depth first).
    QStringList names() const;

    // State captions: the text as the program reads and writes it (no mnemonic escaping).
    QString caption(const QString &name) const;
    void setCaption(const QString &name, const QString &caption);
    bool isChecked(const QString &name) const;
    void setChecked(const QString &name, bool checked);

private:
    static void unknownName(const QString &name);
    QAction *add(QMenu *menu, const QString &name, const QString &caption);
    QMenu *addMenu(QMenu *parent, const QString &name, const QString &caption);
    void addSeparator(QMenu *menu, const QString &name);

    std::unique_ptr<QMenu> m_root;
    QHash<QString, QAction *> m_items;
    QHash<QString, QMenu *> m_menus;
    QStringList m_order;
};

} // namespace horavox::core
