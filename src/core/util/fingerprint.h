#pragma once
// A small, fast 64-bit fingerprint of a sequence of numbers and byte texts, to tell
// whether a piece of data is the same as when it was last seen without keeping a copy.
//
// Word-at-a-time multiply-mix (the 64 x 64 -> 128 bit product folded to 64 bits). The
// secrets of the mix are drawn once per process from the system's random source, so
// that whoever sends the data cannot aim two different inputs at one fingerprint; the
// fingerprints are therefore only comparable within one run of the program, never
// stored. Not a cryptographic hash.
//
// The fingerprint of a sequence covers its order and its element boundaries: each text
// is added with its length, so ("ab", "c") and ("a", "bc") differ.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class TFingerprint
{
public:
    TFingerprint();

    // Adds a number.
    void Add(uint64_t value) { m_state = Mix(value ^ m_secret[0], m_state ^ m_secret[3]); }
    // Adds two numbers at once (the same as adding them one after the other in
    // distinguishing power, at the cost of one step).
    void Add(uint64_t first, uint64_t second)
    {
        m_state = Mix(first ^ m_secret[0], second ^ m_state ^ m_secret[2]);
    }
    // Adds a text: its length and its bytes.
    void Add(std::string_view text)
    {
        const size_t length = text.size();
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        if (length <= 8) {
            // One step: the bytes and the length.
            m_state = Mix(ReadUpTo8(p, length) ^ m_secret[1], m_state ^ length ^ m_secret[2]);
            return;
        }
        AddLong(p, length);
    }

    uint64_t Value() const { return Mix(m_state ^ m_secret[1], m_secret[0]); }

    // The product of the two words folded to 64 bits.
    static uint64_t Mix(uint64_t a, uint64_t b)
    {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }

private:
    static uint64_t Read8(const unsigned char *p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint64_t Read4(const unsigned char *p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // The 0 to 8 bytes as one word (zero bytes above them; the length tells them apart
    // from bytes that are zero).
    static uint64_t ReadUpTo8(const unsigned char *p, size_t length)
    {
        if (length >= 4)
            return Read4(p) | (Read4(p + length - 4) << 32);
        if (length > 0)
            return (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[length >> 1]) << 8) |
                   p[length - 1];
        return 0;
    }
    // Texts of more than 8 bytes.
    void AddLong(const unsigned char *p, size_t length);

    const uint64_t *m_secret;
    uint64_t m_state;
};

// The fingerprint of one text.
uint64_t FingerprintOf(std::string_view text);
