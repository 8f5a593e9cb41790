// Histograms: linear bins over a range, bin edges from the data, counts against edges.
#include "quvo_test_support.hpp"

#include <limits>
#include <sstream>

using namespace quvo_test;

namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// Checks the float64 type and the nbins length of every result, so the tests compare counts only.
// A null result throws with the library's message, since there is nothing to read.
std::vector<double> lin(const Handle& in, double lo, double hi, int32_t nbins) {
    Handle r(histogram_count_lin_bins(in.get(), lo, hi, nbins));
    if (!r) throw std::runtime_error("histogram_count_lin_bins failed: " + last_error().message);
    EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_FLOAT64);
    EXPECT_EQ(shape_of(r.get()), std::vector<int64_t>{nbins});
    return values_of<double>(r.get());
}

// The edges come back as float64 whatever the data type; rounding to the element type shows only
// in their values. nbins bins need nbins + 1 edges.
std::vector<double> edges(const Handle& in, int32_t nbins) {
    Handle r(histogram_bin_edges_variant_array(in.get(), nbins));
    if (!r) throw std::runtime_error("histogram_bin_edges_variant_array failed: " + last_error().message);
    EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_FLOAT64);
    EXPECT_EQ(shape_of(r.get()), std::vector<int64_t>{nbins + 1});
    return values_of<double>(r.get());
}

// Checks only type and rank here; a wrong number of bins shows when the vector is compared with
// the expected one.
std::vector<double> counts(const Handle& in, const Handle& bin_edges) {
    Handle r(histogram_count_variant_array(in.get(), bin_edges.get()));
    if (!r) throw std::runtime_error("histogram_count_variant_array failed: " + last_error().message);
    EXPECT_EQ(dtype_of(r.get()), QUVO_DTYPE_FLOAT64);
    EXPECT_EQ(ndim_of(r.get()), 1);
    return values_of<double>(r.get());
}

// Takes the raw handle so that a failing call can be passed in directly; an unexpected result is
// freed here because nothing else owns it.
void expect_failure(quvo_handle_t result, int32_t code, const std::string& message) {
    EXPECT_EQ(result, nullptr);
    if (result != nullptr) free_array(result);
    EXPECT_EQ(last_error().code, code);
    EXPECT_EQ(last_error().message, message);
}

using V = std::vector<double>;

}  // namespace

TEST(HistogramLinear, BothEndsInclusiveNaNAndOutsideNotCounted) {
    Handle a = make_array<double>({8}, {0, 1.9999, 2, 9.5, 10, 10.5, -1, kNaN});
    // Bins are 2 wide: 0 and 1.9999 fall in bin 0, 2 starts bin 1, 9.5 and the maximum 10 share
    // bin 4. 10.5, -1 and NaN are dropped.
    EXPECT_EQ(lin(a, 0, 10, 5), (V{2, 1, 0, 0, 2}));
    EXPECT_EQ(lin(a, 10, 0, 5), (V{2, 1, 0, 0, 2}));  // the range is ordered first
}

TEST(HistogramLinear, EveryRealTypeAndShape) {
    EXPECT_EQ(lin(make_array<int32_t>({2, 3}, {0, 1, 2, 3, 4, 5}), 0, 6, 3), (V{2, 2, 2}));
    EXPECT_EQ(lin(make_array<int64_t>({3}, {-5, 5, 6}), -5, 5, 2), (V{1, 1}));
    // 0.5 lies on the inner edge and counts upward, into bin 1 with 0.75.
    EXPECT_EQ(lin(make_array<float>({4}, {0.25f, 0.5f, 0.75f, std::nanf("")}), 0, 1, 2), (V{1, 2}));
    EXPECT_EQ(lin(make_filled<double>({}, 3.0), 0, 4, 4), (V{0, 0, 0, 1}));
}

TEST(HistogramLinear, SingleValueRangeAndEmptyData) {
    // With min equal to max there is no width to divide by: both 3s go to bin 0, and the other
    // bins stay present and zero.
    EXPECT_EQ(lin(make_array<double>({3}, {3, 3, 2}), 3, 3, 4), (V{2, 0, 0, 0}));
    EXPECT_EQ(lin(make_filled<double>({0}), 0, 1, 3), (V{0, 0, 0}));
}

TEST(HistogramLinear, RoundingAtTheTopLandsInTheLastBin) {
    // (v - lo) * s rounds up to nbins for this value just below max.
    const double lo = -9.570205894681823;
    const double hi = -1.1942637160317577;
    const double below = std::nextafter(hi, -kInf);
    // Confirms the premise: the truncated product would be index 570, one past the last bin, 569.
    // Without it the checks below could pass without meeting the rounding.
    ASSERT_GE((below - lo) * ((1.0 / (hi - lo)) * 570), 570.0);
    const V got = lin(make_array<double>({2}, {below, hi}), lo, hi, 570);
    EXPECT_EQ(got.back(), 2.0);
    EXPECT_EQ(got[568], 0.0);
}

