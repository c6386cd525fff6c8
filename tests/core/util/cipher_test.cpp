// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/cipher.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

// Hex text to bytes. QByteArray::fromHex skips characters that are not hex digits.
std::vector<uint8_t> Hex(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return {bytes.begin(), bytes.end()};
}

// The block starts zeroed, so a shorter input leaves its tail bytes as zeros.
TRc6::TBlock Block(const char *hex)
{
    const auto bytes = Hex(hex);
    TRc6::TBlock block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

} // namespace

// Known-answer vectors for 16-, 24- and 32-byte keys, each checked for both encryption and
// decryption.
TEST(Rc6, PublishedVectors)
{
    const struct
    {
        const char *key, *plain, *cipher;
    } vectors[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000",
         "8fc3a53656b1f778c129df4e9848a41e"},
        {"0123456789abcdef0112233445566778", "02132435465768798a9bacbdcedfe0f1",
         "524e192f4715c6231f51f6367ea43f18"},
        {"000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
         "6cd61bcb190b30384e8a3f168690ae82"},
        {"0123456789abcdef0112233445566778899aabbccddeeff0", "02132435465768798a9bacbdcedfe0f1",
         "688329d019e505041e52e92af95291d4"},
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "00000000000000000000000000000000", "8f5fbd0510d15fa893fa3fda6e857ec2"},
        {"0123456789abcdef0112233445566778899aabbccddeeff01032547698badcfe",
         "02132435465768798a9bacbdcedfe0f1", "c8241816f0d7e48920ad16a1674e5d48"},
    };
    for (const auto &v : vectors) {
        const auto key = Hex(v.key);
        const TRc6 rc6(key.data(), key.size());
        EXPECT_EQ(rc6.EncryptBlock(Block(v.plain)), Block(v.cipher)) << v.key;
        EXPECT_EQ(rc6.DecryptBlock(Block(v.cipher)), Block(v.plain)) << v.key;
    }
    // The 20-byte key of the stored texts goes through the same schedule.
    const auto key20 = Hex("0123456789abcdef0112233445566778899aabbc");
    const TRc6 rc6(key20.data(), key20.size());
    const TRc6::TBlock p = Block("02132435465768798a9bacbdcedfe0f1");
    EXPECT_EQ(rc6.DecryptBlock(rc6.EncryptBlock(p)), p);
    // The 20-byte key shares its first 16 bytes with the second vector's key but gives another
    // result, so all 20 bytes enter the key schedule.
    EXPECT_NE(rc6.EncryptBlock(p), Block("524e192f4715c6231f51f6367ea43f18"));
}

TEST(StoredPasswordCipher, LengthsPaddingAndDeterminism)
{
    EXPECT_EQ(EncryptStringRc6(""), "");
    EXPECT_EQ(DecryptStringRc6(""), "");
    const struct
    {
        const char *plain;
        size_t length;
        const char *tail;
    } cases[] = {{"a", 4, "=="}, {"ab", 4, "="}, {"abc", 4, ""}, {"abcd", 8, "=="}, {"secret pass", 16, "="}};
    for (const auto &c : cases) {
        const std::string stored = EncryptStringRc6(c.plain);
        EXPECT_EQ(stored.size(), c.length) << c.plain;
        EXPECT_TRUE(stored.ends_with(c.tail)) << stored;
        EXPECT_EQ(
            stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
        // With the same key, the same text always gives the same stored string.
        EXPECT_EQ(EncryptStringRc6(c.plain), stored);
        EXPECT_EQ(DecryptStringRc6(stored), c.plain);
        EXPECT_NE(stored, EncryptStringRc6(c.plain, "another key"));
    }
    // An incomplete group of three characters decodes to nothing, and a trailing incomplete group
    // after full ones is dropped.
    EXPECT_EQ(DecryptStringRc6("QUJ"), "");
    EXPECT_EQ(DecryptStringRc6(EncryptStringRc6("abcdef") + "xyz"), "abcdef");
    EXPECT_EQ(DecryptStringRc6(EncryptStringRc6("secret", "k1"), "k1"), "secret");
    EXPECT_NE(DecryptStringRc6(EncryptStringRc6("secret", "k1"), "k2"), "secret");
    // Clear text written by hand decrypts to something, without failing.
    EXPECT_EQ(DecryptStringRc6("my password!").size(), 9u);
}

TEST(StoredPasswordCipher, RoundTripOfEveryByteAndSharedPrefix)
{
    // All 256 byte values, first in one string, then each on its own.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(DecryptStringRc6(EncryptStringRc6(all)), all);
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        ASSERT_EQ(DecryptStringRc6(EncryptStringRc6(one)), one) << b;
    }
    // CFB-8: texts that share their first k bytes share 4 * (k div 3) stored characters.
    const std::string a = EncryptStringRc6("password-one"), b = EncryptStringRc6("password-two");
    // "password-one" and "password-two" share 9 bytes, so by the rule above 4 * (9 div 3) = 12
    // characters match.
    EXPECT_EQ(a.substr(0, 12), b.substr(0, 12));
    EXPECT_NE(a, b);
}

TEST(StoredPasswordCipher, Base64Groups)
{
    const struct
    {
        const char *text;
        const char *bytes;
    } cases[] = {
        {"QUJD", "ABC"},      {"QUI=", "AB"},     {"QQ==", "A"},
        {"QUJDRA==", "ABCD"}, {"QUJDRA", "ABC"},  {"QUJ", ""},
        {"Q===", ""},         {"QUI=QUJD", "AB"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Base64DecodeGroups(c.text), c.bytes) << c.text;
}
