#include "agent/voiceaudio.h"

#include "agent/soundoutput.h"
#include "agent/voicerecognizer.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace horavox::agent {

namespace {
constexpr double kZeroCrossings = 8;   // each side of the filter's middle
constexpr double kPassBand = 0.9;      // of the lower Nyquist frequency

bool sameAsVoice(const QAudioFormat &f)
{
    return f.sampleRate() == kVoiceSampleRate && f.channelCount() == 1
           && f.sampleFormat() == QAudioFormat::Int16;
}

double halfWidth(double cutoff)
{
    return kZeroCrossings / (2.0 * cutoff);
}
} // namespace

QAudioFormat voiceFormat()
{
    return monoPcm16(kVoiceSampleRate);
}

// --- PcmConverter ------------------------------------------------------------------

PcmConverter::PcmConverter(const QAudioFormat &from) : m_from(from)
{
    m_valid = from.sampleRate() > 0 && from.channelCount() > 0 && from.bytesPerSample() > 0
              && from.sampleFormat() != QAudioFormat::Unknown;
    if (!m_valid || sameAsVoice(from))
        return;
    m_step = double(from.sampleRate()) / kVoiceSampleRate;
    m_cutoff = 0.5 * std::min(1.0, 1.0 / m_step) * kPassBand;
    // The stream starts after silence, so the first outputs have their full window.
    const auto lead = size_t(std::ceil(halfWidth(m_cutoff)));
    m_mono.assign(lead, 0.0F);
    m_next = double(lead);
}

QByteArray PcmConverter::push(const QByteArray &data)
{
    if (!m_valid)
        return {};
    QByteArray bytes = m_partial + data;
    const int frameBytes = m_from.bytesPerFrame();
    const qsizetype frames = bytes.size() / frameBytes;
    m_partial = bytes.mid(frames * frameBytes);
    if (sameAsVoice(m_from)) {
        bytes.truncate(frames * frameBytes);
        return bytes;
    }

    const int channels = m_from.channelCount();
    const int sampleBytes = m_from.bytesPerSample();
    const char *p = bytes.constData();
    m_mono.reserve(m_mono.size() + size_t(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c, p += sampleBytes)
            sum += m_from.normalizedSampleValue(p);
        m_mono.push_back(sum / float(channels));
    }

    QByteArray out;
    const double hw = halfWidth(m_cutoff);
    const double gain = 2.0 * m_cutoff;
    while (m_next + hw + 1 < double(m_mono.size())) {
        const auto first = qsizetype(std::ceil(m_next - hw));
        const auto last = qsizetype(std::floor(m_next + hw));
        double acc = 0, weights = 0;
        for (qsizetype i = std::max<qsizetype>(first, 0); i <= last; ++i) {
            const double x = double(i) - m_next;
            const double arg = std::numbers::pi * gain * x;
            const double sinc = std::abs(arg) < 1e-9 ? 1.0 : std::sin(arg) / arg;
            // Blackman window over the filter's width.
            const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / hw)
                             + 0.08 * std::cos(2 * std::numbers::pi * x / hw);
            const double h = sinc * w;
            acc += h * double(m_mono[size_t(i)]);
            weights += h;
        }
        const double v = weights != 0 ? acc / weights : 0.0;
        const auto s = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        out.append(reinterpret_cast<const char *>(&s), sizeof s);
        m_next += m_step;
    }
    // Drop what no later output reaches.
    const auto keepFrom = size_t(std::max(0.0, std::floor(m_next - hw) - 1));
    if (keepFrom > 0) {
        m_mono.erase(m_mono.begin(), m_mono.begin() + qsizetype(keepFrom));
        m_next -= double(keepFrom);
    }
    return out;
}

// --- MicrophoneInput ------------------------------------------------------------

MicrophoneInput::MicrophoneInput(QObject *parent) : AudioInput(parent), m_devices(new QMediaDevices(this))
{
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, &AudioInput::availabilityChanged);
}

MicrophoneInput::~MicrophoneInput()
{
    close();
}

bool MicrophoneInput::available() const
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

bool MicrophoneInput::open()
{
    close();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return false;
    // The recogniser's own format when the device offers it, else the
    // device's and a conversion.
    m_format = device.isFormatSupported(voiceFormat()) ? voiceFormat() : device.preferredFormat();
    m_source = std::make_unique<QAudioSource>(device, m_format);
    // Qt's own buffer size: a smaller one loses sound under PulseAudio.
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        close();
        return false;
    }
    connect(m_io, &QIODevice::readyRead, this, &MicrophoneInput::readAvailable);
    qCInfo(lcVoice).noquote() << "microphone" << device.description() << "open at" << m_format.sampleRate()
                              << "Hz," << m_format.channelCount() << "channel(s)";
    return true;
}

void MicrophoneInput::close()
{
    if (!m_source)
        return;
    if (m_io)
        m_io->disconnect(this);
    m_source->stop();
    m_io = nullptr;
    m_source.reset();
}

void MicrophoneInput::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray pcm = m_io->readAll();
    if (!pcm.isEmpty())
        Q_EMIT captured(pcm, m_format);
}

} // namespace horavox::agent