TEST(HistogramLinear, WidthThatOverflowsIsScaledInHalves) {
    // 1e308 - (-1e308) is infinite; the bins still split the range evenly.
    Handle a = make_array<double>({5}, {-1e308, -0.4e308, 0.0, 0.6e308, 1e308});
    // Each bin spans 0.5e308. -0.4e308 lies 0.3 of the way up the range, and 0.3 x 4 = 1.2 gives
    // bin 1; 0.6e308 gives 0.8 x 4 = 3.2, bin 3 beside the maximum.
    EXPECT_EQ(lin(a, -1e308, 1e308, 4), (V{1, 1, 1, 2}));
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(lin(make_array<double>({3}, {-big, 0, big}), -big, big, 2), (V{1, 2}));
}

TEST(HistogramLinear, ReciprocalThatOverflowsStillPlacesEveryValue) {
    // A subnormal width: 1 / width overflows, yet both ends fall into real bins.
    const double lo = 1.0e-310;
    const double hi = 1.5e-310;
    Handle a = make_array<double>({4}, {lo, hi, 1.25e-310, 1.45e-310});
    // The width is 0.5e-310 and its reciprocal, 2e310, is beyond a double. Bins are 0.1e-310 wide,
    // so 1.25e-310 lands in bin 2, and the total shows that no value is lost.
    const V got = lin(a, lo, hi, 5);
    double total = 0;
    for (double c : got) total += c;
    EXPECT_EQ(total, 4.0);
    EXPECT_EQ(got.front(), 1.0);
    EXPECT_EQ(got.back(), 2.0);  // 1.45e-310 is in the top fifth, with hi itself
}

// Large arrays are counted in parts: each value once, whichever part holds it, the same as
// a count of its own values element by element.
TEST(HistogramLinear, LargeArraysCountEveryValueOnce) {
    const std::size_t n = (std::size_t{9} << 20) + 13;  // three parts and a short tail
    std::vector<double> v(n);
    // With 50 bins over 0 to 49, value x maps to x * 50 / 49: 48 gives 48.98, bin 48, and 49 gives
    // 50, put in the last bin, 49. So bin number equals value, which lets the expected counts be
    // indexed by x.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i % 50);
    v[7] = kNaN, v[n / 2] = kNaN, v[n - 1] = 60.0;  // neither is counted
    std::vector<double> expected(50, 0.0);
    // NaN fails both comparisons, so one condition leaves out NaN and 60 alike.
    for (double x : v)
        if (x >= 0.0 && x <= 49.0) expected[static_cast<std::size_t>(x)] += 1.0;
    Handle a = make_array<double>({static_cast<int64_t>(n)}, v);
    EXPECT_EQ(lin(a, 0.0, 49.0, 50), expected);
    std::vector<float> f(v.begin(), v.end());
    // n / 3 * 3 is 9437196, one less than n, so the float data ends just before the 60 at index n
    // - 1; both NaNs remain.
    Handle b = make_array<float>({3, static_cast<int64_t>(n / 3)}, std::vector<float>(f.begin(), f.begin() + n / 3 * 3));
    std::vector<double> expectedF(50, 0.0);
    for (std::size_t i = 0; i < n / 3 * 3; ++i)
        if (f[i] >= 0.0f && f[i] <= 49.0f) expectedF[static_cast<std::size_t>(f[i])] += 1.0;
    EXPECT_EQ(lin(b, 0.0, 49.0, 50), expectedF);
}

