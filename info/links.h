// The about window's links: where they point (build-time settings) and how
// they are opened (the desktop's default browser, never a shell command line).
#pragma once

#include <QString>
#include <QUrl>

namespace horavox::info {

// Opens a web page; tests count the calls instead.
class LinkOpener
{
public:
    virtual ~LinkOpener() = default;
    // False when no browser could be started.
    virtual bool open(const QUrl &url) = 0;
};

// Through QDesktopServices; a failure writes one line to standard error.
class DesktopLinkOpener final : public LinkOpener
{
public:
    bool open(const QUrl &url) override;
};

struct Links
{
    QUrl productPage;
    QString partnerName;
    QUrl partnerPage;
};

// The manual the build generates from the README, looked for beside the
// executable (the build tree) and in the installed documentation folder.
// Empty when neither exists.
QString manualFile(const QString &executableDir);

// The build-time settings: the product page (the manual unless the build
// names a page), the partner product's name and address.
Links configuredLinks(const QString &executableDir);

} // namespace horavox::info
