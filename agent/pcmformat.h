// The layout of a stream of PCM samples: rate, channels and sample type.
#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <cstring>

namespace horavox::agent {

// A default-made format is Unknown with zero rate and channels, so its sizes all come out as 0.
// Check for that before dividing by one of them.
class PcmFormat
{
public:
    enum SampleFormat { Unknown, UInt8, Int16, Int32, Float };

    int sampleRate() const { return m_rate; }
    int channelCount() const { return m_channels; }
    SampleFormat sampleFormat() const { return m_sample; }
    void setSampleRate(int rate) { m_rate = rate; }
    void setChannelCount(int channels) { m_channels = channels; }
    void setSampleFormat(SampleFormat sample) { m_sample = sample; }

    int bytesPerSample() const
    {
        switch (m_sample) {
        case UInt8: return 1;
        case Int16: return 2;
        case Int32:
        case Float: return 4;
        case Unknown: break;
        }
        return 0;
    }
    int bytesPerFrame() const { return bytesPerSample() * m_channels; }
    // Whole frames only.
    qsizetype bytesForDuration(qint64 microseconds) const
    {
        // Rounding down to frames comes before the multiplication, so the result never cuts a
        // frame in two. At 44100 Hz, stereo Int16, 7500 microseconds are 330.75 frames, which
        // gives 330 * 4 = 1320 bytes.
        return qsizetype(qint64(m_rate) * microseconds / 1000000) * bytesPerFrame();
    }
    // One sample at p, from -1 to 1.
    float normalizedSampleValue(const void *p) const
    {
        switch (m_sample) {
        // Unsigned samples have their silence at 128: 0 gives -1, 128 gives 0 and 255 gives about
        // 0.99.
        case UInt8: return (float(*static_cast<const quint8 *>(p)) - 128.0F) / 128.0F;
        case Int16: return float(read<qint16>(p)) / 32768.0F;
        // The division is done in double because a float cannot hold every 32-bit value exactly.
        case Int32: return float(double(read<qint32>(p)) / 2147483648.0);
        // Float samples are passed on unclamped, so a stream that goes beyond -1 to 1 does so here
        // too.
        case Float: return read<float>(p);
        case Unknown: break;
        }
        return 0;
    }

    bool operator==(const PcmFormat &) const = default;

private:
    // Copying the bytes lets p point anywhere in a buffer, even where a T would not be aligned.
    // They are taken in the machine's own byte order.
    template<typename T> static T read(const void *p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    int m_rate = 0;
    int m_channels = 0;
    SampleFormat m_sample = Unknown;
};

} // namespace horavox::agent

// The macro has to stand outside the namespace, with the full name. It lets a PcmFormat be kept in
// a QVariant.
Q_DECLARE_METATYPE(horavox::agent::PcmFormat)
