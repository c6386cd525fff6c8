// SPDX-License-Identifier: GPL-3.0-or-later
// The termination handler leaves errno as it found it.
#include "gui/console/signalwatcher.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The handler's own write fails once the pipe is full (nothing reads it while the
// test raises), which is when an unsaved errno would show.
TEST(SignalWatcher, HandlerKeepsErrnoEvenWhenItsPipeIsFull)
{
    TSignalWatcher watcher;
    ASSERT_TRUE(watcher.IsInstalled());
    int received = 0;
    QObject::connect(&watcher, &TSignalWatcher::TerminationRequested, [&](int) { ++received; });
    int changed = 0;
    for (int i = 0; i < 20000 && changed == 0; ++i) {
        errno = EDOM;
        ::raise(SIGTERM);
        if (errno != EDOM)
            changed = i + 1;
    }
    EXPECT_EQ(changed, 0) << "errno changed by the handler at signal " << changed;
    QCoreApplication::processEvents();
    EXPECT_GT(received, 0);
    EXPECT_EQ(watcher.ReceivedSignal(), SIGTERM);
}

} // namespace
