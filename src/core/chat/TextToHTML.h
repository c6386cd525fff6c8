// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Encodes an outgoing chat line (single bytes, Cyrillic in the upper half as in
// Windows-1251) into the HTML text the server expects: Cyrillic letters as decimal
// character references, a fixed set of characters as named entities, control
// characters as numeric references, everything else unchanged.
#include <string>
#include <string_view>

class TTextToHTML
{
public:
    // The input of the next Encode.
    std::string TextToEncode;

    // The output of the last Encode (read-only).
    const std::string &HTMLCode() const { return m_htmlCode; }

    // Empties HTMLCode, then appends the encoding of every byte of TextToEncode.
    void Encode();

    // The same for a text given directly.
    static std::string EncodeText(std::string_view text);

private:
    std::string m_htmlCode;
};
