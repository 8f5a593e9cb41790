// The binding to the native array library quvocore: finding and opening it,
// its functions, argument conversion and the mapping of its failures.
//
// The library is opened on a thread's first array operation (QuvoBindings::
// instance): by its plain file name through the system's library search, then
// from a fixed list of build-output paths resolved against the folder of the
// running program (never the current folder, so a program started from an
// untrusted folder loads no native code from it). A failed attempt leaves
// nothing behind and the next operation tries again; once open, the library is
// never closed.
#pragma once

#include "quvo/complex.h"
#include "quvo/types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quvo {

// Where to find the library: the per-platform table, or a test's own.
struct LibraryLocator {
    std::string fileName;                // opened through the system's search
    std::vector<std::string> fallbacks;  // tried in this order, relative to baseDir
    std::filesystem::path baseDir;       // empty: the running program's folder
    std::string buildHint;               // second line of the load failure
};

// "libquvocore.so" here, "quvocore.dll" on Windows, with the build-output paths.
LibraryLocator platformLocator();
// Folder of the running program's executable.
std::filesystem::path programDirectory();

// An opened shared library; the handle is never closed. The process's one run-time loader:
// the HDF5 binding opens its library through it as well.
class SharedLibrary {
  public:
    SharedLibrary() = default;
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    // Opens by file name (the system's search) or path; not open on failure, with the
    // platform's reason in *error when given.
    static SharedLibrary open(const std::string& nameOrPath, std::string* error = nullptr);
    void* handle() const { return handle_; }
    bool isOpen() const { return handle_ != nullptr; }
    // Throws std::runtime_error naming the symbol when it is not exported.
    void* symbol(const char* name) const;
    // Null when the symbol is not exported (or the library is not open).
    void* tryLookup(const char* name) const noexcept;

  private:
    void* handle_ = nullptr;
};

struct OpenedLibrary {
    SharedLibrary library;
    std::string openedFrom;                     // the file name or the fallback path opened
    std::vector<std::filesystem::path> probed;  // fallback paths checked, in order
};

// Opens by plain file name, then the first fallback that exists as a file (a
// failure to open that one propagates). None: std::runtime_error of three lines,
// "Failed to load <file>.", the build hint, "Program directory: <folder>".
OpenedLibrary openWithFallbacks(const LibraryLocator& locator);

// A fill value for create_array: absent, a number or a Complex.
using Fill = std::variant<std::monostate, double, std::int64_t, Complex>;
// The scalar of a scalar operation: a number or a Complex.
using Scalar = std::variant<double, std::int64_t, Complex>;

// Creation, release, element, metadata, slicing, reshaping, hash, text and data
// pointers. Failed statuses throw std::runtime_error "QUVO Error: <NAME> (<value>)".
class QuvoCoreBindings {
  public:
    explicit QuvoCoreBindings(const SharedLibrary& library);
    ~QuvoCoreBindings();
    QuvoCoreBindings(const QuvoCoreBindings&) = delete;
    QuvoCoreBindings& operator=(const QuvoCoreBindings&) = delete;

    // New handle owned by the caller.
    void* create_array(const std::vector<std::int64_t>& shape, const Fill& fill, DType dtype) const;
    void free_array_handle(void* handle) const;
    int get_array_ndim(void* handle) const;
    int get_array_size(void* handle) const;
    std::vector<std::int64_t> get_array_shape(void* handle) const;
    DType get_array_dtype(void* handle) const;

    // Throws std::invalid_argument "Starts, stops, and steps must have the same
    // length" before any native call; a null result throws std::runtime_error
    // "QUVO Error: QUVO_ERR_NULL_POINTER (-7) - Slice operation failed".
    void* slice_array(void* handle, const std::vector<std::int64_t>& starts,
                      const std::vector<std::int64_t>& stops,
                      const std::vector<std::int64_t>& steps) const;
    void assign_array_to_slice_op(void* target, void* source,
                                  const std::vector<std::int64_t>& starts,
                                  const std::vector<std::int64_t>& stops,
                                  const std::vector<std::int64_t>& steps) const;
    void assign_scalar_to_slice_op(void* target, const std::vector<std::int64_t>& starts,
                                   const std::vector<std::int64_t>& stops,
                                   const std::vector<std::int64_t>& steps, double value) const;
    void reshape(void* handle, const std::vector<std::int64_t>& shape) const;
    std::int64_t hash_array_content(void* handle) const;
    std::string arrayToString(void* handle) const;

    void set_array_element(void* handle, std::int64_t index, double value) const;
    void set_array_element_int64(void* handle, std::int64_t index, std::int64_t value) const;
    void set_array_element_complex128(void* handle, std::int64_t index, double re, double im) const;
    void set_array_element_string_ptr(void* handle, std::int64_t index, const char* text) const;
    void set_array_element_string(void* handle, std::int64_t index, const std::string& text) const;
    void set_array_element_string_len(void* handle, std::int64_t index, const char* bytes,
                                      std::int64_t length) const;
    double get_array_element(void* handle, std::int64_t index) const;
    std::int64_t get_array_element_int64(void* handle, std::int64_t index) const;
    Complex get_array_element_complex128(void* handle, std::int64_t index) const;
    std::string get_array_element_string(void* handle, std::int64_t index) const;
    double get_array_element_multidim(void* handle, const std::vector<std::int64_t>& index) const;
    std::string get_array_element_string_multidim(void* handle,
                                                  const std::vector<std::int64_t>& index) const;

