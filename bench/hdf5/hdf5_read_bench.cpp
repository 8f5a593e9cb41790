// Reads a 2-D hyperslab and a strided selection of a 1 GiB chunked float64 dataset with the
// reader, and the same selections with h5py from the same file, and prints the ratio.
// The file is written to a temporary folder when the benchmark starts and removed at the end.

#include "h5_reader.h"
#include "reference_times.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
namespace bench = vardelo::bench;
using bench::BestTimeReporter;

namespace {

constexpr int kRepeats = 5;
std::string gPath;
std::shared_ptr<h5::H5File> gFile;
std::shared_ptr<h5::H5Dataset> gDataset;

// The same selections as h5py_read.py.
const std::vector<h5::Index> kHyperslab = {h5::Slice(4096, 6144), h5::Slice(1024, 5120)};
const std::vector<h5::Index> kStrided = {h5::Slice(0, std::nullopt, 4), h5::Slice(0, std::nullopt, 4)};

void readSelection(benchmark::State& state, const std::vector<h5::Index>& selection) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto a = gDataset->getSlices(selection);
        benchmark::DoNotOptimize(a.data());
        bytes += a.size() * 8;
    }
    state.SetBytesProcessed(bytes);
}

void BM_Hyperslab(benchmark::State& state) { readSelection(state, kHyperslab); }
void BM_Strided(benchmark::State& state) { readSelection(state, kStrided); }

BENCHMARK(BM_Hyperslab)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_Strided)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();

// Keeps the best real time per benchmark besides the usual console output.
std::map<std::string, double> h5pyTimes(const std::string& path) {
    return bench::referenceTimes(
        std::string(VARDELO_PYTHON) + " '" + BENCH_H5PY_READ + "' '" + path + "' " + std::to_string(kRepeats), "h5py");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fs::path dir;
    try {
        dir = bench::makeTempFolder("vardelo-h5bench");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    gPath = (dir / "big.h5").string();
    int status = 0;
    try {
        std::cout << "Writing the 1 GiB file " << gPath << " ..." << std::endl;
        bench::runOrThrow(std::string(VARDELO_PYTHON) + " '" + BENCH_MAKE_FILE + "' '" + gPath + "'", "writing the file");

        gFile = h5::H5File::open(gPath);
        gDataset = gFile->openDataset("/big");
        // One untimed pass each, so both readers start from a warm page cache.
        gDataset->getSlices(kHyperslab);
        gDataset->getSlices(kStrided);

        // h5py runs before and after the reader; each side keeps its best time, which damps
        // the noise of other work on the machine.
        auto h5py = h5pyTimes(gPath);
        BestTimeReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const auto& [name, seconds] : h5pyTimes(gPath)) h5py[name] = std::min(h5py[name], seconds);

        std::printf("\n%-10s %14s %14s %22s\n", "selection", "reader (ms)", "h5py (ms)", "ratio h5py / reader");
        for (const auto& [bench, key] : {std::pair{"BM_Hyperslab", "hyperslab"}, std::pair{"BM_Strided", "strided"}}) {
            const auto ours = reporter.best.find(bench);
            const auto theirs = h5py.find(key);
            if (ours == reporter.best.end() || theirs == h5py.end()) continue;
            std::printf("%-10s %14.2f %14.2f %22.2f\n", key, ours->second * 1e3, theirs->second * 1e3,
                        theirs->second / ours->second);
        }
        gDataset.reset();
        gFile->close();
        gFile.reset();
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    benchmark::Shutdown();
    return status;
}
