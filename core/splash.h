// frmSplash: the red window shown while the program starts.
#pragma once

#include <QWidget>

class QLabel;

namespace horavox::core {

class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SplashWindow(QWidget *parent = nullptr);

    QLabel *lblVersion() const { return m_version; }

Q_SIGNALS:
    // lab_web was clicked (the splash opens the web page itself).
    void webClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_version = nullptr;
    QLabel *m_web = nullptr;
};

} // namespace horavox::core
