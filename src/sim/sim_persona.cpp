// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_persona.h"

#include "sim/sim_text.h"

namespace {

// One source country: its code and the first byte of the addresses made up for it.
struct Country
{
    const char *code;
    int firstOctet;
};

// Codes appear more than once to weight the pick. With 24 entries, "US" comes out 3 times in 24,
// and a code listed once comes out once in 24.
const Country kCountries[] = {{"US", 66},  {"US", 72},  {"US", 98},  {"UK", 81},  {"GB", 86},  {"DE", 84},
                              {"FR", 90},  {"CA", 142}, {"AU", 101}, {"NL", 145}, {"SE", 78},  {"PL", 83},
                              {"ES", 88},  {"IT", 93},  {"JP", 126}, {"BR", 177}, {"IN", 117}, {"RU", 95},
                              {"RU", 178}, {"UA", 91},  {"BY", 93},  {"KZ", 92},  {"CH", 85},  {"AT", 91}};

// A mix of current and old browsers' user-agent strings; SimMakePersona copies one unchanged.
const char *const kUserAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
    "Safari/605.1.15",
    "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.1 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.43 "
    "Mobile Safari/537.36",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)",
    "Opera/9.80 (Windows NT 6.1; U; ru) Presto/2.10.289 Version/12.02",
};

// Already in query-string form, with plus signs and percent escapes, so MakeReferrer pastes them
// into search addresses without encoding.
const char *const kSearchWords[] = {"digital+camera",
                                    "live+chat+software",
                                    "cheap+lenses",
                                    "camera+repair+service",
                                    "tripod",
                                    "best+zoom+lens+2026",
                                    "%22memory+card%22+64gb",
                                    "caf%C3%A9+photo+prints",
                                    "canon+vs+nikon",
                                    "%D1%84%D0%BE%D1%82%D0%BE%D0%B0%D0%BF%D0%BF%D0%B0%D1%80%D0%B0%D1%82"};

const char *const kOtherReferrers[] = {
    "http://forum.example.org/viewtopic.php?t=4711&start=15",
    "http://www.bing.com/search?q=photo+shop+online&form=QBLH",
    "http://news.example.net/2026/12/holiday-gift-guide.html",
    "http://blog.example.com/reviews/lenses/",
    "ftp://files.example.net/catalog.pdf",
    "http://www.example.de/links.html#kameras",
};

// Paths are kept with spaces, capitals and query strings as they are. SimPickPage only prefixes
// kSite and does not encode them.
const char *const kPages[] = {
    "/",
    "/index.html",
    "/products/",
    "/products/cameras.html",
    "/products/lenses.php?id=17&sort=price",
    "/products/lenses.php?id=42",
    "/products/tripods.html",
    "/support/faq.html",
    "/support/contact.html",
    "/cart.php",
    "/checkout.php?step=2",
    "/about.html",
    "/blog/2026/new-arrivals.html",
    "/search.php?q=memory+card",
    "/special offers/winter sale.html",
    "/products/Cameras/EOS R8.HTML",
};

const char *const kSite = "http://www.example-shop.com";

// The names include an apostrophe, an ampersand and single bytes above 0x7F, matching the
// iso-8859-1 charset such personas get. Text escaping later therefore sees each of these.
const char *const kFirstNames[] = {"John", "Mary", "Peter",       "Linda", "Carlos",  "Anna",
                                   "Tom",  "Yuki", "Fran\xE7ois", "Sven",  "O'Brien", "Mike & Sue"};
const char *const kLastNames[] = {"Smith", "Johnson", "M\xFCller", "Garcia",
                                  "Brown", "Rossi",   "Tanaka",    "Novak"};
// kCyrNames and kCyrMail are read with one index, so entry i of each belong together and both
// lists must keep the same length.
const char *const kCyrNames[] = {"Иван Петров",     "Мария Смирнова", "Алексей",
                                 "Ольга Кузнецова", "Дмитрий",        "Наталья"};
const char *const kCyrMail[] = {"ivan.p", "maria.s", "alexey", "olga.k", "dmitry", "natasha"};

// Plain text, not HTML: the markup and ampersands are characters the document builder must escape.
const char *const kQuestions[] = {
    "Do you ship to Canada?",
    "Is the EOS R8 in stock? I need it by Friday.",
    "What's the difference between <b>kit</b> and body-only?",
    "My order #10234 hasn't arrived yet.",
    "Can I pay with PayPal & get an invoice?",
    "Hello, I have a question about the 50mm lens",
    "Do you have a store in M\xFCnchen?",
};
const char *const kCyrQuestions[] = {
    "Здравствуйте! Есть ли доставка в Москву?",
    "Сколько стоит объектив 50 мм?",
    "Можно ли оплатить картой?",
};

// Visitor lines are HTML as the visitor's browser sent them: entities included.
const char *const kLines[] = {
    "Hi there!",
    "I&#39;m looking for a lens for portraits",
    "What about delivery &amp; returns?",
    "Is the price &lt;300 &euro;?",
    "Caf&eacute; photos look blurry with my current lens :(",
    "Ok, thanks",
    "Could you send me a link?",
    "Is there a discount for students?",
    "I&nbsp;see, and the warranty?",
    "&quot;Free shipping&quot; means free for Europe too?",
};
const char *const kAnswers[] = {
    "Thanks, that helps",          "Great &mdash; and how long does it take?",
    "Hmm, let me check that page", "Ok. Do you have it in black?",
    "That&#39;s perfect!",         "I&#39;ll think about it",
};
const char *const kGoodbyes[] = {"Thank you, bye!", "Thanks a lot, have a nice day", "Bye &amp; thanks"};
const char *const kCyrLines[] = {
    "Добрый день!",     "Подскажите, пожалуйста, есть ли скидки?", "А какая гарантия?",
    "Понятно, спасибо", "Хорошо, а доставка сколько стоит?",
};
const char *const kCyrGoodbyes[] = {"Спасибо, до свидания!", "Всего доброго"};
const char *const kNudges[] = {"Hello? Is anybody there?", "Are you still there?", "Hi?? &#128578;"};
const char *const kCyrNudges[] = {"Алло, вы здесь?", "Ответьте, пожалуйста"};
// Some Russian visitors' browsers send numeric character references instead of bytes.
const char *const kCyrEntityLines[] = {
    "&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;!",
    "&#1057;&#1087;&#1072;&#1089;&#1080;&#1073;&#1086; &amp; &#1087;&#1086;&#1082;&#1072;"};