TEST(HistogramLinear, Failures) {
    Handle a = make_array<double>({2}, {1, 2});
    expect_failure(histogram_count_lin_bins(nullptr, 0, 1, 2), QUVO_ERR_NULL_POINTER, "Null array handle");
    expect_failure(histogram_count_lin_bins(a.get(), 0, 1, 0), QUVO_ERR_INVALID_ARG, "nbins must be positive");
    // NaN and a zero nbins together: nbins is checked first.
    expect_failure(histogram_count_lin_bins(a.get(), kNaN, 1, 0), QUVO_ERR_INVALID_ARG, "nbins must be positive");
    expect_failure(histogram_count_lin_bins(a.get(), 0, 1, -3), QUVO_ERR_INVALID_ARG, "nbins must be positive");
    expect_failure(histogram_count_lin_bins(a.get(), 0, kInf, 1), QUVO_ERR_INVALID_ARG, "min and max must be finite");
    expect_failure(histogram_count_lin_bins(a.get(), kNaN, 1, 1), QUVO_ERR_INVALID_ARG, "min and max must be finite");
    Handle c = make_filled<c64>({2});
    expect_failure(histogram_count_lin_bins(c.get(), 0, 1, 1), QUVO_ERR_TYPE_MISMATCH,
                   "Complex types not supported for histogram operations");
    Handle s = make_filled<std::string>({2});
    expect_failure(histogram_count_lin_bins(s.get(), 0, 1, 1), QUVO_ERR_TYPE_MISMATCH,
                   "Complex types not supported for histogram operations");
    // A success afterwards keeps the record.
    Handle ok(histogram_count_lin_bins(a.get(), 0, 2, 2));
    EXPECT_EQ(last_error().code, QUVO_ERR_TYPE_MISMATCH);
    ASSERT_TRUE(ok);
    // 1 is the inner edge and 2 the maximum, so both belong to bin 1.
    EXPECT_EQ(values_of<double>(ok.get()), (V{0, 2}));
}

TEST(HistogramEdges, WorkedValues) {
    // Integer edges are truncated to the element type: 2.5 and 7.5 become 2 and 7, where the
    // float64 line below keeps them.
    EXPECT_EQ(edges(make_array<int32_t>({2}, {0, 10}), 4), (V{0, 2, 5, 7, 10}));
    EXPECT_EQ(edges(make_array<double>({2}, {10, 0}), 4), (V{0, 2.5, 5, 7.5, 10}));
    // No bins still leaves one edge, the minimum.
    EXPECT_EQ(edges(make_array<double>({3}, {4, 9, 1}), 0), (V{1}));
    // float32 data gives float32 edges: 0.1f steps rounded to single precision.
    const V f = edges(make_array<float>({2}, {0.0f, 1.0f}), 3);
    EXPECT_EQ(f[1], static_cast<double>(static_cast<float>(1.0 / 3.0)));
    EXPECT_EQ(f[3], 1.0);
}

TEST(HistogramEdges, NaNIgnoredEmptyGivesTheUnitRange) {
    EXPECT_EQ(edges(make_array<double>({4}, {kNaN, 2, kNaN, 4}), 2), (V{2, 3, 4}));
    EXPECT_EQ(edges(make_filled<double>({0}), 4), (V{0, 0.25, 0.5, 0.75, 1}));
    // Data of NaN alone counts as empty and falls back to 0 to 1. In int64 that range has the
    // middle edge 0.5 cut to 0, as the next line shows.
    EXPECT_EQ(edges(make_array<double>({1}, {kNaN}), 2), (V{0, 0.5, 1}));
    EXPECT_EQ(edges(make_filled<int64_t>({0, 3}), 2), (V{0, 0, 1}));
}

TEST(HistogramEdges, RangesBeyondTheElementType) {
    // int32 and int64 differences that overflow their width.
    EXPECT_EQ(edges(make_array<int32_t>({2}, {INT32_MIN, INT32_MAX}), 2), (V{-2147483648.0, 0, 2147483647.0}));
    // The midpoint of both integer ranges is -0.5, which truncates toward zero to 0; rounding down
    // would give -1. As a double the int64 maximum reads 2^63.
    EXPECT_EQ(edges(make_array<int64_t>({2}, {INT64_MIN, INT64_MAX}), 2),
              (V{-9223372036854775808.0, 0, 9223372036854775807.0}));
    const double big = std::numeric_limits<double>::max();
    // big - (-big) overflows to infinity, so a step taken from the plain difference would lose the
    // finite middle edge.
    EXPECT_EQ(edges(make_array<double>({2}, {-big, big}), 2), (V{-big, 0, big}));
    const float bigf = std::numeric_limits<float>::max();
    EXPECT_EQ(edges(make_array<float>({2}, {-bigf, bigf}), 2), (V{-static_cast<double>(bigf), 0, bigf}));
}

TEST(HistogramEdges, Failures) {
    expect_failure(histogram_bin_edges_variant_array(nullptr, 2), QUVO_ERR_NULL_POINTER, "Null array handle");
    Handle a = make_array<double>({2}, {0, 1});
    expect_failure(histogram_bin_edges_variant_array(a.get(), -1), QUVO_ERR_INVALID_ARG, "nbins must not be negative");
    Handle c = make_filled<c128>({2});
    expect_failure(histogram_bin_edges_variant_array(c.get(), 2), QUVO_ERR_TYPE_MISMATCH,
                   "Complex types not supported for histogram operations");
    // An infinity is not skipped as NaN is; it becomes the maximum and is reported as a runtime
    // error, not as an invalid argument.
    Handle inf = make_array<double>({2}, {0, kInf});
    expect_failure(histogram_bin_edges_variant_array(inf.get(), 2), QUVO_ERR_RUNTIME,
                   "The range of the data is not finite");
}

