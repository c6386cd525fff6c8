// SPDX-License-Identifier: GPL-3.0-or-later
// The report's exports: the listed sessions as CSV, a transcript as plain text.
#include "storage/sessionreport.h"

#include "util/codepage.h"
#include "util/utils.h"

#include <QDateTime>

std::string CsvField(const QString &text)
{
    QString field = text;
    // A spreadsheet runs a cell that starts like a formula; an apostrophe keeps it text.
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // For example, "=SUM(A1)" becomes "'=SUM(A1)". Tab and carriage return are guarded as well.
    if (!field.isEmpty() && kFormulaStarts.contains(field.front()))
        field.prepend(QLatin1Char('\''));
    // Quoting is used only when needed; inner quotes are doubled. For example, He said "hi", x
    // becomes "He said ""hi"", x".
    const bool quote = field.contains(QLatin1Char('"')) || field.contains(QLatin1Char(',')) ||
                       field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!quote)
        return field.toStdString();
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + field.toStdString() + '"';
}

QString ReportLocalTimeText(const std::string &timeStamp, int32_t serverTimeOffset)
{
    // Converts the server-clock timestamp by the offset, then formats it in a fixed, sortable
    // layout.
    return TimeStampToDateTime(timeStamp, serverTimeOffset)
        .ToQDateTime()
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void WriteSessionsCsv(std::ostream &out, TSQLiteDatabase &db, TSessionReportQuery &query,
                      int32_t serverTimeOffset)
{
    // Rows end in CRLF. The chat id is a plain number and is written without CsvField.
    out << "Started on,IP,Country,Chat name,Refer,First page,Chat id\r\n";
    for (int i = 0; i < query.Count(); ++i) {
        // Each row is fetched from db through the query by its index.
        const TReportRow &row = query.Row(db, i);
        out << CsvField(ReportLocalTimeText(row.TimeStamp, serverTimeOffset)) << ','
            << CsvField(FromCodePage(row.Ip)) << ',' << CsvField(FromCodePage(row.Country)) << ','
            << CsvField(FromCodePage(row.ChatName)) << ',' << CsvField(FromCodePage(row.Refer)) << ','
            << CsvField(FromCodePage(row.FirstPage)) << ',' << row.ChatId << "\r\n";
    }
}

QString TranscriptToText(const std::vector<TTranscriptLine> &lines, const QString &heading,
                         int32_t serverTimeOffset)
{
    // The heading line comes first; each phrase then takes a ">> author [time]" line and a line
    // with its text.
    QString text = heading + QLatin1Char('\n');
    for (const TTranscriptLine &line : lines) {
        const QDateTime time = TimeStampToDateTime(line.TimeStamp, serverTimeOffset).ToQDateTime();
        text += QStringLiteral(">> ") + line.Author + QStringLiteral(" [") +
                time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("]\n");
        text += line.Text + QLatin1Char('\n');
    }
    return text;
}
