// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/storage/sessionreportwindow.h"

#include "gui/console/modalquestions.h"
#include "gui/storage/sessionreportmodel.h"
#include "storage/searchindex.h"
#include "storage/sessiondb.h"
#include "storage/sqlitetable3.h"
#include "util/codepage.h"
#include "util/inifile.h"
#include "util/utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <sstream>

// Failures of the background search are logged under this category.
Q_LOGGING_CATEGORY(lcReport, "convowick.gui.report")

namespace {

// This is the ini section holding the column widths, keyed by logical column index, plus a Count
// key.
constexpr const char *kWidthSection = "ReportVSTHeader";
// Matches of a search listed at once, before the whole list is collected.
constexpr int kFirstMatches = 100;

// A busy cursor while a long query runs on the window thread.
struct TBusyCursor
{
    // The override cursor is restored in the destructor, so it also ends when the guarded query
    // throws.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

QLineEdit *ReadOnlyEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// Only the year, month and day of the picked date are passed on.
TDateTime Day(const QDate &date)
{
    return TDateTime::FromParts(date.year(), date.month(), date.day());
}

} // namespace

// The offset function is kept and called each time a time is shown or a query runs, so it is never
// read just once here.
TSessionReportWindow::TSessionReportWindow(TSessionDatabase &database, TIniFile &ini,
                                           TModalQuestions &questions,
                                           std::function<int32_t()> serverTimeOffset, QWidget *parent)
    : QWidget(parent, Qt::Window), m_database(database), m_ini(ini), m_questions(questions),
      m_serverTimeOffset(std::move(serverTimeOffset))
{
    setWindowTitle(QStringLiteral("Session list"));
    setObjectName(QStringLiteral("SessionReportWindow"));

    m_model = new TSessionReportModel(this);
    VSTRep = new QTableView(this);
    VSTRep->setModel(m_model);
    VSTRep->setSelectionBehavior(QAbstractItemView::SelectRows);
    VSTRep->setSelectionMode(QAbstractItemView::SingleSelection);
    VSTRep->verticalHeader()->hide();
    // Rows are fixed at 25 pixels, the height the model also reports as its size hint.
    VSTRep->verticalHeader()->setDefaultSectionSize(25);
    VSTRep->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    VSTRep->setShowGrid(false);
    VSTRep->setWordWrap(false);
    VSTRep->horizontalHeader()->setStretchLastSection(true);
    // Columns can be dragged to a new place. Widths are saved and loaded by logical index, so they
    // follow the column, not its position.
    VSTRep->horizontalHeader()->setSectionsMovable(true);
    VSTRep->horizontalHeader()->setHighlightSections(false);
    // This filter lets a mouse release on the header, such as the end of a column resize, save the
    // widths.
    VSTRep->horizontalHeader()->viewport()->installEventFilter(this);
    QPalette selection = VSTRep->palette();
    selection.setColor(QPalette::Highlight, QColor(166, 202, 241));
    // Selected text keeps the normal text colour, so it stays readable on the light highlight.
    selection.setColor(QPalette::HighlightedText, selection.color(QPalette::Text));
    VSTRep->setPalette(selection);
    connect(VSTRep->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TSessionReportWindow::VSTRepFocusChanged);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(VSTRep);
    splitter->addWidget(CreateDetails());
    // Extra width is shared three parts to the list for every two parts to the details.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    btnClearAll = new QPushButton(QStringLiteral("Clear all"), this);
    btnExportCsv = new QPushButton(QStringLiteral("Export list..."), this);
    btnExportTranscript = new QPushButton(QStringLiteral("Export transcript..."), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    lblStatus = new QLabel(this);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnClearAll, &QPushButton::clicked, this, [this] {
        // Only a yes clears anything. ClearAll then rebuilds the list either way.
        if (m_questions.AskYesNo(this, windowTitle(),
                                 QStringLiteral("Remove every recorded session and chat from the database?"),
                                 false))
            ClearAll();
    });
    connect(btnExportCsv, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getSaveFileName(this, QStringLiteral("Export list"), QStringLiteral("sessions.csv"),
                                         QStringLiteral("CSV files (*.csv)"));
        if (!file.isEmpty())
            ExportCsv(file);
    });
    connect(btnExportTranscript, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export transcript"),
                                                          QStringLiteral("transcript.txt"),
                                                          QStringLiteral("Text files (*.txt)"));
        if (!file.isEmpty())
            ExportTranscript(file);
    });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btnClearAll);
    bottom->addWidget(btnExportCsv);
    bottom->addWidget(btnExportTranscript);
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CreateFilterPanel());
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    resize(900, 560);
    // With no query run yet there is no current row, so the details start cleared.
    VSTRepFocusChanged();
}

