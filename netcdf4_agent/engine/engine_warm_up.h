// The plot worker's warm-up: what the first file of a process would otherwise pay for on the
// worker thread, done there right after the worker starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "netcdf4_agent/engine/plot_worker.h"

namespace netcdf4_agent {

// What one warm-up did, told when it is dropped (done, stopped by a plot or by the end).
struct WarmUpReport {
    std::thread::id thread;
    bool libraryBound = false;     // the HDF5 binding of the worker thread is built
    std::size_t heapPrimed = 0;    // bytes of the thread's heap written once
    bool finished = false;         // every step ran
};

// Steps: the HDF5 binding of the calling thread (its first use loads and opens the library),
// then the thread's heap, a huge page at a time. A process's first large blocks come as fresh
// pages from the system (about 150 ms for a 2000 x 2000 float32 image here, read and copied
// as float64); freed, they stay in the thread's heap and later blocks under 32 MiB reuse them.
// The primed blocks are given back to that heap before the first plot, which finds them there.
class PlotEngineWarmUp : public WarmUp {
public:
    static constexpr std::size_t kPrimedBlock = std::size_t{28} << 20;
    static constexpr int kPrimedBlocks = 2;

    explicit PlotEngineWarmUp(std::function<void(const WarmUpReport&)> onDropped = {});
    ~PlotEngineWarmUp() override;
    bool step() override;

private:
    void releaseBlocks();

    std::function<void(const WarmUpReport&)> onDropped_;
    WarmUpReport report_;
    int stage_ = 0;
    char* blocks_[kPrimedBlocks] = {};
    std::size_t written_ = 0;  // of all blocks together
};

}  // namespace netcdf4_agent
