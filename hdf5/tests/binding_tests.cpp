/*
 * Checks the layer between the HDF5 C library and the rest of the code: enum lookup by code, byte
 * and text conversion, number formatting, path prefixing, and how the library is found, loaded and
 * bound. A thread gets its own binding at its first call of instance() and keeps it once
 * construction succeeds. Cases that change the candidate list therefore run on a fresh thread and
 * put the default list back on the way out. Log captures show which call was made and what it
 * answered.
 */
#include "test_support.h"

#include "bindings/h5_bindings.h"
#include "utility/h5_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace h5;
using h5::log::Level;
using h5test::errorOf;
using h5test::LogCapture;

namespace {

// Runs f on a new thread, which builds a binding of its own.
void onFreshThread(const std::function<void()>& f) {
    // An exception that leaves a thread's function ends the whole process, so it is stored here
    // and thrown again in the calling thread. The join must come before failure is read and before
    // the captured locals go out of scope.
    std::exception_ptr failure;
    std::thread t([&] {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    t.join();
    if (failure) std::rethrow_exception(failure);
}

// Puts back the default library names at the end of a test, also when an assertion returns early
// or an exception passes through. The empty list stands for those defaults, as
// MissingLibraryFailsAndALaterTrySucceeds relies on.
struct CandidatesReset {
    ~CandidatesReset() { setHdf5LibraryCandidates({}); }
};

}  // namespace

TEST(Enums, LookupByCodeFindsValuesAndLabels) {
    EXPECT_EQ(fromIdx<H5Z_filter_t>(1), H5Z_filter_t::DEFLATE);
    EXPECT_EQ(label(H5Z_filter_t::DEFLATE), "GZIP");
    EXPECT_EQ(fromIdx<H5T_cset_t>(15), H5T_cset_t::RESERVED_15);
    EXPECT_EQ(label(H5T_cset_t::RESERVED_15), "Reserved 15");
    EXPECT_EQ(fromIdx<H5O_type_t>(-1), H5O_type_t::UNKNOWN);
    EXPECT_EQ(label(fromIdx<H5O_type_t>(2)), "Named Datatype");
    EXPECT_EQ(fromIdx<H5D_layout_t>(2), H5D_layout_t::CHUNKED);
    EXPECT_EQ(fromIdx<H5T_class_t>(10), H5T_class_t::ARRAY);
    EXPECT_EQ(toString(H5T_class_t::TIME), "H5T_class_t.TIME");
    EXPECT_EQ(toString(H5D_layout_t::CHUNKED), "H5D_layout_t.CHUNKED");
    EXPECT_EQ(label(H5T_cset_t::UTF8), "UTF-8");
    EXPECT_EQ(EnumTable<H5T_cset_t>::values().size(), 18u);
    EXPECT_EQ(EnumTable<H5T_class_t>::values().front().value, H5T_class_t::NO_CLASS);
}

TEST(Enums, UnknownCodesFail) {
    EXPECT_EQ(errorOf([] { fromIdx<H5Z_filter_t>(32001); }), "Invalid index for enum conversion");
    EXPECT_EQ(errorOf([] { fromIdx<H5D_layout_t>(5); }), "Invalid index for enum conversion");
    // ARRAY is code 10, so 11 lies just past it and must throw instead of becoming an enum value
    // without a name.
    EXPECT_EQ(errorOf([] { fromIdx<H5T_class_t>(11); }), "Invalid index for enum conversion");
}

TEST(ByteStrings, NamesBecomeLowBytesOfTheirCodeUnits) {
    EXPECT_EQ(strToChar("caf\u00e9"), "caf\xe9");
    EXPECT_EQ(strToChar("\u0142"), "\x42");  // U+0142 loses its high byte
    // The length is given because a string built from the bare literal would stop at its zero
    // byte.
    EXPECT_EQ(strToChar("\U0001F600"), std::string("\x3d\x00", 2));  // D83D DE00 -> 3D 00
    EXPECT_EQ(strToChar("."), ".");
}

TEST(ByteStrings, EveryByteRoundTripsThroughAsciiText) {
    std::string all;
    // Zero is left out because c_str() hands over a zero-terminated string, which would end there.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = charToStringASCII(all.c_str());
    EXPECT_EQ(text.size(), 127u + 2 * 128u);  // bytes above 0x7F are two UTF-8 bytes each
    EXPECT_EQ(strToChar(text), all);
    EXPECT_EQ(charToStringASCII("\xe9"), "\u00e9");
}

TEST(ByteStrings, DecodingHonoursLengthAndCharacterSet) {
    EXPECT_EQ(charToString("abcdef", H5T_cset_t::ASCII, 3), "abc");
    // A length of 5 covers the zero byte, yet the text ends at it.
    EXPECT_EQ(charToString("ab\0cd", H5T_cset_t::ASCII, 5), "ab");
    EXPECT_EQ(charToString("caf\xc3\xa9", H5T_cset_t::UTF8), "caf\u00e9");
    // Text declared ASCII is still decoded as UTF-8 when its bytes form valid UTF-8; the next
    // line, with a lone E9, falls back to one character per byte. Text declared UTF8 has no such
    // fallback and fails.
    EXPECT_EQ(charToString("caf\xc3\xa9", H5T_cset_t::ASCII), "caf\u00e9");
    EXPECT_EQ(charToString("caf\xe9", H5T_cset_t::ASCII), "caf\u00e9");
    // A sequence cut by the length is no UTF-8: each byte a character.
    EXPECT_EQ(charToString("\xc2\xb0", H5T_cset_t::ASCII, 1), "\u00c2");
    EXPECT_THAT(errorOf([] { charToString("caf\xe9", H5T_cset_t::UTF8); }), testing::StartsWith("FormatException"));
    EXPECT_EQ(errorOf([] { charToString("x", H5T_cset_t::RESERVED_2); }), "Unsupported character set");
}

TEST(FormatDouble, ShortestRoundTripForm) {
    // The cases sit on both sides of the switch to exponents: 0.000001 stays plain where 1e-7 does
    // not, and 1.2345678901234568e20 is written out where 1e21 is not. Whole numbers end in .0 in
    // plain form but not in exponent form.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.25, "0.25"},       {1.0, "1.0"},         {100.0, "100.0"},    {-2.5, "-2.5"},
        {1e-7, "1e-7"},       {1.5e-7, "1.5e-7"},   {0.000001, "0.000001"}, {1e21, "1e+21"},
        {1.2345678901234568e20, "123456789012345680000.0"}, {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0.0"},         {std::nan(""), "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text) << value;
}

TEST(Binding, BindsTheInstalledLibraryAndLogsTheMissingRemoteDriver) {
    LogCapture logs(Level::info);
    onFreshThread([] {
        auto& b = HDF5Bindings::instance();
        EXPECT_EQ(&b, &HDF5Bindings::instance());
        EXPECT_EQ(b.library().fileName(), "libhdf5_serial.so.103");
        // 1.10 has no 1.12 info record: the 1.10 call and layout are used.
        EXPECT_FALSE(b.H5O.usesInfo2Record());
        for (std::size_t i = 0; i < kNativeTypeCount; ++i) EXPECT_GT(b.H5T.native(static_cast<NativeType>(i)), 0);
        // Both C types are signed and 8 bytes wide on 64-bit Linux, so they describe the same
        // type. INT and UINT differ in sign alone and must not compare equal.
        EXPECT_TRUE(b.H5T.equalType(b.H5T.native(NativeType::LONG), b.H5T.native(NativeType::LLONG)));
        EXPECT_FALSE(b.H5T.equalType(b.H5T.native(NativeType::INT), b.H5T.native(NativeType::UINT)));
    });
    EXPECT_TRUE(logs.has(Level::info, "Loading HDF5 library from libhdf5_serial.so.103"));
    EXPECT_TRUE(logs.has(Level::info, "HDF5 library loaded"));
    // 1.10.8 has H5Pset_fapl_ros3 but not the token variant.
    EXPECT_TRUE(logs.has(Level::info, "ROS3 token VFD not available - library not compiled with --enable-ros3-vfd"));
    EXPECT_FALSE(logs.has(Level::info, "ROS3 VFD not available - library not compiled with --enable-ros3-vfd"));
}

TEST(Binding, MissingLibraryFailsAndALaterTrySucceeds) {
    CandidatesReset reset;
    onFreshThread([] {
        setHdf5LibraryCandidates({"libvardelo-no-such-hdf5.so"});
        const auto first = errorOf([] { H5File::open(h5test::fixture("numbers.h5")); });
        EXPECT_THAT(first, testing::HasSubstr("libvardelo-no-such-hdf5.so"));
        // Second try on the same thread: the failure left no binding behind, so loading is
        // attempted again. Once the list is emptied, the same thread binds normally.
        EXPECT_THROW(HDF5Bindings::instance(), LibraryLoadError);
        setHdf5LibraryCandidates({});
        auto file = H5File::open(h5test::fixture("numbers.h5"));
        EXPECT_GE(file->fileId(), 0);
        file->close();
    });
}

TEST(Binding, FallsBackToTheNextFileName) {
    CandidatesReset reset;
    setHdf5LibraryCandidates({"libvardelo-no-such-hdf5.so", "libhdf5_serial.so.103"});
    onFreshThread([] { EXPECT_EQ(HDF5Bindings::instance().library().fileName(), "libhdf5_serial.so.103"); });
}

TEST(Binding, LibraryLackingADroppedSymbolDoesNotBind) {
    CandidatesReset reset;
    setHdf5LibraryCandidates({H5TEST_FAKE_PARTIAL});
    onFreshThread([] {
        try {
            // This library loads, but a required symbol is absent, so construction fails at the
            // lookup. An exception of another type is not caught here; onFreshThread carries it
            // out and the test fails.
            HDF5Bindings::instance();
            ADD_FAILURE() << "bound a library without H5Dwrite";
        } catch (const SymbolLookupError& e) {
            EXPECT_EQ(e.symbol(), "H5Dwrite");
            EXPECT_THAT(e.what(), testing::HasSubstr("H5Dwrite"));
        }
        // Nothing was kept: the next use tries the whole construction again.
        EXPECT_THROW(HDF5Bindings::instance(), SymbolLookupError);
    });
}

TEST(Binding, FailedInitialisationIsReported) {
    CandidatesReset reset;
    setHdf5LibraryCandidates({H5TEST_FAKE_NOINIT});
    LogCapture logs;
    onFreshThread([] { EXPECT_EQ(errorOf([] { HDF5Bindings::instance(); }), "Failed to open HDF5 library"); });
    EXPECT_TRUE(logs.has(Level::severe, "Failed to open HDF5 library"));
}

TEST(Binding, FailedCloseLogsTheCallThenTheFailure) {
    // The binding is fetched before the capture starts, so that records of a first load cannot
    // take the place of lines[0] below.
    auto& b = HDF5Bindings::instance();
    LogCapture logs;
    EXPECT_EQ(errorOf([&] { b.H5D.close(7); }), "Failed to close dataset");
    // The library's own report of the failure is one record of its own, before the answer.
    EXPECT_EQ(logs.count("The HDF5 library reports:"), 1u);
    EXPECT_TRUE(logs.has(Level::info, "The HDF5 library reports:\n  #0 H5Dclose: not a dataset ID"));
    std::vector<std::pair<Level, std::string>> lines;
    for (const auto& line : logs.lines())
        if (line.second.rfind("The HDF5 library reports:", 0) != 0) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    // The wrapper logs the call with its id before it acts on the status, so "Closed" appears even
    // for a close that failed; the severe record after it carries the status.
    EXPECT_EQ(lines[0], std::make_pair(Level::info, std::string("Closed dataset with id 7")));
    EXPECT_EQ(lines[1], std::make_pair(Level::severe, std::string("Failed to close dataset with status -1 and id 7")));
}

TEST(Binding, FailedOpenNamesThePathAndAnswer) {
    auto file = H5File::open(h5test::fixture("numbers.h5"));
    LogCapture logs;
    EXPECT_EQ(errorOf([&] { file->openDataset("/x"); }), "Failed to open dataset");
    EXPECT_TRUE(logs.has(Level::info, "Opened dataset with the id -1"));
    EXPECT_TRUE(logs.has(Level::severe, "Failed to open dataset with name /x at the id -1"));
    EXPECT_TRUE(file->objects().empty());
}

TEST(Binding, WrappersReportTheirFailureTexts) {
    auto& b = HDF5Bindings::instance();
    LogCapture logs;
    EXPECT_EQ(errorOf([&] { b.H5S.close(-1); }), "Failed to close space");
    EXPECT_EQ(errorOf([&] { b.H5T.getClass(-1); }), "Failed to get datatype class");
    EXPECT_EQ(errorOf([&] { b.H5P.getLayout(-1); }), "Failed to get layout");
    EXPECT_EQ(errorOf([&] { b.H5G.getNumObjs(-1); }), "Failed to get number of objects in group");
    EXPECT_EQ(errorOf([&] { b.H5A.getNameByIdx(-1, 0); }), "Failed to get attribute name by index");
    EXPECT_EQ(errorOf([&] { b.H5T.equalType(-1, -1); }), "Failed to check if datatypes are equal");
    // The name is fetched in two steps, size first and then text. A bad location fails at the
    // size, which the log says, while the exception keeps the general wording.
    EXPECT_TRUE(logs.has(Level::severe, "Failed to get attribute name size by index for index 0 of -1"));
    EXPECT_EQ(errorOf([&] { b.H5F.open("/nonexistent/file.h5"); }), "Failed to open file");
    EXPECT_TRUE(logs.has(Level::severe, "Failed to open file /nonexistent/file.h5"));
}

TEST(LongPaths, OnlyLongPathsGetThePrefix) {
    const std::string cwd = "C:\\work";
    EXPECT_EQ(ensureWindowsLongPath("data/file.h5", cwd), "data/file.h5");
    EXPECT_EQ(ensureWindowsLongPath("C:/data/file.h5", cwd), "C:/data/file.h5");
    const std::string longName(290, 'a');
    EXPECT_EQ(ensureWindowsLongPath("C:/d/" + longName, cwd), "\\\\?\\C:\\d\\" + longName);
    EXPECT_EQ(ensureWindowsLongPath("d/" + longName, cwd), "\\\\?\\C:\\work\\d\\" + longName);
    // A network path trades its two leading backslashes for \\?\UNC\, and a path that already has
    // the prefix does not get a second one.
    EXPECT_EQ(ensureWindowsLongPath("\\\\server\\share\\" + longName, cwd),
              "\\\\?\\UNC\\server\\share\\" + longName);
    EXPECT_EQ(ensureWindowsLongPath("\\\\?\\C:\\" + longName, cwd), "\\\\?\\C:\\" + longName);
    // 259 characters stay as they are, 260 get the prefix.
    const std::string at259 = "C:\\" + std::string(256, 'b');
    EXPECT_EQ(ensureWindowsLongPath(at259, cwd), at259);
    EXPECT_EQ(ensureWindowsLongPath(at259 + "c", cwd), "\\\\?\\" + at259 + "c");
}
