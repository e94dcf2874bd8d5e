/*
 * Works out where the about window's links lead and opens them in the desktop's browser.
 * configuredLinks() takes the build-time settings, with manualFile() as the fallback for the
 * product page, and open() later receives the resulting URLs.
 */
#include "info/links.h"

#include "info/infoconfig.h"

#include <QDesktopServices>
#include <QDir>
#include <QDebug>
#include <QFileInfo>

namespace horavox::info {

bool DesktopLinkOpener::open(const QUrl &url)
{
    // Nothing visible happens when it fails; one line on standard error says why.
    if (url.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Horavox: there is no page to open (is the manual "
                                               "installed?)");
        return false;
    }
    if (url.isValid() && QDesktopServices::openUrl(url))
        return true;
    qWarning().noquote() << QStringLiteral("Horavox: no web browser could be started for \"%1\"")
                                .arg(url.toDisplayString());
    return false;
}

QString manualFile(const QString &executableDir)
{
    const QDir dir(executableDir);
    // The build path comes first, so it wins when both files exist. Relative candidates are
    // resolved against executableDir, not the current folder.
    for (const QString &candidate : {QStringLiteral(HORAVOX_MANUAL_BUILD_PATH),
                                     QStringLiteral(HORAVOX_MANUAL_INSTALL_PATH)}) {
        const QFileInfo file(dir.filePath(candidate));
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

Links configuredLinks(const QString &executableDir)
{
    Links links;
    const QString page = QStringLiteral(HORAVOX_PRODUCT_PAGE);
    // With no page named and no manual found, productPage stays empty, and open() then returns
    // false with the message about the manual.
    if (!page.isEmpty()) {
        links.productPage = QUrl(page);
    } else if (const QString manual = manualFile(executableDir); !manual.isEmpty()) {
        links.productPage = QUrl::fromLocalFile(manual);
    }
    links.partnerName = QStringLiteral(HORAVOX_PARTNER_NAME);
    links.partnerPage = QUrl(QStringLiteral(HORAVOX_PARTNER_PAGE));
    return links;
}

} // namespace horavox::info
