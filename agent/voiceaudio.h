// Sound for the recogniser: the microphone, and the conversion of whatever
// it delivers to what the recogniser hears (16 kHz, mono, signed 16-bit).
#pragma once

#include "agent/pcmformat.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

namespace horavox::agent {

class PulseConnection;
class PulseRecording;

inline constexpr int kVoiceSampleRate = 16000;

// The recogniser's own format.
PcmFormat voiceFormat();

// Turns a stream in one format into 16 kHz mono 16-bit samples: channels are
// averaged, then a windowed-sinc filter resamples, so that a 48 kHz device
// does not fold its high frequencies into the speech band.
class PcmConverter
{
public:
    explicit PcmConverter(const PcmFormat &from);

    bool valid() const { return m_valid; }
    // Converts the next piece of the stream; partial frames are kept for the next call.
    QByteArray push(const QByteArray &data);

private:
    PcmFormat m_from;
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
    void captured(const QByteArray &pcm, const PcmFormat &format);
    // A microphone came or went.
    void availabilityChanged();
};

// The desktop's default microphone, recorded through the sound server in the
// recogniser's own format. The device is opened only between open() and
// close(). A server that went away is connected to anew at the next use;
// standard error is told once when there is no microphone, and once when it
// is back.
class MicrophoneInput final : public AudioInput
{
    Q_OBJECT
public:
    // connection null: there is never a microphone.
    explicit MicrophoneInput(std::shared_ptr<PulseConnection> connection, QObject *parent = nullptr);
    ~MicrophoneInput() override;

    bool available() const override;
    bool open() override;
    void close() override;

private:
    bool find(QByteArray *source) const;

    std::shared_ptr<PulseConnection> m_pulse;
    std::unique_ptr<PulseRecording> m_recording;
    quint64 m_opened = 0;        // which opening the sound on its way belongs to
    mutable int m_heard = -1;    // what standard error was last told: -1 nothing yet
};

} // namespace horavox::agent
