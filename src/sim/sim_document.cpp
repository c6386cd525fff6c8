#include "sim/sim_document.h"

#include "sim/sim_text.h"
#include "sim/sim_world.h"

#include <zlib.h>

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

} // namespace

void SimBuildUpdateDocument(const SimWorld &world, std::string &out)
{
    const int64_t now = world.Now();
    out.reserve(out.size() + 64 + world.VisitorCount() * 1400);
    out += "<?xml version=\"1.0\"?>\n<gls><setstatus>";
    AppendNumber(out, world.OperatorStatus());
    // The server time comes first, so that the console measures every session against it.
    out += "</setstatus><ts>";
    SimAppendTimestamp(out, now);
    out += "</ts><ss>\n";
    for (const auto &[order, vp] : world.Visitors()) {
        const SimVisitor &v = *vp;
        out += v.xmlHead;
        out += "<pages>";
        const size_t n = v.pages.size();
        for (size_t i = 0; i < n; ++i) {
            const SimPage &p = v.pages[i];
            out += p.xmlHead;
            const int64_t until = i + 1 < n ? v.pages[i + 1].ms : now;
            AppendNumber(out, (until - p.ms) / 1000);
            out += p.xmlTail;
        }
        out += "</pages>";
        if (v.request)
            AppendRequest(out, *v.request);
        if (v.chat)
            AppendChat(out, *v.chat);
        out += "</sn>\n";
    }
    out += "</ss></gls>\n";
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
