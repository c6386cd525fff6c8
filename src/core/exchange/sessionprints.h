// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fingerprints of the blocks of a reply that the update reader compares with what it read
// before: for every "sn" element under an "ss" child of the root, the fingerprint of its
// fields (its children but the "pages", "chat" and "request" blocks), and for every
// "pages" child of it, that block's fingerprint (the "timeon" texts left out). They are
// taken where the reply is parsed, on the poll's thread, so that the window thread only
// compares them.
#include "exchange/workingtree.h"
#include "util/fingerprint.h"

#include <cstdint>
#include <string_view>

// Fingerprint of subtrees of a flat tree: for every node the size of its own subtree
// (which gives the shape), its name and its text. The texts go into a fingerprint of
// their own, so that the two steps run side by side.
class TSubtreePrint
{
public:
    // textless: the name of elements whose texts the print leaves out (their names and
    // places still count).
    explicit TSubtreePrint(std::string_view textless = {}) : m_textless(textless) {}

    // The subtree of the node (the node included); nodes and texts are a parsed reply's.
    void Add(const TTreeNode *nodes, const char *texts, int node)
    {
        // The nodes of a subtree follow each other in the tree's list.
        const TTreeNode *first = nodes + node;
        const int count = first->SubtreeEnd - node;
        for (int k = 0; k < count; ++k) {
            const TTreeNode &n = first[k];
            const std::string_view name(texts + n.NameOffset, n.NameLength);
            const std::string_view text(texts + n.TextOffset, n.TextLength);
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
    void Add(const TWorkingTree &tree, int node)
    {
        tree.GetNode(node); // an index outside the tree raises the assertion error
        Add(tree.Nodes(), tree.Texts(), node);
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

// Whether a child of an "sn" element is one of its blocks rather than a field.
inline bool IsSessionBlock(std::string_view name)
{
    return name == "pages" || name == "chat" || name == "request";
}

// Takes the fingerprints of a parsed reply's sessions into its Prints.
void PrintSessionBlocks(TParsedReply &reply);
