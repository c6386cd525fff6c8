// SPDX-License-Identifier: GPL-3.0-or-later
// The visitors tree, the details and actions panels and the pane around them, driven
// offscreen through their slots and keys.
#include "console_fixture.h"
#include "exchange/consolestate.h"
#include "gui/console/sessiondetails.h"
#include "gui/console/visitorsmodel.h"
#include "gui/console/visitorspane.h"
#include "gui/console/visitorsview.h"
#include "model/sessions.h"
#include "storage/filterclass.h"
#include "util/inifile.h"
#include "util/utils.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Builds a time on one fixed day, with only the clock parts varying, so times of day can be
// compared across sessions and pages.
TDateTime At(int hour, int minute, int second)
{
    return TDateTime::FromParts(2006, 3, 7, hour, minute, second);
}

// The fixture keeps its own session list, console state and settings profile in a temporary
// folder, with a pane built over them. Tests change these directly and then call the pane's update
// methods.
class VisitorsPane : public ::testing::Test
{
protected:
    // The profile is built on the temporary folder's path. This works only because dir is declared
    // before profile, so it is constructed first.
    VisitorsPane() : profile(dir.path())
    {
        TSettings &s = *profile.settings;
        // State grouping is off and the sort is column 0 ascending. Session rows are therefore
        // ordered by their "10.0.0.<id>" text, which is why changing an IP moves a row.
        s.SortSessionsByState = false;
        s.SessionsSortColumn = 0;
        s.SessionsSortDirection = 0;
        // The pane is shown, so focus, key presses, clicks and paint events reach real widgets.
        pane = std::make_unique<TVisitorsPane>(sessions, state, s);
        pane->resize(1100, 600);
        pane->show();
    }

    // Adds an expanded US session with IP "10.0.0."+id. Page p is stamped 10:00:p with the
    // duration "12", which the rows show as "[12 sec]". The returned reference stays valid after
    // the list takes ownership, because the session object stays where it was allocated.
    TSession &Add(const std::string &id, int pages = 0, int visits = 1)
    {
        auto session = std::make_unique<TSession>(id);
        session->Ip = "10.0.0." + id;
        session->Country = "US";
        session->Visits = visits;
        session->StartTime = At(10, 0, 0);
        session->ExpandSession = true;
        for (int p = 0; p < pages; ++p)
            session->AddPage(std::make_unique<TPage>(
                "http://shop/item" + id + "_" + std::to_string(p) + ".html", At(10, 0, p), "12"));
        TSession &ref = *session;
        sessions.Add(std::move(session));
        return ref;
    }
    TVisitorsView &View() { return pane->View(); }
    TVisitorsModel &Model() { return pane->View().Model(); }
    // Reads the display text of the same row in another column.
    QString Text(const QModelIndex &index, int column = 0)
    {
        return index.siblingAtColumn(column).data().toString();
    }
    QStringList SessionTexts()
    {
        QStringList texts;
        for (int i = 0; i < Model().SessionRowCount(); ++i)
            texts << Text(Model().SessionRowAt(i));
        return texts;
    }
    // What the operator sees of every row: its depth in the tree, then its text.
    QStringList Rows()
    {
        QStringList rows;
        for (int r = 0; r < Model().rowCount(); ++r)
            rows << QString::number(Depth(Model().index(r, 0))) + QLatin1Char(' ') +
                        Text(Model().index(r, 0));
        return rows;
    }
    // In the rows asserted below, depth 0 is a session, 1 its keywords and pages rows, and 2 a
    // single page.
    int Depth(const QModelIndex &row) { return row.data(TVisitorsModel::DepthRole).toInt(); }
    // The rows shown under a row: those after it that lie deeper.
    QModelIndexList RowsUnder(const QModelIndex &row)
    {
        QModelIndexList under;
        for (int r = row.row() + 1; r < Model().rowCount() && Depth(Model().index(r, 0)) > Depth(row); ++r)
            under << Model().index(r, 0);
        return under;
    }
    // A row counts as expanded only if at least one row is shown under it, so a session with no
    // children reads as collapsed.
    bool Expanded(const QModelIndex &row) { return !RowsUnder(row).isEmpty(); }
    // The pages row is the second row under a session, after "Keywords". If fewer than two rows
    // are shown, value(1) gives an invalid index.
    QModelIndex PagesRow(const QModelIndex &sessionRow) { return RowsUnder(sessionRow).value(1); }

    QTemporaryDir dir;
    TConsoleProfile profile;
    TSessionList sessions;
    TConsoleState state;
    std::unique_ptr<TVisitorsPane> pane;
};

} // namespace

