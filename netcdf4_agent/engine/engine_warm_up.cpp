#include "netcdf4_agent/engine/engine_warm_up.h"

#include <cstdlib>

#include "bindings/h5_bindings.h"
#include "netcdf4_agent/utility/engine_log.h"
#include "quvo/memory_advice.h"

namespace netcdf4_agent {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kStepBytes = kHugePage;

// glibc maps every block above its threshold (128 KiB at first) anew, and raises the
// threshold to the size of the first such block that is freed: one just under the 32 MiB
// from which the array library maps its own blocks makes every smaller block a heap block.
void raiseTheMappingThreshold() {
#if defined(__GLIBC__)
    constexpr std::size_t bytes = (std::size_t{32} << 20) - (std::size_t{1} << 20);
    auto* block = static_cast<volatile char*>(std::malloc(bytes));
    if (!block) return;
    block[0] = 0;
    std::free(const_cast<char*>(block));
#endif
}

}  // namespace

PlotEngineWarmUp::PlotEngineWarmUp(std::function<void(const WarmUpReport&)> onDropped)
    : onDropped_(std::move(onDropped)) {}

PlotEngineWarmUp::~PlotEngineWarmUp() {
    releaseBlocks();
    log().info("The plot engine's warm-up " + std::string(report_.finished ? "is done" : "stopped") + ", " +
               std::to_string(report_.heapPrimed >> 20) + " MiB primed");
    if (onDropped_) onDropped_(report_);
}

bool PlotEngineWarmUp::step() {
    report_.thread = std::this_thread::get_id();
    switch (stage_) {
        case 0:
            stage_ = 1;
            try {
                h5::HDF5Bindings::instance();
                report_.libraryBound = true;
            } catch (...) {
                // No library: the first request says so.
            }
            return true;
        case 1: {
            stage_ = 2;
#if defined(__GLIBC__)
            raiseTheMappingThreshold();
            for (auto*& block : blocks_) {
                block = static_cast<char*>(std::malloc(kPrimedBlock));
                // Advised as the array library advises its large blocks, so that the primed pages
                // are the huge ones its arrays would have faulted in.
                if (block) quvo::adviseHugePages(block, kPrimedBlock);
            }
            return true;
#else
            // Elsewhere the heap keeps its own rules: nothing to prime.
            report_.finished = true;
            return false;
#endif
        }
        default: {
            const std::size_t total = kPrimedBlock * kPrimedBlocks;
            if (written_ < total) {
                char* block = blocks_[written_ / kPrimedBlock];
                const std::size_t at = written_ % kPrimedBlock;
                if (block)
                    for (std::size_t i = at; i < at + kStepBytes && i < kPrimedBlock; i += 4096)
                        static_cast<volatile char*>(block)[i] = 0;
                written_ += kStepBytes;
                if (block) report_.heapPrimed += kStepBytes;
                return true;
            }
            releaseBlocks();
            report_.finished = true;
            return false;
        }
    }
}

void PlotEngineWarmUp::releaseBlocks() {
    for (auto*& block : blocks_) {
        std::free(block);
        block = nullptr;
    }
}

}  // namespace netcdf4_agent
