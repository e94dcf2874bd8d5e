// Sound for the recogniser: the microphone, and the conversion of whatever
// it delivers to what the recogniser hears (16 kHz, mono, signed 16-bit).
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;
class QMediaDevices;

namespace horavox::agent {

inline constexpr int kVoiceSampleRate = 16000;

// The recogniser's own format.
QAudioFormat voiceFormat();

// Turns a stream in one format into 16 kHz mono 16-bit samples: channels are
// averaged, then a windowed-sinc filter resamples, so that a 48 kHz device
// does not fold its high frequencies into the speech band.
class PcmConverter
{
public:
    explicit PcmConverter(const QAudioFormat &from);

    bool valid() const { return m_valid; }
    // Converts the next piece of the stream; partial frames are kept for the next call.
    QByteArray push(const QByteArray &data);

private:
    QAudioFormat m_from;
    bool m_valid = false;
    QByteArray m_partial;       // bytes of an incomplete frame
    std::vector<float> m_mono;  // input samples not yet consumed, from m_base on
    double m_next = 0;          // where the next output sample falls, in input samples from m_base
    double m_step = 1;          // input samples per output sample
    double m_cutoff = 0.5;      // of the input rate
};

// Where the recogniser's sound comes from.
class AudioInput : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when there is something to listen to at all (a microphone).
    virtual bool available() const = 0;
    // Starts delivering sound; false when the device cannot be opened.
    virtual bool open() = 0;
    // Stops delivering and lets the device go.
    virtual void close() = 0;

Q_SIGNALS:
    void captured(const QByteArray &pcm, const QAudioFormat &format);
    // A microphone came or went.
    void availabilityChanged();
};

// The desktop's default input, through Qt Multimedia. The device is opened
// only between open() and close().
class MicrophoneInput final : public AudioInput
{
    Q_OBJECT
public:
    explicit MicrophoneInput(QObject *parent = nullptr);
    ~MicrophoneInput() override;

    bool available() const override;
    bool open() override;
    void close() override;

private:
    void readAvailable();

    QMediaDevices *m_devices;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QAudioFormat m_format;
};

} // namespace horavox::agent
