/*
 * Shows the instructions in a window filled by one read-only text box. The constructor does all
 * the work: it sets up the box, loads helpText() into it once and ties Escape to close(). InfoMenu
 * creates and shows the window.
 */
#include "info/helpwindow.h"

#include "core/fonts.h"
#include "info/helptext.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace horavox::info {

// Qt::Window keeps this a separate window even when a parent is given.
HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frm_help"));
    setWindowTitle(QStringLiteral("Instructions for Horavox"));
    setAccessibleName(QStringLiteral("Instructions for Horavox"));

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("Text1"));
    m_text->setAccessibleName(QStringLiteral("Instructions"));
    m_text->setReadOnly(true);
    // Read-only, but the text can still be selected and copied, by keyboard too.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setFont(core::sansFont(12));
    QPalette p = m_text->palette();
    // A group left out would keep the style's colours, so the box could change colour when the
    // window loses focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, QColor(0, 0, 255));
        p.setColor(group, QPalette::Text, QColor(255, 255, 255));
    }
    m_text->setPalette(p);
    m_text->setPlainText(helpText());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    // Wide enough for the longest line at 12 point.
    resize(800, 480);

    // Escape closes it, as it closes a dialog.
    auto *close = new QShortcut(QKeySequence::Cancel, this);
    // close() also deletes the window when WA_DeleteOnClose is set, as InfoMenu does.
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

HelpWindow::~HelpWindow() = default;

} // namespace horavox::info