TEST_F(VisitorsPane, RowsOfEveryKindPassTheModelTesterThroughRebuildsAndDepartures)
{
    // In fatal mode, any inconsistent signal or index during the rebuilds below aborts at once.
    QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Add("1", 3).ExpandPages = true;
    Add("2");
    Add("3", 1);
    pane->UpdateSessionsTree();
    ASSERT_EQ(Model().SessionRowCount(), 3);
    // Each session has a keywords row and a pages row at depth 1. The pages row shows the count
    // and the last page. Single pages appear at depth 2 only where ExpandPages is set, so session
    // 3's one page stays folded.
    EXPECT_EQ(Rows(), (QStringList{
                          QStringLiteral("0 10.0.0.1 (US)"),
                          QStringLiteral("1 Keywords: None"),
                          QStringLiteral("1 [3] http://shop/item1_2.html  [12 sec]"),
                          QStringLiteral("2 http://shop/item1_0.html  [12 sec]"),
                          QStringLiteral("2 http://shop/item1_1.html  [12 sec]"),
                          QStringLiteral("2 http://shop/item1_2.html  [12 sec]"),
                          QStringLiteral("0 10.0.0.2 (US)"),
                          QStringLiteral("1 Keywords: None"),
                          QStringLiteral("1 [Have no visited pages]"),
                          QStringLiteral("0 10.0.0.3 (US)"),
                          QStringLiteral("1 Keywords: None"),
                          QStringLiteral("1 [1] http://shop/item3_0.html  [12 sec]"),
                      }));
    const QModelIndex first = Model().SessionRowAt(0);
    EXPECT_EQ(Text(first, 3), QStringLiteral("00:00:00"));
    // Every row is top level for Qt: rowCount of a session is 0, and even a depth-2 page row has
    // no parent.
    EXPECT_EQ(Model().rowCount(first), 0); // flat: the tree is the rows' depths
    EXPECT_FALSE(static_cast<QAbstractItemModel &>(Model()).parent(Model().index(3, 0)).isValid());

    // A merge removes a session before the tree is rebuilt: its rows paint empty, the
    // others still find theirs.
    sessions.Delete(0);
    EXPECT_FALSE(first.data().isValid());
    EXPECT_FALSE(Model().index(3, 0).data().isValid());
    EXPECT_EQ(Text(Model().SessionRowAt(1)), QStringLiteral("10.0.0.2 (US)"));
    QTest::qWait(1); // a paint with a gone session
    // grab forces a paint while the dangling rows are still in the model.
    View().grab();
    pane->UpdateSessionsTree();
    EXPECT_EQ(SessionTexts(),
              (QStringList{QStringLiteral("10.0.0.2 (US)"), QStringLiteral("10.0.0.3 (US)")}));
    // Six rows remain: a session, keywords and pages row for each of the two sessions.
    EXPECT_EQ(Model().rowCount(), 6);

    // Sessions come, go, move and gain pages: each keeps what the operator chose
    // (expanded, collapsed, current), and indexes held across updates follow their rows.
    ASSERT_TRUE(View().SetRowExpanded(Model().SessionRowAt(0), false));
    ASSERT_TRUE(View().SetRowExpanded(PagesRow(Model().SessionRowAt(1)), true));
    // Persistent indexes are used to check that rows keep their identity while other rows are
    // inserted and removed around them.
    const QPersistentModelIndex three(Model().SessionRowAt(1));
    const QPersistentModelIndex threePages(PagesRow(three));
    // Session "0" sorts first and "4" last, and session 3 gains a page. This mixes inserts with a
    // growing pages row in one rebuild.
    Add("0", 2);
    Add("4");
    sessions.GetSessionById("3")->AddPage(
        std::make_unique<TPage>("http://shop/next.html", At(10, 1, 0), "5"));
    pane->UpdateSessionsTree();
    EXPECT_EQ(Rows(), (QStringList{
                          QStringLiteral("0 10.0.0.0 (US)"),
                          QStringLiteral("1 Keywords: None"),
                          QStringLiteral("1 [2] http://shop/item0_1.html  [12 sec]"),
                          QStringLiteral("0 10.0.0.2 (US)"),
                          QStringLiteral("0 10.0.0.3 (US)"),
                          QStringLiteral("1 Keywords: None"),
                          QStringLiteral("1 [2] http://shop/next.html  [5 sec]"),
                          QStringLiteral("2 http://shop/item3_0.html  [12 sec]"),
                          QStringLiteral("2 http://shop/next.html  [5 sec]"),
                          QStringLiteral("0 10.0.0.4 (US)"),
                          QStringLiteral("1 Keywords: None"),
                          QStringLiteral("1 [Have no visited pages]"),
                      }));
    // Session 3 lands at row 4: rows 0–2 belong to session 0, and collapsed session 2 takes row 3.
    // Its pages row follows at 6, after keywords at 5.
    EXPECT_EQ(three.row(), 4);
    EXPECT_EQ(threePages.row(), 6);
    EXPECT_TRUE(sessions.GetSessionById("3")->ExpandPages);
    EXPECT_FALSE(sessions.GetSessionById("2")->ExpandSession);

    View().setCurrentIndex(Model().SessionRowAt(3));
    ASSERT_EQ(state.CurrentSessionId, std::optional<std::string>("4"));
    // Deletes the first list entry with the given id and leaves every other session in place.
    const auto remove = [this](const std::string &id) {
        for (int i = 0; i < sessions.GetCount(); ++i)
            if (sessions.GetSession(i).SessionId == id)
                return sessions.Delete(i);
    };
    remove("0");
    remove("4");
    pane->UpdateSessionsTree();
    EXPECT_EQ(SessionTexts(),
              (QStringList{QStringLiteral("10.0.0.2 (US)"), QStringLiteral("10.0.0.3 (US)")}));
    // Collapsed session 2 takes row 0 and session 3 moves to row 1. Its pages row is at 3, after
    // keywords at 2.
    EXPECT_EQ(three.row(), 1);
    EXPECT_EQ(threePages.row(), 3);
    // Six rows: one for collapsed session 2, and five for session 3 (itself, keywords, the pages
    // row and its two pages).
    EXPECT_EQ(Model().rowCount(), 6);
    EXPECT_FALSE(Expanded(Model().SessionRowAt(0)));
    // The current session left: no other session is chosen in its place.
    EXPECT_FALSE(View().currentIndex().isValid());
    View().grab();

    // Two sessions with one id (a server's mistake) get a row each, through updates too.
    Add("2").Ip = "10.0.0.1";
    pane->UpdateSessionsTree();
    pane->UpdateSessionsTree();
    EXPECT_EQ(SessionTexts(), (QStringList{QStringLiteral("10.0.0.1 (US)"), QStringLiteral("10.0.0.2 (US)"),
                                           QStringLiteral("10.0.0.3 (US)")}));
    // Deletes whichever session sits first in the list. After the rebuild only the two texts below
    // remain.
    sessions.Delete(0);
    pane->UpdateSessionsTree();
    EXPECT_EQ(SessionTexts(),
              (QStringList{QStringLiteral("10.0.0.2 (US)"), QStringLiteral("10.0.0.3 (US)")}));
    // Setting the current id in state, without touching the view, is enough for the next rebuild
    // to select that row.
    state.CurrentSessionId = "2";
    pane->UpdateSessionsTree();
    EXPECT_EQ(View().currentIndex(), Model().SessionRowAt(0));
}

