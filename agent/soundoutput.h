// The one sound output of a runtime: speech, sound effects and the beep all
// play through it, as signed 16-bit mono at the speech sample rate.
#pragma once

#include "agent/pcmformat.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace horavox::agent {

inline constexpr int kSampleRate = 22050;

class PulseConnection;
class PulseStream;
class SpeechStream;

// The samples of one sound, read by the sound thread: a whole sound, or
// speech as it is made followed by a stretch of silence.
class PcmSource
{
public:
    void setData(QByteArray pcm);
    void setStream(std::shared_ptr<SpeechStream> stream, qint64 padBytes);
    // Takes up to maxSize bytes of what has not been taken; 0 when nothing waits.
    qint64 read(char *data, qint64 maxSize);
    // Bytes handed to the sound server so far.
    qint64 consumed() const { return m_consumed; }
    // Bytes of the sound known so far; all of it once made() is true.
    qint64 total() const;
    bool made() const;
    // Lets go of a stream's sound up to offset, unheard (played without a device).
    void skipTo(qint64 offset);
    bool drained() const { return made() && m_consumed >= total(); }

private:
    QByteArray m_data;
    std::shared_ptr<SpeechStream> m_stream;
    qint64 m_pad = 0;
    std::atomic<qint64> m_consumed = 0;
};

// Whether anyone follows a sound as it plays.
enum class Followed {
    Yes,
    // Told only when it is done: handed to the server whole, with no timing
    // kept, so that it costs a few wake-ups rather than one every few tens of
    // milliseconds. Sound effects and beeps.
    No,
};

// One sound being played. Its position comes from the sound server while it
// plays there, and from elapsed time when there is no server (or it went
// away), so that whoever follows the position never waits for ever.
class Playback : public QObject
{
    Q_OBJECT
public:
    // connection null: play silently, timed by elapsedMs.
    Playback(std::shared_ptr<PulseConnection> connection, QByteArray pcm, qreal volume,
             std::function<qint64()> elapsedMs, Followed followed = Followed::Yes, QObject *parent = nullptr);
    // Speech as it is made, then padMs of silence.
    Playback(std::shared_ptr<PulseConnection> connection, std::shared_ptr<SpeechStream> stream, int padMs,
             qreal volume, std::function<qint64()> elapsedMs, QObject *parent = nullptr);
    ~Playback() override;

    // Milliseconds of the sound played so far (of one not followed, 0 until
    // it is done while the server plays it).
    qint64 positionMs() const;
    // Of what is known so far: a stream grows while it is made.
    qint64 durationMs() const;
    bool finished() const;
    // True while the sound server is playing it.
    bool audible() const { return m_pulse != nullptr; }
    void setVolume(qreal volume);
    // Drops whatever has not been played yet.
    void stop();

Q_SIGNALS:
    // The sound server took the first samples (of a followed sound).
    void started();
    void done();

private:
    void open(std::shared_ptr<PulseConnection> connection, qreal volume, const QString &name, Followed followed);
    void fallBackToTime();
    void finish();

    mutable PcmSource m_buffer;   // let go of as it is timed, when nobody hears it
    std::unique_ptr<PulseStream> m_pulse;
    std::function<qint64()> m_elapsedMs;
    qint64 m_startMs = 0;
    qint64 m_timedFromMs = 0;          // position when timing fell back to elapsed time
    mutable qint64 m_heardMs = 0;      // the server's last position
    bool m_finished = false;
};

class SoundOutput : public QObject
{
    Q_OBJECT
public:
    // useDevice false: never use a sound server; every sound is timed from elapsedMs.
    SoundOutput(std::function<qint64()> elapsedMs, bool useDevice = true, QObject *parent = nullptr);
    ~SoundOutput() override;

    // False when no sound server answers. A connection that failed is made
    // anew here, so a server that comes back is heard from the next sound on.
    // Says on standard error when sound goes, and when it comes back.
    bool available();
    // A playback the caller follows and owns. silent: time it without a device.
    std::unique_ptr<Playback> play(QByteArray pcm, qreal volume, bool silent = false);
    std::unique_ptr<Playback> play(std::shared_ptr<SpeechStream> stream, int padMs, qreal volume, bool silent = false);
    // Plays and forgets, not followed. False when nothing could be played.
    bool playDetached(QByteArray pcm, qreal volume);
    // The connection to the sound server, for the microphone; null without a device.
    std::shared_ptr<PulseConnection> connection() const { return m_pulse; }

private:
    std::shared_ptr<PulseConnection> connectionFor(bool silent);

    std::function<qint64()> m_elapsedMs;
    static constexpr int kDetachedGraceMs = 10000;
    std::shared_ptr<PulseConnection> m_pulse;
    bool m_heard = true;   // what standard error was last told
};

// Volume 0..100 on the slider's perceptual scale, as the sink's linear factor.
qreal linearVolume(int percent);

// Sound effects and beeps stay well under the voice (which espeak-ng renders
// peaking near -2 to -6 dBFS with a loudness near -20 to -22 dBFS): they are
// scaled down, never up, until both their peak and their loudness are under
// these levels.
inline constexpr double kEffectPeakDbfs = -13;
inline constexpr double kEffectRmsDbfs = -30;
QByteArray belowSpeech(QByteArray pcm);

// Built-in effects: "pop", "chime", "whoosh", "sparkle", "thud". Empty for any
// other name.
QByteArray synthesizeEffect(QStringView name, int sampleRate = kSampleRate);
// A short, soft tone: 880 Hz for 120 ms with a fade in and out.
QByteArray beepTone(int sampleRate = kSampleRate);
// Silence of the given length.
QByteArray silence(int ms, int sampleRate = kSampleRate);
// Signed 16-bit mono at sampleRate: what speech is made in, and what the recogniser hears.
PcmFormat monoPcm16(int sampleRate = kSampleRate);

} // namespace horavox::agent
