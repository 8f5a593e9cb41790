// The exported boundary: exactly the 81 exported names, the per-thread
// last-error record and which calls clear it.
#include "quvo_test_support.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

using namespace quvo_test;

namespace {

// Every exported function, each taken from the public header so that a name
// missing there fails to compile.
#define QUVO_FN(name) {#name, reinterpret_cast<void*>(&name)}
// The macro stores the spelled name next to the function's address. A new export needs an entry
// here and a higher count in the first test below; otherwise the comparison with the library's
// symbol table fails.
const std::vector<std::pair<std::string, void*>> kExports = {
    QUVO_FN(get_last_error_code), QUVO_FN(get_last_error_message), QUVO_FN(clear_last_error),
    QUVO_FN(create_float32_array), QUVO_FN(create_float64_array), QUVO_FN(create_complex64_array),
    QUVO_FN(create_complex128_array), QUVO_FN(create_int32_array), QUVO_FN(create_int64_array),
    QUVO_FN(create_string_array), QUVO_FN(free_array), QUVO_FN(free_string),
    QUVO_FN(get_element_float64), QUVO_FN(get_element_int64), QUVO_FN(get_element_complex128),
    QUVO_FN(set_element_float64), QUVO_FN(set_element_int64), QUVO_FN(set_element_complex128),
    QUVO_FN(get_element_multidim), QUVO_FN(set_element_multidim), QUVO_FN(get_element_string),
    QUVO_FN(get_element_string_multidim), QUVO_FN(set_element_string), QUVO_FN(set_element_string_len),
    QUVO_FN(set_element_string_multidim),
    QUVO_FN(get_dtype), QUVO_FN(get_ndim), QUVO_FN(get_size), QUVO_FN(get_shape),
    QUVO_FN(get_data_pointer_float32), QUVO_FN(get_data_pointer_float64), QUVO_FN(get_data_pointer_complex64),
    QUVO_FN(get_data_pointer_complex128), QUVO_FN(get_data_pointer_int32), QUVO_FN(get_data_pointer_int64),
    QUVO_FN(hash_array), QUVO_FN(array_to_string), QUVO_FN(print_array),
    QUVO_FN(reshape_array), QUVO_FN(slice_variant_array), QUVO_FN(assign_array_to_slice),
    QUVO_FN(assign_scalar_to_slice),
    QUVO_FN(swapaxes_variant_array), QUVO_FN(transpose_variant_array),
    QUVO_FN(add_arrays), QUVO_FN(subtract_arrays), QUVO_FN(multiply_arrays), QUVO_FN(divide_arrays),
    QUVO_FN(pow_arrays), QUVO_FN(atan2_arrays),
    QUVO_FN(abs_array), QUVO_FN(sqrt_array), QUVO_FN(log_array), QUVO_FN(log10_array), QUVO_FN(exp_array),
    QUVO_FN(sin_array), QUVO_FN(cos_array), QUVO_FN(real_array), QUVO_FN(imag_array), QUVO_FN(angle_array),
    QUVO_FN(complex_rotate_array),
    QUVO_FN(min_variant_array), QUVO_FN(max_variant_array), QUVO_FN(mean_variant_array),
    QUVO_FN(std_variant_array), QUVO_FN(variance_variant_array),
    QUVO_FN(normalize_variant_array),
    QUVO_FN(nanmax_variant_array), QUVO_FN(nanmin_variant_array), QUVO_FN(nanmean_variant_array),
    QUVO_FN(histogram_count_lin_bins), QUVO_FN(histogram_bin_edges_variant_array),
    QUVO_FN(histogram_count_variant_array),
    QUVO_FN(fft_variant_array), QUVO_FN(ifft_variant_array), QUVO_FN(rfft_variant_array),
    QUVO_FN(irfft_variant_array), QUVO_FN(fft2_variant_array), QUVO_FN(ifft2_variant_array),
    QUVO_FN(rfft2_variant_array), QUVO_FN(irfft2_variant_array),
};
#undef QUVO_FN

// The set drops repeats, so it comes out smaller than kExports when an entry is listed twice.
std::set<std::string> export_names() {
    std::set<std::string> names;
    for (const auto& [name, fn] : kExports) names.insert(name);
    return names;
}

// A call that fails and records an error, without leaving anything allocated.
void provoke_failure() {
    // Leaves QUVO_ERR_NULL_POINTER with "Null handle provided" in the calling thread's record,
    // which the tests below compare against. The function returns void because ASSERT_EQ needs
    // that, and a failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(free_array(nullptr), QUVO_ERR_NULL_POINTER);
}

}  // namespace

