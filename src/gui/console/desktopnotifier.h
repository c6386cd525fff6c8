// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Desktop notifications (the freedesktop service org.freedesktop.Notifications on the
// session bus). Where there is no session bus or no such service, nothing happens. The
// call never waits for the service's answer.
#include <QString>

class TDesktopNotifier
{
public:
    virtual ~TDesktopNotifier() = default;
    // False when notifications cannot be raised here (no session bus).
    virtual bool IsAvailable() const;
    // Raises one notification; false when it could not be sent.
    virtual bool Notify(const QString &summary, const QString &body);
};
