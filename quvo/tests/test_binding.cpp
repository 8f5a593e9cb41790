// Finding, opening and binding the library: the fallback order, the program's
// folder as their base, the load failure and its retry, a missing export, and
// the binding's handling of texts, statuses and handles against a fake library.
#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace quvo;
namespace fs = std::filesystem;
using quvo_test::errorOf;
using quvo_test::LogCapture;

namespace {

// A fresh empty folder, removed again at the end of the test.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six X in place and returns the same buffer, so the pattern must
        // be a writable array and not a pointer to a literal. The name is copied into path_ before
        // the buffer goes out of scope.
        char pattern[] = "/tmp/quvo-binding-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        // The overload with an error_code keeps a failed removal from throwing out of the
        // destructor. remove_all deletes planted links without following them, so the real library
        // stays in place.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

    // A link at relative that stands for the real library.
    fs::path plant(const std::string& relative,
                   const fs::path& target = QUVO_TEST_QUVOCORE_PATH) const {
        const fs::path p = path_ / relative;
        // Creating a link does not create its folders: "release/libq.so" needs "release" first.
        fs::create_directories(p.parent_path());
        fs::create_symlink(target, p);
        return p;
    }

  private:
    fs::path path_;
};

// Runs fn on a new thread, whose binding is made with this locator.
template <class Fn>
void onFreshThread(const LibraryLocator& locator, Fn&& fn) {
    // The locator has to be set before fn first uses the binding. Capturing by reference works
    // because the join below keeps this frame alive until the thread ends. An exception that
    // leaves fn would end the whole program, so fn must catch what it expects.
    std::thread t([&] {
        QuvoBindings::useLocatorOnThisThread(locator);
        fn();
    });
    t.join();
}

// Starts from the platform's locator, so whatever is not replaced here keeps the platform's value.
LibraryLocator locatorFor(const std::string& fileName, std::vector<std::string> fallbacks,
                          fs::path base) {
    LibraryLocator l = platformLocator();
    l.fileName = fileName;
    l.fallbacks = std::move(fallbacks);
    l.baseDir = std::move(base);
    return l;
}

}  // namespace

TEST(LibrarySearchTest, PlatformTableNamesTheLibraryAndItsBuildOutputs) {
    const LibraryLocator l = platformLocator();
    EXPECT_EQ(l.fileName, "libquvocore.so");
    EXPECT_EQ(l.fallbacks,
              (std::vector<std::string>{"../quvocore/libquvocore.so",
                                        "../../quvocore/libquvocore.so", "quvocore/libquvocore.so",
                                        "../lib/libquvocore.so", "lib/libquvocore.so"}));
    // An empty base stands for the program's own folder, as the next test shows by searching with
    // this very locator.
    EXPECT_TRUE(l.baseDir.empty());
}

TEST(LibrarySearchTest, TheBuildTreeCopyIsFoundFromTheProgramsFolder) {
    // Not on the system's search path here: the second fallback, two folders
    // up from this test program, is the build output.
    const OpenedLibrary opened = openWithFallbacks(platformLocator());
    const fs::path dir = programDirectory();
    // Two probes mean that the first fallback was missing and the search stopped at the second;
    // the remaining three were not tried. The probed paths keep their ".." parts.
    ASSERT_EQ(opened.probed.size(), 2u);
    EXPECT_EQ(opened.probed[0], dir / "../quvocore/libquvocore.so");
    EXPECT_EQ(opened.probed[1], dir / "../../quvocore/libquvocore.so");
    EXPECT_EQ(opened.openedFrom, (dir / "../../quvocore/libquvocore.so").string());
    // Compares the files and not the texts, because a path with ".." in it need not be spelled
    // like the configured one.
    EXPECT_TRUE(fs::equivalent(opened.openedFrom, QUVO_TEST_QUVOCORE_PATH));
}

TEST(LibrarySearchTest, FallbacksAreTriedInTheirOrder) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "debug/libq.so");  // a folder is no file
    const fs::path release = tmp.plant("release/libq.so");
    tmp.plant("profile/libq.so");
    const OpenedLibrary opened = openWithFallbacks(
        locatorFor("libq-not-on-any-path.so",
                   {"debug/libq.so", "release/libq.so", "profile/libq.so"}, tmp.path()));
    // The folder was probed and passed over, then release opened. The profile link would have
    // opened too, but it is not among the probes.
    ASSERT_EQ(opened.probed.size(), 2u);
    EXPECT_EQ(opened.probed[0], tmp.path() / "debug/libq.so");
    EXPECT_EQ(opened.openedFrom, release.string());
    EXPECT_NE(opened.library.handle(), nullptr);
}