TEST(Exports, ListHasEightyOneDistinctFunctions) {
    // The first count catches a forgotten or surplus entry, the second a repeated one that keeps
    // the total right.
    EXPECT_EQ(kExports.size(), 81u);
    EXPECT_EQ(export_names().size(), 81u);
}

TEST(Exports, EveryNameResolvesThroughDlopen) {
    // RTLD_NOW resolves undefined functions during loading, so an unmet dependency fails here with
    // a dlerror text instead of at some later call.
    void* lib = dlopen(QUVOCORE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const auto& [name, fn] : kExports) {
        EXPECT_NE(fn, nullptr) << name;
        // The lookup is by plain text, so a name exported with C++ mangling would not be found.
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name << " is not exported";
    }
    dlclose(lib);
}

TEST(Exports, NoOtherSymbolIsExported) {
    // -D lists the dynamic symbol table, the one other programs link against, and --defined-only
    // leaves out what the library merely imports.
    const ProcessResult r = run_process({QUVOCORE_NM, "-D", "--defined-only", QUVOCORE_LIBRARY_PATH});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::set<std::string> defined;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines that do not hold three fields are passed over.
        if (!(fields >> address >> type >> name)) continue;
        defined.insert(name);
        // nm prints T for a global symbol in the code section. Exported variables and weak
        // symbols, such as emitted template instances, carry other letters and are reported here
        // by name.
        EXPECT_EQ(type, "T") << name << " is exported but is no function of the interface";
    }
    // Set equality works both ways: an extra symbol fails, and so does a listed name that the
    // library does not define.
    EXPECT_EQ(defined, export_names());
}

TEST(LastError, FreshThreadReadsClearRecord) {
    // Neither start value can come from a clear record, so the checks below also prove that the
    // thread really stored its readings.
    int32_t code = -100;
    std::string message = "untouched";
    std::thread([&] {
        code = get_last_error_code();
        // The text is copied into a std::string while the thread still runs, so nothing of its
        // record is needed after join.
        message = get_last_error_message();
    }).join();
    EXPECT_EQ(code, QUVO_OK);
    EXPECT_EQ(message, "");
}

