// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/reader/reader_world.h"

#include "storage/accountstore.h"
#include "storage/sqlitetable3.h"

#include <QFile>

#include <cstdio>
#include <stdexcept>

// The clock stands at 2006-03-07 10:00:00, the same moment as Doc's default stamp
// "20060307100000".
TReaderWorld::TReaderWorld(bool withDatabase) : Clock(TDateTime::FromParts(2006, 3, 7, 10, 0, 0))
{
    // Every file the settings use lives in the temporary Dir, so each world starts from an empty
    // profile.
    Settings =
        std::make_unique<TSettings>(Dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                                    TAccountStore::OpenFile(Dir.filePath(QStringLiteral("account.ini"))));
    Settings->LoadSettings();
    // Set after LoadSettings so that loading does not replace it; "op" is the operator's author id
    // in MakeSiteDocument.
    Settings->SetOperatorLogin("op");
    if (withDatabase)
        Database.DbOpenDatabase(Dir.filePath(QStringLiteral("db/stats.db")));
    Statistic = std::make_unique<TStatistic>(Dir.filePath(QStringLiteral("stats.ini")), Clock);
    // Built last because it holds every object above. Reader is also declared last, so it is
    // destroyed first.
    Reader = std::make_unique<TUpdateReader>(Sessions, *Settings, Database, *Statistic, CharSets, Clock,
                                             Events, State);
}

TReaderWorld::~TReaderWorld() = default;

void TReaderWorld::Merge(const std::string &document)
{
    // The error text and the whole document go into the exception message.
    if (!Parser.Parse(document))
        throw std::runtime_error("the document is not well-formed: " + Parser.GetErrorText() + "\n" +
                                 document);
    Reader->ProcessUpdatedTree(Parser);
}

int TReaderWorld::CountRows(const std::string &table)
{
    TSQLiteStatement statement(Database.Database().Handle(), "SELECT COUNT(*) FROM " + table);
    // A failed step, for example on an unknown table, throws instead of returning a count.
    if (!statement.Step())
        throw std::runtime_error("no row count for " + table);
    return static_cast<int>(statement.ColumnInt64(0));
}

std::string TReaderWorld::SoundFile(const std::string &name)
{
    const QString path = Dir.filePath(QString::fromStdString(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    // WriteOnly creates or truncates the file. It then holds only the four bytes "RIFF", enough
    // for it to exist.
    file.write("RIFF");
    return path.toStdString();
}

void TReaderWorld::EnableAllPopups()
{
    Settings->ShowPopups = Settings->NewUserPopup = Settings->NewPagePopup = true;
    Settings->UserLeftPopup = Settings->ChatRequestPopup = true;
}

std::string MakeSiteDocument(int sessions, int tick)
{
    char buf[256];
    // The tick is turned into seconds after 10:00:00; for example, tick 45 is 90 s, giving minute
    // "001" and second "30", which makes "20060307100130".
    std::snprintf(buf, sizeof buf, "<ts>200603071%03d%02d</ts>", tick * 2 / 60, tick * 2 % 60);
    std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<gls>\n<setstatus>1</setstatus>\n" +
                      std::string(buf) + "\n<ss>\n";
    for (int s = 0; s < sessions; ++s) {
        // The six-digit middle (100000 + s) keeps ids distinct for each session number.
        const std::string id = "a3f9c2" + std::to_string(100000 + s) + "e1b7d4";
        // For example, s = 260 gives 192.168.1.10.
        std::snprintf(buf, sizeof buf, "192.168.%d.%d", (s / 250) % 250, s % 250);
        doc += "<sn>" + id + "\n<sid>" + id + "</sid>\n<ip>" + buf +
               "</ip>\n<country>US</country>\n<state>1</state>\n"
               "<ts>20060307094500</ts>\n<visits>" +
               std::to_string(1 + s % 7) +
               "</visits>\n"
               "<firstrefer>http%253A%252F%252Fwww.google.com%252Fsearch%253Fq%253Dlive%252Bchat%2526hl%"
               "253Den</firstrefer>\n"
               "<Sessionrefer>http%253A%252F%252Fwww.example.com%252F</Sessionrefer>\n"
               "<uagent>Mozilla%2F4.0+%28compatible%3B+MSIE+6.0%3B+Windows+NT+5.1%29</uagent>\n<pages>\n";
        for (int p = 0; p < 5; ++p) {
            // The doubled %% yields a single % after formatting. Only the fifth page's time-on
            // grows, by 2 s a tick: 34 + 2 × tick.
            std::snprintf(buf, sizeof buf,
                          "<page><url>http%%3A%%2F%%2Fwww.example.com%%2Fcatalog%%2Fitem%d.html</url>"
                          "<timeon>%d</timeon><ts>200603070945%02d</ts></page>\n",
                          p, 30 + p + (p == 4 ? tick * 2 : 0), p * 10);
            doc += buf;
        }
        doc += "</pages>\n";
        // Sessions 0, 10, 20 and so on chat, with chat id 5000 + s.
        if (s % 10 == 0) {
            doc += "<chat><ch>win</ch><id>" + std::to_string(5000 + s) +
                   "</id><ut>0</ut><email>visitor%40example.com</email>\n<authors>"
                   "<author><id>0</id><name>Visitor+" +
                   std::to_string(s) +
                   "</name></author>"
                   "<author><id>op</id><name>Operator</name></author></authors>\n<phrases>\n";
            for (int l = 0; l < 20; ++l) {
                // Even lines come from author "0" and odd lines from "op", so the twenty lines
                // alternate, starting with author "0".
                std::snprintf(
                    buf, sizeof buf,
                    "<phrase><author>%s</author><ts>200603070950%02d</ts>"
                    "<text>Line+%d+of+the+chat%%2C+with+%%3Cb%%3Esome%%3C%%2Fb%%3E+words</text></phrase>\n",
                    l % 2 ? "op" : "0", l, l);
                doc += buf;
            }
            doc += "</phrases></chat>\n";
        }
        doc += "</sn>\n";
    }
    doc += "</ss>\n</gls>\n";
    return doc;
}
