#pragma once

#include <cstdint>
#include <random>

// The kernel's one random source. Every call that needs randomness builds its own generator
// from this seed, so one input always gives one result, on every platform: the index draw is
// written out here instead of relying on a standard library's distribution, whose algorithm
// the standard leaves open.

constexpr std::uint32_t kFixedRandomSeed = 1234567u;

inline std::mt19937 makeFixedSeedGenerator() { return std::mt19937(kFixedRandomSeed); }

// Uniform index in [0, n) for 0 < n: multiply a 32-bit output by n and keep the high word,
// rejecting the few low words that would bias the result (multiply-and-shift with rejection).
inline std::uint32_t drawUniformIndex(std::mt19937& generator, std::uint32_t n)
{
    std::uint64_t m = std::uint64_t(std::uint32_t(generator())) * n;
    if (std::uint32_t(m) < n) {
        const std::uint32_t limit = std::uint32_t(0u - n) % n;  // (2^32 - n) mod n
        while (std::uint32_t(m) < limit) m = std::uint64_t(std::uint32_t(generator())) * n;
    }
    return std::uint32_t(m >> 32);
}
