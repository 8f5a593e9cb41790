// Results compared with numpy (Debian's python3-numpy) on random data: NaN-ignoring
// reductions along axes, strided slicing and element-wise functions.
#include "quvo_test_support.hpp"

#include <random>
#include <sstream>

using namespace quvo_test;

namespace {

// Reads the cases and data written by the test and writes numpy's answers as
// out/<kind>_<n>.bin (float64 or complex128) and out/<kind>_<n>.shape.
const char* const kScript = R"PY(
import os, sys, warnings
import numpy as np

d = sys.argv[1]
out = os.path.join(d, "out")
os.makedirs(out, exist_ok=True)
arrays = {
    "f64": np.fromfile(os.path.join(d, "f64.bin"), dtype=np.float64).reshape(7, 5, 6),
    "f32": np.fromfile(os.path.join(d, "f32.bin"), dtype=np.float32).reshape(9, 4),
    "i32": np.fromfile(os.path.join(d, "i32.bin"), dtype=np.int32).reshape(6, 7),
}
c128 = np.fromfile(os.path.join(d, "c128.bin"), dtype=np.complex128)

def save(kind, n, a):
    a = np.asarray(a)
    a.tofile(os.path.join(out, "%s_%d.bin" % (kind, n)))
    with open(os.path.join(out, "%s_%d.shape" % (kind, n)), "w") as f:
        f.write(" ".join(str(e) for e in a.shape))

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    for n, line in enumerate(open(os.path.join(d, "reduce_cases.txt")).read().splitlines()):
        name, axes = line.split(" ")
        axes = tuple(int(a) for a in axes.split(",")) if axes != "-" else ()
        a = arrays[name].astype(np.float64)
        save("nanmax", n, np.nanmax(a, axis=axes) if axes else a)
        save("nanmin", n, np.nanmin(a, axis=axes) if axes else a)
        save("nanmean", n, np.nanmean(a, axis=axes) if axes else a)

for n, line in enumerate(open(os.path.join(d, "slice_cases.txt")).read().splitlines()):
    key = []
    for t in line.split(" "):
        start, stop, step = (int(v) for v in t.split(":"))
        key.append(start if start == stop else slice(start, stop, step))
    save("slice", n, np.ascontiguousarray(arrays["f64"][tuple(key)]))

with np.errstate(all="ignore"):
    for n, f in enumerate([np.abs, np.angle, lambda z: np.log10(np.abs(z)), lambda z: np.sqrt(np.abs(z)),
                           np.real, np.imag, lambda z: np.exp(z.real), lambda z: np.cos(z.real)]):
        save("unary", n, f(c128).astype(np.float64))
)PY";

// Within tol relative to max(|want|, 1): numpy's vectorised math and pairwise
// sums need not round like a sequential loop over the C library. NaN equals NaN.
bool close(double got, double want, double tol) {
    // Needed for reductions over slices that are entirely NaN, where NaN is the expected answer.
    // It comes first because any comparison with NaN is false.
    if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want);
    // log10 of the zero element in c128_ is minus infinity. Subtracting equal infinities would
    // give NaN and fail, so they are compared directly.
    if (std::isinf(got) || std::isinf(want)) return got == want;
    // For want = 250 and tol = 1e-15 the limit is 2.5e-13; for want = 0.001 it stays at 1e-15.
    // With tol = 0 the two values must be equal.
    return std::fabs(got - want) <= tol * std::max(std::fabs(want), 1.0);
}

