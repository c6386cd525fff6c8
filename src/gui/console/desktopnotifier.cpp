// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

const char *const kService = "org.freedesktop.Notifications";
const char *const kPath = "/org/freedesktop/Notifications";

} // namespace

bool TDesktopNotifier::IsAvailable() const
{
    return QDBusConnection::sessionBus().isConnected();
}

bool TDesktopNotifier::Notify(const QString &summary, const QString &body)
{
    if (!IsAvailable())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kService), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout.
    // Body text is markup for some servers: it goes escaped.
    call << QStringLiteral("Convowick") << uint(0) << QStringLiteral("convowick") << summary
         << body.toHtmlEscaped() << QStringList() << QVariantMap() << int(-1);
    // Not waiting: a missing service answers with an error that nobody needs to read.
    return QDBusConnection::sessionBus().send(call);
}