TEST_F(VisitorsPane, OneUpdateWithArrivalsDeparturesMovesAndNewPagesKeepsWhatTheOperatorChose)
{
    QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Five sessions, each with one page and its pages shown, so every session row has four rows
    // under it.
    for (const char *id : {"1", "2", "3", "4", "5"})
        Add(id, 1).ExpandPages = true;
    pane->UpdateSessionsTree();
    const QPersistentModelIndex four(Model().SessionRowAt(3));
    const QPersistentModelIndex fourPages(PagesRow(four));
    const QPersistentModelIndex three(Model().SessionRowAt(2));
    View().setCurrentIndex(Model().SessionRowAt(1));
    ASSERT_EQ(state.CurrentSessionId, std::optional<std::string>("2"));
    // Session 5's row is collapsed here. Below, it must stay collapsed even though it gains a
    // page.
    View().SetRowExpanded(Model().SessionRowAt(4), false);

    // In one update "1" leaves, "6" comes, "3" moves to the end and "4" and "5" gain a
    // page: what the operator chose stays with each session.
    sessions.Delete(0);
    Add("6", 2).ExpandPages = true;
    sessions.GetSessionById("3")->Ip = "10.0.0.9";
    for (const char *id : {"4", "5"})
        sessions.GetSessionById(id)->AddPage(
            std::make_unique<TPage>("http://shop/more.html", At(10, 2, 0), "3"));
    pane->UpdateSessionsTree();
    EXPECT_EQ(SessionTexts(), (QStringList{QStringLiteral("10.0.0.2 (US)"), QStringLiteral("10.0.0.4 (US)"),
                                           QStringLiteral("10.0.0.5 (US)"), QStringLiteral("10.0.0.6 (US)"),
                                           QStringLiteral("10.0.0.9 (US)")}));
    // Session 4 moves up to row 1 because session 1 left. The persistent index follows it.
    EXPECT_EQ(four, Model().SessionRowAt(1));
    EXPECT_EQ(three, Model().SessionRowAt(4));
    // The pages row sits two rows below its session, with the keywords row between them, and now
    // shows both pages.
    EXPECT_EQ(fourPages.row(), four.row() + 2);
    ASSERT_EQ(RowsUnder(fourPages).size(), 2);
    EXPECT_EQ(Text(RowsUnder(fourPages).value(1)), QStringLiteral("http://shop/more.html  [3 sec]"));
    EXPECT_EQ(View().currentIndex(), Model().SessionRowAt(0));
    EXPECT_EQ(state.CurrentSessionId, std::optional<std::string>("2"));
    // Rows 0, 1, 3 and 4 are sessions 2, 4, 6 and 3. All of them stay open down to their pages,
    // while session 5 at row 2 stays collapsed.
    for (int row : {0, 1, 3, 4}) {
        EXPECT_TRUE(Expanded(Model().SessionRowAt(row))) << row;
        EXPECT_TRUE(Expanded(PagesRow(Model().SessionRowAt(row)))) << row;
    }
    EXPECT_FALSE(Expanded(Model().SessionRowAt(2)));
    View().grab();

    // Every row moves (the order reversed).
    for (int i = 10; i < 90; ++i)
        Add(std::to_string(i));
    pane->UpdateSessionsTree();
    QStringList reversed = SessionTexts();
    std::reverse(reversed.begin(), reversed.end());
    // Direction 1 is descending. Every session row changes position in one rebuild, and the
    // persistent indexes must still find their sessions.
    profile.settings->SessionsSortDirection = 1;
    pane->UpdateSessionsTree();
    EXPECT_EQ(SessionTexts(), reversed);
    EXPECT_EQ(Text(three), QStringLiteral("10.0.0.9 (US)"));
    EXPECT_EQ(Text(four), QStringLiteral("10.0.0.4 (US)"));
    EXPECT_EQ(fourPages.row(), four.row() + 2);
    EXPECT_TRUE(Expanded(fourPages));
    EXPECT_EQ(Text(View().currentIndex()), QStringLiteral("10.0.0.2 (US)"));
}

