// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/decompress.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Compresses in one deflate call; windowBits picks the wrapper: 15 gives a zlib header and
// Adler-32 trailer, 15 + 16 gzip, -15 raw deflate. deflateBound plus 32 bytes of slack lets
// Z_FINISH end in one step, and the result is trimmed to total_out.
QByteArray Deflate(const QByteArray &data, int windowBits = 15)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size())) + 32), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// About 500 numbered <sn> elements: repetitive XML that inflates to several kilobytes.
QByteArray Sample()
{
    QByteArray xml = "<?xml version=\"1.0\"?><gls>";
    for (int i = 0; i < 500; ++i)
        xml += "<sn>" + QByteArray::number(i) + "</sn>";
    return xml + "</gls>";
}

} // namespace

// Decompression starts at the position (after the 10 'x' bytes), stops at the end of the zlib data
// so trailing bytes are ignored, and leaves the output rewound to 0; with the same stream as input
// and output, the leading bytes are dropped as well.
TEST(DecompressStream, FromThePositionIntoAnotherOrTheSameStream)
{
    const QByteArray plain = Sample();
    TMemoryStream in(QByteArray(10, 'x') + Deflate(plain) + "trailing bytes");
    in.SetPosition(10);
    TMemoryStream out;
    EXPECT_TRUE(DecompressStream(in, out));
    EXPECT_EQ(out.Data(), plain);
    EXPECT_EQ(out.Position(), 0);

    TMemoryStream same(QByteArray(10, 'x') + Deflate(plain));
    same.SetPosition(10);
    EXPECT_TRUE(DecompressStream(same, same));
    EXPECT_EQ(same.Data(), plain);
    EXPECT_EQ(same.Position(), 0);

    TMemoryStream empty(Deflate(QByteArray()));
    EXPECT_TRUE(DecompressStream(empty, empty));
    EXPECT_EQ(empty.Size(), 0);
}

// corrupt flips bits of a middle byte with 0x55; badChecksum flips the low bit of the last byte,
// which lies in the Adler-32 trailer, so only the checksum check can catch it. Each input must
// throw with the message "Error" and leave the stream's data byte for byte as it was, even with
// input and output being the same stream.
TEST(DecompressStream, DamagedInputFailsWithErrorAndChangesNothing)
{
    const QByteArray good = Deflate(Sample());
    QByteArray corrupt = good;
    corrupt[good.size() / 2] = static_cast<char>(corrupt[good.size() / 2] ^ 0x55);
    QByteArray badChecksum = good;
    badChecksum[good.size() - 1] = static_cast<char>(badChecksum[good.size() - 1] ^ 1);
    const QByteArray inputs[] = {
        good.left(good.size() - 5),     // truncated
        good.left(2),                   // header only
        QByteArray(),                   // nothing at all
        Deflate(Sample(), 15 + 16),     // gzip
        Deflate(Sample(), -15),         // raw deflate, no header
        QByteArray("<gls>plain</gls>"), // not compressed
        corrupt,
        badChecksum,
    };
    for (const QByteArray &input : inputs) {
        TMemoryStream stream(input);
        try {
            DecompressStream(stream, stream);
            // Reached only when no exception came; the first 20 bytes in hex identify the input.
            ADD_FAILURE() << "accepted " << input.toHex().left(40).constData();
        } catch (const EDecompressError &e) {
            EXPECT_STREQ(e.what(), "Error");
        }
        EXPECT_EQ(stream.Data(), input);
    }
}

TEST(DecompressStream, InflatedSizeIsCapped)
{
    // 3 MiB of zeros deflate to a few kilobytes, so the cap rather than the input size has to stop
    // it.
    const QByteArray bomb = Deflate(QByteArray(3 * 1024 * 1024, '\0'));
    TMemoryStream in(bomb), out;
    // With a 1 MiB cap it throws and the output stream stays empty.
    EXPECT_THROW(DecompressStream(in, out, 1024 * 1024), EDecompressError);
    EXPECT_EQ(out.Size(), 0);
    TMemoryStream again(bomb);
    // A cap equal to the inflated size passes, so the limit is inclusive.
    EXPECT_TRUE(DecompressStream(again, again, 3 * 1024 * 1024));
    EXPECT_EQ(again.Size(), 3 * 1024 * 1024);
    EXPECT_EQ(kMaxInflatedSize, 64 * 1024 * 1024);
}

// The whole-reply path (libdeflate) keeps the rules of the stream path.
TEST(InflateZlib, InflatesWhateverTheFirstGuessAndIgnoresTrailingBytes)
{
    const QByteArray plain = Sample();
    const QByteArray packed = Deflate(plain) + "trailing bytes";
    const std::string_view in(packed.constData(), static_cast<size_t>(packed.size()));
    // The third argument is the first size guess: too small (0, 1, one byte short), exact, or
    // larger (1 MiB) must all give the same text.
    for (size_t hint :
         {size_t(0), size_t(1), size_t(plain.size()), size_t(plain.size()) - 1, size_t(1) << 20})
        EXPECT_EQ(InflateZlib(in, kMaxInflatedSize, hint), plain.toStdString()) << hint;
    const QByteArray empty = Deflate(QByteArray());
    // With the default cap and guess, an empty deflated input gives an empty result.
    EXPECT_EQ(InflateZlib(std::string_view(empty.constData(), static_cast<size_t>(empty.size()))), "");
}

// The same damaged inputs as the stream test, with only the exception and its message checked.
TEST(InflateZlib, DamagedInputFailsWithError)
{
    const QByteArray good = Deflate(Sample());
    QByteArray corrupt = good;
    corrupt[good.size() / 2] = static_cast<char>(corrupt[good.size() / 2] ^ 0x55);
    QByteArray badChecksum = good;
    badChecksum[good.size() - 1] = static_cast<char>(badChecksum[good.size() - 1] ^ 1);
    const QByteArray inputs[] = {
        good.left(good.size() - 5),
        good.left(2),
        QByteArray(),
        Deflate(Sample(), 15 + 16),
        Deflate(Sample(), -15),
        QByteArray("<gls>plain</gls>"),
        corrupt,
        badChecksum,
    };
    for (const QByteArray &input : inputs) {
        try {
            InflateZlib(std::string_view(input.constData(), static_cast<size_t>(input.size())));
            ADD_FAILURE() << "accepted " << input.toHex().left(40).constData();
        } catch (const EDecompressError &e) {
            EXPECT_STREQ(e.what(), "Error");
        }
    }
}

TEST(InflateZlib, InflatedSizeIsCappedAndTheCapItselfFits)
{
    const size_t mib = 1024 * 1024;
    const QByteArray bomb = Deflate(QByteArray(3 * mib, '\0'));
    const std::string_view in(bomb.constData(), static_cast<size_t>(bomb.size()));
    EXPECT_THROW(InflateZlib(in, mib), EDecompressError);
    // A 3 MiB guess does not lift a cap one byte smaller than the inflated size.
    EXPECT_THROW(InflateZlib(in, 3 * mib - 1, 3 * mib), EDecompressError); // a hint over the cap
    EXPECT_EQ(InflateZlib(in, 3 * mib).size(), 3 * mib);                   // grown from a small guess
    EXPECT_EQ(InflateZlib(in, 3 * mib, 3 * mib).size(), 3 * mib);
}
