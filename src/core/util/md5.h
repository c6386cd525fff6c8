// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MD5 digests (RFC 1321) and their text form, as the server's login expects it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using TMD5Digest = std::array<uint8_t, 16>;

TMD5Digest MD5Buffer(const void *data, size_t length);
// Digest of the text's bytes, without terminator.
TMD5Digest MD5String(std::string_view text);
// 32 lower-case hexadecimal digits.
std::string MD5DigestToStr(const TMD5Digest &digest);
