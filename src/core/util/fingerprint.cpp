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

TFingerprint::TFingerprint()
{
    const uint64_t *secret = Secrets();
    m_s0 = secret[0];
    m_s1 = secret[1];
    m_s2 = secret[2];
    m_s3 = secret[3];
    m_state = m_s1 ^ m_s2;
}

uint64_t FingerprintOf(std::string_view text)
{
    TFingerprint print;
    print.Add(text);
    return print.Value();
}
