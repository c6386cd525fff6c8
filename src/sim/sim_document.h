// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update document the server sends for a poll, its error document, and the zlib
// stream (RFC 1950) that carries either.
#include <string>
#include <string_view>

class SimWorld;

// Appends the update document of the world as it stands at its current time: root
// "gls" with the operator status set, the server time and one "sn" per visitor.
void SimBuildUpdateDocument(const SimWorld &world, std::string &out);
// The same document as a zlib stream, the poll's reply. The visitors' unchanging parts
// are cached compressed in the world between calls.
std::string SimBuildUpdateReply(const SimWorld &world, int level);
// A document whose root "error" carries the message.
std::string SimBuildErrorDocument(std::string_view message);
// zlib stream of the bytes at the given level (1 fastest .. 9 smallest).
std::string SimZlibCompress(std::string_view bytes, int level);
// Inflates a zlib stream; false when it is damaged or would exceed `limit` bytes.
bool SimZlibDecompress(std::string_view stream, std::string &out, size_t limit = size_t(1) << 30);
