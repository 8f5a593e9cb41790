// quvocore beside numpy on the same float64 data: broadcast addition, multiplication,
// a NaN-ignoring mean along an axis, normalisation, a linear-bin histogram, rfft and
// rfft2, on 10^6 and 10^7 elements. The data are made here, written to a temporary
// folder for numpy_ops.py, and the table printed at the end gives numpy's best time
// divided by quvocore's best time per operation (above 1: quvocore is faster).
//
// Every timed call includes making the result and releasing it, on both sides.

#include "quvocore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRepeats = 5;
constexpr int kRounds = 2;
constexpr int64_t kRows = 1000;
const std::vector<int64_t> kSizes = {1'000'000, 10'000'000};

class Handle {
public:
    explicit Handle(quvo_handle_t h = nullptr) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& o) noexcept {
        std::swap(h_, o.h_);
        return *this;
    }
    ~Handle() {
        if (h_) free_array(h_);
    }
    quvo_handle_t get() const { return h_; }

private:
    quvo_handle_t h_;
};

// One size: a, b and c have kRows rows (c with 1% NaN), row is one row, flat is a as 1-D.
struct Data {
    int64_t n = 0;
    Handle a, b, c, row, flat;
};

quvo_handle_t make_float64(const std::vector<int64_t>& shape, const std::vector<double>& values) {
    quvo_handle_t h = nullptr;
    if (create_float64_array(static_cast<int32_t>(shape.size()), shape.data(), 0.0, &h) != QUVO_OK)
        throw std::runtime_error(std::string("create_float64_array: ") + get_last_error_message());
    double* p = nullptr;
    get_data_pointer_float64(h, &p);
    std::copy(values.begin(), values.end(), p);
    return h;
}

void write_file(const fs::path& path, const std::vector<double>& values) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::map<int64_t, Data> gData;

void make_data(const fs::path& dir) {
    std::mt19937_64 rng(20240611);
    std::normal_distribution<double> normal(0.0, 10.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int64_t n : kSizes) {
        const int64_t cols = n / kRows;
        std::vector<double> a(static_cast<std::size_t>(n)), b(a.size()), c(a.size()), row(static_cast<std::size_t>(cols));
        for (double& v : a) v = normal(rng);
        for (double& v : b) v = normal(rng);
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = unit(rng) < 0.01 ? std::nan("") : a[i];
        for (double& v : row) v = normal(rng);
        auto file = [&](const char* name) { return dir / (std::string(name) + "_" + std::to_string(n) + ".bin"); };
        write_file(file("a"), a);
        write_file(file("b"), b);
        write_file(file("c"), c);
        write_file(file("row"), row);
        Data& d = gData[n];
        d.n = n;
        d.a = Handle(make_float64({kRows, cols}, a));
        d.b = Handle(make_float64({kRows, cols}, b));
        d.c = Handle(make_float64({kRows, cols}, c));
        d.row = Handle(make_float64({cols}, row));
        d.flat = Handle(make_float64({n}, a));
    }
}

// Minor page faults of this process so far: a fresh 4 KiB page written for the first
// time costs one, a 2 MiB huge page one as well.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

using Op = std::function<quvo_handle_t(const Data&)>;

quvo_handle_t through_out(quvo_status_t (*fn)(quvo_handle_t, quvo_handle_t, quvo_handle_t*), quvo_handle_t x,
                          quvo_handle_t y) {
    quvo_handle_t out = nullptr;
    return fn(x, y, &out) == QUVO_OK ? out : nullptr;
}

// The operations, in table order, with the same names as numpy_ops.py.
const std::vector<std::pair<std::string, Op>>& operations() {
    static const int64_t axis0[] = {0};
    static const std::vector<std::pair<std::string, Op>> ops = {
        {"add_broadcast", [](const Data& d) { return through_out(add_arrays, d.a.get(), d.row.get()); }},
        {"multiply", [](const Data& d) { return through_out(multiply_arrays, d.a.get(), d.b.get()); }},
        {"nanmean_axis0", [](const Data& d) { return nanmean_variant_array(d.c.get(), axis0, 1); }},
        {"normalize", [](const Data& d) { return normalize_variant_array(d.a.get()); }},
        {"histogram_lin", [](const Data& d) { return histogram_count_lin_bins(d.a.get(), -40.0, 40.0, 100); }},
        {"rfft", [](const Data& d) { return rfft_variant_array(d.flat.get(), FFT_NORM_BACKWARD); }},
        {"rfft2", [](const Data& d) { return rfft2_variant_array(d.a.get(), FFT_NORM_BACKWARD); }},
    };
    return ops;
}

