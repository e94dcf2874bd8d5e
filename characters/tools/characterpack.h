// Packing a character's sources (manifest.json and its SVG) into the bytes of
// an .acs file. The manifest format is described in characters/README.md.
#pragma once

#include <QByteArray>
#include <QString>

namespace horavox::characters {

struct PackResult
{
    QByteArray bytes;   // the .acs file, accepted by the loader
    QString error;      // why not, when bytes is empty
};

// Reads the manifest and the files it names (relative to its folder), expands
// the keyframed animations into frames and checks the result with the loader.
PackResult packCharacter(const QString &manifestPath);

} // namespace horavox::characters
