// The program's one source of pseudo-random numbers, used by the character
// show. It is never seeded: every run draws the same sequence, on every
// system, so every show plays the same turns.
//
// The generator is SplitMix64 (Steele, Lea and Flood, "Fast splittable
// pseudorandom number generators", 2014, in Vigna's public-domain form):
// a 64-bit counter advanced by 0x9E3779B97F4A7C15 and mixed by two
// xor-shift-multiply rounds. It starts from state 0. The C library's rand()
// is not used because its sequence differs between systems.
#pragma once

#include <cstdint>

namespace horavox::fun {

class ShowRandom
{
public:
    ShowRandom() = default;
    // For tests of the generator itself against its published vectors.
    explicit ShowRandom(std::uint64_t state) : m_state(state) {}

    // The next raw 64-bit output.
    std::uint64_t next();
    // A number in [0, 1): the top 53 bits of the next output over 2^53.
    double uniform();
    // The whole part of n × r, plus 1, for r drawn as uniform() does: 1 to n,
    // each equally likely. Computed on the integer so that it never reaches n + 1.
    int draw(int n);

    // Up to this n the draw is exact integer arithmetic.
    static constexpr int kMaxExact = 2048;

private:
    std::uint64_t m_state = 0;
};

} // namespace horavox::fun
