/*
 * Checks a key-value store that keeps each box as a file of appended frames, from single bytes up
 * to whole stores on disk. The frame tests run encodeFrame, BoxWriter and BoxReader in memory
 * against fixed bytes. The store tests write through one BoxStore, close or destroy it, then open
 * the same folder again, where the frames are replayed in file order. Opening takes a lock, so one
 * store must let go of a box before another can have it. Further tests damage files, hold locks
 * and rewrite files without superseded frames.
 */
#include "netcdf4_agent/store/box_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "store_test_support.h"

namespace netcdf4_agent::store {
namespace {

using netcdf4_agent::testing::appendFile;
using netcdf4_agent::testing::PythonChild;
using netcdf4_agent::testing::readFile;
using netcdf4_agent::testing::TempDir;
using netcdf4_agent::testing::writeFile;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A small type with an adapter, to check registered values in frames.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Serves as the sample adapter. read must take the fields in the order write puts them, since
// nothing in the bytes names them. The casts through uint32 keep negative numbers: -1 is stored as
// 0xFFFFFFFF and comes back as -1.
class PointAdapter final : public TypedAdapter<Point> {
  public:
    // Stored as 7 + 32 = 39, which keeps it clear of the built-in kinds, such as 10 for a list.
    int typeId() const override { return 7; }
    void write(BoxWriter& w, const Point& p) const override {
        w.writeUint32(static_cast<std::uint32_t>(p.x));
        w.writeUint32(static_cast<std::uint32_t>(p.y));
    }
    Point read(BoxReader& r) const override {
        Point p;
        p.x = static_cast<std::int32_t>(r.readUint32());
        p.y = static_cast<std::int32_t>(r.readUint32());
        return p;
    }
};

struct Unregistered {};

class BoxStoreTest : public ::testing::Test {
  protected:
    // With the default policy the tests can count frames without a rewrite stepping in; the
    // compaction tests pass lower limits. The adapter has to be registered before openBox, which
    // already decodes the stored values.
    std::unique_ptr<BoxStore> makeStore(CompactionPolicy policy = {1000000, 1.0}) {
        auto store = std::make_unique<BoxStore>();
        store->init(dir.str());
        store->setCompactionPolicy(policy);
        store->registerAdapter(std::make_shared<PointAdapter>());
        return store;
    }
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

