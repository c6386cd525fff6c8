// SPDX-License-Identifier: GPL-3.0-or-later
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

// The category's default threshold is warning, so debug messages stay hidden until SetDebugLogOn
// enables the debug level.
Q_LOGGING_CATEGORY(lcGlsDebug, "convowick.debug", QtWarningMsg)

namespace {

// Read without the lock on every message. g_file and g_maxBytes are touched only while g_fileMutex
// is held.
std::atomic<bool> g_on{false};
std::mutex g_fileMutex;
std::unique_ptr<QFile> g_file;
qint64 g_maxBytes = kDebugLogMaxBytes;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::unique_ptr<QFile> OpenLog(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    // Opened for appending, so an existing log keeps its lines. Open fails and yields null when
    // the file cannot be opened.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
        return nullptr;
    file->setPermissions(kOwnerOnly); // an older log may have been made with wider rights
    return file;
}

// With the mutex held: starts a new file when this line would pass the limit.
void RotateIfFull(qint64 adding)
{
    // An empty file is never rotated, so one line longer than the limit is still written. Example:
    // with 20 bytes left below the limit, a 21-byte line rotates first.
    if (g_file->size() == 0 || g_file->size() + adding <= g_maxBytes)
        return;
    const QString path = g_file->fileName();
    const QString old = path + QStringLiteral(".1");
    // The file is closed before the rename. If reopening fails, g_file stays null and no file is
    // written until SetDebugLogFile is called again.
    g_file.reset();
    QFile::remove(old);
    QFile::rename(path, old);
    g_file = OpenLog(path);
}

enum class TSink { Both, FileOnly };

void Write(char kind, std::string_view text, TSink sink = TSink::Both)
{
    if (!g_on.load(std::memory_order_relaxed))
        return;
    // Masking happens before both sinks, so the category output and the file get the same masked
    // text.
    const std::string message = MaskSecrets(text);
    if (sink == TSink::Both) {
        if (kind == 'E')
            qCWarning(lcGlsDebug).noquote() << FromCodePage(message);
        else
            qCDebug(lcGlsDebug).noquote() << FromCodePage(message);
    }

    std::lock_guard lock(g_fileMutex);
    if (!g_file)
        return;
    // Only the time stamp is converted. The message bytes are written in the code page as they
    // came.
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
    line += kind == 'E' ? " ERROR " : " ";
    line.append(message.data(), static_cast<qsizetype>(message.size()));
    line += '\n';
    RotateIfFull(line.size());
    // Checked again because RotateIfFull may have failed to reopen the file.
    if (!g_file)
        return;
    g_file->write(line);
    g_file->flush();
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the text, lowered, with a lowercase name, so "PASS=" and "Pass=" both match "pass".
bool NameAt(std::string_view text, size_t at, std::string_view name)
{
    if (at + name.size() > text.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (Lower(text[at + i]) != name[i])
            return false;
    // The name must stand on its own: "password=" or "xpass=" is another variable.
    if (at > 0) {
        const char before = text[at - 1];
        if ((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
            (before >= '0' && before <= '9') || before == '_')
            return false;
    }
    return true;
}

bool EndsValue(char c)
{
    // A value runs up to the first of these characters, or to the end of the text.
    return c == '&' || c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"';
}

} // namespace

bool IsDebugLogOn()
{
    return g_on.load(std::memory_order_relaxed);
}

void SetDebugLogOn(bool on)
{
    g_on.store(on, std::memory_order_relaxed);
    // lcGlsDebug() returns a const reference; enabling the debug level is what lets the qCDebug
    // calls in Write produce output.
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

bool SetDebugLogFile(const QString &path, qint64 maxBytes)
{
    std::lock_guard lock(g_fileMutex);
    // The old file is closed first, so a path that cannot be opened leaves no log file at all, not
    // the previous one.
    g_file.reset();
    g_maxBytes = maxBytes;
    if (path.isEmpty())
        return true;
    g_file = OpenLog(path);
    return g_file != nullptr;
}

std::string MaskSecrets(std::string_view text)
{
    static constexpr std::string_view kNames[] = {"pass", "phpsessid"};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // After a masked value, i jumps past it, so name-like text inside a value is never examined.
    while (i < text.size()) {
        size_t valueAt = std::string_view::npos;
        for (const std::string_view name : kNames) {
            if (!NameAt(text, i, name))
                continue;
            size_t j = i + name.size();
            // "name=value" (a variable or a cookie) or "name: value" (a header).
            if (j < text.size() && text[j] == '=') {
                valueAt = j + 1;
            } else if (j < text.size() && text[j] == ':') {
                ++j;
                while (j < text.size() && text[j] == ' ')
                    ++j;
                valueAt = j;
            }
            if (valueAt != std::string_view::npos)
                break;
        }
        if (valueAt == std::string_view::npos) {
            out += text[i++];
            continue;
        }
        size_t end = valueAt;
        while (end < text.size() && !EndsValue(text[end]))
            ++end;
        // Example: "a=1&pass=xyz&b=2" becomes "a=1&pass=********&b=2". An empty value, as in
        // "pass=&", is left unmasked.
        out.append(text.substr(i, valueAt - i));
        if (end > valueAt)
            out += "********";
        i = end;
    }
    return out;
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
        // The lines are split and joined only when the log is on, so a disabled log costs no
        // formatting.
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
            // CR LF counts as one break, and a lone CR or LF as one each. For example, "a\r\nb\rc"
            // gives the three lines a, b and c.
            if (j < rest.size() && rest[j] == '\r' && j + 1 < rest.size() && rest[j + 1] == '\n')
                ++j;
            i = j + 1;
        }
        // Drops the final newline so that Write's own '\n' does not leave an empty line.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        Write('I', text, TSink::FileOnly);
    } else {
        // With the log off, nothing is read, but the position still moves to the end as if the
        // text had been read.
        stream->SetPosition(stream->Size());
    }
    if (rewindAfter)
        stream->Rewind();
}
