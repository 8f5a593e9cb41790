// Element-wise operations of two arrays compared with numpy (Debian's
// python3-numpy) on random data with broadcasting: add, subtract, multiply,
// divide, power and atan2, on pairs where numpy's promotion agrees with ours.
#include "arith_test_support.hpp"

#include <limits>
#include <random>
#include <sstream>

using namespace quvo_test;

namespace {

// Reads the data sets and cases written by the test; writes, per case,
// out/<n>.bin (int64 for integer results, complex128 otherwise), out/<n>.shape
// and out/<n>.dtype (our dtype code of numpy's result type).
const char* const kScript = R"PY(
import os, sys, warnings
import numpy as np

d = sys.argv[1]
out = os.path.join(d, "out")
os.makedirs(out, exist_ok=True)
sets = {}
for line in open(os.path.join(d, "sets.txt")).read().splitlines():
    name, dtype, shape = line.split(" ")
    shape = tuple(int(e) for e in shape.split(",")) if shape != "-" else ()
    sets[name] = np.fromfile(os.path.join(d, name + ".bin"), dtype=dtype).reshape(shape)

codes = {np.dtype(np.float32): 0, np.dtype(np.float64): 1, np.dtype(np.complex64): 2,
         np.dtype(np.complex128): 3, np.dtype(np.int32): 4, np.dtype(np.int64): 5}
single = (np.dtype(np.float32), np.dtype(np.complex64))

def real_value(a, magnitude):
    if np.iscomplexobj(a):
        return np.abs(a) if magnitude else a.real
    return a

def evaluate(op, a, b):
    if op == "add": return np.add(a, b)
    if op == "subtract": return np.subtract(a, b)
    if op == "multiply": return np.multiply(a, b)
    if op == "divide": return np.true_divide(a, b)
    x = real_value(a, op == "pow")
    y = real_value(b, False)
    if a.dtype in single and b.dtype in single:
        x, y = x.astype(np.float32), y.astype(np.float32)
        r = np.power(x, y) if op == "pow" else np.arctan2(x, y)
        return r.astype(np.float64)
    x, y = x.astype(np.float64), y.astype(np.float64)
    return np.power(x, y) if op == "pow" else np.arctan2(x, y)

with warnings.catch_warnings(), np.errstate(all="ignore"):
    warnings.simplefilter("ignore")
    for n, line in enumerate(open(os.path.join(d, "cases.txt")).read().splitlines()):
        op, a, b = line.split(" ")
        r = np.asarray(evaluate(op, sets[a], sets[b]))
        code = codes[r.dtype]
        data = r.astype(np.int64) if code in (4, 5) else r.astype(np.complex128)
        data.tofile(os.path.join(out, "%d.bin" % n))
        with open(os.path.join(out, "%d.shape" % n), "w") as f:
            f.write(" ".join(str(e) for e in r.shape))
        with open(os.path.join(out, "%d.dtype" % n), "w") as f:
            f.write(str(code))
)PY";

// One named operand, shared by both sides: the setup writes it to <name>.bin for numpy, and
// input() turns the same values into a library array. Real sets fill only re, complex sets fill re
// and im, integer sets fill only ints, and the unused vectors stay empty.
struct DataSet {
    std::string name;
    int32_t dtype;
    std::vector<int64_t> shape;
    std::vector<double> re, im;
    std::vector<int64_t> ints;  // integer sets keep their exact values here
};

// One comparison. a and b are names of entries in sets_, and the position of the case in cases_()
// is the number n in the script's out/<n> files.
struct Case {
    std::string op;
    std::string a, b;
    double tol;  // relative to the magnitude of numpy's element; 0 means exact
};

// Within tol of want; tol is absolute (the caller scales it). NaN equals NaN.
bool close(double got, double want, double tol) {
    // NaN compares unequal to everything, itself included, so it has to be settled before the
    // comparisons below. A NaN on one side only is a mismatch.
    if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want);
    // Infinities need equality. Subtracting two equal infinities gives NaN and would fail, while
    // an infinite want also makes the caller's scaled tol infinite, which would let a finite got
    // pass. Equality treats 0.0 and -0.0 as the same, so the sign of zero is checked separately in
    // the test.
    if (tol == 0.0 || std::isinf(got) || std::isinf(want)) return got == want;
    return std::fabs(got - want) <= tol;
}

