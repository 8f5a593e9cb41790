// Results compared with numpy (Debian's python3-numpy) on random data: whole-array
// statistics, normalisation, histograms and Fourier transforms.
#include "quvo_test_support.hpp"

#include <functional>
#include <random>
#include <sstream>

using namespace quvo_test;

namespace {

// Reads cases.txt ("op dtype shape params", shape as 3x4 or "-" for rank 0) and
// in_<n>.bin, writes numpy's answer as out_<n>.bin (complex128) and out_<n>.shape.
const char* const kScript = R"PY(
import os, sys, warnings
import numpy as np

d = sys.argv[1]
types = {"f32": np.float32, "f64": np.float64, "i32": np.int32, "i64": np.int64,
         "c64": np.complex64, "c128": np.complex128}
norms = {0: "forward", 1: "backward", 2: "ortho"}

def answer(op, a, params, n):
    if op == "min": return np.min(a)
    if op == "max": return np.max(a)
    if op in ("mean", "var", "std"):
        x = np.abs(a) if a.dtype.kind == "c" else a.astype(np.float64)
        r = getattr(np, op)(x.astype(np.float64))
        if a.dtype.kind == "i": r = np.trunc(r)
        if a.dtype in (np.float32, np.complex64): r = np.float32(r)
        return r
    if op == "normalize":
        if a.dtype.kind == "c":
            return a / np.max(np.abs(a))
        x = a if a.dtype == np.float32 else a.astype(np.float64)
        lo, hi = np.nanmin(x), np.nanmax(x)
        return (x - lo) / (hi - lo)
    if op == "hist_lin":
        lo, hi, bins = float(params[0]), float(params[1]), int(params[2])
        return np.histogram(a.astype(np.float64), bins=bins, range=(min(lo, hi), max(lo, hi)))[0]
    if op == "edges":
        return np.histogram_bin_edges(a, bins=int(params[0]))
    if op == "hist_edges":
        e = np.fromfile(os.path.join(d, "edges_%d.bin" % n), dtype=np.float64)
        return np.histogram(a.ravel(), bins=e)[0]
    norm = norms[int(params[0])]
    if op in ("fft", "ifft", "rfft", "irfft"):
        return getattr(np.fft, op)(a, norm=norm)
    return getattr(np.fft, op)(a, norm=norm, axes=(-2, -1))

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    for n, line in enumerate(open(os.path.join(d, "cases.txt")).read().splitlines()):
        op, dtype, shape, *params = line.split(" ")
        shape = () if shape == "-" else tuple(int(e) for e in shape.split("x"))
        a = np.fromfile(os.path.join(d, "in_%d.bin" % n), dtype=types[dtype]).reshape(shape)
        r = np.asarray(answer(op, a, params, n))
        r.astype(np.complex128).tofile(os.path.join(d, "out_%d.bin" % n))
        with open(os.path.join(d, "out_%d.shape" % n), "w") as f:
            f.write(" ".join(str(e) for e in r.shape))
)PY";

// One operation on one random array. The params are passed as text to both sides: low, high and
// bin count for hist_lin, the bin count for edges, the norm code for the transforms, and none for
// the rest.
struct Case {
    std::string op;
    std::string dtype;  // f32 f64 i32 i64 c64 c128
    std::vector<int64_t> shape;
    std::vector<std::string> params;
    double tol;        // relative to the largest magnitude of numpy's answer (at least 1)
    double nan_share;  // share of NaN elements in float data
};

