// Helpers for quvocore tests: owning handles, making and reading arrays,
// the last-error record, temporary folders and running /usr/bin/python3.
//
// Helpers throw std::runtime_error when a library call they rely on fails,
// naming the call and the library's last error; GoogleTest reports that as a
// failure of the test.
#pragma once

#include "quvocore.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quvo_test {

using c64 = std::complex<float>;
using c128 = std::complex<double>;

// ---- Last error ---------------------------------------------------------

struct LastError {
    int32_t code;
    std::string message;
};

inline LastError last_error() { return {get_last_error_code(), get_last_error_message()}; }

// ---- Owning handle ---------------------------------------------------------

class Handle {
public:
    Handle() = default;
    explicit Handle(quvo_handle_t h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }

    quvo_handle_t get() const { return h_; }
    quvo_handle_t release() { return std::exchange(h_, nullptr); }
    explicit operator bool() const { return h_ != nullptr; }
    // For exports that write a new handle through an out pointer; frees the old one.
    quvo_handle_t* out() {
        reset();
        return &h_;
    }
    // Frees the handle through free_array; the record is cleared by that call,
    // so read the last error before a handle goes out of scope.
    void reset() {
        if (h_ != nullptr) free_array(std::exchange(h_, nullptr));
    }

private:
    quvo_handle_t h_ = nullptr;
};

inline void check_ok(quvo_status_t status, const char* call) {
    if (status != QUVO_OK)
        throw std::runtime_error(std::string(call) + " failed with " + std::to_string(status) + ": " +
                                 get_last_error_message());
}

// ---- Element types -----------------------------------------------------------

constexpr std::array<int32_t, 7> kAllDtypes = {QUVO_DTYPE_FLOAT32,    QUVO_DTYPE_FLOAT64, QUVO_DTYPE_COMPLEX64,
                                               QUVO_DTYPE_COMPLEX128, QUVO_DTYPE_INT32,   QUVO_DTYPE_INT64,
                                               QUVO_DTYPE_STRING};
constexpr std::array<int32_t, 6> kNumericDtypes = {QUVO_DTYPE_FLOAT32,    QUVO_DTYPE_FLOAT64, QUVO_DTYPE_COMPLEX64,
                                                   QUVO_DTYPE_COMPLEX128, QUVO_DTYPE_INT32,   QUVO_DTYPE_INT64};

inline const char* dtype_name(int32_t dtype) {
    static const char* const names[] = {"float32", "float64", "complex64", "complex128", "int32", "int64", "string"};
    return dtype >= 0 && dtype < 7 ? names[dtype] : "unknown";
}

// For value-parameterised tests over dtype codes: prints the type's name.
struct DtypeName {
    std::string operator()(const ::testing::TestParamInfo<int32_t>& info) const { return dtype_name(info.param); }
};

template <class T> struct dtype_code;
template <> struct dtype_code<float> : std::integral_constant<int32_t, QUVO_DTYPE_FLOAT32> {};
template <> struct dtype_code<double> : std::integral_constant<int32_t, QUVO_DTYPE_FLOAT64> {};
template <> struct dtype_code<c64> : std::integral_constant<int32_t, QUVO_DTYPE_COMPLEX64> {};
template <> struct dtype_code<c128> : std::integral_constant<int32_t, QUVO_DTYPE_COMPLEX128> {};
template <> struct dtype_code<int32_t> : std::integral_constant<int32_t, QUVO_DTYPE_INT32> {};
template <> struct dtype_code<int64_t> : std::integral_constant<int32_t, QUVO_DTYPE_INT64> {};
template <> struct dtype_code<std::string> : std::integral_constant<int32_t, QUVO_DTYPE_STRING> {};

// ---- Making arrays ----------------------------------------------------------------

// An array of T with every element equal to fill (strings: empty).
template <class T>
Handle make_filled(const std::vector<int64_t>& shape, T fill = T{}) {
    Handle h;
    const auto ndim = static_cast<int32_t>(shape.size());
    const int64_t* s = shape.data();
    static const int64_t no_extent = 0;
    if (s == nullptr) s = &no_extent;  // rank 0 still needs a non-null shape
    quvo_status_t st;
    if constexpr (std::is_same_v<T, float>) st = create_float32_array(ndim, s, fill, h.out());
    else if constexpr (std::is_same_v<T, double>) st = create_float64_array(ndim, s, fill, h.out());
    else if constexpr (std::is_same_v<T, c64>) st = create_complex64_array(ndim, s, fill.real(), fill.imag(), h.out());
    else if constexpr (std::is_same_v<T, c128>) st = create_complex128_array(ndim, s, fill.real(), fill.imag(), h.out());
    else if constexpr (std::is_same_v<T, int32_t>) st = create_int32_array(ndim, s, fill, h.out());
    else if constexpr (std::is_same_v<T, int64_t>) st = create_int64_array(ndim, s, fill, h.out());
    else {
        static_assert(std::is_same_v<T, std::string>);
        st = create_string_array(ndim, s, h.out());
    }
    check_ok(st, "create array");
    return h;
}

