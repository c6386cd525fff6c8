// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of every window benchmark (bench/gui_*.cpp): the windows need an application
// object, offscreen.
#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
