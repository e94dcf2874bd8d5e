// The clock menu's "About Horavox" and "Help" items.
#pragma once

#include "core/services.h"
#include "info/aboutwindow.h"
#include "info/helpwindow.h"
#include "info/links.h"

#include <QObject>
#include <QPointer>

namespace horavox::info {

class InfoMenu : public QObject
{
    Q_OBJECT
public:
    // The about window speaks through services.speaker and opens links with opener.
    InfoMenu(const core::Services &services, LinkOpener &opener, Links links,
             QObject *parent = nullptr);
    ~InfoMenu() override;

    // Show the window, creating it first if it is not open; an open one only
    // comes forward.
    void mnu_about_Click();
    void mnu_help_Click();

    AboutWindow *about() const { return m_about; }
    HelpWindow *help() const { return m_help; }

private:
    const core::Services &m_services;
    LinkOpener &m_opener;
    Links m_links;
    QPointer<AboutWindow> m_about;
    QPointer<HelpWindow> m_help;
};

} // namespace horavox::info
