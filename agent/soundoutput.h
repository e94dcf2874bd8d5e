// The one sound output of a runtime: speech, sound effects and the beep all
// play through it, as signed 16-bit mono at the speech sample rate.
#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <QObject>

#include <functional>
#include <memory>

class QAudioSink;

namespace horavox::agent {

inline constexpr int kSampleRate = 22050;

class SpeechStream;

// The samples of one sound, read by the sink: a whole sound, or speech as it
// is made followed by a stretch of silence. Tells when the first are taken.
class PcmSource : public QIODevice
{
public:
    std::function<void()> onFirstRead;

    void setData(QByteArray pcm);
    void setStream(std::shared_ptr<SpeechStream> stream, qint64 padBytes);
    // Bytes handed to the sink so far.
    qint64 consumed() const { return m_consumed; }
    // Bytes of the sound known so far; all of it once made() is true.
    qint64 total() const;
    bool made() const;
    // Lets go of a stream's sound up to offset, unheard (played without a device).
    void skipTo(qint64 offset) const;
    bool drained() const { return made() && m_consumed >= total(); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override { return drained(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    std::shared_ptr<SpeechStream> m_stream;
    qint64 m_pad = 0;
    mutable qint64 m_consumed = 0;
};

// One sound being played. Its position comes from the sink while there is one,
// and from elapsed time when there is no sound device (or it failed), so that
// whoever follows the position never waits for ever.
class Playback : public QObject
{
    Q_OBJECT
public:
    // device null: play silently, timed by elapsedMs.
    Playback(const QAudioDevice &device, QByteArray pcm, qreal volume, std::function<qint64()> elapsedMs,
             QObject *parent = nullptr);
    // Speech as it is made, then padMs of silence.
    Playback(const QAudioDevice &device, std::shared_ptr<SpeechStream> stream, int padMs, qreal volume,
             std::function<qint64()> elapsedMs, QObject *parent = nullptr);
    ~Playback() override;

    // Milliseconds of the sound played so far.
    qint64 positionMs() const;
    // Of what is known so far: a stream grows while it is made.
    qint64 durationMs() const;
    bool finished() const;
    // True while a sound device is playing it.
    bool audible() const { return m_sink != nullptr; }
    void setVolume(qreal volume);
    // Drops whatever has not been played yet.
    void stop();

Q_SIGNALS:
    // The sink took the first samples.
    void started();
    void done();

private:
    void open(const QAudioDevice &device, qreal volume);
    void fallBackToTime();
    void finish();

    PcmSource m_buffer;
    QAudioSink *m_sink = nullptr;
    std::function<qint64()> m_elapsedMs;
    qint64 m_startMs = 0;
    qint64 m_timedFromMs = 0;   // position when timing fell back to elapsed time
    bool m_finished = false;
};

class SoundOutput : public QObject
{
    Q_OBJECT
public:
    // useDevice false: never open a device; every sound is timed from elapsedMs.
    SoundOutput(std::function<qint64()> elapsedMs, bool useDevice = true, QObject *parent = nullptr);
    ~SoundOutput() override;

    // False when there is no sound device, or it refused to open in the last
    // ten seconds (then the default device is looked up again).
    bool available();
    // A playback the caller follows and owns. silent: time it without a device.
    std::unique_ptr<Playback> play(QByteArray pcm, qreal volume, bool silent = false);
    std::unique_ptr<Playback> play(std::shared_ptr<SpeechStream> stream, int padMs, qreal volume, bool silent = false);
    // Plays and forgets. False when nothing could be played.
    bool playDetached(QByteArray pcm, qreal volume);

private:
    std::function<qint64()> m_elapsedMs;
    static constexpr int kRetryMs = 10000;
    QAudioDevice m_device;
    bool m_useDevice;
    qint64 m_failedAtMs = -1;   // when the device last refused to open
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
QAudioFormat monoPcm16(int sampleRate = kSampleRate);

} // namespace horavox::agent