// A fixed table comes first, then the transforms built by loops. The position of a case numbers
// its files, and as all cases draw from one engine, inserting one changes the random data of those
// after it.
std::vector<Case> cases() {
    std::vector<Case> c = {
        // Statistics. numpy sums pairwise, the library in storage order.
        {"min", "f64", {37, 53}, {}, 0, 0},
        {"max", "f64", {37, 53}, {}, 0, 0},
        {"mean", "f64", {37, 53}, {}, 1e-13, 0},
        {"var", "f64", {37, 53}, {}, 1e-13, 0},
        {"std", "f64", {4, 5, 6}, {}, 1e-13, 0},
        {"min", "f32", {1000}, {}, 0, 0},
        {"max", "i32", {31, 7}, {}, 0, 0},
        {"min", "i64", {100}, {}, 0, 0},
        {"mean", "f32", {3000}, {}, 1e-6, 0},
        {"var", "f32", {3000}, {}, 1e-6, 0},
        {"mean", "i32", {217}, {}, 0, 0},
        {"std", "i64", {301}, {}, 0, 0},
        {"max", "c128", {50}, {}, 0, 0},
        {"min", "c128", {50}, {}, 0, 0},
        {"mean", "c128", {50}, {}, 1e-13, 0},
        {"std", "c64", {60}, {}, 1e-6, 0},
        // Normalisation, NaN elements included.
        {"normalize", "f64", {23, 17}, {}, 1e-15, 0.1},
        {"normalize", "f32", {400}, {}, 1e-7, 0.05},
        {"normalize", "i32", {6, 7}, {}, 1e-15, 0},
        {"normalize", "c128", {8, 9}, {}, 1e-15, 0},
        // Histograms: random data, so no element sits on a bin edge.
        {"hist_lin", "f64", {10000}, {"-25", "25", "50"}, 0, 0.02},
        {"hist_lin", "f32", {50, 40}, {"30", "-30", "7"}, 0, 0},
        {"hist_lin", "i32", {5000}, {"-1000.5", "999.5", "100"}, 0, 0},  // edges at half-integers
        {"hist_lin", "f64", {3000}, {"-1", "1", "1000"}, 0, 0},
        {"edges", "f64", {999}, {"13"}, 1e-15, 0},
        {"edges", "f64", {10}, {"1"}, 1e-15, 0},
        {"hist_edges", "f64", {4000}, {}, 0, 0.01},
        {"hist_edges", "i32", {30, 30}, {}, 0, 0},
        {"hist_edges", "f32", {2000}, {}, 0, 0},
    };
    // Fourier transforms over sizes with small, large and prime factors, and batches.
    const std::vector<std::vector<int64_t>> one_d = {{1}, {2}, {17}, {30}, {64}, {97}, {4, 6}, {3, 2, 25}};
    // Transforms run over the last two axes, so {3, 4, 6} is a batch of three 4 x 6 transforms.
    const std::vector<std::vector<int64_t>> two_d = {{1, 1}, {6, 10}, {5, 7}, {16, 9}, {3, 4, 6}};
    // The codes 0, 1 and 2 are the keys of the script's norms table: forward, backward and ortho.
    // The same number goes to the library as its norm mode.
    for (int norm = 0; norm < 3; ++norm) {
        const std::string n = std::to_string(norm);
        for (const auto& s : one_d) {
            c.push_back({"fft", "f64", s, {n}, 1e-12, 0});
            c.push_back({"ifft", "c128", s, {n}, 1e-12, 0});
            c.push_back({"rfft", "f64", s, {n}, 1e-12, 0});
            // An inverse real transform of m values gives 2 * (m - 1) by default: 17 values give
            // 32, but a single one gives length 0, which numpy rejects with an error that would
            // end the whole script.
            if (s.back() > 1) c.push_back({"irfft", "c128", s, {n}, 1e-12, 0});
        }
        for (const auto& s : two_d) {
            c.push_back({"fft2", "c128", s, {n}, 1e-12, 0});
            c.push_back({"ifft2", "c128", s, {n}, 1e-12, 0});
            c.push_back({"rfft2", "f64", s, {n}, 1e-12, 0});
            // The same limit applies to the last axis here, so {1, 1} is left out, while {5, 7}
            // gives a 5 x 12 result.
            if (s.back() > 1) c.push_back({"irfft2", "c128", s, {n}, 1e-12, 0});
        }
    }
    // Extra element types outside the loops. Single precision input gets a tolerance of 1e-5,
    // while the integer and double cases keep 1e-12.
    c.push_back({"fft", "c64", {40}, {"1"}, 1e-5, 0});
    c.push_back({"rfft", "f32", {2, 33}, {"0"}, 1e-5, 0});
    c.push_back({"rfft", "i32", {50}, {"2"}, 1e-12, 0});
    c.push_back({"fft", "i64", {3, 12}, {"1"}, 1e-12, 0});
    c.push_back({"irfft", "c64", {5, 9}, {"1"}, 1e-5, 0});
    c.push_back({"rfft2", "f32", {8, 12}, {"2"}, 1e-5, 0});
    c.push_back({"fft2", "f64", {7, 3}, {"0"}, 1e-12, 0});
    return c;
}

std::size_t count_of(const std::vector<int64_t>& shape) {
    // Starting at 1 makes an empty shape count as one element, which is what a rank 0 array holds.
    std::size_t n = 1;
    for (int64_t e : shape) n *= static_cast<std::size_t>(e);
    return n;
}

