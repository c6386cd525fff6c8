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

uint64_t FingerprintOf(std::string_view text)
{
    TFingerprint print;
    print.Add(text);
    return print.Value();
}