    // Belongs to the fixture, so it outlives the stores created in a test body, and successive
    // stores in one test work on the same files.
    TempDir dir;
};

TEST(FrameFormatTest, ChecksumIsZlibCrc32) {
    const Bytes check = textBytes("123456789");
    EXPECT_EQ(frameCrc32(check), 0xCBF43926u);
    EXPECT_EQ(frameCrc32({}), 0u);
}

TEST(FrameFormatTest, WorkedExampleOfATextKeyedIntegerFrame) {
    TypeRegistry registry;
    const BoxValue one = BoxValue::integer(1);
    // length 29, text key "PlotCollId", kind 1 with 1.0 as a double, CRC-32.
    const Bytes expected{0x1d, 0x00, 0x00, 0x00, 0x01, 0x0a, 'P',  'l',  'o',  't',
                         'C',  'o',  'l',  'l',  'I',  'd',  0x01, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0xf0, 0x3f, 0x6a, 0x8d, 0x14, 0x68};
    // The length counts the whole frame, itself and the checksum included: 4 + 1 + 1 + 10 for
    // length, key type, key length and key, 9 for the value and 4 for the checksum make 29.
    EXPECT_EQ(encodeFrame(std::string("PlotCollId"), &one, registry), expected);
}

TEST(FrameFormatTest, IntegerKeyDeleteFrameHasNoValue) {
    TypeRegistry registry;
    // A null value pointer makes a delete frame, recognised by its missing value: 4 length bytes,
    // key type 0, 4 key bytes and 4 checksum bytes make 13.
    const Bytes expected{0x0d, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x40, 0xcb, 0x91, 0x8a};
    EXPECT_EQ(encodeFrame(std::uint32_t{7}, nullptr, registry), expected);
}

TEST(FrameFormatTest, PlainKindsAreEncodedAsTabled) {
    TypeRegistry registry;
    registry.registerAdapter(std::make_shared<PointAdapter>());
    BoxWriter w(registry);
    w.writeValue(BoxValue::list({
        BoxValue::none(),
        BoxValue::boolean(true),
        BoxValue::text("ä"),
        BoxValue::intList({3}),
        BoxValue::map({{BoxValue::integer(-2), BoxValue::float64(0.5)}}),
        BoxValue::object(Point{1, 2}),
    }));
    const Bytes expected{
        10,   6,    0,    0,    0,                          // list of 6
        0,                                                  // none
        3,    1,                                            // true
        4,    2,    0,    0,    0,    0xc3, 0xa4,           // text, UTF-8
        6,    1,    0,    0,    0,    0,    0,    0,    0,  // list of integers: 3.0
        0,    0,    0x08, 0x40,                             //
        11,   1,    0,    0,    0,                          // map of 1
        1,    0,    0,    0,    0,    0,    0,    0,    0xc0,  // key -2.0
        2,    0,    0,    0,    0,    0,    0,    0xe0, 0x3f,  // value 0.5
        39,   1,    0,    0,    0,    2,    0,    0,    0,     // Point: type id 7 + 32
    };
    EXPECT_EQ(w.bytes(), expected);

    BoxReader r(w.bytes(), registry);
    const BoxValue back = r.readValue();
    ASSERT_NE(back.asList(), nullptr);
    const auto& list = *back.asList();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_TRUE(list[0].isNone());
    EXPECT_EQ(*list[1].asBoolean(), true);
    EXPECT_EQ(*list[2].asText(), "ä");
    EXPECT_EQ(*list[3].asIntList(), BoxValue::IntList{3});
    EXPECT_EQ(*list[4].asMap()->at(0).first.asInteger(), -2);
    EXPECT_EQ(*list[4].asMap()->at(0).second.asFloat64(), 0.5);
    EXPECT_EQ(*list[5].asObject<Point>(), (Point{1, 2}));
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(FrameFormatTest, IntegersTravelAsDoubles) {
    TypeRegistry registry;
    BoxWriter w(registry);
    // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53, so integers
    // beyond 2^53 may come back changed.
    w.writeInteger((std::int64_t{1} << 53) + 1);  // not exactly a double
    w.writeInteger(std::numeric_limits<std::int64_t>::max());
    BoxReader r(w.bytes(), registry);
    EXPECT_EQ(*r.readValue().asInteger(), std::int64_t{1} << 53);
    // 2^63 does not fit: it saturates instead of overflowing.
    EXPECT_EQ(*r.readValue().asInteger(), std::numeric_limits<std::int64_t>::max());
}

TEST(FrameFormatTest, UnknownTypesFailWithTheirMessages) {
    TypeRegistry registry;
    BoxWriter w(registry);
    try {
        w.writeValue(BoxValue::object(Unregistered{}));
        FAIL() << "wrote an unregistered type";
    } catch (const BoxStoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot write, unknown type: "));
        EXPECT_THAT(e.what(), HasSubstr("Unregistered"));
        EXPECT_THAT(e.what(), HasSubstr(". Did you forget to register an adapter?"));
    }
    const Bytes unknown{40, 0, 0};
    BoxReader r(unknown, registry);
    try {
        r.readValue();
        FAIL() << "read an unregistered type id";
    } catch (const BoxDecodeError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot read, unknown typeId: 40. Did you forget to register an adapter?");
    }
}

TEST(FrameFormatTest, TruncatedAndUnsupportedBodiesFailToDecode) {
    TypeRegistry registry;
    // In turn: text announcing 5 bytes with 1 present, a double with 2 of its 8 bytes, a list
    // announcing 268435455 elements with none present, an integer list needing 16 bytes with 1
    // present, kind 5, which the reader does not support, and an integer whose double is NaN and
    // so has no integer value.
    for (const Bytes& bytes : std::vector<Bytes>{{4, 5, 0, 0, 0, 'a'},
                                                 {2, 0, 0},
                                                 {10, 0xff, 0xff, 0xff, 0x0f},
                                                 {6, 2, 0, 0, 0, 0},
                                                 {5, 0, 0, 0, 0},
                                                 {1, 0, 0, 0, 0, 0, 0, 0xf8, 0x7f}}) {
        BoxReader r(bytes, registry);
        EXPECT_THROW(r.readValue(), BoxDecodeError) << "first byte " << int(bytes[0]);
    }
}

TEST(TypeRegistryTest, RefusesDuplicatesAndIdsBeyondOneByte) {
    TypeRegistry registry;
    registry.registerAdapter(std::make_shared<PointAdapter>());
    EXPECT_THROW(registry.registerAdapter(std::make_shared<PointAdapter>()), BoxStoreError);

    // Ids are shifted by 32 and stored in one byte, so 223 is the highest that fits, as 255; 224
    // would need 256.
    class Big final : public TypedAdapter<Unregistered> {
      public:
        int typeId() const override { return 224; }
        void write(BoxWriter&, const Unregistered&) const override {}
        Unregistered read(BoxReader&) const override { return {}; }
    };
    EXPECT_THROW(registry.registerAdapter(std::make_shared<Big>()), BoxStoreError);
    EXPECT_EQ(registry.registrationOrder(), std::vector<int>{7});
}

TEST(TypeRegistryTest, AdaptersAreEqualByClassAndHashByTypeId) {
    PointAdapter a, b;
    // Shares id 7 with PointAdapter but is another class, so it must compare unequal. Equal hashes
    // are fine there, since a hash only has to agree for equal objects.
    class Other final : public TypedAdapter<Unregistered> {
      public:
        int typeId() const override { return 7; }
        void write(BoxWriter&, const Unregistered&) const override {}
        Unregistered read(BoxReader&) const override { return {}; }
    } other;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other);
    EXPECT_EQ(a.hash(), std::hash<int>{}(7));
}

TEST_F(BoxStoreTest, PutGetRemoveAndIterate) {
    auto store = makeStore();
    // The file name is the box name in lower case.
    Box& box = store->openBox("Things");
    EXPECT_TRUE(std::filesystem::exists(file("things.box")));
    EXPECT_TRUE(std::filesystem::exists(file("things.lock")));

    box.put(std::string("b"), BoxValue::text("bee"));
    box.put(std::uint32_t{5}, BoxValue::object(Point{3, 4}));
    box.put(std::string("a"), BoxValue::integer(1));
    box.put(std::string("a"), BoxValue::integer(2));
    box.remove(std::string("b"));
    box.remove(std::string("never"));  // nothing to delete: no frame

    EXPECT_EQ(box.frameCountInFile(), 5u);
    EXPECT_EQ(box.size(), 2u);
    EXPECT_FALSE(box.containsKey(std::string("b")));
    EXPECT_EQ(*box.get(std::string("a"))->asInteger(), 2);
    EXPECT_EQ(box.getObject<Point>(std::uint32_t{5}), (Point{3, 4}));
    EXPECT_FALSE(box.get(std::string("missing")).has_value());
    // A key that holds another type is an error, unlike a missing key, for which get returns an
    // empty optional.
    EXPECT_THROW(box.getObject<Point>(std::string("a")), BoxStoreError);

    std::vector<std::string> seen;
    box.forEach([&](const BoxKey& key, const BoxValue& value) {
        seen.push_back(keyText(key) + "=" + value.kindName());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"5=netcdf4_agent::store::(anonymous namespace)::Point",
                                              "a=integer"}));
}

// The inner scope destroys the first store and so frees the box for the second. On replay the
// later frame of a key wins, and a delete frame takes its key out.
TEST_F(BoxStoreTest, ValuesLastAcrossReopening) {
    {
        auto store = makeStore();
        Box& box = store->openBox("Things");
        box.put(std::string("a"), BoxValue::text("first"));
        box.put(std::string("a"), BoxValue::text("second"));
        box.put(std::string("gone"), BoxValue::boolean(true));
        box.remove(std::string("gone"));
        box.put(std::uint32_t{9}, BoxValue::object(Point{-1, 7}));
    }
    auto store = makeStore();
    Box& box = store->openBox("Things");
    EXPECT_EQ(box.size(), 2u);
    EXPECT_EQ(*box.get(std::string("a"))->asText(), "second");
    EXPECT_FALSE(box.containsKey(std::string("gone")));
    EXPECT_EQ(box.getObject<Point>(std::uint32_t{9}), (Point{-1, 7}));
}

TEST_F(BoxStoreTest, FailedPutChangesNothing) {
    auto store = makeStore();
    Box& box = store->openBox("Things");
    box.put(std::string("a"), BoxValue::integer(1));
    const auto size = std::filesystem::file_size(file("things.box"));

    // Encoding has to fail before anything is written or stored, so that both the old value and
    // the file stay as they were.
    EXPECT_THROW(box.put(std::string("a"), BoxValue::object(Unregistered{})), BoxStoreError);
    // A key's length has one byte in the frame, so 255 bytes is the limit.
    EXPECT_THROW(box.put(std::string(256, 'k'), BoxValue::integer(1)), BoxStoreError);
    EXPECT_EQ(*box.get(std::string("a"))->asInteger(), 1);
    EXPECT_EQ(std::filesystem::file_size(file("things.box")), size);
}

TEST_F(BoxStoreTest, FramesReadByAnIndependentDecoder) {
    {
        auto store = makeStore();
        Box& box = store->openBox("Things");
        box.put(std::string("n"), BoxValue::integer(42));
        box.put(std::string("t"), BoxValue::text("grüß"));
        box.put(std::uint32_t{3}, BoxValue::list({BoxValue::float64(1.5), BoxValue::none()}));
        box.remove(std::string("n"));
    }
    // Decodes the file without the store's own reader, so a mistake shared by writer and reader
    // would still show. It knows kinds 0, 1, 2, 4 and 10; a put of another kind above makes it
    // raise ValueError. A frame whose key ends right at the checksum is a delete. ascii() keeps
    // the output independent of the console's encoding.
    const char* script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
def value(b, i):
    k = b[i]; i += 1
    if k == 0: return None, i
    if k in (1, 2): return struct.unpack_from('<d', b, i)[0], i + 8
    if k == 4:
        n = struct.unpack_from('<I', b, i)[0]; i += 4
        return b[i:i + n].decode('utf-8'), i + n
    if k == 10:
        n = struct.unpack_from('<I', b, i)[0]; i += 4; out = []
        for _ in range(n):
            v, i = value(b, i); out.append(v)
        return out, i
    raise ValueError(k)
off = 0
while off < len(data):
    n = struct.unpack_from('<I', data, off)[0]
    frame = data[off:off + n]
    assert struct.unpack_from('<I', frame, n - 4)[0] == zlib.crc32(frame[:n - 4])
    if frame[4] == 0:
        key, i = struct.unpack_from('<I', frame, 5)[0], 9
    else:
        ln = frame[5]; key, i = frame[6:6 + ln].decode('utf-8'), 6 + ln
    if i == n - 4: print(key, 'deleted')
    else:
        v, j = value(frame, i)
        assert j == n - 4
        print(key, ascii(v))
    off += n
)";
    PythonChild python(script, {file("things.box").string()});
    python.closeInput();
    // 42 prints as 42.0 because integers are stored as doubles, and n appears twice because a
    // delete is appended, not done in place.
    EXPECT_EQ(python.readAll(), "n 42.0\nt 'gr\\xfc\\xdf'\n3 [1.5, None]\nn deleted\n");
    EXPECT_EQ(python.wait(), 0);
}

