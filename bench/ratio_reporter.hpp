// Console reporter that also prints, after the run, each measured benchmark's time as a
// ratio to its floor measured in the same run (and the difference in milliseconds): pairs are given as {ours, floor} names, a
// benchmark with arguments named with them ("BM_UpdateLecture/10000").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumora::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.args.empty() ? r.run_name.function_name
                                               : r.run_name.function_name + "/" + r.run_name.args] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);  // seconds
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios (ours / floor, same run):\n");
        for (const auto& [ours, floor] : pairs_) {
            auto a = times_.find(ours);
            auto b = times_.find(floor);
            if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
            std::printf("  %-44s / %-44s = %.2f  (%+.3f ms)\n", ours.c_str(), floor.c_str(), a->second / b->second,
                        (a->second - b->second) * 1000.0);
        }
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> times_;
};

// main() body for a benchmark program with ratio pairs.
inline int run_with_ratios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace lumora::bench
