#include "agent/soundoutput.h"

#include "agent/pulseoutput.h"
#include "agent/speechstream.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace Qt::StringLiterals;

namespace horavox::agent {

namespace {


qint64 bytesToMs(qint64 bytes) { return bytes / 2 * 1000 / kSampleRate; }

} // namespace

qreal linearVolume(int percent)
{
    // A logarithmic slider: half way is a factor of 0.15, 90 % is 0.5.
    const double v = std::clamp(percent, 0, 100) / 100.0;
    // At 99 % the curve itself reaches -ln(0.01) / ln(100) = 1, so cutting over there makes no
    // jump and keeps 100 % away from the logarithm of zero.
    return v >= 0.99 ? 1.0 : -std::log(1.0 - v) / std::log(100.0);
}

// --- Playback -----------------------------------------------------------------

void PcmSource::setData(QByteArray pcm)
{
    m_data = std::move(pcm);
}

void PcmSource::setStream(std::shared_ptr<SpeechStream> stream, qint64 padBytes)
{
    m_stream = std::move(stream);
    m_pad = padBytes;
}

void PcmSource::skipTo(qint64 offset)
{
    if (!m_stream || offset <= m_consumed)
        return;
    m_stream->discardTo(offset);
    // The stream's own count is taken, not offset, since offset can reach into the silence after
    // the speech; the maximum keeps the count from going back.
    m_consumed = std::max<qint64>(m_consumed, m_stream->bytesRead());
}

bool PcmSource::made() const
{
    return !m_stream || m_stream->complete();
}

qint64 PcmSource::total() const
{
    if (!m_stream)
        return m_data.size();
    // The pad joins the length only once the last of the speech is made; until then drained()
    // stays false even for a reader that has caught up.
    return m_stream->bytesMade() + (m_stream->complete() ? m_pad : 0);
}

qint64 PcmSource::read(char *data, qint64 maxSize)
{
    qint64 n = 0;
    const qint64 consumed = m_consumed;
    if (!m_stream) {
        n = std::clamp<qint64>(m_data.size() - consumed, 0, maxSize);
        std::memcpy(data, m_data.constData() + consumed, size_t(n));
    } else {
        n = m_stream->read(data, maxSize);
        if (n == 0 && m_stream->complete()) {
            // The silence after speech, made on the spot.
            n = std::clamp<qint64>(total() - consumed, 0, maxSize);
            std::memset(data, 0, size_t(n));
        }
    }
    m_consumed = consumed + n;
    return n;
}

Playback::Playback(std::shared_ptr<PulseConnection> connection, QByteArray pcm, qreal volume,
                   std::function<qint64()> elapsedMs, Followed followed, QObject *parent)
    : QObject(parent), m_elapsedMs(std::move(elapsedMs))
{
    m_buffer.setData(std::move(pcm));
    open(std::move(connection), volume, QStringLiteral("Sound"), followed);
}

Playback::Playback(std::shared_ptr<PulseConnection> connection, std::shared_ptr<SpeechStream> stream, int padMs,
                   qreal volume, std::function<qint64()> elapsedMs, QObject *parent)
    : QObject(parent), m_elapsedMs(std::move(elapsedMs))
{
    m_buffer.setStream(std::move(stream), connection ? qint64(padMs) * kSampleRate / 1000 * 2 : 0);
    open(std::move(connection), volume, QStringLiteral("Speech"), Followed::Yes);
}

void Playback::open(std::shared_ptr<PulseConnection> connection, qreal volume, const QString &name,
                    Followed followed)
{
    m_startMs = m_elapsedMs();
    if (!connection)
        return;
    // Told on the sound thread; carried out here. A playback that is gone
    // by then takes its posted calls with it.
    PulseStream::Events events;
    if (followed == Followed::Yes)
        events.started = [this] {
            QMetaObject::invokeMethod(this, [this] { Q_EMIT started(); }, Qt::QueuedConnection);
        };
    events.drained = [this] { QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection); };
    events.failed = [this] {
        QMetaObject::invokeMethod(this, [this] {
            if (m_pulse && !m_finished)
                fallBackToTime();
        }, Qt::QueuedConnection);
    };
    m_pulse = PulseStream::open(std::move(connection), &m_buffer, float(volume), std::move(events), name,
                                followed == Followed::Yes ? PulseStream::Buffering::Followed
                                                          : PulseStream::Buffering::Whole);
}

Playback::~Playback() = default;

void Playback::fallBackToTime()
{
    // Carry on from where the server stopped, at real pace.
    if (m_pulse)
        m_heardMs = std::max(m_heardMs, std::min(m_pulse->playedMs(), bytesToMs(m_buffer.consumed())));
    // If the server goes after 400 ms of 1000, the position runs on from 400 and reaches the end
    // 600 ms later.
    m_timedFromMs = std::min(m_heardMs, durationMs());
    m_startMs = m_elapsedMs();
    m_pulse.reset();
}

