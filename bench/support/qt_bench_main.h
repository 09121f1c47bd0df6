/*
 * Supplies a complete main() as a macro, used once per program in place of BENCHMARK_MAIN().
 */
#pragma once

// main() of a benchmark program of widgets: one offscreen QApplication for the whole run.
//
//   KELVRA_WIDGETS_BENCHMARK_MAIN()

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

// The 0 given to setenv keeps a QT_QPA_PLATFORM that is already set, so a run can still pick
// another platform. It has to come before the QApplication, which chooses its platform when
// constructed.
#define KELVRA_WIDGETS_BENCHMARK_MAIN()                                   \
    int main(int argc, char** argv) {                                     \
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);                      \
        QApplication app(argc, argv);                                     \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
