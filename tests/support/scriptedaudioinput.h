// A test double of the microphone: each time it is opened it delivers the
// sound it was given, in pieces as a device would, at once.
#pragma once

#include "agent/voiceaudio.h"

namespace horavox::test {

class ScriptedAudioInput final : public agent::AudioInput
{
public:
    // Sound delivered at the next open().
    QByteArray pcm;
    agent::PcmFormat format;
    bool present = true;   // a microphone is plugged in
    bool failOpen = false;
    bool isOpen = false;
    int opens = 0;

    bool available() const override { return present; }

    bool open() override
    {
        if (!present || failOpen)
            return false;
        isOpen = true;
        ++opens;
        const qsizetype piece = qMax<qsizetype>(format.bytesForDuration(100000), format.bytesPerFrame());
        for (qsizetype at = 0; at < pcm.size() && isOpen; at += piece)
            Q_EMIT captured(pcm.mid(at, piece), format);
        return true;
    }

    void close() override { isOpen = false; }

    void setPresent(bool on)
    {
        present = on;
        Q_EMIT availabilityChanged();
    }
};

} // namespace horavox::test
