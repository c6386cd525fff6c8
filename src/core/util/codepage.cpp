// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/codepage.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One code page, built once. Single-byte code pages (the usual case) convert through
// two tables; others go through a fresh Qt converter per call, which keeps the
// conversion safe to use from the updater thread.
struct TCodePage
{
    QByteArray name;
    bool singleByte = false;
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;
};

std::unique_ptr<TCodePage> BuildCodePage(QByteArrayView name)
{
    QStringDecoder probe(name.toByteArray().constData());
    if (!probe.isValid())
        return nullptr;
    auto page = std::make_unique<TCodePage>();
    page->name = name.toByteArray();
    page->singleByte = true;
    for (int b = 0; b < 256; ++b) {
        QStringDecoder decoder(page->name.constData(), QStringConverter::Flag::Stateless);
        const char byte = static_cast<char>(b);
        const QString text = decoder.decode(QByteArrayView(&byte, 1));
        if (text.size() != 1 || decoder.hasError()) {
            if (b < 128) {
                page->singleByte = false;
                break;
            }
            page->toUnicode[b] = u'\uFFFD';
            continue;
        }
        page->toUnicode[b] = text.at(0).unicode();
    }
    // A multi-byte encoding (UTF-8, the East Asian pages) leaves most upper bytes
    // undecodable on their own.
    if (page->singleByte) {
        int undefined = 0;
        for (int b = 128; b < 256; ++b)
            undefined += page->toUnicode[b] == u'\uFFFD' ? 1 : 0;
        if (undefined > 32)
            page->singleByte = false;
    }
    if (page->singleByte) {
        // Reverse table; the first byte for a character wins, the replacement character
        // of undefined bytes maps to nothing (and so becomes "?").
        for (int b = 255; b >= 0; --b) {
            const char16_t ch = page->toUnicode[b];
            if (ch != u'\uFFFD')
                page->fromUnicode.insert(ch, static_cast<char>(b));
        }
    }
    return page;
}

std::mutex g_pagesMutex;
std::vector<std::unique_ptr<TCodePage>> g_pages; // kept for the program's life
std::atomic<const TCodePage *> g_current{nullptr};

const TCodePage *Current()
{
    const TCodePage *page = g_current.load(std::memory_order_acquire);
    if (page)
        return page;
    SetCodePage("windows-1251");
    page = g_current.load(std::memory_order_acquire);
    return page;
}

} // namespace

bool SetCodePage(QByteArrayView name)
{
    std::lock_guard lock(g_pagesMutex);
    for (const auto &page : g_pages) {
        if (page->name.compare(name, Qt::CaseInsensitive) == 0) {
            g_current.store(page.get(), std::memory_order_release);
            return true;
        }
    }
    auto page = BuildCodePage(name);
    if (!page) {
        if (!g_current.load() && !g_pages.empty())
            g_current.store(g_pages.front().get());
        return false;
    }
    g_current.store(page.get(), std::memory_order_release);
    g_pages.push_back(std::move(page));
    return true;
}

QByteArray CodePageName()
{
    return Current()->name;
}

QString FromCodePage(std::string_view bytes)
{
    const TCodePage *page = Current();
    if (page->singleByte) {
        QString result(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
        QChar *out = result.data();
        for (const char c : bytes)
            *out++ = QChar(page->toUnicode[static_cast<unsigned char>(c)]);
        return result;
    }
    QStringDecoder decoder(page->name.constData());
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToCodePage(QStringView text)
{
    const TCodePage *page = Current();
    std::string result;
    if (page->singleByte) {
        result.resize(static_cast<size_t>(text.size()));
        size_t n = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t ch = text[i].unicode();
            const auto it = page->fromUnicode.constFind(ch);
            if (it != page->fromUnicode.cend()) {
                result[n++] = *it;
            } else {
                // A surrogate pair is one character: one "?".
                if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                    ++i;
                result[n++] = '?';
            }
        }
        result.resize(n);
        return result;
    }
    QStringEncoder encoder(page->name.constData());
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
