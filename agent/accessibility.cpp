/*
 * Registers a factory with Qt's accessibility layer, so that a balloon window is presented as a
 * notification whose name and text are the words it shows. The text interface is read only and
 * keeps no copy: each query reads the window's current words. Announcing only sends events, so the
 * widget should hold its new text before that call, or a client that asks back reads the old one.
 */
#include "agent/accessibility.h"

#include "agent/balloon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QtGlobal>

#include <algorithm>

namespace horavox::agent {

namespace {

// The balloon as a notification whose text is the utterance.
class BalloonAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit BalloonAccessible(BalloonWindow *w) : QAccessibleWidget(w, QAccessible::Notification) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast to the text interface must come before the conversion to void*: as the second
        // base it has its own address within the object, and a plain this would hand out the wrong
        // one.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins over the words.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return words();
        return QAccessibleWidget::text(t);
    }

    // Read only, no cursor, no selection.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        // start is clamped first because it is the lower bound for end. With 10 characters, (4,
        // -1) gives the last 6, and (8, 3) gives an empty text.
        const QString &w = words();
        start = std::clamp(start, 0, int(w.size()));
        end = end < 0 ? int(w.size()) : std::clamp(end, start, int(w.size()));
        return w.mid(start, end - start);
    }
    int characterCount() const override { return int(words().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    const QString &words() const { return static_cast<const BalloonWindow *>(widget())->text(); }
};

QAccessibleInterface *balloonFactory(const QString &key, QObject *object)
{
    // The key is the class name with its namespace, so renaming or moving the class means changing
    // this string too. Null leaves the object to other factories.
    if (key == QLatin1String("horavox::agent::BalloonWindow"))
        if (auto *w = qobject_cast<BalloonWindow *>(object))
            return new BalloonAccessible(w);
    return nullptr;
}

} // namespace

void installAccessibleBalloon()
{
    static const bool installed = [] {
        QAccessible::installFactory(balloonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announce(QWidget *w, const QString &text)
{
    if (!w)
        return;
    // The name change goes first, so that a client holding the old name can refresh it before the
    // announcement.
    QAccessibleEvent named(w, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(w, text);
#else
    // Before Qt 6.8 there is no announcement event, and the AT-SPI bridge
    // drops alerts; a notification that shows is what screen readers speak.
    Q_UNUSED(text);
    QAccessibleEvent event(w, QAccessible::ObjectShow);
#endif
    QAccessible::updateAccessibility(&event);
}

} // namespace horavox::agent
