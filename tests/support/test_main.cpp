// SPDX-License-Identifier: GPL-3.0-or-later
// Shared main of every test executable: a Qt application object for the code under
// test (offscreen when windows are involved), then GoogleTest.
#include <gtest/gtest.h>

#ifdef CONVOWICK_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApp app(argc, argv);
    return RUN_ALL_TESTS();
}