// Keeps the best real time per benchmark besides the usual console output.
class BestTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime() / 1e3;  // the unit is ms
            const auto counter = run.counters.find("faults");
            const double per_call = counter == run.counters.end() ? std::nan("") : counter->second.value;
            auto [it, inserted] = best.emplace(run.run_name.function_name, Best{seconds, per_call});
            if (!inserted && seconds < it->second.seconds) it->second = Best{seconds, per_call};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Best {
        double seconds;
        double faults;  // minor page faults per call in the run with the best time
    };
    std::map<std::string, Best> best;
};

std::string key(const std::string& op, int64_t n) { return op + "/" + std::to_string(n); }

struct NumpyFigure {
    double seconds;
    double faults;  // minor page faults per call
};

std::map<std::string, NumpyFigure> numpy_times(const fs::path& dir) {
    std::string sizes;
    for (int64_t n : kSizes) {
        if (!sizes.empty()) sizes += ',';
        sizes += std::to_string(n);
    }
    // numpy runs without the OpenBLAS core-type overrides that this machine sets for other programs.
    const std::string command = "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE " + std::string(VARDELO_PYTHON) +
                                " '" + BENCH_NUMPY_SCRIPT + "' '" + dir.string() + "' " + std::to_string(kRepeats) +
                                " " + sizes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::map<std::string, NumpyFigure> times;
    char name[64];
    long long n = 0;
    double seconds = 0;
    double faults = 0;
    while (std::fscanf(pipe, "%63s %lld %lf %lf", name, &n, &seconds, &faults) == 4)
        times[key(name, n)] = NumpyFigure{seconds, faults};
    if (pclose(pipe) != 0) throw std::runtime_error("numpy timing failed: " + command);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "vardelo-quvobench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::cerr << "cannot make a temporary folder\n";
        return 1;
    }
    const fs::path dir = pattern;
    int status = 0;
    try {
        std::cout << "Making the data ..." << std::endl;
        make_data(dir);

        // An operation that the library does not offer yet is left out and shown as n/a.
        std::map<std::string, std::string> missing;
        for (const auto& [name, op] : operations()) {
            quvo_handle_t r = op(gData.at(kSizes.front()));
            if (r) {
                free_array(r);
                for (int64_t n : kSizes)
                    benchmark::RegisterBenchmark(key(name, n).c_str(),
                                                 [op = op, n](benchmark::State& state) {
                                                     const Data& d = gData.at(n);
                                                     const long before = minor_faults();
                                                     for (auto _ : state) {
                                                         quvo_handle_t h = op(d);
                                                         if (!h) {
                                                             state.SkipWithError(get_last_error_message());
                                                             break;
                                                         }
                                                         free_array(h);
                                                     }
                                                     state.counters["faults"] = benchmark::Counter(
                                                         static_cast<double>(minor_faults() - before),
                                                         benchmark::Counter::kAvgIterations);
                                                 })
                        ->Unit(benchmark::kMillisecond)
                        ->Repetitions(kRepeats)
                        ->UseRealTime();
            } else {
                missing[name] = get_last_error_message();
                std::cout << name << ": " << missing[name] << std::endl;
            }
        }

        // numpy and quvocore take turns, numpy first and last; each side keeps its best
        // time, which damps the noise of other work on the machine.
        auto numpy = numpy_times(dir);
        BestTimeReporter reporter;
        for (int round = 0; round < kRounds; ++round) {
            benchmark::RunSpecifiedBenchmarks(&reporter);
            for (const auto& [name, figure] : numpy_times(dir)) {
                const auto it = numpy.find(name);
                if (it == numpy.end() || figure.seconds < it->second.seconds) numpy[name] = figure;
            }
        }

        std::printf("\n| operation | elements | quvocore (ms) | numpy (ms) | numpy / quvocore "
                    "| quvocore faults/call | numpy faults/call |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
        for (const auto& [name, op] : operations()) {
            for (int64_t n : kSizes) {
                const auto theirs = numpy.find(key(name, n));
                const auto ours = reporter.best.find(key(name, n));
                if (ours == reporter.best.end() || theirs == numpy.end()) {
                    std::printf("| %s | %lld | n/a | %.2f | n/a | n/a | %.0f |\n", name.c_str(),
                                static_cast<long long>(n),
                                theirs == numpy.end() ? std::nan("") : theirs->second.seconds * 1e3,
                                theirs == numpy.end() ? std::nan("") : theirs->second.faults);
                    continue;
                }
                std::printf("| %s | %lld | %.2f | %.2f | %.2f | %.0f | %.0f |\n", name.c_str(),
                            static_cast<long long>(n), ours->second.seconds * 1e3, theirs->second.seconds * 1e3,
                            theirs->second.seconds / ours->second.seconds, ours->second.faults,
                            theirs->second.faults);
            }
        }
        for (const auto& [name, message] : missing) std::printf("\nn/a: %s: %s\n", name.c_str(), message.c_str());
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        status = 1;
    }
    gData.clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
    benchmark::Shutdown();
    return status;
}
