// What the benchmarks share: a fresh temporary folder, a helper script run to make their
// input, and a reference script's timings read back as "name seconds" lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

namespace vardelo::bench {

// A new folder under the system's temporary folder; throws when none can be made.
inline std::filesystem::path makeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

// Runs a command through the shell (arguments quoted by the caller) and throws when it fails.
inline void runOrThrow(const std::string& command, const std::string& what) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error(what + " failed: " + command);
}

// The "name seconds" lines a reference script prints, by name.
inline std::map<std::string, double> referenceTimes(const std::string& command, const std::string& what) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::map<std::string, double> times;
    char name[64];
    double seconds = 0;
    while (std::fscanf(pipe, "%63s %lf", name, &seconds) == 2) times[name] = seconds;
    if (pclose(pipe) != 0) throw std::runtime_error(what + " timing failed: " + command);
    return times;
}

// The console report, keeping each benchmark's best wall time in seconds (the unit is ms).
class BestTimeReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const double seconds = run.GetAdjustedRealTime() / 1e3;
            auto [it, inserted] = best.emplace(run.run_name.function_name, seconds);
            if (!inserted && seconds < it->second) it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> best;
};

}  // namespace vardelo::bench
