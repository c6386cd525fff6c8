// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/md5.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

TMD5Digest MD5Buffer(const void *data, size_t length)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const auto *bytes = static_cast<const char *>(data);
    // QByteArrayView takes a signed size: feed very large buffers in pieces.
    while (length > 0) {
        // Pieces of at most 1 GiB always fit the signed qsizetype, even where it is 32 bits wide;
        // for an empty buffer the loop never runs and the digest of no data results.
        const size_t piece = std::min<size_t>(length, size_t(1) << 30);
        hash.addData(QByteArrayView(bytes, static_cast<qsizetype>(piece)));
        bytes += piece;
        length -= piece;
    }
    TMD5Digest digest{};
    const QByteArray result = hash.result();
    // An MD5 result is 16 bytes, the size of TMD5Digest, so the copy fills the whole array.
    std::memcpy(digest.data(), result.constData(), digest.size());
    return digest;
}

TMD5Digest MD5String(std::string_view text)
{
    return MD5Buffer(text.data(), text.size());
}

std::string MD5DigestToStr(const TMD5Digest &digest)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    // The high nibble is written first, so the byte 0xA5 becomes "a5".
    for (const uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}
