// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small seeded random source with fixed arithmetic (splitmix64), so that a seed gives
// the same run with any standard library.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

class SimRandom
{
public:
    explicit SimRandom(uint64_t seed = 1) : m_state(seed) {}

    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); 0 when n is 0.
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
    int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint64_t>(hi - lo + 1))); }
    // Uniform in [0, 1).
    double Real() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    bool Chance(double p) { return Real() < p; }
    // Exponentially distributed with the given mean.
    double Exponential(double mean) { return -std::log(1.0 - Real()) * mean; }
    template <typename T, size_t N> const T &Pick(const T (&items)[N]) { return items[Below(N)]; }
    std::string Hex(int digits)
    {
        static const char hex[] = "0123456789abcdef";
        std::string out;
        out.reserve(static_cast<size_t>(digits));
        uint64_t bits = 0;
        for (int i = 0; i < digits; ++i) {
            if (i % 16 == 0)
                bits = Next();
            out.push_back(hex[bits & 15]);
            bits >>= 4;
        }
        return out;
    }

private:
    uint64_t m_state;
};
