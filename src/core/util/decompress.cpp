#include "util/decompress.h"

#include "util/debuglog.h"

#include <zlib.h>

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

} // namespace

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