TEST_F(VisitorsPane, CurrentSessionColoursAndShades)
{
    Add("1", 1);
    Add("2", 1);
    Add("3", 1);
    state.CurrentSessionId = "2";
    pane->UpdateSessionsTree();
    const QModelIndex current = Model().SessionRowAt(1);
    // The current session row and its pages row share one fixed highlight colour, and the session
    // text is yellow.
    EXPECT_EQ(current.data(Qt::BackgroundRole).value<QColor>(), QColor(166, 202, 241));
    EXPECT_EQ(PagesRow(current).data(Qt::BackgroundRole).value<QColor>(), QColor(166, 202, 241));
    EXPECT_EQ(current.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_TRUE(current.data(Qt::FontRole).value<QFont>().bold());
    // Only the session row itself is bold; its keywords row is not.
    EXPECT_FALSE(RowsUnder(current).value(0).data(Qt::FontRole).value<QFont>().bold());
    const QColor odd = Model().SessionRowAt(0).data(Qt::BackgroundRole).value<QColor>();
    const QColor even = Model().SessionRowAt(2).data(Qt::BackgroundRole).value<QColor>();
    // Session rows alternate shades by their position among session rows, so positions 0 and 2
    // match.
    EXPECT_EQ(odd, even); // positions 0 and 2 share a shade
    // Child rows get a background of their own too, not the default invalid colour.
    EXPECT_NE(RowsUnder(Model().SessionRowAt(0)).value(0).data(Qt::BackgroundRole).value<QColor>(), QColor());
    EXPECT_LT(odd.lightness(), 255);
    EXPECT_EQ(View().currentIndex(), current);
}

TEST_F(VisitorsPane, SelectionEndsOnSessionRowsAndDownWalksToTheNextSession)
{
    Add("1", 2).ExpandPages = true;
    Add("2", 1);
    Add("3");
    pane->UpdateSessionsTree();
    const QModelIndex first = Model().SessionRowAt(0);
    // value(3) is the second page: keywords, the pages row and the first page come before it.
    const QModelIndex page = RowsUnder(first).value(3);
    ASSERT_EQ(Model().KindOf(page), TNodeKind::Page);
    // Making a page row current moves the current index up to its session row. The state and the
    // details panel follow that session.
    View().setCurrentIndex(page);
    EXPECT_EQ(View().currentIndex(), first);
    EXPECT_EQ(state.CurrentSessionId, std::optional<std::string>("1"));
    EXPECT_EQ(pane->Details().sessionip->text(), QStringLiteral("10.0.0.1"));

    View().setFocus();
    // Down and Up step from session to session, skipping the child rows. Each step updates the
    // current session id.
    QTest::keyClick(&View(), Qt::Key_Down);
    EXPECT_EQ(View().currentIndex(), Model().SessionRowAt(1));
    QTest::keyClick(&View(), Qt::Key_Down);
    EXPECT_EQ(View().currentIndex(), Model().SessionRowAt(2));
    EXPECT_EQ(state.CurrentSessionId, std::optional<std::string>("3"));
    QTest::keyClick(&View(), Qt::Key_Up);
    EXPECT_EQ(View().currentIndex(), Model().SessionRowAt(1));
}

TEST_F(VisitorsPane, CollapseRefusedWhileChattingAndKeptThroughRebuilds)
{
    TSession &chatting = Add("1", 1);
    // A session with a chat id is chatting, so its collapse is refused: the call returns false and
    // the row stays open.
    chatting.CreateChat("op").ChatId = 12;
    Add("2");
    pane->UpdateSessionsTree();
    EXPECT_FALSE(View().SetRowExpanded(Model().SessionRowAt(0), false));
    EXPECT_TRUE(Expanded(Model().SessionRowAt(0)));
    EXPECT_TRUE(chatting.ExpandSession);
    // Other sessions collapse normally, and the wish is written to ExpandSession so rebuilds keep
    // it.
    View().SetRowExpanded(Model().SessionRowAt(1), false);
    EXPECT_FALSE(sessions.GetSessionById("2")->ExpandSession);
    View().SetRowExpanded(PagesRow(Model().SessionRowAt(0)), true);
    EXPECT_TRUE(chatting.ExpandPages);
    pane->UpdateSessionsTree();
    EXPECT_FALSE(Expanded(Model().SessionRowAt(1)));
    EXPECT_TRUE(Expanded(PagesRow(Model().SessionRowAt(0))));

    // The view's actions are triggered directly. Collapse-all and expand-all act on session 2, and
    // the pages actions also act on the chatting session's pages.
    View().actCollapseAll->trigger();
    EXPECT_FALSE(Expanded(Model().SessionRowAt(1)));
    View().actExpandAll->trigger();
    EXPECT_TRUE(Expanded(Model().SessionRowAt(1)));
    View().actCollapseAllPages->trigger();
    EXPECT_FALSE(chatting.ExpandPages);
    EXPECT_FALSE(Expanded(PagesRow(Model().SessionRowAt(0))));
    View().actExpandAllPages->trigger();
    EXPECT_TRUE(Expanded(PagesRow(Model().SessionRowAt(0))));
}

TEST_F(VisitorsPane, ArrowClicksAndKeysExpandAndCollapseAndTheWishOutlivesMerges)
{
    // Session 1 starts collapsed with two pages. Session 2 keeps the fixture's default and is
    // open.
    Add("1", 2).ExpandSession = false;
    Add("2");
    pane->UpdateSessionsTree();
    QSignalSpy accept(pane.get(), &TVisitorsPane::AcceptDialogRequested);
    const QModelIndex session = Model().SessionRowAt(0);
    const QRect arrow = View().ArrowRect(session);
    ASSERT_FALSE(arrow.isEmpty());
    // The pages row of a session without pages has no arrow to click.
    EXPECT_TRUE(View().ArrowRect(RowsUnder(Model().SessionRowAt(1)).value(1)).isEmpty()); // no pages

    // A click on the arrow expands and chooses nothing; the pages row has its own arrow,
    // one indentation further in.
    QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, arrow.center());
    // Two rows under the session: keywords and the pages row. Clicking the arrow does not make the
    // row current.
    EXPECT_EQ(RowsUnder(session).size(), 2);
    EXPECT_FALSE(state.CurrentSessionId.has_value());
    const QRect pagesArrow = View().ArrowRect(PagesRow(session));
    // The pages arrow is exactly one indentation step to the right of the session arrow.
    EXPECT_EQ(pagesArrow.left(), arrow.left() + View().indentation());
    QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, pagesArrow.center());
    // Four rows now: keywords, the pages row and the two pages. The wish is stored in ExpandPages.
    EXPECT_EQ(RowsUnder(session).size(), 4);
    EXPECT_TRUE(sessions.GetSessionById("1")->ExpandPages);
    // A double click on it is two clicks, and opens nothing.
    QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, pagesArrow.center());
    EXPECT_EQ(RowsUnder(session).size(), 4);
    EXPECT_EQ(accept.count(), 0);
    QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, pagesArrow.center());
    EXPECT_EQ(RowsUnder(session).size(), 2);
    pane->UpdateSessionsTree();
    EXPECT_EQ(RowsUnder(session).size(), 2);

    // Keys on the current session, each followed by a merge.
    View().setCurrentIndex(session);
    View().setFocus();
    // The expected number of rows under session 0 after each key, checked before and after a
    // rebuild. Minus collapses; Plus and Right open the session with the pages as last set; Left
    // on a collapsed row changes nothing; Asterisk opens the pages as well. The final Right shows
    // 4 because the pages wish survived the Minus.
    const struct
    {
        Qt::Key Key;
        int RowsUnder;
    } keys[] = {
        {Qt::Key_Minus, 0}, {Qt::Key_Plus, 2},     {Qt::Key_Left, 0},  {Qt::Key_Left, 0},
        {Qt::Key_Right, 2}, {Qt::Key_Asterisk, 4}, {Qt::Key_Minus, 0}, {Qt::Key_Right, 4},
    };
    for (const auto &key : keys) {
        QTest::keyClick(&View(), key.Key);
        EXPECT_EQ(RowsUnder(Model().SessionRowAt(0)).size(), key.RowsUnder) << key.Key;
        pane->UpdateSessionsTree();
        EXPECT_EQ(RowsUnder(Model().SessionRowAt(0)).size(), key.RowsUnder) << key.Key;
        EXPECT_EQ(View().currentIndex(), Model().SessionRowAt(0)) << key.Key;
    }
}

