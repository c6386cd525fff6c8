// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/updatereader_internal.h"

#include "chat/charsetclass.h"
#include "model/sessions.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "util/utils.h"

void TUpdateReader::ReadChat(int node, TSession &session)
{
    const bool isNew = session.GetChat() == nullptr;
    TChat &chat = CreateNewChat(session, m_settings, m_statistic);

    if (chat.ChatId == 0 && session.Invited) {
        // The visitor has accepted the operator's invitation.
        session.AddChatSystemPhrase(">>> Visitor has accepted a chat", NowStamp());
        if (!m_events.HasChatForm(session)) {
            m_events.CreateChatForm(session, session.CharSetIndex,
                                    session.GetChatAuthorNameById(kVisitorAuthorId));
            if (chat.GetPhrasesCount() > 2)
                m_events.SetChatFormNewMessage(session, true);
        }
    }

    ForEachChild(node, [&](int child) {
        const std::string_view name = m_tree.GetName(child);
        const std::string_view text = m_tree.GetText(child);
        if (name == "authors") {
            ReadAuthors(child, session);
        } else if (name == "phrases") {
            ReadPhrases(child, session);
        } else if (name == "ch") {
            if (chat.Charset != text)
                chat.Charset = text;
            if (isNew)
                session.CharSetIndex = m_charSets.GetCharSetIndex(chat.Charset + ".chr");
        } else if (name == "id") {
            ReadWholeNumber(text, chat.ChatId);
            if (m_database.IsOpen())
                SaveChatId(session);
        } else if (name == "ut") {
            if (chat.VisitorTyping != text)
                chat.VisitorTyping = text;
        } else if (name == "email") {
            if (!chat.HasReceivedEmail || chat.ReceivedEmail != text) {
                chat.Email = HtmlToPlainText(UrlDecodeOnce(text));
                chat.ReceivedEmail.assign(text);
                chat.HasReceivedEmail = true;
            }
        }
    });

    if (m_events.HasChatForm(session))
        m_events.UpdateChatForm(session);
}

void TUpdateReader::SaveChatId(TSession &session)
{
    const int32_t chatId = session.GetChatId();
    // The chat's name (GetChatName) without a copy.
    const TAuthor *visitor = session.GetChat()->Authors.GetVisitor();
    const std::string_view name = visitor ? std::string_view(visitor->GetName()) : kUnknownAuthor;
    if (session.DbChatSaved && session.DbSavedChatId == chatId && session.DbSavedChatName == name &&
        session.DbSavedStartTime == session.StartTime)
        return; // the row already holds these values
    std::string chatName(name);
    SaveToDatabase([&] {
        session.DbChatSaved = false;
        m_database.DbUpdateSessionChatId(session);
        session.DbChatSaved = true;
        session.DbSavedStartTime = session.StartTime;
        session.DbSavedChatId = chatId;
        session.DbSavedChatName = std::move(chatName);
    });
}

void TUpdateReader::ReadAuthors(int node, TSession &session)
{
    // The same authors as at the last complete read, and no author added since: every
    // one of them is listed with that name.
    TChat &chat = *session.GetChat();
    const uint64_t print = SubtreePrint(node);
    if (!chat.AuthorsPrint.Matches(print, chat.Authors.GetCount())) {
        chat.AuthorsPrint.Forget();
        ForEachChild(node, [&](int child) {
            if (m_tree.GetName(child) == "author")
                ReadAuthor(child, session);
        });
        chat.AuthorsPrint.Record(print, chat.Authors.GetCount());
        // (Nothing to show when the block was passed over: the chat's read ends with
        // an update of its window anyway.)
        if (m_events.HasChatForm(session))
            m_events.UpdateChatForm(session);
    }
}

void TUpdateReader::ReadAuthor(int node, TSession &session)
{
    const std::string id = UrlDecodeOnce(ChildText(node, "id"));
    const std::string name = HtmlToPlainText(UrlDecodeOnce(ChildText(node, "name")));
    // An entry without an id or a name cannot be listed; the lines of such an author
    // still come through (ReadPhrase).
    if (id.empty() || name.empty())
        return;
    session.AddChatAuthor(id, name);
}

void TUpdateReader::ReadPhrases(int node, TSession &session)
{
    // The same lines as at the last complete read, and no line added since (a line of
    // the console itself or of the operator changes the count): every one is listed.
    TChat &chat = *session.GetChat();
    const uint64_t print = SubtreePrint(node);
    if (!chat.PhrasesPrint.Matches(print, chat.GetPhrasesCount())) {
        chat.PhrasesPrint.Forget();
        m_phraseHint = 0;
        ForEachChild(node, [&](int child) {
            if (m_tree.GetName(child) == "phrase")
                ReadPhrase(child, session);
        });
        chat.PhrasesPrint.Record(print, chat.GetPhrasesCount());
        if (m_events.HasChatForm(session))
            m_events.UpdateChatForm(session);
    }
}

void TUpdateReader::ReadPhrase(int node, TSession &session)
{
    TChat &chat = *session.GetChat();
    const std::string_view authorId = ChildText(node, "author");
    const std::string_view timestamp = ChildText(node, "ts");
    const std::string_view rawText = ChildText(node, "text");
    if (authorId.empty())
        return; // a line nobody can be named for

    // A line reported again is usually byte for byte the same, and the server reports a
    // chat's lines in the order we keep them: the line after the one the document's
    // previous line matched is tried first. Otherwise the chat's index of lines decides
    // (by author, time stamp and raw text, the plain texts only when the raw texts
    // differ), so reading many new lines stays linear.
    const int count = chat.GetPhrasesCount();
    if (m_phraseHint < count) {
        const TPhrase &next = chat.Phrases.GetPhrase(m_phraseHint);
        if (next.Timestamp == timestamp && next.GetAuthorId() == authorId &&
            DecodesOnceTo(rawText, next.Text)) {
            ++m_phraseHint;
            return;
        }
    }
    UrlDecodeInto(m_text, rawText, 1);
    const std::string author(authorId), stamp(timestamp);
    if (TAuthor *listedAuthor = chat.Authors.GetAuthorById(author)) {
        if (const TPhrase *listed = chat.Phrases.Find(listedAuthor, m_text, stamp)) {
            m_phraseHint = listed->GetIndex() + 1;
            return;
        }
    }
    if (count >= kMaxSessionLines) {
        NoteLimit("more than " + std::to_string(kMaxSessionLines) + " lines of one chat");
        return;
    }
    const std::string text(m_text);

    if (!session.GetChatAuthorById(author))
        session.AddChatAuthor(author, kUnknownAuthor);
    TPhrase &phrase = session.AddChatPhrase(author, text, stamp);
    if (m_database.IsOpen())
        SaveRow(MakeDbPhraseRow(chat.ChatId, phrase));
    m_state.NewMessageMark = true;

    if (!m_events.HasChatForm(session))
        m_events.CreateChatForm(session, session.CharSetIndex,
                                session.GetChatAuthorNameById(kVisitorAuthorId));
    m_events.SetChatFormNewMessage(session, chat.GetPhrasesCount() > 2 && authorId == kVisitorAuthorId);
}
