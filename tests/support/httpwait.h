// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tests wait for a request by running the event loop until its end handler ran; the
// console itself never waits for one (its commands are asynchronous).
#include "exchange/httpclient.h"

#include <QTest>
#include <memory>
#include <optional>

// Posts with post (a function that takes the end handler) and returns the outcome; an
// empty result (not Ok) when none came within ms.
template <class PostFunction> THttpResult WaitForResult(PostFunction post, int ms = 60000)
{
    auto result = std::make_shared<std::optional<THttpResult>>();
    post([result](const THttpResult &r) { *result = r; });
    static_cast<void>(QTest::qWaitFor([&] { return result->has_value(); }, ms));
    return result->value_or(THttpResult{});
}

inline THttpResult PostAndWait(THttpClient &http, const THttpRequest &request, int ms = 60000)
{
    return WaitForResult([&](auto done) { http.Post(request, std::move(done)); }, ms);
}
