// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inflating the server's replies: a zlib stream (two header bytes, deflate data,
// Adler-32) from the input's position on. A gzip header is refused, bytes after the
// end of the zlib stream are ignored, and the inflated size is capped.
#include "util/stream.h"

#include <stdexcept>
#include <string>
#include <string_view>

// The failure of DecompressStream; what() is "Error".
class EDecompressError : public std::runtime_error
{
public:
    EDecompressError() : std::runtime_error("Error") {}
};

// The most DecompressStream inflates before it gives up.
inline constexpr qint64 kMaxInflatedSize = 64 * 1024 * 1024;

// Inflates a zlib stream that is wholly in memory (a reply body) by the same rules as
// DecompressStream, in one call of libdeflate (about half zlib's time on large replies).
// The output starts at sizeHint bytes (the size of a like reply, say the previous
// poll's; 0 when none is known) and grows up to maxSize. Throws EDecompressError on a
// damaged, truncated or oversized stream.
std::string InflateZlib(std::string_view input, size_t maxSize = kMaxInflatedSize, size_t sizeHint = 0);

// Inflates input (from its position) into output (at its position) and sets output's
// position to 0; input and output may be the same stream, which then holds exactly the
// inflated bytes. Returns true; throws EDecompressError on a damaged, truncated or
// oversized stream, leaving both streams as they were.
bool DecompressStream(TMemoryStream &input, TMemoryStream &output, qint64 maxSize = kMaxInflatedSize);