// Holds what the test needs from one Python run: the operands, the directory with the script's
// answers and the process result. All of it is static because googletest makes a new fixture
// object for each test but runs the suite setup once.
class NumpyArith : public ::testing::Test {
protected:
    // The order matters: draw all sets, round the complex64 ones, write the data files and both
    // lists, then start Python, which reads them all. One process answers the whole case table.
    static void SetUpTestSuite() {
        // The fixed seed repeats the same data on each run with the same standard library. All
        // sets draw from this one engine in turn, so adding, resizing or moving a set changes the
        // values of those after it.
        std::mt19937_64 rng(20240611);
        std::normal_distribution<double> normal(0.0, 3.0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int32_t> small(-1000, 1000);
        // The full int32 range makes sums and products overflow often, which is what the wrapping
        // cases in cases_() rely on. Both bounds are included.
        std::uniform_int_distribution<int32_t> any32(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int64_t> any64(INT64_MIN, INT64_MAX);

        // draw receives the element's index in storage order, so a set can fix a value at a chosen
        // position and leave the rest random. The empty shape of f64scalar must give one value,
        // since the script reshapes its data to ().
        const auto add_real = [&](const std::string& name, int32_t dtype, std::vector<int64_t> shape, auto draw) {
            DataSet s{name, dtype, shape, {}, {}, {}};
            for (int64_t i = 0; i < element_count(shape); ++i) s.re.push_back(draw(i));
            sets_.push_back(s);
        };
        // Integer values go to ints instead of re because a double holds whole numbers exactly
        // only up to 2^53, and the int64 sets range far beyond that.
        const auto add_int = [&](const std::string& name, int32_t dtype, std::vector<int64_t> shape, auto draw) {
            DataSet s{name, dtype, shape, {}, {}, {}};
            for (int64_t i = 0; i < element_count(shape); ++i) s.ints.push_back(draw(i));
            sets_.push_back(s);
        };
        // About one imaginary part in ten is exactly zero, so complex operands that lie on the
        // real axis occur among the others.
        const auto add_complex = [&](const std::string& name, int32_t dtype, std::vector<int64_t> shape) {
            DataSet s{name, dtype, shape, {}, {}, {}};
            for (int64_t i = 0; i < element_count(shape); ++i) {
                s.re.push_back(normal(rng));
                s.im.push_back(unit(rng) < 0.1 ? 0.0 : normal(rng));
            }
            sets_.push_back(s);
        };
        // Zeros, signed zeros and a few whole numbers among the reals.
        const auto spiced = [&](int64_t) {
            // One draw picks the band: below 0.05 a zero, up to 0.08 a negative zero, up to 0.2 a
            // rounded value, otherwise a plain normal value. So u = 0.06 gives -0.0, and about 80%
            // of the elements are ordinary.
            const double u = unit(rng);
            if (u < 0.05) return 0.0;
            if (u < 0.08) return -0.0;
            if (u < 0.2) return std::round(normal(rng));
            return normal(rng);
        };
        // The shapes are chosen to broadcast: {4, 1, 5} with {3, 1} stretches both operands and
        // gives {4, 3, 5}. A changed shape must still fit each partner named in cases_().
        add_real("f64a", QUVO_DTYPE_FLOAT64, {4, 1, 5}, spiced);
        add_real("f64b", QUVO_DTYPE_FLOAT64, {3, 1}, spiced);
        add_real("f64row", QUVO_DTYPE_FLOAT64, {4}, spiced);
        // Values lie between 0.05 and 4.05. This set is a base for pow with fractional exponents,
        // where a negative base would give NaN instead of a number to compare.
        add_real("f64pos", QUVO_DTYPE_FLOAT64, {4, 1, 5}, [&](int64_t) { return 0.05 + 4.0 * unit(rng); });
        add_real("f64scalar", QUVO_DTYPE_FLOAT64, {}, [&](int64_t) { return -1.75; });
        // The round trip through float leaves a double that a float32 holds exactly, so the later
        // narrowing for the file and for the array loses nothing and both sides start from equal
        // values.
        add_real("f32a", QUVO_DTYPE_FLOAT32, {5, 4}, [&](int64_t i) { return static_cast<double>(static_cast<float>(spiced(i))); });
        add_real("f32b", QUVO_DTYPE_FLOAT32, {4}, [&](int64_t i) { return static_cast<double>(static_cast<float>(spiced(i))); });
        add_real("f32pos", QUVO_DTYPE_FLOAT32, {5, 1},
                 [&](int64_t) { return static_cast<double>(static_cast<float>(0.05 + 4.0 * unit(rng))); });
        // Element 2 is fixed at zero so that the integer cases surely meet it: i64any is divided
        // by it, and pow raises it to exponents from -2 to 2, including 0 to the power 0.
        add_int("i32small", QUVO_DTYPE_INT32, {6, 1}, [&](int64_t i) { return i == 2 ? 0 : small(rng); });
        add_int("i32any", QUVO_DTYPE_INT32, {6, 1}, [&](int64_t) { return any32(rng); });
        // The fixed zero puts a division by zero in column 1 of i32any / i32row, whatever the
        // random draws give.
        add_int("i32row", QUVO_DTYPE_INT32, {5}, [&](int64_t i) { return i == 1 ? 0 : any32(rng); });
        add_int("i64any", QUVO_DTYPE_INT64, {5}, [&](int64_t i) { return i == 3 ? 0 : any64(rng); });
        // Gives the exponents -2, -1, 0, 1 and 2. Whole exponents keep pow defined for the
        // negative bases in f64a and i32small.
        add_int("i64exp", QUVO_DTYPE_INT64, {5}, [&](int64_t i) { return i - 2; });
        add_complex("c128a", QUVO_DTYPE_COMPLEX128, {2, 3, 4});
        add_complex("c128b", QUVO_DTYPE_COMPLEX128, {3, 1});
        add_complex("c128row", QUVO_DTYPE_COMPLEX128, {4});
        add_complex("c64a", QUVO_DTYPE_COMPLEX64, {5, 4});
        add_complex("c64b", QUVO_DTYPE_COMPLEX64, {4});
        // complex64 sets hold the float32 values of their parts.
        for (DataSet& s : sets_)
            if (s.dtype == QUVO_DTYPE_COMPLEX64)
                for (std::size_t i = 0; i < s.re.size(); ++i) {
                    // Done once after all draws, and before anything is written, so that the file
                    // for numpy and the array built later by input() both come from the rounded
                    // parts.
                    s.re[i] = static_cast<float>(s.re[i]);
                    s.im[i] = static_cast<float>(s.im[i]);
                }

        dir_ = new TempDir();
        std::ostringstream list;
        for (const DataSet& s : sets_) {
            // The script finds the data by joining the set's name from sets.txt with .bin, so the
            // two must stay the same.
            const std::string path = dir_->file(s.name + ".bin");
            // Indexed directly by the dtype code, so the order must follow the numbering in the
            // script's codes table, from float32 as 0 to int64 as 5. A new dtype needs an entry in
            // both.
            static const char* const np_names[] = {"float32", "float64", "complex64", "complex128", "int32", "int64"};
            switch (s.dtype) {
                case QUVO_DTYPE_FLOAT32: write_binary(path, std::vector<float>(s.re.begin(), s.re.end())); break;
                case QUVO_DTYPE_FLOAT64: write_binary(path, s.re); break;
                case QUVO_DTYPE_COMPLEX64: {
                    std::vector<c64> v;
                    for (std::size_t i = 0; i < s.re.size(); ++i) v.emplace_back(s.re[i], s.im[i]);
                    write_binary(path, v);
                    break;
                }
                case QUVO_DTYPE_COMPLEX128: {
                    std::vector<c128> v;
                    for (std::size_t i = 0; i < s.re.size(); ++i) v.emplace_back(s.re[i], s.im[i]);
                    write_binary(path, v);
                    break;
                }
                // The int32 sets are drawn from int32 distributions, so this narrowing from int64
                // keeps each value.
                case QUVO_DTYPE_INT32: write_binary(path, std::vector<int32_t>(s.ints.begin(), s.ints.end())); break;
                default: write_binary(path, s.ints); break;
            }
            // Gives lines such as "f64a float64 4,1,5". The script splits on single spaces and
            // expects three fields, so a rank 0 shape is written as "-"; an empty field would fail
            // in int().
            list << s.name << ' ' << np_names[s.dtype] << ' ';
            if (s.shape.empty()) list << '-';
            for (std::size_t i = 0; i < s.shape.size(); ++i) list << (i ? "," : "") << s.shape[i];
            list << '\n';
        }
        write_text(dir_->file("sets.txt"), list.str());
        std::ostringstream cases;
        // The script numbers its answers by line, so line n must be cases_()[n]. The test calls
        // cases_() again and relies on getting the same order.
        for (const Case& c : cases_()) cases << c.op << ' ' << c.a << ' ' << c.b << '\n';
        write_text(dir_->file("cases.txt"), cases.str());
        python_ = new ProcessResult(run_python(*dir_, kScript, {dir_->path().string()}));
    }
    static void TearDownTestSuite() {
        delete python_;
        delete dir_;
        python_ = nullptr;
        dir_ = nullptr;
    }
    // A fatal failure here makes googletest skip the test body. A Python error is thus reported
    // with its own output and not as a series of absent result files.
    void SetUp() override { ASSERT_EQ(python_->exit_code, 0) << python_->output; }

    static std::vector<Case> cases_() {
        // Tolerances are relative: 4e-16 is a little under two double epsilons, 2.4e-7 about two
        // float epsilons. For cases with an integer result the value is not used, because the test
        // compares those for equality.
        const double exact = 0.0, cplx = 4e-16, dbl = 4e-16, sgl = 2.4e-7;
        return {
            // Reals, exact: one IEEE operation per element.
            {"add", "f64a", "f64b", exact},          {"subtract", "f64b", "f64a", exact},
            {"multiply", "f64a", "f64b", exact},     {"divide", "f64a", "f64b", exact},
            {"divide", "f64scalar", "f64a", exact},  {"multiply", "f64a", "f64scalar", exact},
            {"add", "f32a", "f32b", exact},          {"multiply", "f32b", "f32a", exact},
            {"divide", "f32a", "f32b", exact},       {"add", "f64row", "i32small", exact},
            {"divide", "i32small", "f64row", exact},
            // Integers: wrapping sums and products, true division to float64.
            {"add", "i32any", "i32row", exact},      {"multiply", "i32any", "i32row", exact},
            {"subtract", "i32any", "i64any", exact}, {"multiply", "i64any", "i32any", exact},
            {"divide", "i32any", "i32row", exact},   {"divide", "i64any", "i32small", exact},
            // Complex.
            {"add", "c128a", "c128b", exact},        {"subtract", "c128b", "c128a", exact},
            {"multiply", "c128a", "c128b", cplx},    {"divide", "c128a", "c128b", cplx},
            {"divide", "c128row", "c128a", cplx},    {"multiply", "c128a", "f64row", cplx},
            {"divide", "c128a", "f64row", cplx},     {"multiply", "c64a", "c64b", 2.4e-7},
            {"divide", "c64b", "c64a", 4.8e-7},      {"add", "c64a", "c64b", exact},
            // Power and arc tangent.
            {"pow", "f64pos", "f64b", dbl},          {"pow", "f64a", "i64exp", dbl},
            {"pow", "i32small", "i64exp", dbl},      {"pow", "f32pos", "f32b", sgl},
            // numpy's complex magnitude may differ from hypot in the last place,
            // which the power multiplies by the exponent (up to about 10 here).
            {"pow", "c128a", "f64row", 16 * dbl},    {"pow", "c64b", "f32pos", 16 * sgl},
            {"pow", "f32pos", "f64row", dbl},        {"atan2", "f64a", "f64b", dbl},
            {"atan2", "f32a", "f32b", sgl},          {"atan2", "c128b", "f64a", dbl},
            {"atan2", "i32small", "i64any", dbl},    {"atan2", "c64a", "f32b", sgl},
        };
    }

    // Searches by name and returns a reference into sets_, which stays valid because sets_ no
    // longer grows once the suite setup has finished. A misspelt name throws and does not yield an
    // empty operand.
    static const DataSet& set(const std::string& name) {
        for (const DataSet& s : sets_)
            if (s.name == name) return s;
        throw std::runtime_error("no data set " + name);
    }

    static Handle input(const std::string& name) {
        const DataSet& s = set(name);
        // Integer sets bypass make_numbers, which is given the double vectors; those are empty for
        // integer sets.
        if (s.dtype == QUVO_DTYPE_INT32) return make_array<int32_t>(s.shape, std::vector<int32_t>(s.ints.begin(), s.ints.end()));
        if (s.dtype == QUVO_DTYPE_INT64) return make_array<int64_t>(s.shape, s.ints);
        return make_numbers(s.dtype, s.shape, s.re, s.im);
    }

    // Returns the path without an extension; the caller adds .bin, .shape or .dtype to match what
    // the script wrote for case n.
    static std::string out(std::size_t n) { return dir_->file("out/" + std::to_string(n)); }

    static inline TempDir* dir_ = nullptr;
    static inline ProcessResult* python_ = nullptr;
    static inline std::vector<DataSet> sets_;
};

// The final return serves atan2 and every name not listed above it, as does the last branch of the
// script's evaluate(). A new operation needs its own line in both places.
BinaryFn export_of(const std::string& op) {
    if (op == "add") return add_arrays;
    if (op == "subtract") return subtract_arrays;
    if (op == "multiply") return multiply_arrays;
    if (op == "divide") return divide_arrays;
    if (op == "pow") return pow_arrays;
    return atan2_arrays;
}

}  // namespace

// For each case the checks go from status to shape, dtype and values, because each later step
// depends on the earlier ones. An ASSERT ends the whole test, so cases after such a failure do not
// run.
TEST_F(NumpyArith, RandomArraysWithBroadcasting) {
    const std::vector<Case> cases = cases_();
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE("case " + std::to_string(n) + ": " + c.op + " " + c.a + " " + c.b);
        Handle a = input(c.a);
        Handle b = input(c.b);
        Handle r;
        ASSERT_EQ(export_of(c.op)(a.get(), b.get(), r.out()), QUVO_OK) << last_error().message;
        EXPECT_EQ(shape_of(r.get()), read_shape(out(n) + ".shape"));
        std::ifstream dt(out(n) + ".dtype");
        // If the file cannot be opened, the extraction leaves -1 in place, which is none of the
        // script's codes, so the comparison below fails.
        int32_t numpy_dtype = -1;
        dt >> numpy_dtype;
        // This must hold before the data is read, because the dtype decides whether the .bin file
        // is taken as int64 or as complex128.
        ASSERT_EQ(dtype_of(r.get()), numpy_dtype);
        // The script stores int32 results as int64 too, so the library's int32 values are widened
        // before comparing. Equality is required, which also checks the wrapped sums and products.
        if (numpy_dtype == QUVO_DTYPE_INT32 || numpy_dtype == QUVO_DTYPE_INT64) {
            const std::vector<int64_t> want = read_binary<int64_t>(out(n) + ".bin");
            std::vector<int64_t> got;
            if (numpy_dtype == QUVO_DTYPE_INT32)
                for (int32_t v : values_of<int32_t>(r.get())) got.push_back(v);
            else
                got = values_of<int64_t>(r.get());
            EXPECT_EQ(got, want);
            continue;
        }
        const std::vector<c128> want = read_binary<c128>(out(n) + ".bin");
        const std::vector<c128> got = as_c128(r.get());
        // The loop below indexes both vectors with one counter, so a length difference has to stop
        // the test here.
        ASSERT_EQ(got.size(), want.size());
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Parts are compared against the element's magnitude: numpy's
            // vectorised loops need not round like ours in the last place.
            const double tol =
                c.tol == 0 ? 0.0 : c.tol * std::max(std::abs(want[i]), std::numeric_limits<double>::min());
            // Both parts share one tolerance. With want = (3, 4) the magnitude is 5, so a tol of
            // 4e-16 allows 2e-15 in each part, even where cancellation leaves one part tiny.
            const bool ok = close(got[i].real(), want[i].real(), tol) && close(got[i].imag(), want[i].imag(), tol);
            // The counter goes up for each bad element, but only the first five are printed. With
            // 60 mismatches the log shows five of them and the check after the loop reports 60.
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << i << ": got (" << got[i].real() << ", " << got[i].imag() << "), numpy ("
                              << want[i].real() << ", " << want[i].imag() << ")";
        }
        EXPECT_EQ(mismatches, 0u);
        // The exact cases are also exact in the sign of zero.
        if (c.tol == 0) {
            // A second pass is needed because close() accepts 0.0 for -0.0. Only the real parts
            // are checked this way.
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_TRUE(same_double(got[i].real(), want[i].real())) << i;
            }
        }
    }
}