TSessionReportWindow::~TSessionReportWindow()
{
    // The worker thread captures this, so it is interrupted and joined before the members it uses
    // are destroyed.
    StopFullSearch();
}

QWidget *TSessionReportWindow::CreateFilterPanel()
{
    auto *panel = new QWidget(this);
    cbAfter = new QCheckBox(QStringLiteral("Show sessions after"), panel);
    cbBefore = new QCheckBox(QStringLiteral("Show sessions before"), panel);
    cbChatOnly = new QCheckBox(QStringLiteral("Show sessions with chat only"), panel);
    // Both dates start at today. They only filter when their check box is ticked.
    dateAfter = new QDateEdit(QDate::currentDate(), panel);
    dateBefore = new QDateEdit(QDate::currentDate(), panel);
    for (QDateEdit *date : {dateAfter, dateBefore})
        date->setCalendarPopup(true);
    editSearch = new QLineEdit(panel);
    editSearch->setPlaceholderText(
        QStringLiteral("Search IP, country, referrer, pages, chat names and lines"));
    editSearch->setClearButtonEnabled(true);
    btnApply = new QPushButton(QStringLiteral("Apply"), panel);
    // Apply and Enter in the search box both rebuild the list from the current filter.
    connect(btnApply, &QPushButton::clicked, this, &TSessionReportWindow::CreateVSTREp);
    connect(editSearch, &QLineEdit::returnPressed, this, &TSessionReportWindow::CreateVSTREp);

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(cbAfter, 0, 0);
    grid->addWidget(dateAfter, 0, 1);
    grid->addWidget(cbBefore, 0, 2);
    grid->addWidget(dateBefore, 0, 3);
    grid->addWidget(cbChatOnly, 0, 4);
    grid->setColumnStretch(5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Search"), panel), 1, 0);
    grid->addWidget(editSearch, 1, 1, 1, 5);
    grid->addWidget(btnApply, 0, 6, 2, 1);
    return panel;
}

QWidget *TSessionReportWindow::CreateDetails()
{
    auto *group = new QGroupBox(QStringLiteral("Options"), this);
    edIp = ReadOnlyEdit(group);
    edCountry = ReadOnlyEdit(group);
    edRefer = ReadOnlyEdit(group);
    edKeywords = ReadOnlyEdit(group);
    edFirstPage = ReadOnlyEdit(group);
    edChatName = ReadOnlyEdit(group);
    edEmail = ReadOnlyEdit(group);
    memTranscript = new QTextEdit(group);
    memTranscript->setReadOnly(true);
    memTranscript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *grid = new QGridLayout(group);
    const std::pair<const char *, QLineEdit *> rows[] = {
        {"IP", edIp},
        {"Country", edCountry},
        {"Refer", edRefer},
        {"Keywords", edKeywords},
        {"First page", edFirstPage},
        {"Chat name", edChatName},
        {"E-mail", edEmail},
    };
    int r = 0;
    // Each detail field gets its label in column 0 and the field in column 1, one row per entry.
    // The transcript label and box then span both columns below them.
    for (const auto &[label, edit] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), group), r, 0);
        grid->addWidget(edit, r++, 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("Chat transcrript"), group), r++, 0, 1, 2);
    grid->addWidget(memTranscript, r, 0, 1, 2);
    grid->setRowStretch(r, 1);
    return group;
}