qint64 Playback::durationMs() const { return bytesToMs(m_buffer.total()); }

qint64 Playback::positionMs() const
{
    if (m_finished)
        return durationMs();
    if (m_pulse) {
        // Never ahead of what was handed over, never back.
        const qint64 played = std::min(m_pulse->playedMs(), bytesToMs(m_buffer.consumed()));
        m_heardMs = std::clamp<qint64>(played, m_heardMs, durationMs());
        return m_heardMs;
    }
    const qint64 pos = std::min(m_timedFromMs + m_elapsedMs() - m_startMs, durationMs());
    // Heard by nobody: what is past is let go, so the maker goes on.
    m_buffer.skipTo(pos * kSampleRate / 1000 * 2);
    return pos;
}

bool Playback::finished() const
{
    // A timed position can catch up with speech still being made, so reaching the duration counts
    // only once made() is true. While a server plays, the end is its drained event, not the
    // position.
    return m_finished || (!m_pulse && m_buffer.made() && positionMs() >= durationMs());
}

void Playback::setVolume(qreal volume)
{
    if (m_pulse)
        m_pulse->setVolume(float(volume));
}

void Playback::finish()
{
    // A drained event posted before stop() can still arrive after it; the flag keeps it from
    // sending done().
    if (m_finished)
        return;
    m_finished = true;
    m_pulse.reset();
    Q_EMIT done();
}

void Playback::stop()
{
    m_pulse.reset();
    m_finished = true;
}

// --- SoundOutput --------------------------------------------------------------

SoundOutput::SoundOutput(std::function<qint64()> elapsedMs, bool useDevice, QObject *parent)
    : QObject(parent), m_elapsedMs(std::move(elapsedMs)),
      m_pulse(useDevice ? std::make_shared<PulseConnection>() : nullptr)
{
}

SoundOutput::~SoundOutput() = default;

bool SoundOutput::available()
{
    if (!m_pulse)
        return false;
    const bool heard = m_pulse->ready();
    // m_heard starts true, so a server missing from the start is reported, and one that answers
    // from the start is not.
    if (heard != m_heard) {
        // Once each way, not for every sound.
        m_heard = heard;
        qWarning().noquote() << (heard ? u"Horavox: the sound server answers again; sound is back"_s
                                       : u"Horavox: no sound server answers; speech goes on in silence"_s);
    }
    return heard;
}

std::shared_ptr<PulseConnection> SoundOutput::connectionFor(bool silent)
{
    return !silent && available() ? m_pulse : nullptr;
}

std::unique_ptr<Playback> SoundOutput::play(std::shared_ptr<SpeechStream> stream, int padMs, qreal volume,
                                            bool silent)
{
    return std::make_unique<Playback>(connectionFor(silent), std::move(stream), padMs, volume, m_elapsedMs);
}

std::unique_ptr<Playback> SoundOutput::play(QByteArray pcm, qreal volume, bool silent)
{
    return std::make_unique<Playback>(connectionFor(silent), std::move(pcm), volume, m_elapsedMs);
}

bool SoundOutput::playDetached(QByteArray pcm, qreal volume)
{
    if (pcm.isEmpty() || !available())
        return false;
    auto playback = std::make_unique<Playback>(m_pulse, std::move(pcm), volume, m_elapsedMs, Followed::No);
    if (!playback->audible())
        return false;
    Playback *p = playback.release();
    p->setParent(this);
    connect(p, &Playback::done, p, &QObject::deleteLater);
    // A stream that failed half-way never says it is done.
    QTimer::singleShot(int(p->durationMs()) + kDetachedGraceMs, p, &QObject::deleteLater);
    return true;
}

// --- Synthesised sounds -------------------------------------------------------

namespace {

// Sounds are added on top of each other as doubles, from zero, and become 16-bit samples only in
// pcm().
class Tone
{
public:
    Tone(int ms, int sampleRate) : m_rate(sampleRate), m_samples(std::vector<double>(size_t(ms) * sampleRate / 1000)) {}

    size_t size() const { return m_samples.size(); }
    double t(size_t i) const { return double(i) / m_rate; }
    double &at(size_t i) { return m_samples[i]; }

    // Adds a sine whose frequency glides from f0 to f1, with an exponential decay.
    void sine(double f0, double f1, double amp, double decayPerSec, double startSec = 0)
    {
        double phase = 0;
        for (size_t i = size_t(startSec * m_rate); i < size(); ++i) {
            const double x = double(i) / double(size());
            // The phase is summed step by step, so a gliding frequency makes no jump in the wave.
            // x runs over the whole buffer, so a sine that starts late begins part-way through its
            // glide.
            phase += 2 * std::numbers::pi * (f0 + (f1 - f0) * x) / m_rate;
            m_samples[i] += amp * std::sin(phase) * std::exp(-decayPerSec * (t(i) - startSec));
        }
    }

