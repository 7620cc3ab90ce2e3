#pragma once

// A benchmark program's main that prints, after the usual table, each of our figures as a
// ratio of its reference's from the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vantrelle::bench {

struct Ratio {
    std::string ours, theirs, what;
    // CPU time for work that runs on one thread, else wall time.
    bool cpuTime = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred) {
                wall_[r.benchmark_name()] = r.GetAdjustedRealTime();
                cpu_[r.benchmark_name()] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& r : ratios_) {
            auto& times = r.cpuTime ? cpu_ : wall_;
            if (times.count(r.ours) && times.count(r.theirs))
                std::printf("%s%s: %.3f\n", r.what.c_str(), r.cpuTime ? " (CPU time)" : "",
                            times[r.ours] / times[r.theirs]);
        }
    }

  private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> wall_, cpu_;
};

inline int runWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace vantrelle::bench
