// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's face in the notification area: the picture that shows the visitor
// count or the operator status, with the error and update marks, and its tooltip.
// Pictures are drawn at run time at any pixel size, so they stay crisp on HiDPI.
#include "exchange/operatorstatus.h"

#include <QIcon>
#include <QImage>
#include <QString>

// Highest visitor count with a picture of its own; more visitors show this one.
inline constexpr int TrayCountPictures = 101;

// What the tray picture depends on.
struct TTrayState
{
    TOperatorStatus status = TOperatorStatus::Offline;
    bool lastUpdateSuccess = true; // LastUpdateSuccess
    bool updating = false;         // a poll is running
    int sessionCount = 0;          // number of sessions
    int filteredCount = 0;         // number of sessions passing the active filter mask
};

// Registers the program's pictures (":/icons/..."); safe to call more than once.
void InitConsoleResources();

// Status caption: "Offline", "Online", "Invisible" or "Connecting...".
QString StatusCaption(TOperatorStatus status);
// Resource path of the status picture: online, invisible, or offline (also while connecting).
QString StatusPicturePath(TOperatorStatus status);
// The icon of a picture from our resources (":/icons/name.svg"), loaded once: windows
// made many times a day (popups, chat windows) share one icon, so each size is drawn
// once and found again in the pixmap cache instead of filling it with copies.
QIcon ProgramIcon(const QString &resourcePath);
// A picture from our resources rendered at size x size pixels.
QImage RenderPicture(const QString &resourcePath, int size);
QImage StatusPicture(TOperatorStatus status, int size);

// Picture k of the visitor counts (0 to 100): the number on a badge.
QImage VisitorCountPicture(int count, int size);
// The error mark and the update mark drawn through their masks onto the picture.
void DrawErrorMarkOnBitmap(QImage &bitmap);
void DrawUpdateMarkOnBitmap(QImage &bitmap);

// The tray picture at one pixel size.
QImage PaintTrayPicture(const TTrayState &state, int size);
// The tray icon with the picture at the usual tray sizes.
QIcon MakeTrayIcon(const TTrayState &state);
// Three lines joined by CR LF: the caption, "  Session users: N  ", "  Filtered users: M  ".
QString TrayToolTip(const TTrayState &state);
