// SPDX-License-Identifier: GPL-3.0-or-later
// guestlens-sim: a stand-in for the service's server, for tests and the demo.
#include "sim/sim_clock.h"
#include "sim/sim_options.h"
#include "sim/sim_protocol.h"
#include "sim/sim_server.h"
#include "sim/sim_world.h"

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv)
{
    SimOptions options;
    std::string error;
    if (!SimParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "guestlens-sim: %s\n\n%s", error.c_str(), SimUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(SimUsage(), stdout);
        return 0;
    }

    // Replies run to megabytes and are built on several threads: keep large blocks out of
    // the heap (so they go back to the system when sent) and the arenas few.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);

    // SIGINT and SIGTERM are taken by one waiting thread, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SimClock clock(options.manualStartMs);
    SimWorldConfig config;
    config.seed = options.seed;
    config.visitors = options.visitors;
    config.speed = options.speed;
    config.login = options.login;
    config.startMs = clock.Now();
    SimWorld world(config);

    SimProtocolOptions protocolOptions;
    protocolOptions.login = options.login;
    protocolOptions.password = options.password;
    protocolOptions.failRate = options.failRate;
    protocolOptions.failKinds = options.failKinds;
    protocolOptions.delayMs = options.delayMs;
    protocolOptions.sessionTimeoutSec = options.sessionTimeoutSec;
    protocolOptions.zlibLevel = options.zlibLevel;
    protocolOptions.seed = options.seed;
    protocolOptions.logDelivery = !options.logPath.empty();
    SimProtocol protocol(world, clock, protocolOptions);

    SimHttpServer server(protocol, clock, options.maxBody);
    if (!options.logPath.empty() && !server.OpenLog(options.logPath)) {
        std::fprintf(stderr, "guestlens-sim: cannot open the log %s\n", options.logPath.c_str());
        return 1;
    }
    const int port = server.Bind(options.port);
    if (port <= 0) {
        std::fprintf(stderr, "guestlens-sim: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.Stop();
    });
    const bool ok = server.Listen();
    // When the server ended by itself, wake the stopper so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
}