TEST(LastError, FailureOnOneThreadIsInvisibleToAnother) {
    // Gives this thread a known clean state; a record left by an earlier test on the same thread
    // would spoil the last two checks.
    clear_last_error();
    LastError other{};
    std::thread([&] {
        provoke_failure();
        // Read inside the thread that failed, since the record belongs to the thread that reads
        // it.
        other = last_error();
    }).join();
    EXPECT_EQ(other.code, QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(other.message, "Null handle provided");
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
}

TEST(LastError, ReadingDoesNotChangeTheRecord) {
    provoke_failure();
    // Each getter is called twice in a row, so a read that consumed the record would show in the
    // second call.
    EXPECT_EQ(get_last_error_code(), QUVO_ERR_NULL_POINTER);
    EXPECT_EQ(get_last_error_code(), QUVO_ERR_NULL_POINTER);
    EXPECT_STREQ(get_last_error_message(), "Null handle provided");
    EXPECT_STREQ(get_last_error_message(), "Null handle provided");
    free_string(nullptr);  // never touches the record
    EXPECT_EQ(get_last_error_code(), QUVO_ERR_NULL_POINTER);
}

TEST(LastError, ClearLastErrorEmptiesTheRecordAndIsRepeatable) {
    provoke_failure();
    clear_last_error();
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
    // Repeated on a record that is already clear, which must leave it the same.
    clear_last_error();
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
}

TEST(LastError, SuccessfulCreationClearsAnEarlierFailure) {
    provoke_failure();
    const int64_t shape[] = {2};
    // A raw handle, because the status of free_array itself is checked further down.
    quvo_handle_t h = nullptr;
    ASSERT_EQ(create_float64_array(1, shape, 0.0, &h), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    EXPECT_STREQ(get_last_error_message(), "");
    // Creation has just cleared the record, so a new failure is needed to show that free_array
    // clears it too.
    provoke_failure();
    EXPECT_EQ(free_array(h), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
}

TEST(LastError, SuccessfulReductionKeepsAnEarlierFailure) {
    // Must come before provoke_failure, because a successful creation would wipe the failure that
    // this test watches.
    Handle a = make_filled<double>({2, 2}, 1.0);
    provoke_failure();
    const int64_t axes[] = {0};
    Handle r(nanmean_variant_array(a.get(), axes, 1));
    ASSERT_TRUE(r);
    // A successful reduction leaves the old error standing, so a caller has to judge success by
    // the returned handle and not by the error code.
    EXPECT_EQ(get_last_error_code(), QUVO_ERR_NULL_POINTER);
    EXPECT_STREQ(get_last_error_message(), "Null handle provided");
}

TEST(LastError, SuccessfulSliceAndElementWiseCallsClear) {
    // Built before the first failure is provoked, as creating it would clear the record.
    Handle a = make_filled<double>({3}, 2.0);
    const int64_t starts[] = {0}, stops[] = {2}, steps[] = {1};
    provoke_failure();
    Handle s(slice_variant_array(a.get(), starts, stops, steps, 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
    // The slice has emptied the record, so without a second failure the check after sqrt_array
    // would prove nothing.
    provoke_failure();
    Handle r;
    ASSERT_EQ(sqrt_array(a.get(), r.out()), QUVO_OK);
    EXPECT_EQ(get_last_error_code(), QUVO_OK);
}

TEST(LastError, LaterFailureReplacesEarlierMessage) {
    const int64_t shape[] = {1};
    // The rank of -1 is invalid as well, but the null out pointer is what gets reported, so the
    // pointer check comes before the rank is used.
    ASSERT_EQ(create_float64_array(-1, shape, 0.0, nullptr), QUVO_ERR_NULL_POINTER);
    EXPECT_STREQ(get_last_error_message(), "Null pointer provided");
    provoke_failure();
    EXPECT_STREQ(get_last_error_message(), "Null handle provided");
}

TEST(LastError, EachThreadKeepsItsOwnMessageConcurrently) {
    // Two threads fail with different messages in lock step; neither sees the other's.
    std::vector<std::string> seen(2);
    auto worker = [&](int id) {
        for (int i = 0; i < 200; ++i) {
            // Worker 0 expects "Null handle provided" and worker 1 "Null pointer provided", so a
            // record shared by both would sooner or later show the wrong text to one of them.
            if (id == 0) free_array(nullptr);
            else create_float64_array(0, nullptr, 0.0, nullptr);
            std::string m = get_last_error_message();
            if (m != (id == 0 ? "Null handle provided" : "Null pointer provided")) {
                // Keeps the stray text, so that the failing comparison at the end prints what was
                // seen.
                seen[static_cast<std::size_t>(id)] = m;
                return;
            }
        }
        // Reached only after all 200 rounds matched; an early return leaves something else in the
        // slot.
        seen[static_cast<std::size_t>(id)] = "ok";
    };
    std::thread t0(worker, 0), t1(worker, 1);
    // Both joins must come before seen is read, as they order the workers' writes ahead of the
    // checks.
    t0.join();
    t1.join();
    EXPECT_EQ(seen[0], "ok");
    EXPECT_EQ(seen[1], "ok");
}
