#include "core/dialogs.h"

#include "core/characterfiledialog.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

namespace horavox::core {

namespace {
// Qt centres a message box on its parent. The clock window is small and often
// sits in a corner, with the character standing beside it on top of every
// window: a box centred there is pushed against the screen edge and the
// character covers its text. Centre it on the screen instead.
class ScreenCentredMessageBox final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        // Sizes the box and places it over the parent; move it afterwards,
        // still before it appears.
        QMessageBox::showEvent(event);
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
};
} // namespace

void QtDialogs::message(QWidget *parent, const QString &title, const QString &text)
{
    ScreenCentredMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    ScreenCentredMessageBox box(QMessageBox::NoIcon, title, text,
                                QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QColor> QtDialogs::chooseColour(QWidget *parent, const QColor &initial)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

QString QtDialogs::openCharacterFile(QWidget *parent, const QString &startDir)
{
    const QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), startDir);
    prepareCharacterFileDialog(*dialog, shippedCharacterDir());
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The parent may have gone while the dialog was open, and the dialog with it.
    if (!dialog)
        return {};
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    return accepted && !files.isEmpty() ? files.constFirst() : QString();
}

} // namespace horavox::core