// Keeps the input arrays, the directory and the result of the single Python run in static members,
// so that the three tests share them. The tests only read this state and do not depend on their
// order.
class NumpyReference : public ::testing::Test {
protected:
    // Draws the data, writes it with the two case lists, and starts the script last, since it
    // reads all these files. The tests then rebuild the same arrays from the static vectors.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // One engine feeds all arrays in turn, so a change in the size or the draws of one array
        // changes the data of those after it.
        std::mt19937_64 rng(20240517);
        std::normal_distribution<double> normal(0.0, 10.0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int32_t> ints(-1000, 1000);

        // The extents 7, 5, 6 appear again in the script's reshape and in input(). All three
        // places must agree, because the files hold bare values without a shape. The same goes for
        // f32_ and i32_.
        f64_.resize(7 * 5 * 6);
        for (double& v : f64_) v = unit(rng) < 0.15 ? std::nan("") : normal(rng);
        // Index k * 6 + 2 is element (0, k, 2) of the 7 x 5 x 6 array, so these are offsets 2, 8,
        // 14, 20 and 26. Reducing along axis 1 then meets only NaN at position (0, 2), whatever
        // the random draws gave.
        for (int k = 0; k < 5; ++k) f64_[static_cast<std::size_t>(k * 6 + 2)] = std::nan("");  // an all-NaN slice
        f32_.resize(9 * 4);
        for (float& v : f32_) v = unit(rng) < 0.2 ? std::nanf("") : static_cast<float>(normal(rng));
        i32_.resize(6 * 7);
        for (int32_t& v : i32_) v = ints(rng);
        c128_.resize(40);
        for (c128& v : c128_) v = c128(normal(rng), normal(rng));
        // Written over the random values after the loop. Zero gives log10 its infinite result, and
        // the two values at -3 differ only in the sign of the zero imaginary part, for which the
        // angle is pi in one case and -pi in the other.
        c128_[0] = c128(0.0, 0.0);
        c128_[1] = c128(-3.0, 0.0);
        c128_[2] = c128(-3.0, -0.0);

        write_binary(dir_->file("f64.bin"), f64_);
        write_binary(dir_->file("f32.bin"), f32_);
        write_binary(dir_->file("i32.bin"), i32_);
        write_binary(dir_->file("c128.bin"), c128_);
        std::ostringstream reduce;
        for (const auto& [name, axes] : reduce_cases()) {
            reduce << name << ' ';
            // An empty axis list needs a placeholder, as the script splits the line into two
            // fields. For "-" it saves the array itself, converted to float64.
            if (axes.empty()) reduce << '-';
            for (std::size_t i = 0; i < axes.size(); ++i) reduce << (i ? "," : "") << axes[i];
            reduce << '\n';
        }
        write_text(dir_->file("reduce_cases.txt"), reduce.str());
        std::ostringstream slices;
        // Each case becomes one line of start:stop:step items, such as "1:6:2 0:5:3", in axis
        // order.
        for (const auto& c : slice_cases()) {
            for (std::size_t i = 0; i < c.size(); ++i)
                slices << (i ? " " : "") << std::get<0>(c[i]) << ':' << std::get<1>(c[i]) << ':' << std::get<2>(c[i]);
            slices << '\n';
        }
        write_text(dir_->file("slice_cases.txt"), slices.str());
        python_ = new ProcessResult(run_python(*dir_, kScript, {dir_->path().string()}));
    }
    static void TearDownTestSuite() {
        delete python_;
        delete dir_;
    }
    void SetUp() override { ASSERT_EQ(python_->exit_code, 0) << python_->output; }

    // The position in this list numbers the answer files. Negative axes count from the end, so
    // {-2, -1} reduces both axes of i32, and the empty list asks for no reduction at all.
    static std::vector<std::pair<std::string, std::vector<int64_t>>> reduce_cases() {
        return {{"f64", {0}},    {"f64", {1}},    {"f64", {2}},     {"f64", {0, 2}}, {"f64", {0, 1, 2}},
                {"f64", {-1}},   {"f64", {}},     {"f32", {0}},     {"f32", {1}},    {"f32", {0, 1}},
                {"i32", {0}},    {"i32", {1}},    {"i32", {-2, -1}}};
    }
    using Triple = std::tuple<int64_t, int64_t, int64_t>;
    // Triples are start, stop, step per leading axis, and axes without one are kept whole. Equal
    // start and stop select one index and drop the axis, so the fourth case has shape {3}. Bounds
    // beyond the extent are clipped: {10, 2, -3} on 7 elements picks 6 and 3. {5, 1, 1} selects
    // nothing and gives shape {0, 5, 6}.
    static std::vector<std::vector<Triple>> slice_cases() {
        return {
            {{0, 7, 1}},
            {{1, 6, 2}, {0, 5, 3}},
            {{6, 0, -1}, {4, 0, -2}, {5, 1, -3}},
            {{2, 2, 1}, {1, 4, 1}, {3, 3, 1}},
            {{0, 100, 4}, {3, 3, 1}},
            {{5, 1, 1}},
            {{1, 1, 1}, {2, 2, 1}, {0, 6, 5}},
            {{10, 2, -3}, {100, 0, -1}, {0, 6, 1}},
        };
    }

    // The array of a named data set as a quvocore handle.
    static Handle input(const std::string& name) {
        if (name == "f64") return make_array<double>({7, 5, 6}, f64_);
        if (name == "f32") return make_array<float>({9, 4}, f32_);
        return make_array<int32_t>({6, 7}, i32_);
    }

    // Follows the naming in the script's save(): kind, underscore, case number, with the extension
    // added by the caller.
    static std::string out(const std::string& kind, std::size_t n) {
        return dir_->file("out/" + kind + "_" + std::to_string(n));
    }

