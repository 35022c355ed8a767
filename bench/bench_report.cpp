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
    return seconds * 1e9 / blockSize;
}

// Spread aggregates (stddev, cv) are not times of one run: no figures for them.
bool isTimeRun(const benchmark::BenchmarkReporter::Run& run) {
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
    std::map<std::tuple<std::string, std::string, std::int32_t>, double> memcpyTime;
    std::map<CaseKey, std::map<std::string, double>> byCase;
    bool anyMedian = false;
    for (const auto& [name, ns] : nsPerFrame_) {
        const CaseInfo& info = cases_.at(name);
        anyMedian = anyMedian || fromMedian_[name];
        if (info.implementation == "copy") {
            copyTime[{info.key.precision, info.key.input, info.key.blockSize}] = ns;
        } else if (info.implementation == "memcpy") {
            memcpyTime[{info.key.precision, info.key.input, info.key.blockSize}] = ns;
        } else {
            byCase[info.key][info.implementation] = ns;
        }
    }
    if (byCase.empty()) {
        return;
    }
    std::printf(
        "\nTime per stereo frame in ns (%s CPU time), ratio to the copy-with-gain\n"
        "baseline on the same buffers and to a plain memcpy of both channels ('x mcpy');\n"
        "'gain' is straightforward / effect, 'x rt' how many times faster than real time\n"
        "at 48 kHz the effect runs.\n",
        anyMedian ? "median" : "single-run");
    std::printf("%-6s %-10s %-9s %5s | %8s %8s | %8s %7s | %8s %7s %7s | %6s %8s\n", "prec",
                "speed", "input", "block", "memcpy", "copy", "straight", "x copy", "effect",
                "x copy", "x mcpy", "gain", "x rt");
    for (const auto& entry : byCase) {
        // Named, not bound: lambdas cannot capture structured bindings in
        // every compiler this builds with.
        const CaseKey& key = entry.first;
        const std::map<std::string, double>& times = entry.second;
        const auto copy = copyTime.find({key.precision, key.input, key.blockSize});
        const double copyNs = copy == copyTime.end() ? 0.0 : copy->second;
        const auto plain = memcpyTime.find({key.precision, key.input, key.blockSize});
        const double memcpyNs = plain == memcpyTime.end() ? 0.0 : plain->second;
        const auto cell = [&](const char* implementation, double& ns) {
            const auto t = times.find(implementation);
            ns = t == times.end() ? 0.0 : t->second;
            return ns > 0.0 && copyNs > 0.0 ? ns / copyNs : 0.0;
        };
        double straightNs = 0.0;
        double effectNs = 0.0;
        const double straightRatio = cell("straightforward", straightNs);
        const double effectRatio = cell("effect", effectNs);
        std::printf(
            "%-6s %-10s %-9s %5d | %8.3f %8.3f | %8.3f %7.2f | %8.3f %7.2f %7.2f | %6.2f %8.0f\n",
            key.precision.c_str(), key.speedCase.c_str(), key.input.c_str(), key.blockSize,
            memcpyNs, copyNs, straightNs, straightRatio, effectNs, effectRatio,
            effectNs > 0.0 && memcpyNs > 0.0 ? effectNs / memcpyNs : 0.0,
                    effectNs > 0.0 ? straightNs / effectNs : 0.0,
                    effectNs > 0.0 ? kRealTimeNsPerFrame / effectNs : 0.0);
    }
}

}  // namespace kavro::bench