// Each showing rebuilds the list from the current filter, so reopening the window picks up
// sessions recorded since.
void TSessionReportWindow::FormShow()
{
    show();
    raise();
    activateWindow();
    CreateVSTREp();
}

TReportFilter TSessionReportWindow::CurrentFilter() const
{
    TReportFilter filter;
    filter.ChatOnly = cbChatOnly->isChecked();
    filter.After = cbAfter->isChecked();
    filter.AfterDay = Day(dateAfter->date());
    filter.Before = cbBefore->isChecked();
    filter.BeforeDay = Day(dateBefore->date());
    filter.Search = MakeSearchQuery(editSearch->text());
    return filter;
}

// Incrementing m_searchGeneration makes FullSearchDone ignore the result of any search still
// running. m_searching is cleared first, so a failure before StartFullSearch leaves no "searching"
// note. Without a search term, the whole list comes from one query. With one, the newest
// kFirstMatches (100) matches are listed at once and a worker collects the rest.
void TSessionReportWindow::CreateVSTREp()
{
    const TReportFilter filter = CurrentFilter();
    m_search = filter.Search;
    ++m_searchGeneration;
    m_searching = false;
    try {
        TBusyCursor busy;
        if (filter.Search.empty()) {
            m_model->Run(m_database.Database(), filter, ServerTimeOffset());
        } else {
            m_model->RunNewest(m_database.Database(), filter, ServerTimeOffset(), kFirstMatches);
            StartFullSearch(filter);
        }
    } catch (const std::exception &e) {
        // On error the list is emptied and the error shown. The width, focus and status steps
        // below still run, so the window matches the empty list.
        m_model->Reset();
        m_questions.ShowError(this, windowTitle(), FromCodePage(e.what()));
    }
    LoadColumnsWidth();
    // The first row becomes current, which fills the details through currentRowChanged.
    if (m_model->rowCount() > 0)
        VSTRep->setCurrentIndex(m_model->index(0, 0));
    VSTRepFocusChanged();
    UpdateStatus();
}

// sqlite3_interrupt is called under the mutex through which the worker publishes its handle. It
// makes the worker's running query fail, so the join that follows does not wait for the whole
// search.
void TSessionReportWindow::StopFullSearch()
{
    {
        std::lock_guard lock(m_searchMutex);
        if (m_searchConnection)
            sqlite3_interrupt(m_searchConnection);
    }
    if (m_searchWorker.joinable())
        m_searchWorker.join();
}

// The previous worker is stopped and joined first. Assigning a new thread to a std::thread that is
// still joinable would terminate the program.
void TSessionReportWindow::StartFullSearch(const TReportFilter &filter)
{
    StopFullSearch();
    m_searching = true;
    // The generation, file name, filter and offset are captured by value. The worker then touches
    // only the mutex, the connection pointer and the final queued call on this window.
    const unsigned generation = m_searchGeneration;
    const std::string fileName = m_database.Database().FileName();
    const int32_t offset = ServerTimeOffset();
    m_searchWorker = std::thread([this, filter, generation, fileName, offset] {
        std::vector<int64_t> keys;
        unsigned done = generation;
        try {
            // The worker opens its own connection by file name, so the window thread keeps using
            // its own connection while the search runs.
            TSQLiteDatabase db(fileName);
            {
                std::lock_guard lock(m_searchMutex);
                m_searchConnection = db.Handle();
            }
            TSessionReportQuery query;
            query.Run(db, filter, offset);
            keys = query.Keys();
        } catch (const std::exception &e) {
            // Interrupted, or the file failed: the newest matches stay listed.
            qCWarning(lcReport, "Collecting the matches: %s", e.what());
            done = 0;
        }
        {
            std::lock_guard lock(m_searchMutex);
            m_searchConnection = nullptr;
        }
        // The keys go back as a queued call, so the model and view are touched only on the window
        // thread.
        QMetaObject::invokeMethod(
            this, [this, done, keys = std::move(keys)]() mutable { FullSearchDone(done, std::move(keys)); },
            Qt::QueuedConnection);
    });
}

