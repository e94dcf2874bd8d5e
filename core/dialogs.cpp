#include "core/dialogs.h"

#include "core/characterfiledialog.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

namespace horavox::core {

namespace {
// Qt centres a dialog on its parent. The clock window is small and often sits
// in a corner, with the character standing beside it on top of every window:
// a dialog centred there is pushed against the screen edge and the character
// covers it. Centre the program's modal dialogs on the screen instead.
void centreOnScreen(QWidget &dialog)
{
    if (const QScreen *s = dialog.screen())
        dialog.move(s->availableGeometry().center()
                    - QPoint(dialog.width() / 2, dialog.height() / 2));
}

// Dialogs take their final size only as they are shown (a message box in its
// own show event): place them after that, still before they appear.
template <class Dialog>
class ScreenCentred final : public Dialog
{
public:
    using Dialog::Dialog;

protected:
    void showEvent(QShowEvent *event) override
    {
        Dialog::showEvent(event);
        centreOnScreen(*this);
    }
};
} // namespace

void QtDialogs::message(QWidget *parent, const QString &title, const QString &text)
{
    ScreenCentred<QMessageBox> box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    ScreenCentred<QMessageBox> box(QMessageBox::NoIcon, title, text,
                                   QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QColor> QtDialogs::chooseColour(QWidget *parent, const QColor &initial)
{
    ScreenCentred<QColorDialog> dialog(initial, parent);
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid())
        return std::nullopt;
    return dialog.selectedColor();
}

QString QtDialogs::openCharacterFile(QWidget *parent, const QString &startDir)
{
    const QPointer<QFileDialog> dialog =
        new ScreenCentred<QFileDialog>(parent, QString(), startDir);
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
