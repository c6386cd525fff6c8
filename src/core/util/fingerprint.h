// SPDX-License-Identifier: GPL-3.0-or-later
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

// The process's four secrets (drawn at the first call).
const uint64_t *FingerprintSecrets();

class TFingerprint
{
public:
    TFingerprint()
    {
        static const uint64_t *const secret = FingerprintSecrets();
        m_s0 = secret[0];
        m_s1 = secret[1];
        m_s2 = secret[2];
        m_s3 = secret[3];
        m_state = m_s1 ^ m_s2;
    }

    // Adds a number.
    void Add(uint64_t value) { m_state = Mix(value ^ m_s0, m_state ^ m_s3); }
    // Adds two numbers in one step.
    void Add(uint64_t first, uint64_t second) { m_state = Mix(first ^ m_s0, second ^ m_state ^ m_s2); }
    // Adds a text: its length and its bytes.
    void Add(std::string_view text)
    {
        const size_t length = text.size();
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        if (length <= 8) {
            // One step: the bytes and the length.
            m_state = Mix(ReadUpTo8(p, length) ^ m_s1, m_state ^ length ^ m_s2);
        } else if (length <= 16) {
            // One step: the bytes (the two words overlap when fewer than 16), with the
            // length multiplied by an odd secret, so that every length gives another start.
            m_state = Mix(Read8(p) ^ m_s1, Read8(p + length - 8) ^ m_state ^ (length * m_s3));
        } else {
            AddLong(p, length);
        }
    }

    uint64_t Value() const { return Mix(m_state ^ m_s1, m_s0); }

    // The bytes of a text of at most 8 bytes as one number (zero bytes above them), for
    // adding a short text together with a number that holds its length.
    static uint64_t Word(std::string_view text)
    {
        return ReadUpTo8(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    }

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
    static uint64_t ReadUpTo8(const unsigned char *p, size_t length)
    {
        if (length >= 4)
            return Read4(p) | (Read4(p + length - 4) << 32);
        if (length > 0)
            return (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[length >> 1]) << 8) |
                   p[length - 1];
        return 0;
    }

    // Texts of more than 16 bytes.
    void AddLong(const unsigned char *p, size_t length);

    // The process's secrets, copied so that the steps need no memory but the data.
    uint64_t m_s0, m_s1, m_s2, m_s3;
    uint64_t m_state;
};

// The fingerprint of one text.
uint64_t FingerprintOf(std::string_view text);