// The focus is carried over by RowId. Example: if the focused session has RowId 42 and 42 is at
// position 7 of the full key list, row 7 in the same column becomes current.
void TSessionReportWindow::FullSearchDone(unsigned generation, std::vector<int64_t> keys)
{
    if (generation != m_searchGeneration)
        return; // a later build of the list, or a failure
    m_searching = false;
    // The focused session stays focused in the whole list.
    const QModelIndex current = VSTRep->currentIndex();
    const int64_t focused = current.isValid() ? m_model->Row(current.row()).RowId : 0;
    const int column = current.isValid() ? current.column() : 0;
    m_model->TakeKeys(std::move(keys));
    const std::vector<int64_t> &all = m_model->Query().Keys();
    const auto it = std::find(all.begin(), all.end(), focused);
    if (it != all.end())
        VSTRep->setCurrentIndex(m_model->index(int(it - all.begin()), column));
    UpdateStatus();
}

// A failed clear is reported, and the list is still rebuilt from what the database now holds.
void TSessionReportWindow::ClearAll()
{
    try {
        m_database.DbClearAll();
    } catch (const std::exception &e) {
        m_questions.ShowError(this, windowTitle(), FromCodePage(e.what()));
    }
    // A list read on demand cannot keep showing rows that are gone: it is built again.
    CreateVSTREp();
}

void TSessionReportWindow::UpdateStatus()
{
    // Example in an English locale: "1,234 sessions (the newest; searching for more) · building
    // the search index: 40 %".
    QString text = QStringLiteral("%1 sessions").arg(QLocale().toString(m_model->rowCount()));
    if (m_searching)
        text += QStringLiteral(" (the newest; searching for more)");
    if (!m_indexText.isEmpty())
        text += QStringLiteral(" · ") + m_indexText;
    lblStatus->setText(text);
}

// The percentage uses integer division: done 2000 and total 10000 give 20. A total of 0 clears the
// note, which is what IndexStep sends once the build ends.
void TSessionReportWindow::SetIndexProgress(qint64 done, qint64 total)
{
    m_indexText =
        total > 0 ? QStringLiteral("building the search index: %1 %").arg(done * 100 / total) : QString();
    UpdateStatus();
}

void TSessionReportWindow::VSTRepFocusChanged()
{
    const QModelIndex current = VSTRep->currentIndex();
    if (!current.isValid()) {
        for (QLineEdit *edit : {edIp, edCountry, edRefer, edKeywords, edFirstPage, edChatName, edEmail})
            edit->clear();
        ShowTranscript(TReportRow());
        return;
    }
    const TReportRow row = m_model->Row(current.row());
    edIp->setText(FromCodePage(row.Ip));
    edCountry->setText(FromCodePage(GetFullCountryName(row.Country)));
    edRefer->setText(FromCodePage(row.Refer));
    edFirstPage->setText(FromCodePage(row.FirstPage));
    edChatName->setText(FromCodePage(row.ChatName));
    ShowTranscript(row);
}