// --- recovery of a damaged tail ---

struct Damage {
    const char* name;
    // Edits the raw bytes of a file holding three frames of 27 bytes, at offsets 0, 27 and 54.
    std::function<void(Bytes&)> apply;
    std::size_t framesKept;  // of the three good frames
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class RecoveryTest : public BoxStoreTest, public ::testing::WithParamInterface<Damage> {
  protected:
    static BoxKey key(std::size_t i) {
        std::string k = "k";
        k += std::to_string(i);
        return k;
    }
};

// Three good frames are written, the closed file is damaged, and the next open must keep the
// frames before the first bad one, even if a later one is intact.
TEST_P(RecoveryTest, CutsTheFileAfterTheLastGoodFrame) {
    std::vector<std::uint64_t> frameEnds;
    {
        auto store = makeStore();
        Box& box = store->openBox("Things");
        for (int i = 0; i < 3; ++i) {
            box.put(key(i), BoxValue::text(std::string(10, 'a' + i)));
            frameEnds.push_back(box.fileSize());
        }
    }
    Bytes bytes = readFile(file("things.box"));
    GetParam().apply(bytes);
    writeFile(file("things.box"), bytes);

    const std::size_t kept = GetParam().framesKept;
    ::testing::internal::CaptureStdout();
    auto store = makeStore();
    Box& box = store->openBox("Things");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Recovering corrupted box.\n");

    EXPECT_EQ(box.size(), kept);
    for (std::size_t i = 0; i < kept; ++i)
        EXPECT_EQ(*box.get(key(i))->asText(), std::string(10, 'a' + i));
    // With nothing kept the file is cut to zero bytes; kept - 1 would wrap round for an unsigned
    // 0.
    const std::uint64_t goodEnd = kept == 0 ? 0 : frameEnds[kept - 1];
    EXPECT_EQ(std::filesystem::file_size(file("things.box")), goodEnd);

    // New frames follow the good ones, and the next open finds everything intact.
    box.put(std::string("after"), BoxValue::boolean(true));
    // Closes the file and frees the lock before the next open; the reference box dangles from here
    // on.
    store.reset();
    ::testing::internal::CaptureStdout();
    auto again = makeStore();
    Box& reopened = again->openBox("Things");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reopened.size(), kept + 1);
    EXPECT_TRUE(*reopened.get(std::string("after"))->asBoolean());
}

