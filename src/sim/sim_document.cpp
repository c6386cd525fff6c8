// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_document.h"

#include "sim/sim_text.h"
#include "sim/sim_world.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>

namespace {

void AppendNumber(std::string &out, int64_t value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendRequest(std::string &out, const SimRequest &r)
{
    out += "<request>";
    AppendNumber(out, r.id);
    out += "<id>";
    AppendNumber(out, r.id);
    // The console decodes the name once, the e-mail three times, each then read as
    // HTML; the question is HTML encoded, escaped again and encoded again.
    out += "</id><name>";
    SimAppendUrlEncoded(out, SimHtmlEscape(r.name));
    out += "</name><email>";
    out += SimUrlEncodeTimes(SimHtmlEscape(r.email), 3);
    out += "</email><question>";
    out += SimUrlEncode(SimHtmlEscape(SimUrlEncode(SimHtmlEscape(r.question))));
    out += "</question></request>";
}

void AppendChat(std::string &out, const SimChat &c)
{
    // The number comes before the lines, so that the console files every line under it.
    out += "<chat><ch>";
    SimAppendXmlEscaped(out, c.charset);
    out += "</ch><id>";
    AppendNumber(out, c.id);
    out += "</id><ut>";
    out += c.typing ? "1" : "0";
    out += "</ut><email>";
    SimAppendUrlEncoded(out, SimHtmlEscape(c.email));
    out += "</email><authors><author><id>0</id><name>";
    SimAppendUrlEncoded(out, SimHtmlEscape(c.visitorName));
    out += "</name></author><author><id>";
    SimAppendUrlEncoded(out, c.operatorLogin);
    out += "</id><name>";
    SimAppendUrlEncoded(out, SimHtmlEscape(c.operatorLogin));
    out += "</name></author></authors><phrases>";
    for (const SimPhrase &p : c.phrases)
        out += p.xml;
    out += "</phrases></chat>";
}

// A visitor's element in two parts: what stays the same until the visitor changes
// (everything before the current page's time on page), and the rest.
// The console decodes page addresses three times, so they travel encoded three times.
void AppendPageHead(const SimPage &page, std::string &out)
{
    out += "<page><url>";
    out += SimUrlEncodeTimes(page.url, 3);
    out += "</url><timeon>";
}

void AppendPageTail(const SimPage &page, std::string &out)
{
    out += "</timeon><ts>";
    SimAppendTimestamp(out, page.ms);
    out += "</ts></page>";
}

void AppendStaticPart(const SimVisitor &v, std::string &out)
{
    out += v.xmlHead;
    out += "<pages>";
    const size_t n = v.pages.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        AppendPageHead(v.pages[i], out);
        AppendNumber(out, (v.pages[i + 1].ms - v.pages[i].ms) / 1000);
        AppendPageTail(v.pages[i], out);
    }
    if (n > 0)
        AppendPageHead(v.pages.back(), out);
}

void AppendTimeOnCurrentPage(const SimVisitor &v, int64_t now, std::string &out)
{
    if (!v.pages.empty())
        AppendNumber(out, (now - v.pages.back().ms) / 1000);
}

void AppendTailPart(const SimVisitor &v, std::string &out)
{
    if (!v.pages.empty())
        AppendPageTail(v.pages.back(), out);
    out += "</pages>";
    if (v.request)
        AppendRequest(out, *v.request);
    if (v.chat)
        AppendChat(out, *v.chat);
    out += "</sn>\n";
}

void AppendDocumentHead(const SimWorld &world, std::string &out)
{
    out += "<?xml version=\"1.0\"?>\n<gls><setstatus>";
    AppendNumber(out, world.OperatorStatus());
    // The server time comes first, so that the console measures every session against it.
    out += "</setstatus><ts>";
    SimAppendTimestamp(out, world.Now());
    out += "</ts><ss>\n";
}

const char kDocumentTail[] = "</ss></gls>\n";

// Raw deflate of independent pieces that concatenate into one stream: each piece starts
// afresh (no reference to earlier output) and ends byte-aligned without a final block.
class PieceDeflater
{
public:
    explicit PieceDeflater(int level)
    {
        m_ok = deflateInit2(&m_zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~PieceDeflater()
    {
        if (m_ok)
            deflateEnd(&m_zs);
    }
    PieceDeflater(const PieceDeflater &) = delete;
    PieceDeflater &operator=(const PieceDeflater &) = delete;
    bool Ok() const { return m_ok; }

    void Append(std::string_view in, std::string &out)
    {
        deflateReset(&m_zs);
        m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        m_zs.avail_in = static_cast<uInt>(in.size());
        size_t room = deflateBound(&m_zs, static_cast<uLong>(in.size())) + 16;
        do {
            const size_t start = out.size();
            out.resize(start + room);
            m_zs.next_out = reinterpret_cast<Bytef *>(out.data() + start);
            m_zs.avail_out = static_cast<uInt>(room);
            deflate(&m_zs, Z_SYNC_FLUSH);
            out.resize(start + room - m_zs.avail_out);
        } while (m_zs.avail_out == 0);
    }

private:
    z_stream m_zs{};
    bool m_ok = false;
};

// Non-final stored blocks: the bytes as they are, five bytes of framing per 64 KiB.
void AppendStored(std::string_view in, std::string &out, bool final = false)
{
    do {
        const size_t n = std::min<size_t>(in.size(), 65535);
        const bool last = final && n == in.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(in.data(), n);
        in.remove_prefix(n);
    } while (!in.empty());
}

} // namespace

void SimBuildUpdateDocument(const SimWorld &world, std::string &out)
{
    const int64_t now = world.Now();
    out.reserve(out.size() + 64 + world.VisitorCount() * 1600);
    AppendDocumentHead(world, out);
    for (const auto &[order, v] : world.Visitors()) {
        AppendStaticPart(*v, out);
        AppendTimeOnCurrentPage(*v, now, out);
        AppendTailPart(*v, out);
    }
    out += kDocumentTail;
}

std::string SimBuildUpdateReply(const SimWorld &world, int level)
{
    // Each visitor's element is three pieces: the part before the current page's time on
    // page (kept deflated until the visitor changes), that number (sent stored), and the
    // rest with request and chat (kept deflated while its text stays the same). A poll
    // mostly copies cached bytes, so thousands of visitors are answered in milliseconds.
    // The pieces join into one zlib stream.
    PieceDeflater deflater(level);
    if (!deflater.Ok())
        return {};
    const int64_t now = world.Now();
    std::string out;
    out.reserve(64 + world.VisitorCount() * 600);
    out.push_back(static_cast<char>(0x78));
    out.push_back(static_cast<char>(0x01));
    uLong adler = adler32(0, nullptr, 0);
    auto stored = [&](const std::string &text) {
        adler = adler32(adler, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size()));
        AppendStored(text, out);
    };
    std::string scratch;
    auto cached = [&](SimVisitor::Deflated &cache, const std::string &text) {
        // Through a scratch buffer, so that the cache holds no slack.
        scratch.clear();
        deflater.Append(text, scratch);
        cache.bytes.assign(scratch);
        cache.bytes.shrink_to_fit();
        cache.adler = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0),
                                                    reinterpret_cast<const Bytef *>(text.data()),
                                                    static_cast<uInt>(text.size())));
        cache.rawLength = text.size();
    };
    auto emit = [&](const SimVisitor::Deflated &cache) {
        out += cache.bytes;
        adler = adler32_combine(adler, cache.adler, static_cast<z_off_t>(cache.rawLength));
    };

    std::string text;
    AppendDocumentHead(world, text);
    stored(text);
    for (const auto &[order, vp] : world.Visitors()) {
        const SimVisitor &v = *vp;
        if (v.deflated.version != v.contentVersion) {
            text.clear();
            AppendStaticPart(v, text);
            cached(v.deflated, text);
            v.deflated.version = v.contentVersion;
        }
        emit(v.deflated);
        text.clear();
        AppendTimeOnCurrentPage(v, now, text);
        if (!text.empty())
            stored(text);
        // The tail changes only with the pages, the request and the chat's lines and
        // typing mark (a chat's other fields are set when it starts, phrases only grow).
        const std::array<int64_t, 5> key{
            static_cast<int64_t>(v.contentVersion), v.request ? v.request->id : 0, v.chat ? v.chat->id : 0,
            v.chat ? static_cast<int64_t>(v.chat->phrases.size()) : 0, v.chat && v.chat->typing ? 1 : 0};
        if (v.deflatedTail.version == 0 || v.deflatedTail.key != key) {
            text.clear();
            AppendTailPart(v, text);
            cached(v.deflatedTail, text);
            v.deflatedTail.key = key;
            v.deflatedTail.version = 1;
        }
        emit(v.deflatedTail);
    }
    text = kDocumentTail;
    adler = adler32(adler, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size()));
    AppendStored(text, out, true);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((adler >> shift) & 0xFF));
    return out;
}

std::string SimBuildErrorDocument(std::string_view message)
{
    std::string out = "<?xml version=\"1.0\"?>\n<error>";
    SimAppendXmlEscaped(out, message);
    out += "</error>\n";
    return out;
}

std::string SimZlibCompress(std::string_view bytes, int level)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    const int rc =
        compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.data()),
                  static_cast<uLong>(bytes.size()), level);
    if (rc != Z_OK)
        return {};
    out.resize(size);
    return out;
}

bool SimZlibDecompress(std::string_view stream, std::string &out, size_t limit)
{
    out.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        if (out.size() > limit)
            rc = Z_MEM_ERROR;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // truncated
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}
