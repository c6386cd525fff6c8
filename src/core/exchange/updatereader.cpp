// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/updatereader_internal.h"

#include "model/sessions.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/utils.h"

#include <optional>

namespace {

// Sets the flag back however the block is left.
class TFlagGuard
{
public:
    explicit TFlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~TFlagGuard() { m_flag = false; }
    TFlagGuard(const TFlagGuard &) = delete;
    TFlagGuard &operator=(const TFlagGuard &) = delete;

private:
    bool &m_flag;
};

} // namespace

TChat &CreateNewChat(TSession &session, const TSettings &settings, TStatistic &statistic)
{
    if (TChat *chat = session.GetChat())
        return *chat;
    TChat &chat = session.CreateChat(settings.GetOperatorLogin());
    statistic.IncreaseChats(1);
    return chat;
}

TUpdateReader::TUpdateReader(TSessionList &sessions, TSettings &settings, TSessionDatabase &database,
                             TStatistic &statistic, const TCharSetList &charSets, const TClock &clock,
                             TReaderEvents &events, TConsoleState &state)
    : m_sessions(sessions), m_settings(settings), m_database(database), m_statistic(statistic),
      m_charSets(charSets), m_clock(clock), m_events(events), m_state(state)
{
}

uint64_t TUpdateReader::SubtreePrint(int node) const
{
    TSubtreePrint print;
    print.Add(m_tree, node);
    return print.Value();
}

std::string_view TUpdateReader::ChildText(int node, std::string_view name) const
{
    const int end = m_tree.GetSubtreeEnd(node);
    for (int child = node + 1; child < end; child = m_tree.GetSubtreeEnd(child))
        if (m_tree.GetName(child) == name)
            return m_tree.GetText(child);
    return {};
}

void TUpdateReader::DrawXML(const TUpdateParser &parser)
{
    m_tree.DrawXML(parser);
    m_statusBuilt = false; // built when first asked for
}

void TUpdateReader::ReleaseDocument()
{
    m_status.clear();
    m_statusBuilt = false;
    m_tree.Clear();
}

void TUpdateReader::NoteLimit(std::string_view what)
{
    if (m_limitNote.empty())
        m_limitNote = "Part of the server's reply was ignored: " + std::string(what) + ".";
}

std::string TUpdateReader::NowStamp() const
{
    return NowToTimestamp(m_clock, m_state.ServerTimeOffset);
}

void TUpdateReader::ProcessUpdatedTree(const TUpdateParser &parser)
{
    if (m_state.Processing) {
        m_events.UpdateSessionsTree();
        return;
    }
    {
        TFlagGuard processing(m_state.Processing);
        m_state.ChatRequestMark = false;
        m_state.NewMessageMark = false;
        m_state.NewSessionMark = false;
        m_databaseError.reset();
        m_sessionsRead = 0;
        m_limitNote.clear();
        ++m_mergeNumber;
        m_statusFromReads = false;
        // The order of the last merge serves only the merge after it, and only while
        // every session it points to is still listed.
        if (m_documentOrderMerge + 1 != m_mergeNumber ||
            m_documentOrderRemovals != m_sessions.GetRemovalVersion())
            m_documentOrder.clear();
        m_nextDocumentOrder.clear();

        DrawXML(parser);

        const TFileMask mask(m_state.ActiveFilterMask);
        m_mask = &mask;
        struct TMaskReset
        {
            const TFileMask *&mask;
            ~TMaskReset() { mask = nullptr; }
        } maskReset{m_mask};

        // One poll's database writes share one transaction, each save in a savepoint.
        std::optional<TDbBatch> batch;
        m_batchRows.clear();
        if (m_database.IsOpen()) {
            SaveToDatabase([&] { batch.emplace(m_database); });
            SaveUnsavedRows();
        }

        MergeDocument();
        RemoveGoneSessions();
        m_previousServerTime = m_state.LastServerTime;

        if (batch) {
            if (!SaveToDatabase([&] { batch->Commit(); })) {
                // The batch was taken back: its rows are written again with the next merge.
                for (TDbRow &row : m_batchRows)
                    KeepUnsaved(std::move(row));
            }
        }
        batch.reset();
        m_batchRows.clear();
        if (m_databaseError) {
            // A failed commit takes back writes that looked done: write every chat again.
            // The documents after it are read in full, as a precaution.
            for (int i = 0; i < m_sessions.GetCount(); ++i) {
                TSession &session = m_sessions.GetSession(i);
                session.DbChatSaved = false;
                session.ForgetReadPrints();
            }
            m_events.DatabaseError(*m_databaseError);
        }

        PlayMergeSound();
    }
    m_events.UpdateSessionsTree();
}

void TUpdateReader::MergeDocument()
{
    // The root's children in document order; the sessions are the "sn" children of an
    // "ss" child of a root named "gls".
    if (m_tree.IsEmpty())
        return;
    const bool glsRoot = m_tree.GetName(0) == "gls";
    // Under this root every "sn" the status flags look at is read (see StatusOf).
    m_statusFromReads = glsRoot && !m_sessions.HasSharedIds();
    ForEachChild(0, [&](int i) {
        const std::string_view name = m_tree.GetName(i);
        if (name == "setstatus") {
            // A number the console has no status for is ignored like a text that is no number.
            int32_t code = 0;
            if (ReadWholeNumber(m_tree.GetText(i), code)) {
                if (const auto status = StatusFromCode(code))
                    m_state.OperatorStatus = *status;
            }
        } else if (name == "ts") {
            m_state.LastServerTime = TimeStampToDateTime(m_tree.GetText(i), 0);
            m_state.ServerClock = m_state.LastServerTime;
            m_state.ServerTimeOffset = CalculateTimeZoneDiffrence(m_clock.Now(), m_state.LastServerTime);
        } else if (name == "ss" && glsRoot) {
            m_sessionHint = 0;
            ForEachChild(i, [&](int sn) {
                if (m_tree.GetName(sn) != "sn")
                    return;
                if (m_sessionsRead >= kMaxDocumentSessions) {
                    NoteLimit("more than " + std::to_string(kMaxDocumentSessions) + " sessions");
                    return;
                }
                ++m_sessionsRead;
                ReadSession(sn);
            });
        }
    });
}