TEST_F(VisitorsPane, HeaderClicksSortAndReverseAndShowTheGlyph)
{
    // Durations 50, 10 and 30. Sorting column 3 ascending orders them 2, 3, 1.
    Add("1").Duration = 50;
    Add("2").Duration = 10;
    Add("3").Duration = 30;
    pane->UpdateSessionsTree();
    QHeaderView *header = View().header();
    auto click = [&](int column) {
        // Clicks the middle of the section, halfway down the header, so the click lands on that
        // column and not on a section edge.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    click(3);
    EXPECT_EQ(profile.settings->SessionsSortColumn, 3);
    EXPECT_EQ(SessionTexts().join(QLatin1Char(',')),
              QStringLiteral("10.0.0.2 (US),10.0.0.3 (US),10.0.0.1 (US)"));
    // A second click on the same column reverses the direction, which is stored as 1 and shown as
    // a descending indicator.
    click(3);
    EXPECT_EQ(profile.settings->SessionsSortDirection, 1);
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(SessionTexts().join(QLatin1Char(',')),
              QStringLiteral("10.0.0.1 (US),10.0.0.3 (US),10.0.0.2 (US)"));
    // The mouse-up over the header kept the widths.
    EXPECT_EQ(profile.settings->IniFile().ReadInteger("VirtualStringTreeSimple", "Count", 0), 5);
    EXPECT_EQ(profile.settings->IniFile().ReadInteger("VirtualStringTreeSimple", "0", 0), 150);
}

TEST_F(VisitorsPane, FilterSelectorNarrowsTheTreeWhileTheCountsStay)
{
    Add("1", 1);
    Add("2");
    // Session 3's only page becomes the basket page. Session 2 has no pages at all.
    Add("3", 1).Pages.GetPage(0).Url = "http://shop/basket.html";
    TFilterList filters;
    filters.Add(std::make_unique<TFilter>("Basket", "*basket*"));
    filters.Add(std::make_unique<TFilter>("Nothing", "*nowhere*"));
    pane->SetFilterList(&filters);
    pane->updatefilters();
    QComboBox *combo = pane->FilterCombo();
    // The first entry counts every session, and each filter adds one entry with its own count.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("All visitors (3)"));
    // Basket counts 2 and Nothing counts 1. Both include session 2, which has no pages, so a
    // session without pages counts under each filter here.
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Basket (2)"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Nothing (1)"));

    // Choosing an entry stores its mask in the state and narrows the tree. The filtered count
    // matches the rows shown.
    pane->FilterComboClick(1);
    EXPECT_EQ(state.ActiveFilterMask, "*basket*");
    EXPECT_EQ(SessionTexts(),
              (QStringList{QStringLiteral("10.0.0.2 (US)"), QStringLiteral("10.0.0.3 (US)")}));
    EXPECT_EQ(pane->GetFilteredSessionsCount(), 2);
    // Refreshing the filters keeps the chosen entry and the total of the first entry.
    combo->setCurrentIndex(1);
    pane->updatefilters();
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("All visitors (3)"));
    pane->FilterComboClick(0);
    EXPECT_EQ(Model().SessionRowCount(), 3);
}

