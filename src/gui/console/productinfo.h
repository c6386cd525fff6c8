// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's name, revision and web addresses, in one place.
#include <QString>

inline QString ProductName()
{
    return QStringLiteral("Convowick");
}
inline QString ProductRevision()
{
    return QStringLiteral("71");
}
inline QString ProductVersion()
{
    return QStringLiteral(CONVOWICK_VERSION);
}
inline QString ProductHomePage()
{
    return QStringLiteral("http://www.guestlens.com/");
}
inline QString ProductOnlineSupportPage()
{
    return QStringLiteral("http://www.guestlens.com/support/");
}
inline QString ProductCustomerSupportPage()
{
    return QStringLiteral("http://www.guestlens.com/support/");
}
