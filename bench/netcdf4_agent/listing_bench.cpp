// Listing the plottable variables of files with many variables: 1,000 and 10,000 in one group
// and 10,000 in 100 groups, in both group formats, written with h5py when the benchmark
// starts. Prints the best of a few listings per file (the content request the plot screen
// waits for, and the metadata summary) and the ratio of the 10,000 case to the 1,000 case: a
// listing that costs the same per variable gives about 10.
#include "netcdf4_agent/engine/hdf5_metadata.h"
#include "netcdf4_agent/engine/plot_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace netcdf4_agent;

namespace {

constexpr int kRepeats = 3;

double bestSeconds(const std::function<std::size_t()>& work, std::size_t& count) {
    double best = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        count = work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("bench-listing-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string command = std::string(VARDELO_PYTHON) + " '" + BENCH_MAKE_FILES + "' '" + folder.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("could not write the files: " + command);

    std::printf("%-24s %10s %12s %14s\n", "file", "variables", "listing (s)", "metadata (s)");
    std::map<std::string, double> listing;
    for (const char* layout : {"earliest", "latest"}) {
        for (const std::string& name : {std::string("wide_") + layout + "_1000.h5", std::string("wide_") + layout + "_10000.h5",
                                       std::string("grouped_") + layout + ".h5"}) {
            const std::string path = (folder / name).string();
            std::size_t items = 0, entries = 0;
            const double list = bestSeconds([&] { return readPlotItems(path).size(); }, items);
            const double meta = bestSeconds([&] { return getHDF5MetaData(path).h5Info.size(); }, entries);
            listing[name] = list;
            std::printf("%-24s %10zu %12.3f %14.3f\n", name.c_str(), items, list, meta);
        }
        const std::string one = std::string("wide_") + layout + "_1000.h5";
        const std::string ten = std::string("wide_") + layout + "_10000.h5";
        std::printf("%-24s 10,000 / 1,000 = %.1f\n", layout, listing[ten] / listing[one]);
    }
    // netCDF-C's own layout: one dimension scale that every variable names, which lists them all back.
    for (const char* name : {"netcdf_1000.nc", "netcdf_2000.nc", "netcdf_10000.nc"}) {
        const std::string path = (folder / name).string();
        std::size_t items = 0, entries = 0;
        const double list = bestSeconds([&] { return readPlotItems(path).size(); }, items);
        const double meta = bestSeconds([&] { return getHDF5MetaData(path).h5Info.size(); }, entries);
        listing[name] = list;
        std::printf("%-24s %10zu %12.3f %14.3f\n", name, items, list, meta);
    }
    std::printf("%-24s 10,000 / 1,000 = %.1f\n", "netcdf", listing["netcdf_10000.nc"] / listing["netcdf_1000.nc"]);
    fs::remove_all(folder);
    return 0;
}