TEST_F(VisitorsPane, DetailsAndActionsFollowTheCurrentSession)
{
    // The offset is added to the start time: 10:00:00 plus 3600 seconds is shown as 11:00:00.
    state.ServerTimeOffset = 3600;
    TSession &bare = Add("1");
    bare.UserAgent = "Mozilla/5.0";
    TSession &asking = Add("2", 2);
    asking.SessionRefer = "http://ref/";
    auto request = std::make_unique<TRequest>();
    request->RequestId = 5;
    request->Name = "Ann";
    request->Email = "ann@example.com";
    request->Question = "Do you ship?";
    asking.SetRequest(std::move(request));
    pane->UpdateSessionsTree();
    TSessionDetailsPanel &d = pane->Details();
    TSessionActionsPanel &a = pane->Actions();
    // With no current session, the action buttons are disabled.
    EXPECT_FALSE(a.btnPushUrl->isEnabled());
    EXPECT_FALSE(a.btnAcceptChat->isEnabled());

    View().setCurrentIndex(Model().SessionRowAt(0));
    // A session without pages shows "No page" and "Unknown", and an empty referrer.
    EXPECT_EQ(d.currentpage->text(), QStringLiteral("No page"));
    EXPECT_EQ(d.entryurl->text(), QStringLiteral("Unknown"));
    EXPECT_EQ(d.referrer->text(), QString());
    EXPECT_EQ(d.stUserAgent->text(), QStringLiteral("Mozilla/5.0"));
    EXPECT_TRUE(d.startedat->text().endsWith(QStringLiteral("11:00:00")))
        << d.startedat->text().toStdString();
    // Push and invite are enabled for a current session, but accept only when that session has a
    // request.
    EXPECT_TRUE(a.btnPushUrl->isEnabled());
    EXPECT_TRUE(a.btnInviteForChat->isEnabled());
    EXPECT_FALSE(a.btnAcceptChat->isEnabled());

    View().setCurrentIndex(Model().SessionRowAt(1));
    // The current page is the last page visited and the entry URL is the first.
    EXPECT_EQ(d.currentpage->text(), QStringLiteral("http://shop/item2_1.html"));
    EXPECT_EQ(d.entryurl->text(), QStringLiteral("http://shop/item2_0.html"));
    EXPECT_EQ(a.RequestChatName->text(), QStringLiteral("Ann"));
    EXPECT_EQ(a.RequestChatQuestion->toPlainText(), QStringLiteral("Do you ship?"));
    EXPECT_TRUE(a.btnAcceptChat->isEnabled());
    QSignalSpy accept(pane.get(), &TVisitorsPane::AcceptRequested);
    // Accepting emits the current session's id, not the request id.
    a.btnAcceptChat->click();
    ASSERT_EQ(accept.count(), 1);
    EXPECT_EQ(accept[0][0].toString(), QStringLiteral("2"));

    // The request is gone with the next document: the group empties.
    asking.SetRequest(nullptr);
    pane->UpdateSessionsTree();
    EXPECT_FALSE(a.btnAcceptChat->isEnabled());
    EXPECT_EQ(a.RequestChatName->text(), QString());

    // The visitor leaves: the reader drops the current session and asks for the fields.
    sessions.Delete(1);
    state.CurrentSessionId.reset();
    // Refilling the fields with no current session empties the details and disables the actions.
    pane->FillSessionFields();
    EXPECT_EQ(d.sessionip->text(), QString());
    EXPECT_FALSE(a.btnPushUrl->isEnabled());
}

TEST_F(VisitorsPane, DoubleClickAndEnterOpenTheAcceptDialogOrTheChat)
{
    // Session 1 has a request, 2 a chat and 3 neither. Return on each row opens the accept dialog
    // for 1 and the chat for 2, and nothing for 3.
    Add("1").SetRequest(std::make_unique<TRequest>())->RequestId = 3;
    Add("2").CreateChat("op").ChatId = 8;
    Add("3");
    pane->UpdateSessionsTree();
    QSignalSpy accept(pane.get(), &TVisitorsPane::AcceptDialogRequested);
    QSignalSpy chat(pane.get(), &TVisitorsPane::ChatWindowRequested);
    for (int row = 0; row < 3; ++row) {
        View().setCurrentIndex(Model().SessionRowAt(row));
        QTest::keyClick(&View(), Qt::Key_Return);
    }
    ASSERT_EQ(accept.count(), 1);
    EXPECT_EQ(accept[0][0].toString(), QStringLiteral("1"));
    ASSERT_EQ(chat.count(), 1);
    EXPECT_EQ(chat[0][0].toString(), QStringLiteral("2"));
}

