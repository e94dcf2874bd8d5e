/*
 * Unpacks a bit stream of single bytes and back-references into a buffer whose final size the
 * caller already knows. The buffer is made in full and filled first, so decoding only moves an
 * index through it, and a copy reads what is already there. The bits left are checked before bits
 * are taken, and a failure returns a reason and its byte in the block instead of data.
 */
#include "agent/classiccodec.h"

#include <array>

namespace horavox::agent {

namespace {

// Bits are taken from the low end of each byte first; a value of n bits is
// read the same way, its lowest bit first.
class BitReader
{
public:
    explicit BitReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd(int bits) const { return m_bit + bits > m_bytes.size() * 8; }
    qsizetype byteOffset() const { return m_bit / 8; }

    // Callers check atEnd() first.
    quint32 take(int bits)
    {
        quint32 value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit) {
            const auto byte = static_cast<quint8>(m_bytes[m_bit >> 3]);
            value |= quint32((byte >> (m_bit & 7)) & 1u) << i;
        }
        return value;
    }

private:
    QByteArrayView m_bytes;
    qint64 m_bit = 0;
};

constexpr std::array<int, 4> kOffsetBits{6, 9, 12, 20};
// A copy's distance is its raw bits plus the base, so the four ranges join without overlap: 1..64,
// 65..576, 577..4672 and from 4673 up.
constexpr std::array<quint32, 4> kOffsetBase{1, 65, 577, 4673};
constexpr quint32 kEndMarker = 0xFFFFF;
constexpr int kMaxLengthBits = 11;

} // namespace

Decompressed decompressClassic(QByteArrayView block, qsizetype size, char fill)
{
    Decompressed result;
    auto refuse = [&](qsizetype at, QString why) {
        result.error = std::move(why);
        result.errorAt = at;
        return result;
    };
    if (size < 0)
        return refuse(0, QStringLiteral("negative size"));
    if (block.isEmpty())
        return refuse(0, QStringLiteral("compressed data is empty"));
    // The block's first byte is always 0 and not part of the stream.
    BitReader in(block.sliced(1));
    QByteArray out(size, fill);
    char *dst = out.data();
    qsizetype at = 0;
    // The reader starts after the block's first byte, so 1 is added to give an offset in the whole
    // block.
    auto truncated = [&] {
        return refuse(1 + in.byteOffset(), QStringLiteral("compressed data ends before its end marker"));
    };
    for (;;) {
        if (in.atEnd(1))
            return truncated();
        if (in.take(1) == 0) {
            if (in.atEnd(8))
                return truncated();
            if (at >= size)
                return refuse(1 + in.byteOffset(),
                              QStringLiteral("compressed data decodes to more than %1 bytes").arg(size));
            dst[at++] = static_cast<char>(in.take(8));
            continue;
        }
        // A copy of earlier output: first how far back, then how much.
        int ones = 0;
        while (ones < 3) {
            if (in.atEnd(1))
                return truncated();
            if (in.take(1) == 0)
                break;
            ++ones;
        }
        const int bits = kOffsetBits[size_t(ones)];
        if (in.atEnd(bits))
            return truncated();
        const quint32 raw = in.take(bits);
        // Tested on the raw bits, before the base is added; only the 20-bit form can hold the
        // marker. This is the one way out of the loop that succeeds.
        if (bits == 20 && raw == kEndMarker)
            break;
        qint64 count = bits == 20 ? 3 : 2;
        const qint64 back = qint64(raw) + kOffsetBase[size_t(ones)];
        int lengthBits = 0;
        for (;;) {
            if (in.atEnd(1))
                return truncated();
            if (in.take(1) == 0)
                break;
            if (++lengthBits > kMaxLengthBits)
                return refuse(1 + in.byteOffset(), QStringLiteral("compressed data has a copy length "
                                                                  "of more than 11 bits"));
        }
        if (in.atEnd(lengthBits))
            return truncated();
        // With k one-bits counted, the length grows by 2^k - 1 plus the next k bits: k = 0 gives 2
        // bytes, k = 2 gives 5 to 8, and the 20-bit form one more.
        count += ((qint64(1) << lengthBits) - 1) + in.take(lengthBits);
        // With nothing written yet, at is 0 and any copy is refused.
        if (back > at)
            return refuse(1 + in.byteOffset(),
                          QStringLiteral("compressed data copies from %1 bytes back, before the start")
                              .arg(back));
        if (count > size - at)
            return refuse(1 + in.byteOffset(),
                          QStringLiteral("compressed data decodes to more than %1 bytes").arg(size));
        // Byte by byte: the copy may overlap what it writes.
        for (qint64 i = 0; i < count; ++i, ++at)
            dst[at] = dst[at - back];
    }
    result.data = std::move(out);
    return result;
}

} // namespace horavox::agent
