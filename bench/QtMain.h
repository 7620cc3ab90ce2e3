#pragma once

// The main of a benchmark program that needs a Qt application: what the environment should be
// for it is set by the caller first, since Qt reads it as the application is made.

#include <QApplication>

#include <benchmark/benchmark.h>

namespace vantrelle::bench {

inline int runInQtApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vantrelle::bench