// An array of the dtype with every element 1 (strings: empty).
inline Handle make_any(int32_t dtype, const std::vector<int64_t>& shape) {
    switch (dtype) {
        case QUVO_DTYPE_FLOAT32: return make_filled<float>(shape, 1.0f);
        case QUVO_DTYPE_FLOAT64: return make_filled<double>(shape, 1.0);
        case QUVO_DTYPE_COMPLEX64: return make_filled<c64>(shape, c64(1.0f, 0.0f));
        case QUVO_DTYPE_COMPLEX128: return make_filled<c128>(shape, c128(1.0, 0.0));
        case QUVO_DTYPE_INT32: return make_filled<int32_t>(shape, 1);
        case QUVO_DTYPE_INT64: return make_filled<int64_t>(shape, 1);
        default: return make_filled<std::string>(shape);
    }
}

// Typed pointer to the storage of a numeric array (complex as std::complex).
template <class T>
T* data_of(quvo_handle_t h) {
    if constexpr (std::is_same_v<T, float>) {
        float* p = nullptr;
        check_ok(get_data_pointer_float32(h, &p), "get_data_pointer_float32");
        return p;
    } else if constexpr (std::is_same_v<T, double>) {
        double* p = nullptr;
        check_ok(get_data_pointer_float64(h, &p), "get_data_pointer_float64");
        return p;
    } else if constexpr (std::is_same_v<T, c64>) {
        float* p = nullptr;
        check_ok(get_data_pointer_complex64(h, &p), "get_data_pointer_complex64");
        return reinterpret_cast<c64*>(p);
    } else if constexpr (std::is_same_v<T, c128>) {
        double* p = nullptr;
        check_ok(get_data_pointer_complex128(h, &p), "get_data_pointer_complex128");
        return reinterpret_cast<c128*>(p);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        int32_t* p = nullptr;
        check_ok(get_data_pointer_int32(h, &p), "get_data_pointer_int32");
        return p;
    } else {
        static_assert(std::is_same_v<T, int64_t>, "data_of: numeric element types only");
        int64_t* p = nullptr;
        check_ok(get_data_pointer_int64(h, &p), "get_data_pointer_int64");
        return p;
    }
}

inline int32_t dtype_of(quvo_handle_t h) {
    int32_t d = -1;
    check_ok(get_dtype(h, &d), "get_dtype");
    return d;
}

inline int32_t ndim_of(quvo_handle_t h) {
    int32_t n = -1;
    check_ok(get_ndim(h, &n), "get_ndim");
    return n;
}

inline int32_t size_of(quvo_handle_t h) {
    int32_t n = -1;
    check_ok(get_size(h, &n), "get_size");
    return n;
}

inline std::vector<int64_t> shape_of(quvo_handle_t h) {
    std::vector<int64_t> s(static_cast<std::size_t>(ndim_of(h)));
    int64_t dummy = 0;
    check_ok(get_shape(h, s.empty() ? &dummy : s.data()), "get_shape");
    return s;
}

// A numeric array of the given shape holding values in row-major order,
// written through the data pointer. Strings are written with
// set_element_string_len, so string arrays need element access to be built.
template <class T>
Handle make_array(const std::vector<int64_t>& shape, const std::vector<T>& values) {
    Handle h = make_filled<T>(shape);
    const auto n = static_cast<std::size_t>(size_of(h.get()));
    if (n != values.size()) throw std::runtime_error("make_array: value count does not match the shape");
    if constexpr (std::is_same_v<T, std::string>) {
        for (std::size_t i = 0; i < n; ++i)
            check_ok(set_element_string_len(h.get(), static_cast<int64_t>(i), values[i].data(),
                                            static_cast<int64_t>(values[i].size())),
                     "set_element_string_len");
    } else if (n > 0) {
        T* p = data_of<T>(h.get());
        for (std::size_t i = 0; i < n; ++i) p[i] = values[i];
    }
    return h;
}

// All elements of a numeric array in row-major order.
template <class T>
std::vector<T> values_of(quvo_handle_t h) {
    const auto n = static_cast<std::size_t>(size_of(h));
    if (n == 0) return {};
    const T* p = data_of<T>(h);
    return std::vector<T>(p, p + n);
}

// ---- Floating-point comparisons ---------------------------------------------------

// Same value, NaN equal to NaN, +0 and -0 told apart.
inline bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// ---- Files and processes --------------------------------------------------------------

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quvocore-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

template <class T>
void write_binary(const std::string& path, const std::vector<T>& values) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    if (!f) throw std::runtime_error("cannot write " + path);
}

template <class T>
std::vector<T> read_binary(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() % sizeof(T) != 0) throw std::runtime_error(path + ": size is not a whole number of elements");
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

// A shape written as whitespace-separated extents; none for rank 0.
inline std::vector<int64_t> read_shape(const std::string& path) {
    std::ifstream f(path);
    std::vector<int64_t> s;
    int64_t e;
    while (f >> e) s.push_back(e);
    return s;
}

struct ProcessResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs a program without a shell and collects its output.
inline ProcessResult run_process(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    ProcessResult r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs a Python script (text) with Debian's numpy under VARDELO_PYTHON.
inline ProcessResult run_python(const TempDir& dir, const std::string& script, std::vector<std::string> args = {}) {
    const std::string path = dir.file("script.py");
    write_text(path, script);
    std::vector<std::string> argv = {VARDELO_PYTHON, path};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

}  // namespace quvo_test