TEST(HistogramCount, WorkedValues) {
    Handle e = make_array<double>({3}, {0, 1, 2});
    // Each bin takes its lower edge, the last one its upper edge too: 0 and 0.5 in the first, 1
    // and 2 in the second, 2.5 and -1 in none.
    EXPECT_EQ(counts(make_array<double>({6}, {0, 0.5, 1, 2, 2.5, -1}), e), (V{2, 2}));
    // int32 edges over float64 data.
    Handle ie = make_array<int32_t>({3}, {0, 1, 2});
    EXPECT_EQ(counts(make_array<double>({6}, {0, 0.5, 1, 2, 2.5, -1}), ie), (V{2, 2}));
    // Data of any shape, edges read flat.
    Handle e2 = make_array<float>({2, 2}, {0, 10, 20, 30});
    // The four edges make three bins: 5 and 0, then 15, then 25 and the closing edge 30; 31 is
    // past the end.
    EXPECT_EQ(counts(make_array<int64_t>({2, 3}, {5, 15, 25, 30, 31, 0}), e2), (V{2, 1, 2}));
    EXPECT_EQ(counts(make_filled<int32_t>({}, 15), e2), (V{0, 1, 0}));
}

TEST(HistogramCount, RepeatedEdgesAndNaN) {
    // A value equal to a repeated edge goes to the last bin starting there.
    Handle e = make_array<double>({4}, {0, 1, 1, 2});
    // The middle bin runs from 1 to 1 and stays empty; 1 joins 1.5 in the bin from 1 to 2.
    EXPECT_EQ(counts(make_array<double>({4}, {0.5, 1, 1.5, kNaN}), e), (V{1, 0, 2}));
    Handle all_nan = make_array<double>({3}, {kNaN, kNaN, kNaN});
    EXPECT_EQ(counts(all_nan, e), (V{0, 0, 0}));
}

TEST(HistogramCount, CountsPastTheFloatLimitStayExact) {
    // 2^24 + 3 equal float32 values in one bin: a float32 count would stall at 2^24.
    const int64_t n = (int64_t{1} << 24) + 3;
    // float32 has a 24-bit significand: 2^24 + 1 is not representable and rounds back to 2^24.
    Handle data = make_filled<float>({n}, 0.5f);
    Handle e = make_array<double>({2}, {0, 1});
    EXPECT_EQ(counts(data, e), (V{static_cast<double>(n)}));
    EXPECT_EQ(lin(data, 0, 1, 1), (V{static_cast<double>(n)}));
}

TEST(HistogramCount, Failures) {
    Handle d = make_array<double>({2}, {0, 1});
    Handle e = make_array<double>({2}, {0, 1});
    expect_failure(histogram_count_variant_array(nullptr, e.get()), QUVO_ERR_NULL_POINTER, "Null array handle");
    // With both null, the data handle is the one reported.
    expect_failure(histogram_count_variant_array(nullptr, nullptr), QUVO_ERR_NULL_POINTER, "Null array handle");
    expect_failure(histogram_count_variant_array(d.get(), nullptr), QUVO_ERR_NULL_POINTER, "Null bin_edges handle");
    Handle ce = make_filled<c128>({3});
    Handle cd = make_filled<c64>({3});
    Handle se = make_filled<std::string>({3});
    const std::string edge_msg = "Bin edges must be real-valued, not complex";
    // Unsuitable edges are a runtime error, unsuitable data a type mismatch, so the code tells
    // which argument was refused.
    expect_failure(histogram_count_variant_array(d.get(), ce.get()), QUVO_ERR_RUNTIME, edge_msg);
    expect_failure(histogram_count_variant_array(d.get(), se.get()), QUVO_ERR_RUNTIME, edge_msg);
    expect_failure(histogram_count_variant_array(cd.get(), ce.get()), QUVO_ERR_RUNTIME, edge_msg);  // edges first
    expect_failure(histogram_count_variant_array(cd.get(), e.get()), QUVO_ERR_TYPE_MISMATCH,
                   "Complex types not supported for histogram operations");
    Handle one = make_array<double>({1}, {0});
    expect_failure(histogram_count_variant_array(d.get(), one.get()), QUVO_ERR_INVALID_ARG,
                   "bin_edges must hold at least two edges");
    Handle none = make_filled<double>({0});
    expect_failure(histogram_count_variant_array(d.get(), none.get()), QUVO_ERR_INVALID_ARG,
                   "bin_edges must hold at least two edges");
    Handle ok(histogram_count_variant_array(d.get(), e.get()));
    EXPECT_EQ(last_error().code, QUVO_ERR_INVALID_ARG);  // left as it was
    ASSERT_TRUE(ok);
    // A single bin is closed at both ends, so 0 and 1 both count.
    EXPECT_EQ(values_of<double>(ok.get()), (V{2}));
    Handle edges_ok(histogram_bin_edges_variant_array(d.get(), 1));
    ASSERT_TRUE(edges_ok);
    // A failure between two successes replaces the record, and the success after it leaves that
    // failure in place.
    EXPECT_EQ(histogram_bin_edges_variant_array(nullptr, 1), nullptr);
    Handle again(histogram_bin_edges_variant_array(d.get(), 1));
    EXPECT_EQ(last_error().code, QUVO_ERR_NULL_POINTER);
    EXPECT_TRUE(again);
}

