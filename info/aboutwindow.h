// frm_about: the version, a few lines of welcome and two links. Created, it
// has the character announce the version.
#pragma once

#include "info/links.h"

#include <QLabel>
#include <QWidget>

#include <functional>

class QGroupBox;

namespace horavox::info {

// A label that opens something when clicked, or on Enter or Space when it has
// the keyboard focus.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    using Say = std::function<void(const QString &talk)>;

    // Form_Load runs here: the version is announced once per window.
    AboutWindow(Say say, LinkOpener &opener, Links links, QWidget *parent = nullptr);
    ~AboutWindow() override;

    // Opens the product's page.
    void Label8_Click();
    // Opens the partner product's site.
    void lab_link_Click();

    QLabel *lab_version() const { return m_version; }
    LinkLabel *lab_link() const { return m_partner; }
    LinkLabel *Label8() const { return m_product; }

private:
    void Form_Load();

    Say m_say;
    LinkOpener &m_opener;
    Links m_links;
    QLabel *m_version = nullptr;
    LinkLabel *m_partner = nullptr;
    LinkLabel *m_product = nullptr;
};

} // namespace horavox::info