    // Borrowed pointers into the array's row-major storage, valid until release.
    float* get_data_pointer_f32(void* handle) const;
    double* get_data_pointer_f64(void* handle) const;
    float* get_data_pointer_c64(void* handle) const;
    double* get_data_pointer_c128(void* handle) const;
    std::int32_t* get_data_pointer_i32(void* handle) const;
    std::int64_t* get_data_pointer_i64(void* handle) const;

    // The library's release function, for owners that may outlive this object
    // (the library is never unloaded, so the pointer stays valid).
    using ReleaseFn = std::int32_t (*)(void*);
    ReleaseFn releaseFunction() const;
    // free_array_handle through a release function.
    static void releaseWith(ReleaseFn release, void* handle);

    // A library text: empty for null, else decoded and released with free_string.
    std::string _takeCString(char* text, std::int64_t length) const;
    static void _checkStatus(std::int64_t status);

    struct Fns;

  private:
    std::unique_ptr<Fns> f_;
};

// Element-wise arithmetic and functions, axis swap and transposition. Failures
// are QuvoException; those of a native call are also logged as
// "Error during <function>: <error>".
class QuvoMathBindings {
  public:
    explicit QuvoMathBindings(const SharedLibrary& library);
    ~QuvoMathBindings();
    QuvoMathBindings(const QuvoMathBindings&) = delete;
    QuvoMathBindings& operator=(const QuvoMathBindings&) = delete;

    void* add(void* a, void* b) const;
    void* subtract(void* a, void* b) const;
    void* multiply(void* a, void* b) const;
    void* log10Array(void* handle) const;
    void* absArray(void* handle) const;
    void* angleArray(void* handle) const;
    void* realArray(void* handle) const;
    void* imagArray(void* handle) const;
    void* complexRotateArray(void* handle, double angle) const;
    void* swapAxes(void* handle, int axis1, int axis2) const;
    void* transpose(void* handle) const;

    // The scalar travels as a one-element temporary array, released on every path.
    void* addScalar(void* handle, double value) const;
    void* subtractScalar(void* handle, const Scalar& value) const;
    void* multiplyScalar(void* handle, const Scalar& value) const;

    // QuvoException(status, "QUVO Error: <NAME>") for a failed status.
    static void _checkStatus(std::int64_t status);
    // QuvoException(1, "Null pointer provided to <operation> at position <i>").
    static void _validatePointers(std::initializer_list<void*> handles, std::string_view operation);
    // QuvoException(999, "Operation <operation> returned null pointer").
    static void _validateResult(void* handle, std::string_view operation);

    struct Fns;

  private:
    const QuvoCoreBindings& _getCoreBindings() const;
    void* _applyScalarOperation(void* handle, const Scalar& value,
                                void* (QuvoMathBindings::*operation)(void*, void*) const) const;

    std::unique_ptr<Fns> f_;
};

// The single entry point, one per thread, made on the thread's first use.
class QuvoBindings {
  public:
    // Opens and binds the library on the first call; a failure propagates and
    // the next call starts again.
    static QuvoBindings& instance();

    // Replaces the platform table for the calling thread's next binding attempt.
    static void useLocatorOnThisThread(LibraryLocator locator);

    // Handles received from the library and not yet released, all threads.
    static std::int64_t liveHandleCount();
    // Accounting of every handle the layer receives and releases.
    static void noteNewHandle(void* handle);
    static void noteReleasedHandle();

    const QuvoCoreBindings& core() const { return *_core; }
    const QuvoMathBindings& math() const { return *_math; }
    const SharedLibrary& library() const { return _quvoLib; }
    const std::string& openedFrom() const { return openedFrom_; }

    // Looks a function up by name now (for the calls bound per use).
    void* lookup(const char* name) const { return _quvoLib.symbol(name); }
    template <class Fn>
    Fn lookupAs(const char* name) const {
        return reinterpret_cast<Fn>(lookup(name));
    }
    // The calling thread's last library error, copied.
    std::string lastErrorMessage() const;

    ~QuvoBindings();
    QuvoBindings(const QuvoBindings&) = delete;
    QuvoBindings& operator=(const QuvoBindings&) = delete;

  private:
    explicit QuvoBindings(const LibraryLocator& locator);
    static OpenedLibrary _openWithFallbacks(const LibraryLocator& locator);

    SharedLibrary _quvoLib;
    std::string openedFrom_;
    std::unique_ptr<QuvoCoreBindings> _core;
    std::unique_ptr<QuvoMathBindings> _math;
};

// The developer log: text, log name, numeric level. The default sink writes to
// standard error; tests install their own.
using DeveloperLogSink =
    std::function<void(std::string_view text, std::string_view name, int level)>;
void setDeveloperLogSink(DeveloperLogSink sink);
void developerLog(std::string_view text, std::string_view name, int level);
// "Error during <operation>: <error>" under "quvo" at level 1000.
void logError(std::string_view operation, std::string_view error);

}  // namespace quvo
