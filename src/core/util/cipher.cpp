// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/cipher.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t Rotl(uint32_t x, uint32_t n)
{
    n &= 31;
    // n is masked to 0..31, and 0 is handled apart because shifting a 32-bit value by 32 is
    // undefined in C++; Rotl(x, 33) equals Rotl(x, 1).
    return n ? (x << n) | (x >> (32 - n)) : x;
}

constexpr uint32_t Rotr(uint32_t x, uint32_t n)
{
    n &= 31;
    return n ? (x >> n) | (x << (32 - n)) : x;
}

uint32_t LoadLe(const uint8_t *p)
{
    // The byte order is little-endian whatever the host's: bytes 01 02 03 04 give 0x04030201, and
    // StoreLe writes them back in that order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLe(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Overwrites memory in a way the optimiser may not drop.
void Wipe(void *data, size_t size)
{
    // Writing through a volatile pointer makes each store an observable side effect, so a wipe of
    // a buffer about to go out of use stays in the program.
    volatile auto *p = static_cast<volatile uint8_t *>(data);
    while (size--)
        *p++ = 0;
}

} // namespace

TRc6::TRc6(const uint8_t *key, size_t length)
{
    // Only the first 255 key bytes count. c is the number of 32-bit key words, at least 1 so that
    // an empty key still has one zero word to mix; a 20-byte digest gives c = 5.
    length = std::min<size_t>(length, 255);
    const size_t c = std::max<size_t>(1, (length + 3) / 4);
    uint32_t l[64] = {};
    // Byte i goes into word i / 4 at bit 8 * (i % 4), a little-endian packing.
    for (size_t i = 0; i < length; ++i)
        l[i / 4] |= uint32_t(key[i]) << (8 * (i % 4));

    constexpr uint32_t kP = 0xB7E15163, kQ = 0x9E3779B9;
    const size_t t = m_s.size();
    m_s[0] = kP;
    // m_s holds 2 * 20 + 4 = 44 words, filled as a sequence that starts at kP and steps by kQ,
    // modulo 2^32.
    for (size_t i = 1; i < t; ++i)
        m_s[i] = m_s[i - 1] + kQ;
    uint32_t a = 0, b = 0;
    size_t i = 0, j = 0;
    // The mixing pass walks both arrays cyclically for three times the longer length, 3 * 44 = 132
    // steps for a 20-byte key; it overwrites the key words on the way, and they are wiped
    // afterwards.
    for (size_t k = 0; k < 3 * std::max(c, t); ++k) {
        a = m_s[i] = Rotl(m_s[i] + a + b, 3);
        b = l[j] = Rotl(l[j] + a + b, a + b);
        i = (i + 1) % t;
        j = (j + 1) % c;
    }
    Wipe(l, sizeof l);
}

TRc6::~TRc6()
{
    Wipe(m_s.data(), sizeof(uint32_t) * m_s.size());
}

TRc6::TBlock TRc6::EncryptBlock(const TBlock &plain) const
{
    uint32_t a = LoadLe(&plain[0]), b = LoadLe(&plain[4]), c = LoadLe(&plain[8]), d = LoadLe(&plain[12]);
    // Words 0 and 1 whiten b and d first, round i uses words 2i and 2i + 1, and words 2 * kRounds
    // + 2 and 2 * kRounds + 3 whiten a and c last.
    b += m_s[0];
    d += m_s[1];
    for (int i = 1; i <= kRounds; ++i) {
        // t and u depend only on b and d, which the round leaves unchanged; Rotl uses just their
        // low five bits as rotation amounts.
        const uint32_t t = Rotl(b * (2 * b + 1), 5);
        const uint32_t u = Rotl(d * (2 * d + 1), 5);
        a = Rotl(a ^ t, u) + m_s[2 * i];
        c = Rotl(c ^ u, t) + m_s[2 * i + 1];
        // The four words then rotate one place: (a, b, c, d) becomes (b, c, d, a).
        const uint32_t first = a;
        a = b;
        b = c;
        c = d;
        d = first;
    }
    a += m_s[2 * kRounds + 2];
    c += m_s[2 * kRounds + 3];
    TBlock out;
    StoreLe(&out[0], a);
    StoreLe(&out[4], b);
    StoreLe(&out[8], c);
    StoreLe(&out[12], d);
    return out;
}

