// Helpers of the array tests: the live-handle check and a developer-log capture.
#pragma once

#include "quvo/quvo.h"
#include "quvocore.h"
#include "vardelo_testing/error_texts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <numeric>
#include <span>
#include <string>
#include <vector>

namespace quvo_test {

// Every test ends with as many live handles as it started with.
class QuvoTest : public ::testing::Test {
  protected:
    void SetUp() override { liveAtStart_ = quvo::QuvoBindings::liveHandleCount(); }
    void TearDown() override {
        EXPECT_EQ(quvo::QuvoBindings::liveHandleCount(), liveAtStart_)
            << "a native handle was not released";
    }

  private:
    std::int64_t liveAtStart_ = 0;
};

// Collects what the layer writes to the developer log while it lives.
class LogCapture {
  public:
    struct Entry {
        std::string text, name;
        int level;
    };
    LogCapture() {
        quvo::setDeveloperLogSink([this](std::string_view text, std::string_view name, int level) {
            entries.push_back({std::string(text), std::string(name), level});
        });
    }
    ~LogCapture() { quvo::setDeveloperLogSink(nullptr); }
    std::vector<Entry> entries;
};

// The data of a float64 array through its data pointer.
inline std::vector<double> f64(const quvo::ndarray& a) {
    double* p = std::get<double*>(a.getDataPointer());
    return std::vector<double>(p, p + a.size());
}

// A float64 array of the given shape holding 0, 1, 2, ... in flat order.
inline quvo::ndarray counting(const std::vector<std::int64_t>& shape) {
    std::int64_t n = 1;
    for (auto e : shape) n *= e;
    std::vector<double> values(static_cast<std::size_t>(n));
    std::iota(values.begin(), values.end(), 0.0);
    return quvo::ndarray::fromBuffer(std::span<const double>(values), shape);
}

// The text of what a call throws.
using vardelo_testing::errorOf;

template <class T>
T elementAs(const quvo::Element& e) {
    return std::get<T>(e);
}

}  // namespace quvo_test
