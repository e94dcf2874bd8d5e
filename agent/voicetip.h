// The small tip beside a character while it listens: "Listening…", then what
// it heard.
#pragma once

#include <QTimer>
#include <QWidget>

namespace horavox::agent {

class VoiceTip : public QWidget
{
    Q_OBJECT
public:
    VoiceTip();

    // Shows text beside the character (screen coordinates), until hidden or,
    // with lingerMs above 0, for that long.
    void present(const QString &text, const QRect &character, int lingerMs = 0);
    const QString &text() const { return m_text; }

    // Where a tip of size goes: under the character, or over it at the
    // bottom of the screen, kept on the screen.
    static QPoint place(QSize size, const QRect &character, const QRect &screen);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_shown;   // the text as it fits
    QTimer m_linger;
};

} // namespace horavox::agent
