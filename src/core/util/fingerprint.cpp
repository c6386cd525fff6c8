// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/fingerprint.h"

#include <array>
#include <random>

// Drawn once. Odd, so that multiplying by one of them loses nothing.
const uint64_t *FingerprintSecrets()
{
    static const std::array<uint64_t, 4> secrets = [] {
        std::random_device source;
        std::array<uint64_t, 4> drawn{};
        for (uint64_t &secret : drawn)
            secret = ((static_cast<uint64_t>(source()) << 32) ^ source()) | 1u;
        return drawn;
    }();
    return secrets.data();
}

void TFingerprint::AddLong(const unsigned char *p, size_t length)
{
    // The length enters first (as in the shorter texts), then the bytes: thirty-two at a
    // time in two chains side by side while more than that are left, then sixteen at a
    // time. The last step takes the last sixteen bytes, which may overlap bytes already
    // taken.
    uint64_t seed = m_state ^ (static_cast<uint64_t>(length) * m_s3);
    size_t left = length;
    if (left > 32) {
        uint64_t second = seed;
        do {
            seed = Mix(Read8(p) ^ m_s1, Read8(p + 8) ^ seed);
            second = Mix(Read8(p + 16) ^ m_s2, Read8(p + 24) ^ second);
            p += 32;
            left -= 32;
        } while (left > 32);
        seed ^= second;
    }
    while (left > 16) {
        seed = Mix(Read8(p) ^ m_s1, Read8(p + 8) ^ seed);
        p += 16;
        left -= 16;
    }
    m_state = Mix(Read8(p + left - 16) ^ m_s1, Read8(p + left - 8) ^ seed);
}

uint64_t FingerprintOf(std::string_view text)
{
    TFingerprint print;
    print.Add(text);
    return print.Value();
}
