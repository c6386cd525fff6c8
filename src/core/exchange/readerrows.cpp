// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/updatereader_internal.h"

#include "storage/sessiondb.h"
#include "util/debuglog.h"

namespace {

// Rows kept for a database that does not take them (a full disk, say) are capped, so that
// a database that never recovers cannot take all memory: the oldest go first.
constexpr size_t kMaxUnsavedRows = 100000;

} // namespace

void TUpdateReader::WriteRow(const TDbRow &row)
{
    if (const auto *session = std::get_if<TDbSessionRow>(&row))
        m_database.DbSaveSession(*session);
    else
        m_database.DbSavePhrase(std::get<TDbPhraseRow>(row));
}

void TUpdateReader::KeepUnsaved(TDbRow row)
{
    if (m_unsavedRows.size() >= kMaxUnsavedRows) {
        DebugLogError("Database: the oldest unsaved row is dropped");
        m_unsavedRows.pop_front();
    }
    m_unsavedRows.push_back(std::move(row));
}

void TUpdateReader::SaveRow(TDbRow row)
{
    if (!SaveToDatabase([&] { WriteRow(row); }))
        KeepUnsaved(std::move(row));
    else if (m_database.IsBatchOpen())
        m_batchRows.push_back(std::move(row));
}

void TUpdateReader::SaveOwnPhrase(int32_t chatId, const TPhrase &phrase)
{
    if (m_database.IsOpen())
        SaveRow(MakeDbPhraseRow(chatId, phrase));
}

void TUpdateReader::SaveUnsavedRows()
{
    // In the order they came; both saves skip a row that is stored already. While the
    // database still refuses, the rest waits for the next merge.
    while (!m_unsavedRows.empty() && SaveToDatabase([&] { WriteRow(m_unsavedRows.front()); })) {
        if (m_database.IsBatchOpen())
            m_batchRows.push_back(std::move(m_unsavedRows.front()));
        m_unsavedRows.pop_front();
    }
}