TEST_F(VisitorsPane, SearchBoxNarrowsWithTheMaskAndEscapeClearsIt)
{
    Add("1", 1);
    Add("2").FirstRefer = "http://www.bing.com/?q=shoes";
    Add("3").Country = "FR";
    pane->UpdateSessionsTree();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    // Ctrl+F on the pane moves focus to the search box, which needs the window to be active first.
    QTest::keyClick(pane.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(pane->SearchBox()->hasFocus());
    // "BING" matches session 2's referrer even though the case differs. Setting the text later
    // matches a page URL instead.
    QTest::keyClicks(pane->SearchBox(), QStringLiteral("BING"));
    EXPECT_EQ(SessionTexts(), QStringList{QStringLiteral("10.0.0.2 (US)")});
    pane->SearchBox()->setText(QStringLiteral("item1_0"));
    EXPECT_EQ(SessionTexts(), QStringList{QStringLiteral("10.0.0.1 (US)")});
    // Still narrowed after the next merge.
    pane->UpdateSessionsTree();
    EXPECT_EQ(Model().SessionRowCount(), 1);
    // Escape in the box clears it and brings every session back. HandleEscape then returns false.
    QTest::keyClick(pane->SearchBox(), Qt::Key_Escape);
    EXPECT_TRUE(pane->SearchBox()->text().isEmpty());
    EXPECT_EQ(Model().SessionRowCount(), 3);
    EXPECT_FALSE(pane->HandleEscape());
}

TEST_F(VisitorsPane, TickBlinksTheMarksAndHandsOverAutomaticInvitations)
{
    // Auto start is on with RequestChatIn 2. The server clock equals the session start, and the
    // session has 7 visits and a request.
    profile.settings->AutoStartChat = true;
    profile.settings->RequestChatIn = 2;
    state.ServerClock = At(10, 0, 0);
    Add("1", 0, 7).SetRequest(std::make_unique<TRequest>())->RequestId = 1;
    pane->UpdateSessionsTree();
    QSignalSpy invite(pane.get(), &TVisitorsPane::InviteListRequested);
    const QModelIndex row = Model().SessionRowAt(0);
    QList<int> images;
    // Each tick is half a second. The mark's image index flips between 4 and 8, and eight ticks
    // add four seconds to the time on site.
    for (int i = 0; i < 8; ++i) {
        pane->InvalidateTreesTimer();
        images << row.data(TVisitorsModel::ImageIndexRole).toInt();
    }
    EXPECT_EQ(images, (QList<int>{4, 8, 4, 8, 4, 8, 4, 8}));
    EXPECT_EQ(Text(row, 3), QStringLiteral("00:00:04"));
    // Over these ticks exactly one InviteListRequested is emitted, carrying session 1's id.
    ASSERT_EQ(invite.count(), 1);
    EXPECT_EQ(invite[0][0].toStringList(), QStringList{QStringLiteral("1")});
}

namespace {

// Records the regions the viewport is painted in.
class TPaintRecorder : public QObject
{
public:
    // The union of every region painted since it was last cleared.
    QRegion Painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            Painted += static_cast<QPaintEvent *>(event)->region();
        // Returning false lets the viewport still paint; the filter only watches.
        return false;
    }
};

} // namespace

TEST_F(VisitorsPane, TickRepaintsOnlyWhatItChangesAndTheRowsShowWhatAFullPaintShows)
{
    // The server clock is three seconds past the sessions' start, so time on site begins at
    // 00:00:03.
    state.ServerClock = At(10, 0, 3);
    TSession &asking = Add("1", 2);
    asking.SetRequest(std::make_unique<TRequest>())->RequestId = 1;
    asking.ExpandPages = true;
    Add("2");
    pane->UpdateSessionsTree();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    QWidget *viewport = View().viewport();
    TPaintRecorder recorder;
    viewport->installEventFilter(&recorder);
    QApplication::processEvents(); // the paint of the update
    // Clears the recorder, so only the tick's own repaints are counted below.
    recorder.Painted = QRegion();
    const QModelIndex askingRow = Model().SessionRowAt(0);
    const QModelIndex plainRow = Model().SessionRowAt(1);
    const QModelIndex pagesRow = PagesRow(askingRow);
    // The mark's cell, the tree's indentation in it.
    const QRect markCell = View().visualRect(askingRow);
    ASSERT_TRUE(markCell.isValid());
    // The blinking cell starts at x 0, so the tree's indentation left of the first cell is
    // included.
    const QRect blinkingMark(0, markCell.top(), markCell.right() + 1, markCell.height());

    // Half a second: only the blinking mark's cell.
    pane->InvalidateTreesTimer();
    QApplication::processEvents();
    // The first tick is a half second and repaints only the blinking mark.
    EXPECT_EQ(recorder.Painted.boundingRect(), blinkingMark);

    // A second: the times on site and the pages rows, nothing else of the session rows.
    recorder.Painted = QRegion();
    pane->InvalidateTreesTimer();
    QApplication::processEvents();
    const QRegion painted = recorder.Painted;
    EXPECT_TRUE(painted.contains(View().visualRect(plainRow.siblingAtColumn(3))));
    // The second tick completes a full second. It repaints column 3 of the plain row and the pages
    // row, 600 px beyond its first cell, but no other column of the session rows and not the
    // keywords row.
    EXPECT_TRUE(painted.contains(View().visualRect(pagesRow).adjusted(0, 0, 600, 0)));
    EXPECT_FALSE(painted.intersects(View().visualRect(plainRow.siblingAtColumn(0))));
    EXPECT_FALSE(painted.intersects(View().visualRect(plainRow.siblingAtColumn(4))));
    EXPECT_FALSE(painted.intersects(View().visualRect(RowsUnder(askingRow).value(0))));

    // What the window shows after the ticks is what painting every row afresh shows.
    for (int i = 0; i < 3; ++i) {
        pane->InvalidateTreesTimer();
        QApplication::processEvents();
    }
    // Five ticks hold two whole seconds, so 3 seconds plus 2 reads 00:00:05.
    EXPECT_EQ(Text(plainRow, 3), QStringLiteral("00:00:05"));
    // The whole window as it stands, cut to the viewport here: a part asked of the
    // screen is placed wrongly when the interface is scaled. The screen shows only what
    // of the window lies on it (less than the viewport at 200 %), and so much is compared.
    const qreal ratio = pane->devicePixelRatioF();
    // Grabs what the screen really shows of the window, which is compared with a fresh paint of
    // the viewport.
    const QImage window = pane->screen()->grabWindow(pane->winId()).toImage();
    // Widget coordinates are scaled by the device pixel ratio to reach the grabbed image's pixels.
    const QRect viewportPart(viewport->mapTo(pane.get(), QPoint(0, 0)) * ratio, viewport->size() * ratio);
    const QRect part = viewportPart.intersected(window.rect());
    // The compared part must reach below the plain row, so both session rows are inside it.
    ASSERT_GT(part.height(), View().visualRect(plainRow).bottom() * ratio);
    const QImage shown = window.copy(part).convertToFormat(QImage::Format_RGB32);
    const QImage fresh = viewport->grab()
                             .toImage()
                             .copy(QRect(part.topLeft() - viewportPart.topLeft(), part.size()))
                             .convertToFormat(QImage::Format_RGB32);
    // Pixel equality: the partial repaints left nothing stale.
    EXPECT_TRUE(shown == fresh);
}

