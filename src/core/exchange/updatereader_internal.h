// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the files of the update reader share among themselves (not for other users).
#include "exchange/sessionprints.h"
#include "exchange/updatereader.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

inline constexpr const char *kUnknownAuthor = "Unknown author";

// What an "sn" element held, as the reader records it on its session (see
// TSession::ReadElementFlags).
inline constexpr uint8_t kElementHasSid = 1, kElementHasChat = 2, kElementHasRequest = 4;

// Whether one pass of the server's URL decoding turns the text into the expected one;
// compares as it decodes, without writing.
bool DecodesOnceTo(std::string_view text, std::string_view expected);

template <class F> void TUpdateReader::ForEachChild(int node, F &&f) const
{
    const int end = m_tree.GetSubtreeEnd(node);
    for (int child = node + 1; child < end; child = m_tree.GetSubtreeEnd(child))
        f(child);
}

template <class F> bool TUpdateReader::SaveToDatabase(F &&save)
{
    try {
        save();
        return true;
    } catch (const std::exception &e) {
        if (!m_databaseError)
            m_databaseError = e.what();
        return false;
    }
}
