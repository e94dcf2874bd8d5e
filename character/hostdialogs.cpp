/*
 * Answers the host's dialog calls with Qt's ready-made modal boxes, each of which blocks until the
 * user closes it.
 */
#include "hostdialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace horavox::character {

namespace {
QString title()
{
    return QStringLiteral("Horavox");
}
} // namespace

QString QtHostDialogs::openCharacterFile(const QString &startDir)
{
    return QFileDialog::getOpenFileName(m_parent, QString(), startDir,
                                        QStringLiteral("Agent Characters (*.acs)"));
}

void QtHostDialogs::message(const QString &text)
{
    QMessageBox::information(m_parent, title(), text, QMessageBox::Ok);
}

bool QtHostDialogs::question(const QString &text)
{
    // No is the default button, so Enter gives false, and so does closing the box with Escape.
    return QMessageBox::question(m_parent, title(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
           == QMessageBox::Yes;
}

} // namespace horavox::character