TEST_F(VisitorsPane, ActionsPanelHidesAndComesBack)
{
    QSignalSpy changed(pane.get(), &TVisitorsPane::ActionPanelVisibilityChanged);
    EXPECT_TRUE(pane->ActionPanelVisible());
    const int treeWidth = View().width();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    // F9 hides the actions panel. The tree takes over its width and the splitter's second part
    // drops to 0, with a single visibility signal.
    QTest::keyClick(pane.get(), Qt::Key_F9);
    EXPECT_FALSE(pane->ActionPanelVisible());
    EXPECT_GT(View().width(), treeWidth + 300);
    EXPECT_EQ(pane->findChild<QSplitter *>(QStringLiteral("ActionsSplitter"))->sizes().value(1), 0);
    ASSERT_EQ(changed.count(), 1);
    pane->SetActionPanelVisible(true);
    // Shown again, the panel is back at a width of 410.
    EXPECT_EQ(pane->Actions().width(), 410);
    // The "+" ends at the tree's right edge.
    QWidget *plus = pane->findChild<QWidget *>(QStringLiteral("AddFilter"));
    QApplication::processEvents();
    // The "AddFilter" button's right edge lines up with the tree's right edge, within 1 px.
    EXPECT_NEAR(plus->mapTo(pane.get(), QPoint(plus->width(), 0)).x(),
                View().mapTo(pane.get(), QPoint(View().width(), 0)).x(), 1);
}

TEST_F(VisitorsPane, Screenshots)
{
    const QString shots = qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "CONVOWICK_SCREENSHOTS not set";
    QDir().mkpath(shots);
    const char *countries[] = {"US", "DE", "FR", "GB", "RU", "BR", "JP"};
    const char *referrers[] = {"", "www.google.com", "news.example.org", "www.bing.com"};
    // Thirty-six sessions whose fields cycle with i: 0–3 pages, 1–7 visits, seven countries, four
    // referrers, and a search phrase when i % 4 is 1. The first four are expanded, sessions 1 and
    // 3 show pages, 2 has a request, 1 a chat and 5 State "2".
    for (int i = 0; i < 36; ++i) {
        TSession &s = Add(std::to_string(100 + i), i % 4, 1 + i % 7);
        s.Country = countries[i % 7];
        s.ReferrerHost = referrers[i % 4];
        s.SearchPhrase = i % 4 == 1 ? "live chat software" : "";
        s.Duration = 37 * i + 5;
        s.ExpandSession = i < 4;
        s.ExpandPages = i == 1 || i == 3;
        if (i == 2)
            s.SetRequest(std::make_unique<TRequest>())->RequestId = 7;
        if (i == 1)
            s.CreateChat("op").ChatId = 9;
        if (i == 5)
            s.State = "2";
    }
    profile.settings->ShowSessionHint = true;
    // Id "101" is session i = 1, the one with the chat.
    state.CurrentSessionId = "101";
    pane->resize(1180, 720);
    pane->UpdateSessionsTree();
    pane->updatefilters();
    pane->FillSessionFields();
    QApplication::processEvents();
    ASSERT_TRUE(pane->grab().save(shots + QStringLiteral("/visitors-pane.png")));
    // One tick flips the blinking marks for the second picture.
    pane->InvalidateTreesTimer();
    ASSERT_TRUE(pane->grab().save(shots + QStringLiteral("/visitors-pane-blink.png")));
    pane->SetActionPanelVisible(false);
    QApplication::processEvents();
    ASSERT_TRUE(pane->grab().save(shots + QStringLiteral("/visitors-pane-no-actions.png")));
}
