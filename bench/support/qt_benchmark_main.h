#pragma once

// The main of a benchmark program that paints widgets: one offscreen application for the run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

namespace kelvra::bench {

inline int runWidgetBenchmarks(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kelvra::bench
