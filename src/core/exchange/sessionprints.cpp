// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/sessionprints.h"

namespace {

// Walks the parsed reply's flat node list directly, reading names from its shared text buffer, and
// appends the reply's fingerprints to its Prints.
class TBlockPrinter
{
public:
    explicit TBlockPrinter(TParsedReply &reply)
        : m_reply(reply), m_nodes(reply.Nodes.data()), m_texts(reply.Texts.data()),
          m_count(static_cast<int>(reply.Nodes.size()))
    {
    }

    void Run()
    {
        // An empty reply has no root at index 0 to walk from.
        if (m_count == 0)
            return;
        ForEachChild(0, [&](int ss) {
            if (Name(ss) != "ss")
                return;
            ForEachChild(ss, [&](int sn) {
                if (Name(sn) == "sn")
                    PrintSession(sn);
            });
        });
    }

private:
    void PrintSession(int sn)
    {
        // The fields first: the prints stay in document order.
        TSubtreePrint fields;
        ForEachChild(sn, [&](int child) {
            if (!IsSessionBlock(Name(child)))
                fields.Add(m_nodes, m_texts, child);
        });
        // The fields' print is pushed before the pages' prints of the same "sn", which keeps
        // Prints in document order.
        m_reply.Prints.push_back({sn, fields.Value()});
        ForEachChild(sn, [&](int child) {
            if (Name(child) != "pages")
                return;
            // A visitor who stays on a page does not change the print of the pages.
            TSubtreePrint pages("timeon");
            pages.Add(m_nodes, m_texts, child);
            m_reply.Prints.push_back({child, pages.Value()});
        });
    }

    std::string_view Name(int node) const
    {
        return std::string_view(m_texts + m_nodes[node].NameOffset, m_nodes[node].NameLength);
    }
    template <class F> void ForEachChild(int node, F &&f) const
    {
        const int end = m_nodes[node].SubtreeEnd;
        // A child's SubtreeEnd is the index just past its subtree, so it is the next sibling: with
        // node 0 ending at 5 and child 1 ending at 3, the loop visits 1, then 3.
        for (int child = node + 1; child < end; child = m_nodes[child].SubtreeEnd)
            f(child);
    }

    TParsedReply &m_reply;
    const TTreeNode *m_nodes;
    const char *m_texts;
    int m_count;
};

} // namespace

void PrintSessionBlocks(TParsedReply &reply)
{
    // Clears any earlier prints, so the reply holds only this parse's.
    reply.Prints.clear();
    TBlockPrinter(reply).Run();
}