TEST(LibrarySearchTest, AFallbackThatExistsButCannotBeOpenedFails) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "lib");
    { std::ofstream(tmp.path() / "lib/libq.so") << "not a library"; }
    const std::string text = errorOf([&] {
        openWithFallbacks(locatorFor("libq-not-on-any-path.so", {"lib/libq.so"}, tmp.path()));
    });
    // Only the start of the message is compared, as the text after the colon comes from the
    // system's loader. It names the file that was found, unlike the "Failed to load" message for a
    // library that is found nowhere.
    EXPECT_EQ(text.rfind("Failed to open " + (tmp.path() / "lib/libq.so").string() + ": ", 0), 0u)
        << text;
}

TEST(LibrarySearchTest, TheCurrentFolderIsNeverSearched) {
    TempDir tmp;
    // Planted at exactly the relative path the locator lists, so the search would succeed if
    // fallbacks were resolved against the current folder.
    tmp.plant("planted/libquvocore.so");
    // The current folder belongs to the whole process. It is put back before the comparison, and
    // before tmp removes the folder it points to; errorOf returns the failure as text, so the
    // restoring line is reached.
    const fs::path before = fs::current_path();
    fs::current_path(tmp.path());
    const std::string text = errorOf([] {
        openWithFallbacks(
            locatorFor("libquvocore-planted-test.so", {"planted/libquvocore.so"}, {}));
    });
    fs::current_path(before);
    EXPECT_EQ(text,
              "Failed to load libquvocore-planted-test.so.\n"
              "Build the native library first: cmake --build <build folder> --target quvocore\n"
              "Program directory: " +
                  programDirectory().string());
}

TEST(LibrarySearchTest, MissingLibraryFailsEveryOperationUntilItIsInPlace) {
    TempDir tmp;
    const LibraryLocator locator =
        locatorFor("libquvocore-retry-test.so", {"quvocore/libquvocore-retry-test.so"}, tmp.path());
    const std::string expected =
        "Failed to load libquvocore-retry-test.so.\n"
        "Build the native library first: cmake --build <build folder> --target quvocore\n"
        "Program directory: " +
        tmp.path().string();
    // Everything runs on one thread, because the point is that a failed attempt leaves nothing
    // behind that would block a later one there.
    onFreshThread(locator, [&] {
        // Two different entry points must give the same full message, so the second use does not
        // fail with some shorter follow-up error.
        EXPECT_EQ(errorOf([] { ndarray::fromShape({2}); }), expected);
        EXPECT_EQ(errorOf([] { (void)zeros({3}); }), expected);
        // Put in place, the next operation binds and works.
        tmp.plant("quvocore/libquvocore-retry-test.so");
        const std::int64_t live = QuvoBindings::liveHandleCount();
        {
            // The inner block ends the array's life before the count is compared again.
            ndarray a = ndarray::fromShape({2, 2}, DType::int64);
            EXPECT_EQ(a.shape(), (std::vector<std::int64_t>{2, 2}));
            EXPECT_EQ(QuvoBindings::liveHandleCount(), live + 1);
        }
        EXPECT_EQ(QuvoBindings::liveHandleCount(), live);
        EXPECT_EQ(QuvoBindings::instance().openedFrom(),
                  (tmp.path() / "quvocore/libquvocore-retry-test.so").string());
    });
}

TEST(LibrarySearchTest, AMissingExportThatIsNeverCalledStillFailsTheBinding) {
    onFreshThread(locatorFor(QUVO_TEST_FAKE_NODIVIDE_PATH, {}, fs::temp_directory_path()), [] {
        const std::string first = errorOf([] { QuvoBindings::instance(); });
        // The message has to name the export that could not be found.
        EXPECT_NE(first.find("divide_arrays"), std::string::npos) << first;
        // Nothing was kept: the next use tries again and fails the same way.
        EXPECT_EQ(errorOf([] { ndarray::fromShape({1}); }), first);
    });
}

// ---- The binding against a fake library -------------------------------------------

