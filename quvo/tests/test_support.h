// Helpers of the array tests: skipping tests whose quvocore function is not
// built yet, the live-handle check, and a developer-log capture.
#pragma once

#include "quvo/quvo.h"
#include "quvocore.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quvo_test {

// Calls a library function with null arguments: a function not built yet
// still answers "<name> is not implemented"; a built one refuses the nulls.
template <class Fn, class... A>
bool stubbed(const char* name, A... args) {
    auto f = quvo::QuvoBindings::instance().lookupAs<Fn>(name);
    f(args...);
    return quvo::QuvoBindings::instance().lastErrorMessage().find("is not implemented") !=
           std::string::npos;
}

#define QUVO_PROBE(fn, ...)                                                         \
    {                                                                               \
#fn, [] { return ::quvo_test::stubbed<decltype(&::fn)>(#fn, __VA_ARGS__); } \
    }

inline const std::map<std::string, std::function<bool()>>& probes() {
    static const std::map<std::string, std::function<bool()>> table{
        QUVO_PROBE(create_float64_array, 1, nullptr, 0.0, nullptr),
        QUVO_PROBE(get_element_float64, nullptr, 0, nullptr),
        QUVO_PROBE(get_element_int64, nullptr, 0, nullptr),
        QUVO_PROBE(get_element_complex128, nullptr, 0, nullptr, nullptr),
        QUVO_PROBE(set_element_float64, nullptr, 0, 0.0),
        QUVO_PROBE(set_element_int64, nullptr, 0, 0),
        QUVO_PROBE(set_element_complex128, nullptr, 0, 0.0, 0.0),
        QUVO_PROBE(get_element_multidim, nullptr, 0, nullptr, nullptr),
        QUVO_PROBE(get_element_string, nullptr, 0, nullptr, nullptr),
        QUVO_PROBE(get_element_string_multidim, nullptr, 0, nullptr, nullptr, nullptr),
        QUVO_PROBE(set_element_string, nullptr, 0, nullptr),
        QUVO_PROBE(set_element_string_len, nullptr, 0, nullptr, 0),
        QUVO_PROBE(get_data_pointer_float64, nullptr, nullptr),
        QUVO_PROBE(hash_array, nullptr, nullptr),
        QUVO_PROBE(array_to_string, nullptr, nullptr, nullptr),
        QUVO_PROBE(reshape_array, nullptr, nullptr, 0),
        QUVO_PROBE(slice_variant_array, nullptr, nullptr, nullptr, nullptr, 0),
        QUVO_PROBE(assign_array_to_slice, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
        QUVO_PROBE(assign_scalar_to_slice, nullptr, 0.0, nullptr, nullptr, nullptr, 0),
        QUVO_PROBE(swapaxes_variant_array, nullptr, 0, 1),
        QUVO_PROBE(transpose_variant_array, nullptr),
        QUVO_PROBE(add_arrays, nullptr, nullptr, nullptr),
        QUVO_PROBE(subtract_arrays, nullptr, nullptr, nullptr),
        QUVO_PROBE(multiply_arrays, nullptr, nullptr, nullptr),
        QUVO_PROBE(log10_array, nullptr, nullptr),
        QUVO_PROBE(abs_array, nullptr, nullptr),
        QUVO_PROBE(angle_array, nullptr, nullptr),
        QUVO_PROBE(real_array, nullptr, nullptr),
        QUVO_PROBE(imag_array, nullptr, nullptr),
        QUVO_PROBE(complex_rotate_array, nullptr, 0.0, nullptr),
        QUVO_PROBE(nanmin_variant_array, nullptr, nullptr, 0),
        QUVO_PROBE(nanmax_variant_array, nullptr, nullptr, 0),
        QUVO_PROBE(nanmean_variant_array, nullptr, nullptr, 0),
        QUVO_PROBE(min_variant_array, nullptr),
        QUVO_PROBE(max_variant_array, nullptr),
        QUVO_PROBE(normalize_variant_array, nullptr),
        QUVO_PROBE(histogram_count_lin_bins, nullptr, 0.0, 1.0, 1),
        QUVO_PROBE(rfft_variant_array, nullptr, 1),
        QUVO_PROBE(rfft2_variant_array, nullptr, 1),
    };
    return table;
}

// The first of the named library functions that is not built yet.
inline std::optional<std::string> firstMissing(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto it = probes().find(name);
        if (it == probes().end()) throw std::logic_error(std::string("no probe for ") + name);
        if (it->second()) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace quvo_test

// Skips the test, naming the function, while quvocore answers "not implemented".
#define QUVO_REQUIRE(...)                                                            \
    do {                                                                             \
        if (auto quvo_missing_ = ::quvo_test::firstMissing({__VA_ARGS__}))           \
            GTEST_SKIP() << *quvo_missing_ << " is not implemented in quvocore yet"; \
    } while (0)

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

template <class T>
T elementAs(const quvo::Element& e) {
    return std::get<T>(e);
}

}  // namespace quvo_test
