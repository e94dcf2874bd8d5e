#include "core/dialogs.h"

#include "core/characterfiledialog.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace horavox::core {

void QtDialogs::message(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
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