TRc6::TBlock TRc6::DecryptBlock(const TBlock &cipher) const
{
    uint32_t a = LoadLe(&cipher[0]), b = LoadLe(&cipher[4]), c = LoadLe(&cipher[8]), d = LoadLe(&cipher[12]);
    // Decryption takes the steps in reverse: the final whitening comes off first, then rounds 20
    // down to 1, and the initial whitening comes off last.
    c -= m_s[2 * kRounds + 3];
    a -= m_s[2 * kRounds + 2];
    for (int i = kRounds; i >= 1; --i) {
        // Rotating back first restores b and d as they were in that round, so t and u equal the
        // values encryption used, and subtraction followed by right rotation undoes a and c.
        const uint32_t last = d;
        d = c;
        c = b;
        b = a;
        a = last;
        const uint32_t u = Rotl(d * (2 * d + 1), 5);
        const uint32_t t = Rotl(b * (2 * b + 1), 5);
        c = Rotr(c - m_s[2 * i + 1], t) ^ u;
        a = Rotr(a - m_s[2 * i], u) ^ t;
    }
    d -= m_s[1];
    b -= m_s[0];
    TBlock out;
    StoreLe(&out[0], a);
    StoreLe(&out[4], b);
    StoreLe(&out[8], c);
    StoreLe(&out[12], d);
    return out;
}

namespace {

// Runs CFB-8 over the bytes: each byte is XORed with the first byte of the encrypted
// register, and the register takes in the cipher byte.
std::string Cfb8(std::string_view in, std::string_view keyText, bool encrypt)
{
    QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(keyText.data(), static_cast<qsizetype>(keyText.size())), QCryptographicHash::Sha1);
    // The 20-byte digest is the RC6 key; it is wiped as soon as the round keys exist, before any
    // data is processed.
    const TRc6 rc6(reinterpret_cast<const uint8_t *>(digest.constData()), static_cast<size_t>(digest.size()));
    Wipe(digest.data(), static_cast<size_t>(digest.size()));

    // The register starts as the encryption of sixteen zero bytes, which is the same for every
    // call with the same key text.
    TRc6::TBlock reg = rc6.EncryptBlock(TRc6::TBlock{});
    std::string out(in.size(), '\0');
    for (size_t i = 0; i < in.size(); ++i) {
        TRc6::TBlock o = rc6.EncryptBlock(reg);
        const auto x = static_cast<uint8_t>(in[i]);
        const uint8_t y = x ^ o[0];
        out[i] = static_cast<char>(y);
        std::memmove(reg.data(), reg.data() + 1, reg.size() - 1);
        // Encrypting feeds back y and decrypting feeds back the input x, so the register holds the
        // same bytes in both directions. The output always has the input's length, and empty input
        // gives empty output.
        reg.back() = encrypt ? y : x;
        Wipe(o.data(), o.size());
    }
    Wipe(reg.data(), reg.size());
    return out;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

} // namespace

std::string Base64DecodeGroups(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t g = 0; g + 4 <= text.size(); g += 4) {
        int count = 4; // characters of data in this group
        for (int k = 0; k < 4; ++k) {
            if (text[g + k] == '=') {
                count = k;
                break;
            }
        }
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits = bits << 6 | uint32_t(k < count ? Base64Value(text[g + k]) : 0);
        // A group with count data characters carries count - 1 whole bytes: "TWE=" has count 3 and
        // bits 0x4D6100, and yields 0x4D, 0x61 ("Ma"). A group with "=" in its first two places
        // yields nothing.
        const int bytes = count >= 2 ? count - 1 : 0;
        for (int k = 0; k < bytes; ++k)
            out += static_cast<char>(bits >> (16 - 8 * k));
        if (count < 4)
            break; // "=" ends the data
    }
    return out;
}

std::string EncryptStringRc6(std::string_view plain, std::string_view keyText)
{
    std::string cipher = Cfb8(plain, keyText, true);
    const QByteArray base64 =
        QByteArray::fromRawData(cipher.data(), static_cast<qsizetype>(cipher.size())).toBase64();
    Wipe(cipher.data(), cipher.size());
    return std::string(base64.constData(), static_cast<size_t>(base64.size()));
}

std::string DecryptStringRc6(std::string_view stored, std::string_view keyText)
{
    // Characters after the last whole group of four are dropped before decryption, so a stored
    // text whose length is not a multiple of four loses those trailing characters.
    return Cfb8(Base64DecodeGroups(stored), keyText, false);
}
