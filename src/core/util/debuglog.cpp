#include "util/debuglog.h"

#include "util/codepage.h"
#include "util/stream.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcGlsDebug, "convowick.debug", QtWarningMsg)

namespace {

std::atomic<bool> g_on{false};
std::mutex g_fileMutex;
std::unique_ptr<QFile> g_file;

void Write(char kind, std::string_view message)
{
    if (!g_on.load(std::memory_order_relaxed))
        return;
    if (kind == 'E')
        qCWarning(lcGlsDebug).noquote() << FromCodePage(message);
    else
        qCDebug(lcGlsDebug).noquote() << FromCodePage(message);

    std::lock_guard lock(g_fileMutex);
    if (!g_file)
        return;
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
    line += kind == 'E' ? " ERROR " : " ";
    line.append(message.data(), static_cast<qsizetype>(message.size()));
    line += '\n';
    g_file->write(line);
    g_file->flush();
}

} // namespace

bool IsDebugLogOn()
{
    return g_on.load(std::memory_order_relaxed);
}

void SetDebugLogOn(bool on)
{
    g_on.store(on, std::memory_order_relaxed);
    const_cast<QLoggingCategory &>(lcGlsDebug()).setEnabled(QtDebugMsg, on);
}

QString DebugMarkerPath()
{
    QString path = QCoreApplication::applicationFilePath();
    if (path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        path.chop(4);
    return path + QLatin1String(".debug");
}

bool InitDebugLogFromMarker()
{
    const bool on = QFileInfo::exists(DebugMarkerPath());
    SetDebugLogOn(on);
    return on;
}

bool SetDebugLogFile(const QString &path)
{
    std::lock_guard lock(g_fileMutex);
    g_file.reset();
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    g_file = std::move(file);
    return true;
}

void DebugLogSend(std::string_view message)
{
    Write('I', message);
}

void DebugLogError(std::string_view message)
{
    Write('E', message);
}

void CodeSiteSendStreamAsStringList(std::string_view message, TMemoryStream *stream, bool rewindBefore,
                                    bool rewindAfter)
{
    if (!stream) {
        DebugLogError("Unassigned Stream in CodeSiteSendStreamAsStringList!");
        return;
    }
    if (rewindBefore)
        stream->Rewind();
    if (IsDebugLogOn()) {
        const QByteArray rest = stream->ReadAll();
        // Lines end at CR LF, CR or LF; we log them one per line under the message.
        std::string text(message);
        text += '\n';
        qsizetype i = 0;
        while (i < rest.size()) {
            qsizetype j = i;
            while (j < rest.size() && rest[j] != '\r' && rest[j] != '\n')
                ++j;
            text += "  ";
            text.append(rest.constData() + i, static_cast<size_t>(j - i));
            text += '\n';
            if (j < rest.size() && rest[j] == '\r' && j + 1 < rest.size() && rest[j + 1] == '\n')
                ++j;
            i = j + 1;
        }
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        DebugLogSend(text);
    } else {
        stream->SetPosition(stream->Size());
    }
    if (rewindAfter)
        stream->Rewind();
}
