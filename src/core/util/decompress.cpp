// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/decompress.h"

#include "util/debuglog.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

[[noreturn]] void Fail(const char *reason)
{
    DebugLogError(std::string("DecompressStream: ") + reason);
    throw EDecompressError();
}

QByteArray Inflate(QByteArrayView input, qint64 maxSize)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) // zlib header only: a gzip header is a data error
        Fail("cannot initialise zlib");
    QByteArray output;
    char piece[16384];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    qsizetype left = input.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0 && left > 0) {
            const auto chunk = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
            z.avail_in = chunk;
            left -= chunk;
        }
        z.next_out = reinterpret_cast<Bytef *>(piece);
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        const auto produced = static_cast<qsizetype>(sizeof piece - z.avail_out);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            // Z_BUF_ERROR: no progress possible, i.e. the input ended inside the stream.
            Fail(rc == Z_BUF_ERROR ? "truncated stream" : (z.msg ? z.msg : "damaged stream"));
        }
        if (output.size() + produced > maxSize) {
            inflateEnd(&z);
            Fail("inflated data exceeds the size limit");
        }
        output.append(piece, produced);
        if (rc == Z_OK && produced == 0 && z.avail_in == 0 && left == 0) {
            inflateEnd(&z);
            Fail("truncated stream");
        }
    }
    inflateEnd(&z);
    return output;
}

struct TDecompressorFree
{
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// The first size tried: a reply like the previous one fits at once; otherwise XML
// replies shrink to about a quarter, so start a little above that.
size_t FirstOutputSize(size_t inputSize, size_t maxSize, size_t sizeHint)
{
    const size_t guess = sizeHint > 0 ? sizeHint + sizeHint / 8 + 4096 : inputSize * 5 + 65536;
    return std::min(guess, maxSize);
}

} // namespace

std::string InflateZlib(std::string_view input, size_t maxSize, size_t sizeHint)
{
    const std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        Fail("cannot initialise libdeflate");
    size_t room = FirstOutputSize(input.size(), maxSize, sizeHint);
    for (;;) {
        // libdeflate cannot go on where it stopped: a reply that does not fit is inflated
        // again into twice the room. A good hint makes that rare.
        std::string output(room, '\0');
        size_t produced = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress(decompressor.get(), input.data(),
                                                                input.size(), output.data(), room, &produced);
        if (rc == LIBDEFLATE_SUCCESS) {
            output.resize(produced);
            // A reply far smaller than the room (a small one after a large one) gives the
            // room back: the parser keeps the reply's buffer until the next poll.
            if (output.capacity() > produced + produced / 4 + 65536)
                output.shrink_to_fit();
            return output;
        }
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE)
            Fail("damaged or truncated stream"); // a gzip or raw header is damage too
        if (room >= maxSize)
            Fail("inflated data exceeds the size limit");
        room = room > maxSize / 2 ? maxSize : room * 2;
    }
}

bool DecompressStream(TMemoryStream &input, TMemoryStream &output, qint64 maxSize)
{
    const qint64 from = input.Position();
    const QByteArray inflated =
        Inflate(QByteArrayView(input.Data().constData() + from, input.Size() - from), maxSize);
    if (&input == &output) {
        output.SetData(inflated);
    } else {
        output.Write(inflated);
        input.SetPosition(input.Size());
    }
    output.Rewind();
    return true;
}
