#include "core/dialogs.h"

#include "agent/characterfile.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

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
    // A typed name need not exist: "robby.txt" stands for robby.acs beside it.
    const QPointer<QFileDialog> dialog =
        new QFileDialog(parent, QString(), startDir, QStringLiteral("Agent Characters (*.acs)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The installed characters are one click away, not only the user's own folder.
    QList<QUrl> places = dialog->sidebarUrls();
    for (const QString &dir : agent::characterSearchDirs()) {
        const QUrl url = QUrl::fromLocalFile(QFileInfo(dir).canonicalFilePath());
        if (QFileInfo(dir).isDir() && !places.contains(url))
            places.append(url);
    }
    dialog->setSidebarUrls(places);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The parent may have gone while the dialog was open, and the dialog with it.
    if (!dialog)
        return {};
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    return accepted && !files.isEmpty() ? files.constFirst() : QString();
}

} // namespace horavox::core
