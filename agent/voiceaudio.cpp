/*
 * Brings sound to the one format the recogniser takes, in two independent ways. PcmConverter
 * resamples a stream in any valid format piece by piece, carrying unfinished frames and the
 * filter's history from one push() to the next. MicrophoneInput asks the sound server for that
 * format directly and does not use the converter. Its callbacks run on the sound thread and only
 * post to the object's own thread, where a count of openings decides whether a posted piece still
 * belongs to the current recording.
 */
#include "agent/voiceaudio.h"

#include "agent/pulseoutput.h"
#include "agent/soundoutput.h"
#include "agent/voicerecognizer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace horavox::agent {

namespace {
constexpr double kZeroCrossings = 8;   // each side of the filter's middle
constexpr double kPassBand = 0.9;      // of the lower Nyquist frequency

bool sameAsVoice(const PcmFormat &f)
{
    return f.sampleRate() == kVoiceSampleRate && f.channelCount() == 1
           && f.sampleFormat() == PcmFormat::Int16;
}

// The sinc crosses zero every 1 / (2 * cutoff) input samples, so a lower cutoff needs a wider
// filter: 0.15 gives 26.7 samples on each side.
double halfWidth(double cutoff)
{
    return kZeroCrossings / (2.0 * cutoff);
}
} // namespace

PcmFormat voiceFormat()
{
    return monoPcm16(kVoiceSampleRate);
}

// --- PcmConverter ------------------------------------------------------------------

PcmConverter::PcmConverter(const PcmFormat &from) : m_from(from)
{
    // push() relies on this: a zero frame size would divide by zero there, and a zero rate would
    // give a step of 0, so its output loop would never advance.
    m_valid = from.sampleRate() > 0 && from.channelCount() > 0 && from.bytesPerSample() > 0
              && from.sampleFormat() != PcmFormat::Unknown;
    if (!m_valid || sameAsVoice(from))
        return;
    m_step = double(from.sampleRate()) / kVoiceSampleRate;
    // The lower of the two rates sets the limit. From 48 kHz the step is 3 and the cutoff 0.15,
    // which is 7.2 kHz and so under the output's 8 kHz limit; from 8 kHz it is 0.45 of the input
    // rate.
    m_cutoff = 0.5 * std::min(1.0, 1.0 / m_step) * kPassBand;
    // The stream starts after silence, so the first outputs have their full window.
    const auto lead = size_t(std::ceil(halfWidth(m_cutoff)));
    m_mono.assign(lead, 0.0F);
    m_next = double(lead);
}

// Output may be empty or lag behind the input, because a sample is made only once the input on
// both sides of it has arrived.
QByteArray PcmConverter::push(const QByteArray &data)
{
    if (!m_valid)
        return {};
    QByteArray bytes = m_partial + data;
    const int frameBytes = m_from.bytesPerFrame();
    const qsizetype frames = bytes.size() / frameBytes;
    // With 4-byte frames, 10 bytes give 2 frames and leave 2 bytes to go in front of the next
    // piece.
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
    // Waits until the right half of the window is there. At 48 kHz m_next starts at 27, so the
    // first output needs 55 samples in m_mono: 27 of silence and 28 from the stream.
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
        // Dividing by the summed weights keeps a constant input at its own level, wherever m_next
        // falls between two samples.
        const double v = weights != 0 ? acc / weights : 0.0;
        // The filter's negative lobes can overshoot full scale, so the value is clamped before it
        // is narrowed to 16 bits.
        const auto s = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        out.append(reinterpret_cast<const char *>(&s), sizeof s);
        m_next += m_step;
    }
    // Drop what no later output reaches.
    const auto keepFrom = size_t(std::max(0.0, std::floor(m_next - hw) - 1));
    if (keepFrom > 0) {
        m_mono.erase(m_mono.begin(), m_mono.begin() + qsizetype(keepFrom));
        // m_next counts from the front of m_mono, so it must move back by as many samples as were
        // erased.
        m_next -= double(keepFrom);
    }
    return out;
}

// --- MicrophoneInput ------------------------------------------------------------

MicrophoneInput::MicrophoneInput(std::shared_ptr<PulseConnection> connection, QObject *parent)
    : AudioInput(parent), m_pulse(std::move(connection))
{
    if (!m_pulse)
        return;
    // Called on the sound thread until the destructor stops it: only posted from there.
    m_pulse->watchSources([this] {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT availabilityChanged(); }, Qt::QueuedConnection);
    });
}

MicrophoneInput::~MicrophoneInput()
{
    close();
    if (m_pulse)
        m_pulse->watchSources(nullptr);
}

bool MicrophoneInput::find(QByteArray *source) const
{
    using Microphone = PulseConnection::Microphone;
    const Microphone there = m_pulse ? m_pulse->findMicrophone(source) : Microphone::NoServer;
    const bool found = there == Microphone::Found;
    // m_heard starts at -1, so the first look always gets in here, but finding a microphone then
    // prints nothing. A change from no microphone to no server is not told, as both count as 0.
    if (int(found) != m_heard) {
        // Once each way, not at every look.
        if (there == Microphone::None)
            qWarning("Horavox: the sound server has no microphone; voice commands cannot be heard");
        else if (!found)
            qWarning("Horavox: no sound server answers; voice commands cannot be heard");
        else if (m_heard == 0)
            qWarning("Horavox: a microphone is there again; voice commands can be heard");
        m_heard = int(found);
    }
    return found;
}

bool MicrophoneInput::available() const
{
    return find(nullptr);
}

bool MicrophoneInput::open()
{
    close();
    QByteArray source;
    if (!find(&source))
        return false;
    const quint64 opening = ++m_opened;
    PulseRecording::Events events;
    // Both on the sound thread, which close() waits for: this is still there.
    events.captured = [this, opening](const char *data, size_t bytes) {
        // The bytes are copied here, since the posted call runs after this callback has returned.
        QMetaObject::invokeMethod(this, [this, opening, pcm = QByteArray(data, qsizetype(bytes))] {
            // Drops pieces posted before a close() or a reopening, both of which change m_opened.
            if (opening == m_opened && m_recording)
                Q_EMIT captured(pcm, voiceFormat());
        }, Qt::QueuedConnection);
    };
    events.failed = [this, opening] {
        QMetaObject::invokeMethod(this, [this, opening] {
            if (opening == m_opened && m_recording)
                qCInfo(lcVoice) << "the microphone stopped";
        }, Qt::QueuedConnection);
    };
    m_recording = PulseRecording::open(m_pulse, source, kVoiceSampleRate, std::move(events),
                                       QStringLiteral("Voice commands"));
    if (!m_recording)
        return false;
    qCInfo(lcVoice).noquote() << "microphone" << (source.isEmpty() ? QByteArray("(the default)") : source)
                              << "open at" << kVoiceSampleRate << "Hz, 1 channel";
    return true;
}

void MicrophoneInput::close()
{
    // After this no sound of this opening is handed on, even if already posted.
    ++m_opened;
    m_recording.reset();
}

} // namespace horavox::agent
