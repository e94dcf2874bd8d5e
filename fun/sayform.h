// frm_say: the user types any text and the clock's character speaks it.
// The window does no speaking of its own; it hands the text to say.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace horavox::fun {

class SayForm : public QWidget
{
    Q_OBJECT
public:
    using Say = std::function<void(const QString &talk)>;

    explicit SayForm(Say say, QWidget *parent = nullptr);
    ~SayForm() override;

    // The text of txt_speak exactly as typed or pasted; line breaks are "\n".
    QString text() const;

    // Speaks the text of txt_speak unless it is empty.
    void Command1_Click();
    // Selects the whole text of txt_speak.
    void txt_speak_GotFocus();

    QPlainTextEdit *txt_speak() const { return m_text; }
    QPushButton *Command1() const { return m_speak; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Say m_say;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_speak = nullptr;
};

} // namespace horavox::fun
