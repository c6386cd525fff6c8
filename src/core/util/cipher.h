// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stored-password cipher: RC6-32/20 keyed with the SHA-1 digest of a key text,
// in 8-bit cipher feedback mode, with the encryption of a zero block as the initial
// vector; the cipher bytes are kept as Base64 text. Equal plain texts give equal
// stored texts. The key text defaults to the program's built-in one; a profile may
// name another (the account store's CipherKey setting).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kDefaultCipherKey =
    "Tq4nVw7RpLx2MbYe0CgHk5UoZs9DfJi3NaWt8QyEr1XuPl6KvOh2GmBzScd";

std::string EncryptStringRc6(std::string_view plain, std::string_view keyText = kDefaultCipherKey);
// Never fails: a text that is not Base64 decrypts to meaningless bytes.
std::string DecryptStringRc6(std::string_view stored, std::string_view keyText = kDefaultCipherKey);

// RC6 with 32-bit words and 20 rounds; any key of 0 to 255 bytes. The round keys are
// wiped when the object goes.
class TRc6
{
public:
    using TBlock = std::array<uint8_t, 16>;
    TRc6(const uint8_t *key, size_t length);
    ~TRc6();
    TRc6(const TRc6 &) = delete;
    TRc6 &operator=(const TRc6 &) = delete;

    TBlock EncryptBlock(const TBlock &plain) const;
    TBlock DecryptBlock(const TBlock &cipher) const;

private:
    static constexpr int kRounds = 20;
    std::array<uint32_t, 2 * kRounds + 4> m_s{};
};

// Base64 decoding as the stored texts need it: groups of four characters, characters
// after the last whole group ignored, "=" ends the data; a character outside the
// alphabet counts as 0.
std::string Base64DecodeGroups(std::string_view text);
