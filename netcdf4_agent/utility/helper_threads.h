#pragma once

// Runs `work` on the calling thread and on up to three helper threads, for loops that hand out
// their units themselves (an atomic counter), so each unit runs once whoever takes it. Few
// units or one core mean no helpers; a helper that cannot be started leaves its share to the
// others.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace netcdf4_agent {

template <class Work>
void runOnHelperThreads(std::size_t units, Work& work) {
    const std::size_t helpers =
        std::min<std::size_t>({3, units / 16, std::max(1u, std::thread::hardware_concurrency()) - 1});
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(std::ref(work));
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : threads) t.join();
}

}  // namespace netcdf4_agent
