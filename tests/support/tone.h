// A steady tone in the sound output's own format, and the real clock, for
// tests that play through a real sound server.
#pragma once

#include "agent/soundoutput.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cmath>
#include <numbers>

namespace horavox::test {

// 440 Hz at half of full scale.
inline QByteArray tone(int ms)
{
    using agent::kSampleRate;
    QByteArray pcm(qsizetype(ms) * kSampleRate / 1000 * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        s[i] = qint16(16000 * std::sin(2 * std::numbers::pi * 440 * double(i) / kSampleRate));
    return pcm;
}

inline qint64 realMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace horavox::test
