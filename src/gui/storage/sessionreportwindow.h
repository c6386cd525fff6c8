// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session report ("Session list"): the sessions recorded in the session database,
// narrowed by date, by chat and by a search over everything recorded, newest first;
// the details and transcript of the focused session; "Clear all"; exports of the list
// (CSV) and of a transcript (plain text).
#include "storage/sessionreport.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTextEdit;
class TIniFile;
class TModalQuestions;
class TSessionDatabase;
class TSessionReportModel;

class TSessionReportWindow : public QWidget
{
    Q_OBJECT
public:
    // The database and the ini file (section ReportVSTHeader keeps the column widths)
    // belong to the caller and outlive the window. serverTimeOffset gives the seconds
    // between the local clock and the server's (the console state's offset).
    TSessionReportWindow(TSessionDatabase &database, TIniFile &ini, TModalQuestions &questions,
                         std::function<int32_t()> serverTimeOffset, QWidget *parent = nullptr);
    ~TSessionReportWindow() override;

    // Shows the window and builds the list.
    void FormShow();
    // Builds the list from the database with the current filter and search. A search
    // lists its newest 100 matches at once and the rest when they are collected.
    void CreateVSTREp();
    bool IsSearching() const { return m_searching; }
    // "Clear all", after the operator confirmed it.
    void ClearAll();
    // Writes the listed sessions / the focused transcript to a file; false with an
    // error box when it cannot.
    bool ExportCsv(const QString &fileName);
    bool ExportTranscript(const QString &fileName);
    // The search index is being built: done of total rows (total 0: finished).
    void SetIndexProgress(qint64 done, qint64 total);

    void SaveColumnsWidth();
    void LoadColumnsWidth();

    TSessionReportModel *Model() const { return m_model; }
    QTableView *View() const { return VSTRep; }

    // Controls, for tests and screenshots.
    QCheckBox *cbAfter = nullptr, *cbBefore = nullptr, *cbChatOnly = nullptr;
    QDateEdit *dateAfter = nullptr, *dateBefore = nullptr;
    QLineEdit *editSearch = nullptr;
    QPushButton *btnApply = nullptr, *btnClearAll = nullptr, *btnClose = nullptr, *btnExportCsv = nullptr,
                *btnExportTranscript = nullptr;
    QLineEdit *edIp = nullptr, *edCountry = nullptr, *edRefer = nullptr, *edKeywords = nullptr,
              *edFirstPage = nullptr, *edChatName = nullptr, *edEmail = nullptr;
    QTextEdit *memTranscript = nullptr;
    QLabel *lblStatus = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *CreateFilterPanel();
    QWidget *CreateDetails();
    void VSTRepFocusChanged();
    void ShowTranscript(const TReportRow &row);
    void UpdateStatus();
    TReportFilter CurrentFilter() const;
    // Collects every match of a search on a connection of its own, so that the window
    // goes on while a common word is looked up; the list follows when it is done.
    void StartFullSearch(const TReportFilter &filter);
    void FullSearchDone(unsigned generation, std::vector<int64_t> keys);
    void StopFullSearch();
    int32_t ServerTimeOffset() const { return m_serverTimeOffset ? m_serverTimeOffset() : 0; }

    TSessionDatabase &m_database;
    TIniFile &m_ini;
    TModalQuestions &m_questions;
    std::function<int32_t()> m_serverTimeOffset;
    TSessionReportModel *m_model = nullptr;
    QTableView *VSTRep = nullptr;
    std::string m_search;
    std::vector<TTranscriptLine> m_transcript;
    QString m_transcriptHeading;
    QString m_indexText;
    std::thread m_searchWorker;
    std::mutex m_searchMutex;
    struct sqlite3 *m_searchConnection = nullptr; // guarded by m_searchMutex
    std::atomic<unsigned> m_searchGeneration{0};
    bool m_searching = false;
};
