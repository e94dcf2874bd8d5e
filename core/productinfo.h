// Build-time facts about the product: its version and its web addresses.
#pragma once

#include <QString>

namespace horavox::core {

// major.minor.revision, as the splash and the about window show it.
inline QString versionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(HORAVOX_VERSION_MAJOR)
        .arg(HORAVOX_VERSION_MINOR)
        .arg(HORAVOX_VERSION_PATCH);
}

// The product's web page (splash link, failure messages, about window).
inline QString webPage()
{
    return QStringLiteral("https://horavox.example.org/");
}

} // namespace horavox::core
