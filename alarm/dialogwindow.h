// What the three dialogs share as windows.
#pragma once

#include <QDialog>
#include <QString>

namespace horavox::alarm {

// A modeless dialog that is destroyed when it closes, with a title bar and a
// close box only: it has a fixed size, and is not minimised on its own.
inline void makeDialogWindow(QDialog *dialog, const QString &name, const QString &title)
{
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
}

} // namespace horavox::alarm
