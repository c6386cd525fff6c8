// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the files of the update reader share among themselves (not for other users).
#include "exchange/updatereader.h"
#include "util/fingerprint.h"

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

// Fingerprint of subtrees of the working tree: for every node the size of its own
// subtree (which gives the shape), its name and its text. The texts go into a
// fingerprint of their own, so that the two steps run side by side.
class TSubtreePrint
{
public:
    // textless: the name of elements whose texts the print leaves out (their names and
    // places still count).
    explicit TSubtreePrint(std::string_view textless = {}) : m_textless(textless) {}

    void Add(const TWorkingTree &tree, int node)
    {
        // The nodes of a subtree follow each other in the tree's list.
        const TWorkingTree::TNode *first = &tree.GetNode(node);
        const int count = first->SubtreeEnd - node;
        for (int k = 0; k < count; ++k) {
            const TWorkingTree::TNode &n = first[k];
            const std::string_view name = tree.NameOf(n);
            const std::string_view text = tree.TextOf(n);
            const uint64_t head =
                static_cast<uint64_t>(static_cast<uint32_t>(n.SubtreeEnd - node - k)) << 32 | name.size();
            if (name.size() <= 8) {
                m_shape.Add(head, TFingerprint::Word(name));
            } else {
                m_shape.Add(head, 0);
                m_shape.Add(name);
            }
            if (m_textless.empty() || name != m_textless)
                m_texts.Add(text);
        }
    }
    uint64_t Value()
    {
        m_shape.Add(m_texts.Value());
        return m_shape.Value();
    }

private:
    TFingerprint m_shape, m_texts;
    std::string_view m_textless;
};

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
