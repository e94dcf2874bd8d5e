// The one sound output of a runtime: speech, sound effects and the beep all
// play through it, as signed 16-bit mono at the speech sample rate.
#pragma once

#include <QAudioDevice>
#include <QBuffer>
#include <QObject>

#include <functional>
#include <memory>

class QAudioSink;

namespace horavox::agent {

inline constexpr int kSampleRate = 22050;

// The samples of one sound, read by the sink; tells when the first are taken.
class PcmSource : public QBuffer
{
public:
    std::function<void()> onFirstRead;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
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
    ~Playback() override;

    // Milliseconds of the sound played so far.
    qint64 positionMs() const;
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
    void fallBackToTime();
    void finish();

    QByteArray m_pcm;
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

// Built-in effects: "pop", "chime", "whoosh", "sparkle", "thud". Empty for any
// other name.
QByteArray synthesizeEffect(QStringView name, int sampleRate = kSampleRate);
// A short, soft tone: 880 Hz for 120 ms with a fade in and out.
QByteArray beepTone(int sampleRate = kSampleRate);
// Silence of the given length.
QByteArray silence(int ms, int sampleRate = kSampleRate);

} // namespace horavox::agent
