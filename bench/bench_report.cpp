/*
 * Adds per-frame CPU figures to the console output and, after all runs, prints a table comparing
 * each implementation with its baselines. The library calls ReportRuns once per batch of runs. For
 * names registered through describe, it attaches ns/frame and x-real-time counters to a copy of
 * the runs before printing them. It then records one time per name in nsPerFrame_, and a median
 * always replaces a single run. Finalize splits those times into the copy and memcpy baselines and
 * all other implementations, then prints one row per implementation. describe must be called
 * before the runs start, because names it never saw are skipped.
 */
#include "bench_report.h"

#include <cstdio>
#include <set>
#include <tuple>

namespace kavro::bench {

namespace {

// CPU time, not wall time: the machine is shared, and time spent descheduled
// is not the processing's.
double cpuNsPerFrame(const benchmark::BenchmarkReporter::Run& run, std::int32_t blockSize) {
    const double seconds =
        run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    // GetAdjustedCPUTime is the per-iteration time in run.time_unit, so dividing by the unit's
    // multiplier gives seconds. For example, 6400 ns per call with a 64-frame block gives 6.4e-6 s
    // * 1e9 / 64 = 100 ns/frame.
    return seconds * 1e9 / blockSize;
}

// Spread aggregates (stddev, cv) are not times of one run: no figures for them.
bool isTimeRun(const benchmark::BenchmarkReporter::Run& run) {
    // RT_Iteration is a plain run. Of the aggregates, only the mean and the median are accepted.
    return run.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration ||
           run.aggregate_name == "mean" || run.aggregate_name == "median";
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // Plain counters, so the console prints the numbers as they are (a rate
    // counter would be shown per second, or in seconds when inverted).
    std::vector<Run> shown = runs;
    for (Run& run : shown) {
        const auto found = cases_.find(run.run_name.function_name);
        if (found == cases_.end() || run.error_occurred || !isTimeRun(run)) {
            continue;
        }
        const double ns = cpuNsPerFrame(run, found->second.key.blockSize);
        run.counters["ns/frame"] = benchmark::Counter(ns);
        // At 100 ns/frame this gives 20833.3 / 100 ≈ 208. A zero time shows 0 rather than dividing
        // by zero.
        run.counters["x-real-time"] = benchmark::Counter(ns > 0.0 ? kRealTimeNsPerFrame / ns : 0.0);
    }
    ConsoleReporter::ReportRuns(shown);
    for (const Run& run : runs) {
        const std::string name = run.run_name.function_name;
        const auto found = cases_.find(name);
        if (found == cases_.end() || run.error_occurred) {
            continue;
        }
        const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool isSingle = run.run_type == Run::RT_Iteration;
        // A median always wins. A single iteration is stored only while no median has been stored
        // for this name, so later repetitions cannot overwrite a median. operator[] starts an
        // unseen name at false.
        if (!isMedian && !(isSingle && !fromMedian_[name])) {
            continue;
        }
        nsPerFrame_[name] = cpuNsPerFrame(run, found->second.key.blockSize);
        fromMedian_[name] = isMedian;
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    // (precision, input, block) -> copy time; full key -> implementation -> time.
    std::map<std::tuple<std::string, std::string, std::int32_t>, double> copyTime;
    // The baselines are registered with an empty speedCase, so they are keyed without it. That
    // lets every speed case of the same precision, input and block find them.
    std::map<std::tuple<std::string, std::string, std::int32_t>, double> memcpyTime;
    std::map<CaseKey, std::map<std::string, double>> byCase;
    bool anyMedian = false;
    for (const auto& [name, ns] : nsPerFrame_) {
        const CaseInfo& info = cases_.at(name);
        // The header says median if at least one stored time came from a median.
        anyMedian = anyMedian || fromMedian_[name];
        if (info.implementation == "copy") {
            copyTime[{info.key.precision, info.key.input, info.key.blockSize}] = ns;
        } else if (info.implementation == "memcpy") {
            memcpyTime[{info.key.precision, info.key.input, info.key.blockSize}] = ns;
        } else {
            byCase[info.key][info.implementation] = ns;
        }
    }
    // With no implementation besides the baselines, no table is printed.
    if (byCase.empty()) {
        return;
    }
    std::printf(
        "\nTime per stereo frame in ns (%s CPU time) of each implementation: 'effect'\n"
        "through VarispeedEffect (the processor chosen for this CPU), then each processor\n"
        "forced. 'x mcpy' is the ratio to a plain memcpy of both channels, 'x copy' to\n"
        "the copy-with-gain baseline, on the same buffers in the same run; 'x rt' how\n"
        "many times faster than real time at 48 kHz it runs.\n",
        anyMedian ? "median" : "single-run");
    std::printf("%-6s %-10s %-9s %5s | %8s %8s | %-15s %8s %7s %7s %8s\n", "prec", "speed", "input",
                "block", "memcpy", "copy", "implementation", "ns", "x mcpy", "x copy", "x rt");
    for (const auto& entry : byCase) {
        const CaseKey& key = entry.first;
        const auto copy = copyTime.find({key.precision, key.input, key.blockSize});
        // A missing baseline shows as 0, and its ratio column then prints 0.
        const double copyNs = copy == copyTime.end() ? 0.0 : copy->second;
        const auto plain = memcpyTime.find({key.precision, key.input, key.blockSize});
        const double memcpyNs = plain == memcpyTime.end() ? 0.0 : plain->second;
        for (const auto& [implementation, ns] : entry.second) {
            // Rows come in CaseKey order, compared member by member with precision first, then by
            // implementation name.
            std::printf("%-6s %-10s %-9s %5d | %8.3f %8.3f | %-15s %8.3f %7.2f %7.2f %8.0f\n",
                        key.precision.c_str(), key.speedCase.c_str(), key.input.c_str(),
                        key.blockSize, memcpyNs, copyNs, implementation.c_str(), ns,
                        memcpyNs > 0.0 ? ns / memcpyNs : 0.0, copyNs > 0.0 ? ns / copyNs : 0.0,
                        ns > 0.0 ? kRealTimeNsPerFrame / ns : 0.0);
        }
    }
}

}  // namespace kavro::bench