class FakeLibraryTest : public ::testing::Test {
  protected:
    // Wraps a test body: it runs on a fresh thread bound to the fake, then two checks make sure
    // that nothing is left over. Arrays made inside fn are destroyed when it returns, so a body
    // need not clean up itself.
    template <class Fn>
    void run(Fn&& fn) {
        onFreshThread(locatorFor(QUVO_TEST_FAKE_PATH, {}, fs::temp_directory_path()), [&] {
            // Compared by difference, because a count may not start at zero: FakeReleaseTest
            // leaves its own one higher on purpose.
            const std::int64_t live = QuvoBindings::liveHandleCount();
            fn();
            // Can be compared with zero, since the fake deletes the record even when it reports a
            // failed release.
            EXPECT_EQ(control("fake_live_arrays"), 0);
            EXPECT_EQ(QuvoBindings::liveHandleCount(), live);
        });
    }
    static int control(const char* name) {
        // A looked-up symbol carries no signature, so the type given here must match the export's
        // declaration exactly.
        return QuvoBindings::instance().lookupAs<int (*)()>(name)();
    }
    static void stringMode(int mode) {
        QuvoBindings::instance().lookupAs<void (*)(int)>("fake_set_string_mode")(mode);
    }
};

TEST_F(FakeLibraryTest, LibraryTextsAreReleasedExactlyOnce) {
    run([] {
        ndarray s = ndarray::fromShape({2, 2}, DType::string);
        const int start = control("fake_free_string_calls");
        stringMode(0);  // the library hands out a null text
        EXPECT_EQ(std::get<std::string>(s.flat[1]), "");
        // The null text must not reach free_string at all: the fake would count that call too.
        EXPECT_EQ(control("fake_free_string_calls"), start);
        stringMode(1);
        EXPECT_EQ(std::get<std::string>(s.flat[0]), "fake");
        EXPECT_EQ(control("fake_free_string_calls"), start + 1);
        // An index list takes the multidimensional export, whose text does not depend on the
        // string mode. It is a heap copy as well and has to be released.
        EXPECT_EQ(std::get<std::string>(s[{1, 1}]), "fake-md");
        EXPECT_EQ(control("fake_free_string_calls"), start + 2);
        // Works because the array holds strings; the fake refuses to print any other type.
        EXPECT_EQ(s.toString(), "fake array");
        EXPECT_EQ(control("fake_free_string_calls"), start + 3);
    });
}

TEST_F(FakeLibraryTest, TextFormFallsBackWhenTheLibraryCannotPrint) {
    run([] {
        // The default type is float64, which the fake refuses to print, so the text is put
        // together from the array's own properties; the size is 2 * 3 = 6.
        EXPECT_EQ(ndarray::fromShape({2, 3}).toString(),
                  "ndarray(shape: [2, 3], dtype: DType.float64, size: 6)");
    });
}

TEST_F(FakeLibraryTest, TheTypeIsAskedOnceAndOnlyWhenNotKnown) {
    run([] {
        const int start = control("fake_dtype_calls");
        // The type was given at creation, so reading it back must not cost a query.
        ndarray a = ndarray::fromShape({2, 3}, DType::complex64);
        EXPECT_EQ(a.dtype(), DType::complex64);
        EXPECT_EQ(control("fake_dtype_calls"), start);
        // A bare handle brings no type along. The first dtype() asks the library and the second
        // uses the kept answer, hence one query in all. The array also takes over the handle;
        // otherwise the closing checks in run would find it alive.
        ndarray b = ndarray::fromHandle(
            QuvoBindings::instance().core().create_array({4}, Fill{}, DType::int64));
        EXPECT_EQ(b.dtype(), DType::int64);
        EXPECT_EQ(b.dtype(), DType::int64);
        EXPECT_EQ(control("fake_dtype_calls"), start + 1);
    });
}

TEST_F(FakeLibraryTest, AFailedAdditionCarriesItsStatusAndIsLogged) {
    run([] {
        LogCapture log;
        ndarray a = ndarray::fromShape({2});
        try {
            (void)(a + a);
            // FAIL returns from the lambda at once, so the log checks below run only after the
            // expected exception.
            FAIL() << "no error";
        } catch (const QuvoException& e) {
            // -4 is the code of QUVO_ERR_TYPE_MISMATCH, the status the fake returned. The message
            // is made from the status name; the fake's own text, "fake add refused", does not
            // appear in it.
            EXPECT_EQ(e.code(), -4);
            EXPECT_EQ(e.message(), "QUVO Error: QUVO_ERR_TYPE_MISMATCH");
        }
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].text,
                  "Error during add_arrays: QuvoException(-4): QUVO Error: QUVO_ERR_TYPE_MISMATCH");
    });
}

