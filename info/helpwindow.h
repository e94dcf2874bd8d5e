// frm_help: the instructions, white on blue, read-only, with a scroll bar.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

namespace horavox::info {

class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    ~HelpWindow() override;

    QPlainTextEdit *Text1() const { return m_text; }

private:
    QPlainTextEdit *m_text = nullptr;
};

} // namespace horavox::info