// Random input of the case's type, as a handle and as the bytes numpy reads.
Handle make_input(const Case& c, std::mt19937_64& rng, const std::string& path) {
    // The distributions are local, so a spare value that a normal distribution may keep is not
    // carried into the next case. Only the engine's state passes on from case to case.
    std::normal_distribution<double> normal(0.0, 10.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int64_t> ints(-1000, 1000);
    const std::size_t n = count_of(c.shape);
    // With a share of 0 the test is false for every draw, as unit returns at least 0, so such
    // cases contain no NaN. Integer and complex inputs do not use this lambda.
    auto real = [&] { return unit(rng) < c.nan_share ? std::nan("") : normal(rng); };
    if (c.dtype == "f64" || c.dtype == "f32") {
        std::vector<double> v(n);
        for (double& x : v) x = real();
        if (c.dtype == "f64") {
            write_binary(path, v);
            return make_array<double>(c.shape, v);
        }
        // Rounded to float once, and the same vector then goes to the file and to the array, so
        // both sides work on identical values.
        std::vector<float> f(v.begin(), v.end());
        write_binary(path, f);
        return make_array<float>(c.shape, f);
    }
    if (c.dtype == "i32") {
        std::vector<int32_t> v(n);
        for (int32_t& x : v) x = static_cast<int32_t>(ints(rng));
        write_binary(path, v);
        return make_array<int32_t>(c.shape, v);
    }
    if (c.dtype == "i64") {
        std::vector<int64_t> v(n);
        // Spreads the values up to 1,000,003,000 in magnitude. The sum of the 301 elements in the
        // std case still fits a double exactly, though the squares do not.
        for (int64_t& x : v) x = ints(rng) * 1'000'003;
        write_binary(path, v);
        return make_array<int64_t>(c.shape, v);
    }
    std::vector<c128> v(n);
    for (c128& x : v) x = c128(normal(rng), normal(rng));
    if (c.dtype == "c128") {
        write_binary(path, v);
        return make_array<c128>(c.shape, v);
    }
    std::vector<c64> f(n);
    // Rounds both parts to float before either side gets the data, as for f32 above.
    for (std::size_t i = 0; i < n; ++i) f[i] = c64(v[i]);
    write_binary(path, f);
    return make_array<c64>(c.shape, f);
}

// Any numeric result as complex128 values.
std::vector<c128> as_complex(quvo_handle_t h) {
    std::vector<c128> r;
    auto widen = [&r](const auto& v) {
        // The conversion accepts real and complex elements alike, and a real value gets a zero
        // imaginary part. An int64 value above 2^53 would be rounded here, but histogram counts
        // are limited by the number of input elements.
        for (const auto& x : v) r.push_back(c128(x));
    };
    switch (dtype_of(h)) {
        case QUVO_DTYPE_FLOAT32: widen(values_of<float>(h)); break;
        case QUVO_DTYPE_FLOAT64: widen(values_of<double>(h)); break;
        case QUVO_DTYPE_COMPLEX64: widen(values_of<c64>(h)); break;
        case QUVO_DTYPE_COMPLEX128: widen(values_of<c128>(h)); break;
        case QUVO_DTYPE_INT32: widen(values_of<int32_t>(h)); break;
        case QUVO_DTYPE_INT64: widen(values_of<int64_t>(h)); break;
        default: throw std::runtime_error("string result");
    }
    return r;
}

// Finds the library function by the operation's name and calls it with the parameters converted
// from text. The returned handle is the raw result, possibly null on failure, and the caller wraps
// and checks it.
quvo_handle_t run_case(const Case& c, quvo_handle_t in, quvo_handle_t edges) {
    using Unary = quvo_handle_t (*)(quvo_handle_t);
    using Fft = quvo_handle_t (*)(quvo_handle_t, fft_norm_mode);
    // Grouped by signature: these functions take only the array, while those in the next table
    // also take a norm mode.
    const std::pair<const char*, Unary> unary[] = {{"min", min_variant_array},   {"max", max_variant_array},
                                                   {"mean", mean_variant_array}, {"var", variance_variant_array},
                                                   {"std", std_variant_array},   {"normalize", normalize_variant_array}};
    const std::pair<const char*, Fft> ffts[] = {{"fft", fft_variant_array},     {"ifft", ifft_variant_array},
                                                {"rfft", rfft_variant_array},   {"irfft", irfft_variant_array},
                                                {"fft2", fft2_variant_array},   {"ifft2", ifft2_variant_array},
                                                {"rfft2", rfft2_variant_array}, {"irfft2", irfft2_variant_array}};
    for (const auto& [name, fn] : unary)
        if (c.op == name) return fn(in);
    for (const auto& [name, fn] : ffts)
        if (c.op == name) return fn(in, std::stoi(c.params[0]));
    // The limits are passed in the order given, even when the first is larger, as in the case with
    // 30 and -30. The script sorts them for numpy, so the library must give the same counts for a
    // reversed range.
    if (c.op == "hist_lin")
        return histogram_count_lin_bins(in, std::stod(c.params[0]), std::stod(c.params[1]), std::stoi(c.params[2]));
    if (c.op == "edges") return histogram_bin_edges_variant_array(in, std::stoi(c.params[0]));
    // The only operation that uses the edges argument; the others are called with an empty handle
    // in its place.
    if (c.op == "hist_edges") return histogram_count_variant_array(in, edges);
    throw std::runtime_error("unknown case " + c.op);
}

bool close(c128 got, c128 want, double tol) {
    // Looks at the real part alone to detect NaN, which is enough for the real results that can
    // contain it, such as normalised data with NaN elements.
    if (std::isnan(want.real()) || std::isnan(got.real())) return std::isnan(want.real()) && std::isnan(got.real());
    // The distance between the two complex values is compared with an absolute limit that the
    // caller has already scaled. A tol of 0 demands equal values.
    return std::abs(got - want) <= tol;
}

}  // namespace

