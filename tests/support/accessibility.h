// Looking at windows as assistive technology sees them.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace horavox::test {

// The accessible objects under (and including) root whose role a screen
// reader announces by name, but that have none; each as "role objectName".
inline QStringList unnamedAccessibles(QObject *root)
{
    static const QList<QAccessible::Role> named{
        QAccessible::Window,     QAccessible::Dialog,       QAccessible::PushButton,
        QAccessible::CheckBox,   QAccessible::RadioButton,  QAccessible::Slider,
        QAccessible::StaticText, QAccessible::EditableText, QAccessible::Grouping,
        QAccessible::PageTab,    QAccessible::MenuItem,     QAccessible::PopupMenu,
        QAccessible::ComboBox,   QAccessible::SpinBox,      QAccessible::Notification,
        QAccessible::List,       QAccessible::Tree,         QAccessible::Graphic};
    QStringList out;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *a, int depth) {
        if (!a || !a->isValid() || depth > 12 || a->state().invisible)
            return;
        if (named.contains(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty()) {
            const QObject *o = a->object();
            out << QStringLiteral("%1 %2")
                       .arg(int(a->role()), 0, 16)
                       .arg(o ? o->objectName() + QLatin1Char('/')
                                    + QString::fromLatin1(o->metaObject()->className())
                              : QString());
        }
        for (int i = 0; i < a->childCount(); ++i)
            walk(a->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return out;
}

// Makes Qt send accessibility events as if a screen reader listened; false
// when the platform has no accessibility support.
bool activateAccessibility();

// Records the accessibility events sent while it lives.
class AccessibleEvents
{
public:
    struct Event
    {
        QAccessible::Event type;
        QObject *object;
    };
    AccessibleEvents() : active(activateAccessibility())
    {
        s_current = this;
        QAccessible::installUpdateHandler(&AccessibleEvents::record);
    }
    ~AccessibleEvents()
    {
        QAccessible::installUpdateHandler(nullptr);
        s_current = nullptr;
    }
    int count(QAccessible::Event type, const QObject *object) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.type == type && e.object == object;
        return n;
    }
    const bool active;
    QList<Event> events;

private:
    static void record(QAccessibleEvent *event)
    {
        if (s_current)
            s_current->events.append({event->type(), event->object()});
    }
    static inline AccessibleEvents *s_current = nullptr;
};

} // namespace horavox::test
