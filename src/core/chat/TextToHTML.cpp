// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/TextToHTML.h"

#include <array>

namespace {

// The replacement of every byte; an empty entry keeps the byte.
std::array<std::string, 256> BuildTable()
{
    std::array<std::string, 256> t;
    // Bytes 1 to 31 become numeric references (9 gives "&#9;"); byte 0 keeps its empty entry and
    // is copied unchanged.
    for (int b = 1; b <= 31; ++b)
        t[b] = "&#" + std::to_string(b) + ";";
    // Every blank becomes a non-breaking space, so runs of blanks are not collapsed in the HTML.
    t[32] = "&nbsp;";
    t[160] = "&nbsp;";
    t[34] = "&quot;";
    t[132] = "&quot;";
    t[147] = "&quot;";
    t[148] = "&quot;";
    t[38] = "&amp;";
    t[45] = "&ndash;";
    t[60] = "&lt;";
    t[62] = "&gt;";
    t[124] = "&brvbar;";
    t[150] = "&mdash;";
    t[153] = "&trade;";
    t[164] = "&curren;";
    t[167] = "&sect;";
    t[168] = "&#1025;";
    t[169] = "&copy;";
    t[171] = "&laquo;";
    t[172] = "&not;";
    t[173] = "&shy;";
    t[174] = "&reg;";
    t[176] = "&deg;";
    t[177] = "&plusmn;";
    t[182] = "&para;";
    t[183] = "&middot;";
    t[184] = "&#1105;";
    t[187] = "&raquo;";
    // The upper 64 bytes map to references offset by 848: 192 gives "&#1040;", 255 gives
    // "&#1103;".
    for (int b = 192; b <= 255; ++b)
        t[b] = "&#" + std::to_string(b + 848) + ";";
    return t;
}

const std::array<std::string, 256> &Table()
{
    // Built once, on the first call; every later call shares the same table.
    static const std::array<std::string, 256> table = BuildTable();
    return table;
}

} // namespace

void TTextToHTML::Encode()
{
    // Replaces the previous output as a whole; TextToEncode is left as it was.
    m_htmlCode = EncodeText(TextToEncode);
}

std::string TTextToHTML::EncodeText(std::string_view text)
{
    const auto &table = Table();
    std::string out;
    // Twice the input is only a guess; longer entities just make the string grow.
    out.reserve(text.size() * 2);
    for (char c : text) {
        // The cast makes bytes above 127 index entries 128 to 255 instead of a negative position.
        const std::string &code = table[static_cast<unsigned char>(c)];
        if (code.empty())
            out.push_back(c);
        else
            out += code;
    }
    return out;
}