// Shares by r are as follows. Below 30 gives no referrer (30%), and below 55 gives the first
// search engine (25%). The next three get 10%, 5% and 5%, and the remaining 25% get one of
// kOtherReferrers. The search words are drawn before the branch, even when the result is empty.
std::string MakeReferrer(SimRandom &rng)
{
    const uint64_t r = rng.Below(100);
    const std::string words = rng.Pick(kSearchWords);
    if (r < 30)
        return {};
    if (r < 55)
        return "http://www.google.com/search?hl=en&q=" + words + "&btnG=Google+Search";
    if (r < 65)
        return "http://search.yahoo.com/search?p=" + words + "&ei=UTF-8&fr=moz2";
    if (r < 70)
        return "http://search.mywebsearch.com/mywebsearch/GGmain.jhtml?st=bar&searchfor=" + words + "&tpr=1";
    if (r < 75)
        return "http://www.alltheweb.com/search?cat=web&q=" + words + "&cs=utf-8";
    return rng.Pick(kOtherReferrers);
}

} // namespace

// The order of the random draws below fixes what a given seed produces. Adding, removing or
// reordering a draw changes every persona made after it in the run.
SimPersona SimMakePersona(SimRandom &rng)
{
    SimPersona p;
    const Country &c = rng.Pick(kCountries);
    p.country = c.code;
    // The address starts with the country's first byte; the other three bytes come from the
    // generator.
    p.ip = std::to_string(c.firstOctet) + "." + std::to_string(rng.Between(0, 255)) + "." +
           std::to_string(rng.Between(0, 255)) + "." + std::to_string(rng.Between(1, 254));
    p.userAgent = rng.Pick(kUserAgents);
    p.firstRefer = MakeReferrer(rng);
    // 60% are first-time visitors with one visit; the rest have between 2 and 40.
    p.visits = rng.Chance(0.6) ? 1 : rng.Between(2, 40);
    // A first visit reuses the first referrer. A returning visitor has none half the time and
    // otherwise a freshly made one.
    p.sessionRefer = p.visits == 1 ? p.firstRefer : (rng.Chance(0.5) ? std::string() : MakeReferrer(rng));
    // Only the four listed countries can get Cyrillic text, and then 80% of the time; every other
    // country never does.
    p.cyrillic =
        (p.country == "RU" || p.country == "UA" || p.country == "BY" || p.country == "KZ") && rng.Chance(0.8);
    if (p.cyrillic) {
        const uint64_t i = rng.Below(std::size(kCyrNames));
        // The name is converted to Windows-1251 bytes so that it matches the charset recorded for
        // the persona.
        p.name = SimUtf8ToCp1251(kCyrNames[i]);
        p.email = std::string(kCyrMail[i]) + "@example.ru";
        p.charset = "windows-1251";
    } else {
        const std::string first = rng.Pick(kFirstNames);
        const std::string last = rng.Pick(kLastNames);
        p.name = first + " " + last;
        std::string mail;
        // Keeps the ASCII letters of the first name, lowercased by setting bit 0x20, and drops
        // everything else. "O'Brien" gives "obrien" and "Mike & Sue" gives "mikesue". With no
        // letters left, the part becomes "visitor".
        for (char ch : first)
            if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
                mail.push_back(static_cast<char>(ch | 0x20));
        p.email = (mail.empty() ? std::string("visitor") : mail) + "." + std::to_string(rng.Between(1, 99)) +
                  "@example.com";
        p.charset = "iso-8859-1";
    }
    return p;
}

std::string SimPickPage(SimRandom &rng)
{
    return std::string(kSite) + rng.Pick(kPages);
}

std::string SimPickQuestion(SimRandom &rng, bool cyrillic)
{
    return cyrillic ? SimUtf8ToCp1251(rng.Pick(kCyrQuestions)) : std::string(rng.Pick(kQuestions));
}

std::string SimPickChatLine(SimRandom &rng, bool cyrillic, bool answering)
{
    // Cyrillic lines ignore `answering`. One in five is an entity line, returned as ASCII without
    // conversion; the rest are converted to Windows-1251.
    if (cyrillic) {
        if (rng.Chance(0.2))
            return rng.Pick(kCyrEntityLines);
        return SimUtf8ToCp1251(rng.Pick(kCyrLines));
    }
    return answering ? rng.Pick(kAnswers) : rng.Pick(kLines);
}

std::string SimPickGoodbye(SimRandom &rng, bool cyrillic)
{
    return cyrillic ? SimUtf8ToCp1251(rng.Pick(kCyrGoodbyes)) : std::string(rng.Pick(kGoodbyes));
}

std::string SimPickNudge(SimRandom &rng, bool cyrillic)
{
    return cyrillic ? SimUtf8ToCp1251(rng.Pick(kCyrNudges)) : std::string(rng.Pick(kNudges));
}

std::string SimDefaultInvitation()
{
    return "Hello! Can I help you?";
}