// Works in three passes: create every input and its files, run Python once over the whole list,
// then call the library for each case and compare. Starting the interpreter once avoids paying for
// it in each of the many cases.
TEST(NumpyStats, AgreesWithNumpyOnRandomData) {
    TempDir dir;
    const std::vector<Case> all = cases();
    std::mt19937_64 rng(977);
    // inputs and edges are filled in step with the case list and kept until the last pass, so
    // index n means the same case in both vectors and in the file names.
    std::vector<Handle> inputs;
    std::vector<Handle> edges;
    std::ostringstream list;
    for (std::size_t n = 0; n < all.size(); ++n) {
        const Case& c = all[n];
        inputs.push_back(make_input(c, rng, dir.file("in_" + std::to_string(n) + ".bin")));
        // Uneven ascending edges inside the data's spread.
        std::vector<double> e;
        if (c.op == "hist_edges") {
            std::uniform_real_distribution<double> gap(0.5, 6.0);
            // Edges start at -27.3 and advance by 0.5 to 6 while below 31. For i32 they are
            // multiplied by 40, so the first is -1092, to cover data that runs from -1000 to 1000.
            for (double x = -27.3; x < 31.0; x += gap(rng)) e.push_back(c.dtype == "i32" ? x * 40 : x);
            write_binary(dir.file("edges_" + std::to_string(n) + ".bin"), e);
        }
        // Cases without edges still push an empty handle, which keeps edges[n] lined up with case
        // n.
        edges.push_back(e.empty() ? Handle() : make_array<double>({static_cast<int64_t>(e.size())}, e));
        // Builds a line such as "hist_lin f64 10000 -25 25 50". The script takes three fixed
        // fields and collects the rest as params, so a case without params simply ends after the
        // shape.
        list << c.op << ' ' << c.dtype << ' ';
        if (c.shape.empty()) list << '-';
        for (std::size_t i = 0; i < c.shape.size(); ++i) list << (i ? "x" : "") << c.shape[i];
        for (const auto& p : c.params) list << ' ' << p;
        list << '\n';
    }
    write_text(dir.file("cases.txt"), list.str());
    // Has to wait until every input, edge file and the list are on disk, because the script
    // handles all cases in one go.
    const ProcessResult py = run_python(dir, kScript, {dir.path().string()});
    ASSERT_EQ(py.exit_code, 0) << py.output;

    for (std::size_t n = 0; n < all.size(); ++n) {
        const Case& c = all[n];
        std::string what = c.op + " " + c.dtype + " #" + std::to_string(n);
        for (const auto& p : c.params) what += " " + p;
        Handle r(run_case(c, inputs[n].get(), edges[n].get()));
        // A failed call would leave nothing to read, so the test stops here with the library's
        // message.
        ASSERT_TRUE(r) << what << ": " << last_error().message;
        const auto want = read_binary<c128>(dir.file("out_" + std::to_string(n) + ".bin"));
        std::ifstream sf(dir.file("out_" + std::to_string(n) + ".shape"));
        std::vector<int64_t> want_shape;
        // Reads until extraction fails. A rank 0 answer has an empty shape file and leaves the
        // vector empty, which the next step relies on.
        for (int64_t e; sf >> e;) want_shape.push_back(e);
        if (want_shape.empty()) want_shape = {1};  // numpy's scalar statistics; ours have shape {1}
        EXPECT_EQ(shape_of(r.get()), want_shape) << what;
        const auto got = as_complex(r.get());
        ASSERT_EQ(got.size(), want.size()) << what;
        // The limit follows the largest value of the whole answer, because rounding in a transform
        // spreads over all outputs. With a peak of 500 and a tol of 1e-12, each element may differ
        // by 5e-10, even one near zero. NaN elements are skipped so that they do not affect the
        // scale.
        double scale = 1.0;
        for (const c128& w : want)
            if (!std::isnan(w.real())) scale = std::max(scale, std::abs(w));
        // The first bad element ends the test, so a wrong transform gives one message and not
        // thousands; later cases are then not compared.
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(close(got[i], want[i], c.tol * scale))
                << what << " [" << i << "]: got " << got[i] << ", numpy " << want[i];
    }
}
