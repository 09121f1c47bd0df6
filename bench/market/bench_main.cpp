// One offscreen application for every market benchmark.

#include "support/qt_bench_main.h"

KELVRA_WIDGETS_BENCHMARK_MAIN();
