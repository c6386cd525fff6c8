#include "util/fingerprint.h"

#include <array>
#include <random>

namespace {

// Drawn once, the first time a fingerprint is made. Odd, so that multiplying by one of
// them loses nothing.
const uint64_t *Secrets()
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

} // namespace

TFingerprint::TFingerprint() : m_secret(Secrets()), m_state(m_secret[1] ^ m_secret[2]) {}

void TFingerprint::AddLong(const unsigned char *p, size_t length)
{
    // The length enters first (multiplied by an odd secret, so every length gives
    // another start), then the bytes, sixteen at a time. The last step takes the last
    // sixteen bytes (all of them when there are only 9 to 16), which may overlap bytes
    // already taken.
    uint64_t seed = m_state ^ (static_cast<uint64_t>(length) * m_secret[3]);
    size_t left = length;
    while (left > 16) {
        seed = Mix(Read8(p) ^ m_secret[1], Read8(p + 8) ^ seed);
        p += 16;
        left -= 16;
    }
    const uint64_t a = length <= 16 ? Read8(p) : Read8(p + left - 16);
    const uint64_t b = Read8(p + left - 8);
    m_state = Mix(a ^ m_secret[1], b ^ seed);
}

uint64_t FingerprintOf(std::string_view text)
{
    TFingerprint print;
    print.Add(text);
    return print.Value();
}