    // Fades in and out over the given milliseconds so nothing clicks.
    QByteArray pcm(int fadeMs) const
    {
        QByteArray out(qsizetype(size()) * 2, Qt::Uninitialized);
        auto *s = reinterpret_cast<qint16 *>(out.data());
        // A fade of 3 ms at 22050 Hz is about 66 samples: sample 0 is silent and sample 33 at half
        // level. The floor of 1.0 keeps a fade of 0 from dividing by zero.
        const double fade = std::max(1.0, fadeMs * m_rate / 1000.0);
        for (size_t i = 0; i < size(); ++i) {
            const double env = std::min({1.0, double(i) / fade, double(size() - i) / fade});
            // Layers may add up past 1, so they are clamped before scaling; 32000 leaves a little
            // room below 32767.
            s[i] = qint16(std::clamp(m_samples[i] * env, -1.0, 1.0) * 32000);
        }
        return out;
    }

private:
    int m_rate;
    std::vector<double> m_samples;
};

// A fixed noise source, so every effect sounds the same each time.
struct Noise
{
    quint32 state = 0x2545F491u;
    double next()
    {
        // Unsigned arithmetic wraps at 32 bits. The top 24 bits, divided by 2^23, less 1, run from
        // -1 to just under 1.
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

} // namespace

QByteArray synthesizeEffect(QStringView name, int sampleRate)
{
    if (name.compare(u"pop", Qt::CaseInsensitive) == 0) {
        Tone t(90, sampleRate);
        t.sine(900, 250, 0.5, 30);
        return t.pcm(3);
    }
    if (name.compare(u"chime", Qt::CaseInsensitive) == 0) {
        Tone t(700, sampleRate);
        t.sine(1318.5, 1318.5, 0.25, 5);
        t.sine(1975.5, 1975.5, 0.18, 7, 0.12);
        return t.pcm(5);
    }
    if (name.compare(u"whoosh", Qt::CaseInsensitive) == 0) {
        Tone t(420, sampleRate);
        Noise n;
        double low = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            const double x = double(i) / double(t.size());
            // A low-pass whose opening rises and falls: the rush of air.
            const double k = 0.02 + 0.25 * std::sin(std::numbers::pi * x);
            low += k * (n.next() - low);
            t.at(i) = 1.6 * low * std::sin(std::numbers::pi * x);
        }
        return t.pcm(20);
    }
    if (name.compare(u"sparkle", Qt::CaseInsensitive) == 0) {
        Tone t(600, sampleRate);
        const double notes[] = {2093, 2637, 3136, 2349, 3520, 2794};
        for (int k = 0; k < 6; ++k)
            t.sine(notes[k], notes[k], 0.14, 18, k * 0.08);
        return t.pcm(4);
    }
    if (name.compare(u"thud", Qt::CaseInsensitive) == 0) {
        Tone t(220, sampleRate);
        t.sine(110, 45, 0.8, 14);
        // Noise over the first eighth, 606 of 4851 samples or about 27 ms, gives the knock and
        // fades to nothing.
        Noise n;
        for (size_t i = 0; i < t.size() / 8; ++i)
            t.at(i) += 0.2 * n.next() * (1.0 - double(i) / double(t.size() / 8));
        return t.pcm(2);
    }
    return {};
}

QByteArray belowSpeech(QByteArray pcm)
{
    // data() gives this array its own copy when the samples are shared, so scaling leaves the
    // caller's sound as it was.
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    const qsizetype n = pcm.size() / 2;
    if (n == 0)
        return pcm;
    double peak = 0;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = samples[i] / 32768.0;
        peak = std::max(peak, std::abs(v));
        sum += v * v;
    }
    const double rms = std::sqrt(sum / double(n));
    // With all samples zero, both quotients below would divide by zero.
    if (peak <= 0)
        return pcm;
    // The limits are about 0.224 for the peak and 0.032 for the loudness. A peak of 0.5 and an rms
    // of 0.2 ask for gains of 0.45 and 0.16; the smaller is used, so both limits hold.
    const double gain = std::min({1.0, std::pow(10.0, kEffectPeakDbfs / 20) / peak,
                                  std::pow(10.0, kEffectRmsDbfs / 20) / rms});
    if (gain < 1.0)
        for (qsizetype i = 0; i < n; ++i)
            samples[i] = qint16(std::lround(samples[i] * gain));
    return pcm;
}

QByteArray beepTone(int sampleRate)
{
    Tone t(120, sampleRate);
    t.sine(880, 880, 0.35, 0);
    return t.pcm(15);
}

QByteArray silence(int ms, int sampleRate)
{
    // Rounding down to whole samples before doubling keeps the byte count even.
    return QByteArray(qsizetype(ms) * sampleRate / 1000 * 2, '\0');
}

PcmFormat monoPcm16(int sampleRate)
{
    PcmFormat f;
    f.setSampleRate(sampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(PcmFormat::Int16);
    return f;
}

} // namespace horavox::agent