void TSessionReportWindow::ShowTranscript(const TReportRow &row)
{
    memTranscript->clear();
    // The previous transcript is dropped first, so a session without a chat leaves nothing to
    // export.
    m_transcript.clear();
    const bool chat = row.ChatId != 0;
    if (chat) {
        try {
            // The current search is passed along, and lines that match it come back marked and get
            // a highlighted background below.
            m_transcript = LoadTranscript(m_database.Database(), row.ChatId, m_search);
        } catch (const std::exception &e) {
            memTranscript->setPlainText(FromCodePage(e.what()));
        }
        m_transcriptHeading = QStringLiteral("Chat with %1 (%2), %3")
                                  .arg(FromCodePage(row.ChatName), FromCodePage(row.Ip),
                                       ReportLocalTimeText(row.TimeStamp, ServerTimeOffset()));
        QString html;
        for (const TTranscriptLine &line : m_transcript) {
            const QString time = QLocale().toString(
                TimeStampToDateTime(line.TimeStamp, ServerTimeOffset()).ToQDateTime().time(),
                QLocale::ShortFormat);
            const QString style =
                line.Match ? QStringLiteral(" style=\"background-color:#fff3a0\"") : QString();
            // Author and text are HTML-escaped before going into the markup. Newlines become <br/>
            // so that multi-line messages keep their breaks.
            html += QStringLiteral("<p%1><b>&gt;&gt; %2 [%3]</b><br/>%4</p>")
                        .arg(style, line.Author.toHtmlEscaped(), time,
                             line.Text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")));
        }
        memTranscript->setHtml(html);
        // The first matching line is brought into view.
        for (const TTranscriptLine &line : m_transcript)
            if (line.Match && !line.Text.isEmpty()) {
                // At most the first 40 characters of the matching line are searched for in the
                // box.
                memTranscript->find(line.Text.left(40));
                break;
            }
    }
    // The chat name, e-mail and transcript are usable only for a session with a chat. Export also
    // needs at least one loaded line.
    for (QWidget *w : {static_cast<QWidget *>(edChatName), static_cast<QWidget *>(edEmail),
                       static_cast<QWidget *>(memTranscript)})
        w->setEnabled(chat);
    btnExportTranscript->setEnabled(chat && !m_transcript.empty());
}

// The whole CSV is built in memory from the list as currently queried, so a query failure writes
// no file. QSaveFile writes to a temporary file and replaces the target only on commit, so a
// failed write leaves an existing file as it was.
bool TSessionReportWindow::ExportCsv(const QString &fileName)
{
    std::ostringstream out;
    try {
        TBusyCursor busy;
        WriteSessionsCsv(out, m_database.Database(), m_model->Query(), ServerTimeOffset());
    } catch (const std::exception &e) {
        m_questions.ShowError(this, windowTitle(), FromCodePage(e.what()));
        return false;
    }
    QSaveFile file(fileName);
    const std::string text = out.str();
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0 ||
        !file.commit()) {
        m_questions.ShowError(this, windowTitle(),
                              QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

bool TSessionReportWindow::ExportTranscript(const QString &fileName)
{
    // The file is written from the lines and heading kept by the last ShowTranscript, so it holds
    // what the box shows and the database is not read again.
    const QByteArray text = TranscriptToText(m_transcript, m_transcriptHeading, ServerTimeOffset()).toUtf8();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit()) {
        m_questions.ShowError(this, windowTitle(),
                              QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

bool TSessionReportWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Any release on the header saves, including a plain click. The event is still passed on to
    // the base class.
    if (watched == VSTRep->horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease)
        SaveColumnsWidth();
    return QWidget::eventFilter(watched, event);
}

void TSessionReportWindow::SaveColumnsWidth()
{
    QHeaderView *header = VSTRep->horizontalHeader();
    try {
        TIniFile::TBatch batch(m_ini);
        // The section is erased before writing, so keys left from a layout with more columns do
        // not linger.
        m_ini.EraseSection(kWidthSection);
        m_ini.WriteInteger(kWidthSection, "Count", header->count());
        for (int i = 0; i < header->count(); ++i)
            m_ini.WriteInteger(kWidthSection, std::to_string(i), header->sectionSize(i));
        batch.Commit();
    } catch (const std::exception &e) {
        m_questions.ShowError(this, windowTitle(), FromCodePage(e.what()));
    }
}

// This is called after each rebuild of the list. A width that was never stored reads as 50.
void TSessionReportWindow::LoadColumnsWidth()
{
    QHeaderView *header = VSTRep->horizontalHeader();
    // The last column takes up what is left.
    for (int i = 0; i + 1 < header->count(); ++i)
        header->resizeSection(i, m_ini.ReadInteger(kWidthSection, std::to_string(i), 50));
}