// Offsets within a 27-byte frame: 0 to 3 length, 4 key type, 5 key length, 6 and 7 key, 8 value
// kind, 9 to 12 text length, 13 to 22 text, 23 to 26 checksum. So b[27 + 4] is the key type of the
// second frame, b[6] the first key byte of the first, and size - 27 + 2 leaves two of the four
// length bytes of the third. Appended garbage costs no good frame, whereas damage in the second
// also drops the third.
INSTANTIATE_TEST_SUITE_P(
    DamagedTails, RecoveryTest,
    ::testing::Values(
        Damage{"LastFrameCutShort", [](Bytes& b) { b.resize(b.size() - 5); }, 2},
        Damage{"LastFrameCutInItsLength", [](Bytes& b) { b.resize(b.size() - 27 + 2); }, 2},
        Damage{"ChecksumDamaged", [](Bytes& b) { b.back() ^= 0x01; }, 2},
        Damage{"ValueByteDamaged", [](Bytes& b) { b[b.size() - 8] ^= 0x40; }, 2},
        Damage{"LengthBelowEight", [](Bytes& b) { b.insert(b.end(), {7, 0, 0, 0, 1, 2, 3}); }, 3},
        Damage{"ZerosAppended", [](Bytes& b) { b.insert(b.end(), 16, 0); }, 3},
        Damage{"LengthPastTheEnd", [](Bytes& b) { b.insert(b.end(), {0xff, 0, 0, 0, 1, 1}); }, 3},
        Damage{"UnknownKeyType", [](Bytes& b) { b[27 + 4] = 2; }, 1},
        Damage{"MiddleFrameDamaged", [](Bytes& b) { b[27 + 10] ^= 0xff; }, 1},
        Damage{"FirstFrameDamaged", [](Bytes& b) { b[6] ^= 0xff; }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxStoreTest, RecoveryFrameSizesMatchTheTest) {
    // The damage table above relies on each frame being 27 bytes.
    TypeRegistry registry;
    const BoxValue v = BoxValue::text(std::string(10, 'a'));
    EXPECT_EQ(encodeFrame(std::string("k0"), &v, registry).size(), 27u);
}

// An intact frame of unknown type is not damage: cutting it off, as recovery does, would destroy
// good data, so the open throws and the file stays byte for byte the same.
TEST_F(BoxStoreTest, UndecodableValueFailsTheOpenAndKeepsTheFile) {
    {
        auto store = makeStore();
        store->openBox("Things").put(std::string("p"), BoxValue::object(Point{1, 2}));
    }
    const Bytes before = readFile(file("things.box"));
    BoxStore withoutAdapter;
    withoutAdapter.init(dir.str());
    try {
        withoutAdapter.openBox("Things");
        FAIL() << "opened a box with an unknown type";
    } catch (const BoxDecodeError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot read, unknown typeId: 39"));
    }
    EXPECT_FALSE(withoutAdapter.isBoxOpen("Things"));
    EXPECT_EQ(readFile(file("things.box")), before);
    // The failed open released the lock.
    auto store = makeStore();
    // withoutAdapter is still alive at this point, so the lock was given up by the failed open and
    // not by a destructor.
    EXPECT_EQ(store->openBox("Things").getObject<Point>(std::string("p")), (Point{1, 2}));
}

// --- lock file ---

TEST_F(BoxStoreTest, SecondOpenerInTheProcessIsRefused) {
    auto first = makeStore();
    first->openBox("Things");
    auto second = makeStore();
    EXPECT_THROW(second->openBox("Things"), BoxLockedError);
    EXPECT_NO_THROW(second->openBox("Others"));  // other boxes are free
    // The same store hands back its open box.
    EXPECT_EQ(&first->openBox("things"), &first->box("Things"));

    first->closeBox("Things");
    EXPECT_NO_THROW(second->openBox("Things"));
}

TEST_F(BoxStoreTest, BoxHeldByAnotherProcessIsRefused) {
    std::filesystem::create_directories(dir.path());
    {
        PythonChild holder(netcdf4_agent::testing::kHoldLockScript, {file("things.lock").string()});
        // Waits until the child reports that it has the lock; opening earlier could win the race
        // and succeed.
        ASSERT_EQ(holder.readLine(), "locked");
        auto store = makeStore();
        try {
            store->openBox("Things");
            FAIL() << "opened a box another process holds";
        } catch (const BoxLockedError& e) {
            EXPECT_THAT(e.what(), HasSubstr("locked by another process"));
        }
    }  // the holder ends here
    auto store = makeStore();
    EXPECT_NO_THROW(store->openBox("Things"));
}

// closeBox keeps the Box object, so references held by callers stay valid: they refuse use while
// it is closed and work again after openBox, which returns the same object.
TEST_F(BoxStoreTest, ClosedBoxRefusesUseAndOpensAgainInPlace) {
    auto store = makeStore();
    Box& box = store->openBox("Things");
    box.put(std::string("a"), BoxValue::integer(3));
    store->closeBox("Things");
    EXPECT_FALSE(box.isOpen());
    EXPECT_THROW(box.put(std::string("a"), BoxValue::integer(4)), BoxStoreError);
    EXPECT_THROW(store->box("Things"), BoxStoreError);

    Box& again = store->openBox("Things");
    EXPECT_EQ(&again, &box);
    EXPECT_EQ(*box.get(std::string("a"))->asInteger(), 3);
}

TEST_F(BoxStoreTest, BadNamesAndMissingFolderAreRefused) {
    BoxStore noFolder;
    EXPECT_THROW(noFolder.openBox("Things"), BoxStoreError);
    auto store = makeStore();
    EXPECT_THROW(store->openBox("../escape"), BoxStoreError);
    EXPECT_THROW(store->openBox(""), BoxStoreError);
    // The refusal must come before a file is created, here one folder above the store's own.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.box"));
}

TEST_F(BoxStoreTest, FolderIsCreatedAndATrailingBackslashDropped) {
    BoxStore store;
    // On POSIX a backslash is an ordinary character, so unless it is dropped the last folder's
    // name would end in one.
    store.init((dir.path() / "a" / "b").string() + "\\");
    EXPECT_EQ(store.folder(), dir.path() / "a" / "b");
    store.openBox("Things");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "a" / "b" / "things.box"));
}

