// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bookkeeping of the update reader kept on the model objects: the fingerprint of a block
// of the server's document that the reader last read completely, and the length of the
// list that block fills (pages, authors, chat lines) at the end of that read. When the
// next document brings a block with the same fingerprint while the list still has that
// length, every item of the block is known already and the reader passes over it.
#include <cstdint>

class TReadPrint
{
public:
    bool Matches(uint64_t print, int count) const
    {
        return m_count >= 0 && m_count == count && m_print == print;
    }
    void Record(uint64_t print, int count)
    {
        m_print = print;
        m_count = count;
    }
    // Nothing recorded: the next block is read in full.
    void Forget() { m_count = -1; }
    bool IsRecorded() const { return m_count >= 0; }

private:
    uint64_t m_print = 0;
    int32_t m_count = -1;
};