    static inline TempDir* dir_ = nullptr;
    static inline ProcessResult* python_ = nullptr;
    static inline std::vector<double> f64_;
    static inline std::vector<float> f32_;
    static inline std::vector<int32_t> i32_;
    static inline std::vector<c128> c128_;
};

}  // namespace

TEST_F(NumpyReference, NanReductionsAlongAxes) {
    const auto cases = reduce_cases();
    using Fn = quvo_handle_t (*)(quvo_handle_t, const int64_t*, int32_t);
    // The names are also the kinds under which the script saved its answers, so they build the
    // file paths as well as the trace messages.
    const std::pair<const char*, Fn> fns[] = {
        {"nanmax", nanmax_variant_array}, {"nanmin", nanmin_variant_array}, {"nanmean", nanmean_variant_array}};
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& [name, axes] = cases[n];
        // One input array serves all three reductions of the case.
        Handle in = input(name);
        for (const auto& [fname, fn] : fns) {
            SCOPED_TRACE(std::string(fname) + " of " + name + " case " + std::to_string(n));
            // These functions return the result handle itself, so failure shows as an empty
            // handle. For the empty axis list the count passed is 0.
            Handle r(fn(in.get(), axes.data(), static_cast<int32_t>(axes.size())));
            ASSERT_TRUE(r) << last_error().message;
            EXPECT_EQ(shape_of(r.get()), read_shape(out(fname, n) + ".shape"));
            // The values are read as double for float32 and int32 input too, matching the script,
            // which converts to float64 before it reduces.
            const std::vector<double> got = values_of<double>(r.get());
            const std::vector<double> want = read_binary<double>(out(fname, n) + ".bin");
            ASSERT_EQ(got.size(), want.size());
            // Maximum and minimum are exact; the mean allows for pairwise summation.
            const double rel = std::string(fname) == "nanmean" ? 1e-13 : 0.0;
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(close(got[i], want[i], rel)) << i << ": " << got[i] << " vs numpy " << want[i];
        }
    }
}

TEST_F(NumpyReference, StridedSlicing) {
    const auto cases = slice_cases();
    // All slice cases read this one array, which the test does not change.
    Handle in = input("f64");
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE("slice case " + std::to_string(n));
        // The function takes three parallel arrays, so the triples are split up, keeping axis
        // order.
        std::vector<int64_t> starts, stops, steps;
        for (const auto& [a, b, c] : cases[n]) {
            starts.push_back(a);
            stops.push_back(b);
            steps.push_back(c);
        }
        // The count is the number of triples, which can be smaller than the rank of 3.
        Handle s(slice_variant_array(in.get(), starts.data(), stops.data(), steps.data(),
                                     static_cast<int32_t>(starts.size())));
        ASSERT_TRUE(s) << last_error().message;
        EXPECT_EQ(shape_of(s.get()), read_shape(out("slice", n) + ".shape"));
        const std::vector<double> got = values_of<double>(s.get());
        const std::vector<double> want = read_binary<double>(out("slice", n) + ".bin");
        ASSERT_EQ(got.size(), want.size());
        // Slicing only picks elements and computes nothing, so no tolerance is given.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same_double(got[i], want[i])) << i;
    }
}

TEST_F(NumpyReference, ElementWiseFunctionsOfComplexData) {
    using Fn = quvo_status_t (*)(quvo_handle_t, quvo_handle_t*);
    // The order must follow the function list in the script, because the answers are numbered by
    // position; the names serve only as trace text. Each function is given the complex array,
    // while the script takes the magnitude first for log10 and sqrt, and the real part for exp and
    // cos.
    const std::pair<const char*, Fn> fns[] = {{"abs", abs_array},   {"angle", angle_array}, {"log10", log10_array},
                                              {"sqrt", sqrt_array}, {"real", real_array},   {"imag", imag_array},
                                              {"exp", exp_array},   {"cos", cos_array}};
    Handle in = make_array<c128>({static_cast<int64_t>(c128_.size())}, c128_);
    for (std::size_t n = 0; n < std::size(fns); ++n) {
        SCOPED_TRACE(fns[n].first);
        Handle r;
        ASSERT_EQ(fns[n].second(in.get(), r.out()), QUVO_OK);
        const std::vector<double> got = values_of<double>(r.get());
        const std::vector<double> want = read_binary<double>(out("unary", n) + ".bin");
        ASSERT_EQ(got.size(), want.size());
        // The angles of the two elements at -3 are pi and -pi, far more than the tolerance apart,
        // so a lost sign of the imaginary zero shows up here.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(close(got[i], want[i], 1e-15)) << i << ": " << got[i] << " vs numpy " << want[i];
    }
}
