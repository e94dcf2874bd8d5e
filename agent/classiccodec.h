// The bit-stream compression of classic (version 2) character files: images
// and region data are stored compressed with it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace horavox::agent {

struct Decompressed
{
    std::optional<QByteArray> data;
    QString error;              // what is wrong, when data is empty
    qsizetype errorAt = 0;      // byte of the compressed block where it went wrong
};

// Decodes a compressed block (its leading 0x00 byte included) into a buffer of
// exactly `size` bytes. A stream that would write past `size`, copies from
// before the start of the buffer, or ends without its end marker is refused.
// A stream that ends early leaves the rest of the buffer filled with `fill`.
Decompressed decompressClassic(QByteArrayView block, qsizetype size, char fill = 0);

} // namespace horavox::agent