// --- rewriting without superseded frames ---

TEST_F(BoxStoreTest, CompactionKeepsOneFramePerKey) {
    // These limits are low enough for rewrites to start during the puts as well; compact() at the
    // end makes the final state exact either way.
    auto store = makeStore({4, 0.5});
    Box& box = store->openBox("Things");
    box.put(std::string("keep"), BoxValue::text("k"));
    for (int i = 0; i < 20; ++i) box.put(std::string("counter"), BoxValue::integer(i));
    box.put(std::string("gone"), BoxValue::integer(0));
    box.remove(std::string("gone"));
    box.compact();

    EXPECT_EQ(box.frameCountInFile(), 2u);
    TypeRegistry registry;
    const BoxValue k = BoxValue::text("k");
    const BoxValue last = BoxValue::integer(19);
    // One frame each for counter, 26 bytes, and keep, 20 bytes; the removed key leaves not even
    // its delete frame. An empty registry suffices because both values are built-in kinds.
    const std::uint64_t expectedSize = encodeFrame(std::string("counter"), &last, registry).size() +
                                       encodeFrame(std::string("keep"), &k, registry).size();
    EXPECT_EQ(std::filesystem::file_size(file("things.box")), expectedSize);
    EXPECT_FALSE(std::filesystem::exists(file("things.box.tmp")));

    box.put(std::string("counter"), BoxValue::integer(20));  // appends to the rewritten file
    store.reset();
    auto again = makeStore();
    Box& reopened = again->openBox("Things");
    EXPECT_EQ(reopened.size(), 2u);
    EXPECT_EQ(*reopened.get(std::string("counter"))->asInteger(), 20);
    EXPECT_EQ(*reopened.get(std::string("keep"))->asText(), "k");
}

TEST_F(BoxStoreTest, CompactionRunsByItselfUnderThePolicy) {
    auto store = makeStore({4, 0.5});
    Box& box = store->openBox("Things");
    for (int i = 0; i < 50; ++i) box.put(std::string("counter"), BoxValue::integer(i));
    // Without a rewrite there would be 50 frames. The bound leaves room for the exact moment at
    // which the policy acts.
    EXPECT_LT(box.frameCountInFile(), 10u);
    EXPECT_EQ(*box.get(std::string("counter"))->asInteger(), 49);
}

TEST_F(BoxStoreTest, LeftoverRewriteFileIsDiscardedAtOpen) {
    {
        auto store = makeStore();
        store->openBox("Things").put(std::string("a"), BoxValue::integer(1));
    }
    // Stands for a rewrite that was cut short: the box file itself is still complete, so the
    // leftover is deleted and its content must not count.
    writeFile(file("things.box.tmp"), {1, 2, 3});
    auto store = makeStore();
    Box& box = store->openBox("Things");
    EXPECT_FALSE(std::filesystem::exists(file("things.box.tmp")));
    EXPECT_EQ(*box.get(std::string("a"))->asInteger(), 1);
}

}  // namespace
}  // namespace netcdf4_agent::store
