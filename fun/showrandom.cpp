/*
 * Advances a 64-bit counter and scrambles it into one output; uniform() and draw() use the top 53
 * bits of that output.
 */
#include "fun/showrandom.h"

namespace horavox::fun {

std::uint64_t ShowRandom::next()
{
    m_state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double ShowRandom::uniform()
{
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

int ShowRandom::draw(int n)
{
    // Returns before next(), so such a call does not move the sequence on.
    if (n < 1)
        return 1;
    const std::uint64_t k = next() >> 11;
    if (n > kMaxExact)
        return static_cast<int>(static_cast<double>(k) * 0x1.0p-53 * n) + 1;
    // floor(n × k / 2^53) exactly: k < 2^53 and n ≤ 2^11 keep the product below 2^64.
    return static_cast<int>((k * static_cast<std::uint64_t>(n)) >> 53) + 1;
}

} // namespace horavox::fun