namespace {

// numpy's counts for each case "lo hi nbins" over the data of data_<n>.bin, as counts_<n>.bin.
const char* const kNumpyHistogram = R"PY(
import os, sys
import numpy as np
d = sys.argv[1]
for n, line in enumerate(open(os.path.join(d, "cases.txt")).read().splitlines()):
    lo, hi, nbins = line.split(" ")
    data = np.fromfile(os.path.join(d, "data_%d.bin" % n), dtype=np.float64)
    counts, _ = np.histogram(data, bins=int(nbins), range=(float(lo), float(hi)))
    counts.astype(np.float64).tofile(os.path.join(d, "counts_%d.bin" % n))
)PY";

}  // namespace

// Values on bin edges land where numpy puts them: (v - min) * nbins / (max - min), not one bin
// low as a reciprocal taken first gives (4 of 1..7 in 50 bins went to bin 24).
TEST(HistogramLinear, ValuesOnBinEdgesAgreeWithNumpy) {
    struct Case {
        double lo, hi;
        int32_t nbins;
    };
    // The position of a case in this list is its number in the file names shared with the script.
    const std::vector<Case> cases{{1, 7, 50}, {0, 1, 10}, {-3.3, 8.1, 37}, {0.1, 0.7, 6}, {1e-3, 5e-3, 50},
                                  {-1e300, 1e300, 7}, {270, 281, 1000}};
    TempDir dir;
    std::ostringstream text;
    // 17 significant digits bring a double back exactly, so the script works with the same lo and
    // hi as the library.
    text.precision(17);
    std::vector<std::vector<double>> data;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        text << c.lo << ' ' << c.hi << ' ' << c.nbins << '\n';
        // Every edge as numpy spaces them, the midpoints between them, the integers in the range
        // and both ends.
        std::vector<double> values;
        const double step = (c.hi - c.lo) / c.nbins;
        for (int32_t k = 0; k <= c.nbins; ++k) values.push_back(c.lo + k * step);
        for (int32_t k = 0; k < c.nbins; ++k) values.push_back(c.lo + (k + 0.5) * step);
        // The size limit also ends the loop at -1e300, where adding 1 leaves v unchanged and it
        // would never reach hi.
        for (double v = std::ceil(c.lo); v <= c.hi && values.size() < 5000; v += 1) values.push_back(v);
        values.push_back(c.hi);
        write_binary(dir.file("data_" + std::to_string(n) + ".bin"), values);
        data.push_back(values);
    }
    // The cases and the data files have to be written before the script starts, and dir has to
    // last until the counts are read back.
    write_text(dir.file("cases.txt"), text.str());
    const ProcessResult python = run_python(dir, kNumpyHistogram, {dir.path().string()});
    ASSERT_EQ(python.exit_code, 0) << python.output;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi) + " in " + std::to_string(c.nbins));
        const Handle in = make_array<double>({static_cast<int64_t>(data[n].size())}, data[n]);
        EXPECT_EQ(lin(in, c.lo, c.hi, c.nbins), read_binary<double>(dir.file("counts_" + std::to_string(n) + ".bin")));
    }
    // The reported case by itself.
    const Handle seven = make_array<double>({7}, {1, 2, 3, 4, 5, 6, 7});
    // (4 - 1) * 50 / (7 - 1) = 25 exactly, the lower edge of bin 25; with the factor rounded
    // first, the product can fall just below 25 and truncate to 24.
    const std::vector<double> bins = lin(seven, 1, 7, 50);
    EXPECT_EQ(bins[25], 1.0);
    EXPECT_EQ(bins[24], 0.0);
}
