// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The debug log: off unless a marker file named after the executable with ".debug"
// lies beside it (or the program switches it on). Messages go to the logging category
// "convowick.debug" and, once a file is set, to that file. Callers that would format
// texts only for the log check IsDebugLogOn() first.
#include <QLoggingCategory>
#include <QString>

#include <string>
#include <string_view>

class TMemoryStream;

Q_DECLARE_LOGGING_CATEGORY(lcGlsDebug)

bool IsDebugLogOn();
void SetDebugLogOn(bool on);
// The marker path: the executable's path (without ".exe") followed by ".debug".
QString DebugMarkerPath();
// Switches the log on when the marker exists, off otherwise; returns the state.
bool InitDebugLogFromMarker();
// The log file is private to its owner (0600, also when an older one had wider
// rights). Once it passes the size limit it is renamed to the same name + ".1" (an
// older ".1" goes) and a new file begins, so the log never holds more than about twice
// the limit.
inline constexpr qint64 kDebugLogMaxBytes = 10 * 1024 * 1024;

// Appends the log to this file from now on; an empty path stops writing to a file.
// Returns false when the file cannot be opened.
bool SetDebugLogFile(const QString &path, qint64 maxBytes = kDebugLogMaxBytes);

// The text with the values of "pass" and "PHPSESSID" (as a variable, a cookie or a
// header) replaced by "********": the log and the dumps are no place for a secret.
std::string MaskSecrets(std::string_view text);

// Texts are byte texts in the console's code page.
void DebugLogSend(std::string_view message);
void DebugLogError(std::string_view message);

// Sends the stream's text from its position to its end, as lines, under the message,
// to the log file only (a reply's body has no place on the terminal).
// Without a stream it logs the error "Unassigned Stream in
// CodeSiteSendStreamAsStringList!".
void CodeSiteSendStreamAsStringList(std::string_view message, TMemoryStream *stream, bool rewindBefore,
                                    bool rewindAfter);
