// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/commandchannel.h"

#include "exchange/consoleengine.h"

TCommandChannel MakeCommandChannel(TConsoleEngine &engine)
{
    TCommandChannel channel;
    // Each function captures the engine by reference and reads nothing when the channel is built,
    // so settings and login are taken as they stand at each call.
    channel.MakeRequest = [&engine](const std::string &page, TStringList vars) {
        return engine.MakeCommandRequest(page, std::move(vars));
    };
    channel.AddLoginVars = [&engine](TStringList &vars) { engine.AddCommandLoginVars(vars); };
    channel.Post = [&engine](const THttpRequest &request, std::function<void(const THttpResult &)> done) {
        engine.PostCommand(request, std::move(done));
    };
    return channel;
}
