/*
 * Builds one throwaway reader setup for the exchange tests. The constructor fixes the clock and
 * creates settings, the account store, the database and statistics under Dir. Only after all of
 * these exist does it make the TUpdateReader, which takes them all by reference. Merge parses a
 * document and hands it to that reader. CountRows, SoundFile and EnableAllPopups let a test
 * inspect tables, place a file or switch popups on between merges.
 */
#include "reader_support.h"

#include "storage/accountstore.h"
#include "storage/sqlitetable3.h"

#include <QFile>

#include <gtest/gtest.h>

TReaderWorld::TReaderWorld() : Clock(TDateTime::FromParts(2006, 3, 7, 10, 0, 0))
{
    Settings =
        std::make_unique<TSettings>(Dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                                    TAccountStore::OpenFile(Dir.filePath(QStringLiteral("account.ini"))));
    Settings->LoadSettings();
    Settings->SetOperatorLogin("op");
    Database.DbOpenDatabase(Dir.filePath(QStringLiteral("db/stats.db")));
    Statistic = std::make_unique<TStatistic>(Dir.filePath(QStringLiteral("stats.ini")), Clock);
    Reader = std::make_unique<TUpdateReader>(Sessions, *Settings, Database, *Statistic, CharSets, Clock,
                                             Events, State);
}

TReaderWorld::~TReaderWorld() = default;

void TReaderWorld::Merge(const std::string &document)
{
    // ASSERT_TRUE returns from Merge on a failed parse, so the reader never gets a document that
    // did not parse. The message shows the parser's error and the whole document.
    ASSERT_TRUE(Parser.Parse(document)) << Parser.GetErrorText() << "\n" << document;
    Reader->ProcessUpdatedTree(Parser);
}

int TReaderWorld::CountRows(const std::string &table)
{
    TSQLiteStatement statement(Database.Database().Handle(), "SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(statement.Step());
    return static_cast<int>(statement.ColumnInt64(0));
}

std::string TReaderWorld::SoundFile(const std::string &name)
{
    const QString path = Dir.filePath(QString::fromStdString(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Only four bytes are written. The path is returned even if open failed, and that failure is
    // recorded as a test failure.
    file.write("RIFF");
    return path.toStdString();
}

void TReaderWorld::EnableAllPopups()
{
    Settings->ShowPopups = Settings->NewUserPopup = Settings->NewPagePopup = true;
    Settings->UserLeftPopup = Settings->ChatRequestPopup = true;
}