TEST_F(FakeLibraryTest, AFailedScalarOperationReleasesItsTemporary) {
    run([] {
        LogCapture log;
        ndarray a = ndarray::fromShape({3}, DType::int32);
        // Taken while a is alive, so an equal count afterwards means that the array made for the
        // number is gone although the operation threw.
        const int arrays = control("fake_live_arrays");
        EXPECT_THROW((void)(a * 2), QuvoException);
        EXPECT_THROW((void)(a + 1.5), QuvoException);
        EXPECT_EQ(control("fake_live_arrays"), arrays);
        EXPECT_EQ(log.entries.size(), 2u);
    });
}

TEST_F(FakeLibraryTest, AStatusOutsideTheTableIsAnArgumentError) {
    run([] {
        LogCapture log;
        ndarray a = ndarray::fromShape({1});
        // Turning -42 into a status already fails, so the error is about the value itself and the
        // log line carries no QuvoException prefix.
        EXPECT_EQ(errorOf([&] { (void)(a - a); }), "Unknown value for quvo_status_t: -42");
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].text,
                  "Error during subtract_arrays: Unknown value for quvo_status_t: -42");
    });
}

TEST_F(FakeLibraryTest, SliceListsAreCheckedBeforeTheLibraryIsCalled) {
    run([] {
        ndarray a = ndarray::fromShape({4, 4});
        const auto& core = QuvoBindings::instance().core();
        // Wipes what this thread may have stored, so an empty message further down shows that
        // slice_variant_array, which would leave "fake slice refused", was not called.
        QuvoBindings::instance().lookupAs<void (*)()>("clear_last_error")();
        // Two starts and two stops against three steps.
        EXPECT_EQ(errorOf([&] {
                      core.slice_array(a.handle(), {0, 0}, {1, 1}, {1, 1, 1});
                  }),
                  "Starts, stops, and steps must have the same length");
        EXPECT_EQ(QuvoBindings::instance().lastErrorMessage(), "");  // the fake was not reached
        // An int index on a 4 x 4 array is a slice, and the fake answers it with null. The binding
        // reports that as -7 with a fixed text and does not quote the fake's.
        EXPECT_EQ(errorOf([&] { (void)a[0]; }),
                  "QUVO Error: QUVO_ERR_NULL_POINTER (-7) - Slice operation failed");
        EXPECT_EQ(errorOf([&] { core.get_array_element(a.handle(), 0); }),
                  "QUVO Error: QUVO_ERR_RUNTIME (-6)");
    });
}

TEST_F(FakeLibraryTest, ANullReductionQuotesTheLastError) {
    run([] {
        ndarray a = ndarray::fromShape({2, 2});
        // Unlike a failed slice, a null result here is explained with the library's last error
        // text.
        EXPECT_EQ(errorOf([&] { (void)nanmean(a, std::vector<std::int64_t>{0}); }),
                  "nanmean failed: fake nanmean refused");
        EXPECT_EQ(errorOf([&] { (void)rfft(a); }),
                  "rfft failed: rfft_variant_array refused by the fake");
    });
}

TEST(FakeReleaseTest, AFailedReleaseIsReportedOnStandardOutput) {
    // Does not go through run, whose closing check would fail: the handle count ends one higher
    // here.
    onFreshThread(locatorFor(QUVO_TEST_FAKE_PATH, {}, fs::temp_directory_path()), [] {
        const std::int64_t live = QuvoBindings::liveHandleCount();
        // The 13 x 13 shape makes the fake report a failed release. That happens while the array
        // is being destroyed, where the binding prints the error instead of throwing it, so the
        // output is captured around the block.
        testing::internal::CaptureStdout();
        { ndarray a = ndarray::fromShape({13, 13}); }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Error during finalization: QUVO Error: QUVO_ERR_RUNTIME (-6)\n");
        // A release the library reported as failed is not counted as done.
        EXPECT_EQ(QuvoBindings::liveHandleCount(), live + 1);
    });
}
