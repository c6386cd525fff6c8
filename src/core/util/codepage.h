// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte texts of the model, util and exchange layers are single-byte strings in the
// console's code page (Windows-1251 unless the setting CodePage names another).
// They become QString only here, where a window shows or reads a text.
#include <QByteArrayView>
#include <QString>
#include <string>
#include <string_view>

// Selects the code page by any name QStringDecoder knows; an unknown name keeps the
// current one and returns false. Called once at start from the settings.
bool SetCodePage(QByteArrayView name);
QByteArray CodePageName();

// Byte text -> QString.
QString FromCodePage(std::string_view bytes);
// QString -> byte text; characters the code page cannot hold become "?".
std::string ToCodePage(QStringView text);
