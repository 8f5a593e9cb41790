// Equality, hash and text form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture_kinds.hpp"

using namespace fixture;

namespace {

// Mixes one field hash into the running hash, as an independent copy of the arithmetic the library
// is expected to use. Sums are cut to 29 bits, and masking h to 19 bits before the shift by 10
// keeps the shifted part within 29 bits too. For example, combine(0, 1) gives 1 + 1024 = 1025,
// then 1025 ^ 16 = 1041.
std::uint32_t combine(std::uint32_t h, std::uint32_t v) {
    h = (h + v) & 0x1FFFFFFF;
    h = (h + ((h & 0x7FFFF) << 10)) & 0x1FFFFFFF;
    return h ^ (h >> 6);
}
// Closes the chain and must run once, after the last combine. The final mask bounds the result to
// 0x1FFFFFFF, and an input of 0 stays 0.
std::uint32_t finish(std::uint32_t h) {
    h = (h + ((h & 0x3FFFFFF) << 3)) & 0x1FFFFFFF;
    h = h ^ (h >> 11);
    return (h + ((h & 0x3FFF) << 15)) & 0x1FFFFFFF;
}

// Sets just the id and the inner name. The required tags list is left untouched, so the tests
// built on this also rely on a Holder building without it.
Holder base() {
    return Holder::make([](HolderBuilder& b) {
        b.id("h");
        b.inner().name("n");
    });
}

}  // namespace

TEST(TextForm, NestedRecordsListsAndMapsIndentByLevel) {
    Holder h = Holder::make([](HolderBuilder& b) {
        b.id("h1").label("two\nlines").color(Color::darkBlue).public_(false).size(-3).amount(2.5);
        b.inner().name("in");
        b.maybeInner(Inner::make([](InnerBuilder& ib) { ib.name("m"); }));
        b.tags().add("a").add("b");
        // Calling the accessor without adding anything is enough to make the optional list present
        // but empty, hence optTags=[] below rather than no line at all.
        b.optTags();
        b.attrs().put("k", "v").put("k2", "v2");
        b.when(wire::DateTime::utc(2024, 1, 2, 3, 4, 5, 6000));
        b.day(wire::Date(2024, 1, 2));
        b.secretKey("hunter2");
    });
    // The unset note and extra produce no line, while count=7 comes from Inner's default. Labels
    // are the identifiers, such as maybeInner, not the wire names, though public_ loses its
    // underscore. The line break inside label is printed raw, without indentation.
    EXPECT_EQ(h.toString(),
              "Holder {\n"
              "  id=h1,\n"
              "  label=two\nlines,\n"
              "  color=darkBlue,\n"
              "  inner=Inner {\n"
              "    name=in,\n"
              "    count=7,\n"
              "  },\n"
              "  maybeInner=Inner {\n"
              "    name=m,\n"
              "    count=7,\n"
              "  },\n"
              "  tags=[a, b],\n"
              "  optTags=[],\n"
              "  attrs={k: v, k2: v2},\n"
              "  when=2024-01-02 03:04:05.006Z,\n"
              "  day=2024-01-02,\n"
              "  amount=2.5,\n"
              "  size=-3,\n"
              "  secretKey=<redacted>,\n"
              "  public=false,\n"
              "}");
}

TEST(TextForm, RecordsInsideListsAndAnyOfValues) {
    // The text matches candidate 0 alone, but 3 is valid both as an integer and as a number, so
    // the second step keeps values at positions 1 and 2.
    WrappedList w = jsonRegistry().fromJsonText<WrappedList>(R"({"steps":["body",3]})");
    EXPECT_EQ(w.toString(),
              "WrappedList {\n"
              "  steps=[Wrapper {\n"
              "    anyOf={0: body},\n"
              "  }, Wrapper {\n"
              "    anyOf={1: 3, 2: 3},\n"
              "  }],\n"
              "}");
}

// Whole reals keep a trailing ".0", and negative zero keeps its sign. The rows pin both switches
// to exponent form: 1e-6 is still written out while 1e-7 is not, and 1e20 is written out while
// 1e21 is not.
TEST(TextForm, RealsIntegersAndSpecialValues) {
    struct Case {
        double d;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-123456.789, "-123456.789"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-10, "1.5e-10"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        // Adds the expected text to a failure message, so the failing row can be identified.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wire::realText(c.d), c.text);
        EXPECT_EQ(wire::Value::real(c.d).textForm(), c.text);
    }
    // Integers print without the ".0" that a whole real gets.
    EXPECT_EQ(wire::Value::integer(-42).textForm(), "-42");
}

TEST(TextForm, IndentationIsRestoredWhenPrintingThrows) {
    // The untyped Builder takes raw values by slot, which lets the test store an enum index that
    // Color does not have.
    wire::Builder b(Holder::recordKind());
    b.setSlot(Holder::idx_id, wire::Value::text("x"));
    b.nestedBuilder(Holder::idx_inner).setSlot(Inner::idx_name, wire::Value::text("n"));
    // A member index outside the enumeration makes its text form fail half-way.
    b.setSlot(Holder::idx_color, wire::Value(wire::EnumValue{&wire::enumKind<Color>(), 99}));
    // Building succeeds with index 99, so the error first surfaces while the record is being
    // printed, after the indentation has already been raised.
    wire::Record broken = b.buildRecord();
    EXPECT_THROW(broken.toString(), std::out_of_range);
    // Prints an unrelated record after the failure. Indentation left over from the aborted call
    // would shift these lines to the right.
    EXPECT_EQ(Inner::make([](InnerBuilder& ib) { ib.name("a"); }).toString(),
              "Inner {\n  name=a,\n  count=7,\n}");
}

TEST(Equality, FieldByFieldMapsIgnoreOrderListsDoNot) {
    Holder a = base().rebuild([](HolderBuilder& b) { b.attrs().put("x", "1").put("y", "2"); });
    Holder b = base().rebuild([](HolderBuilder& b) { b.attrs().put("y", "2").put("x", "1"); });
    EXPECT_EQ(a, b);
    // Equal records must hash alike, so the map's hash cannot depend on insertion order either.
    EXPECT_EQ(a.hashCode(), b.hashCode());
    Holder c = base().rebuild([](HolderBuilder& hb) { hb.tags().add("1").add("2"); });
    Holder d = base().rebuild([](HolderBuilder& hb) { hb.tags().add("2").add("1"); });
    EXPECT_NE(c, d);
    // Unequal records may collide in general; this holds for these values because list order feeds
    // into the hash.
    EXPECT_NE(c.hashCode(), d.hashCode());
    // Integers and numbers compare by numeric value.
    EXPECT_EQ(base().rebuild([](HolderBuilder& hb) { hb.amount(3); }),
              base().rebuild([](HolderBuilder& hb) { hb.amount(3.0); }));
    // Since 3 and 3.0 compare equal, they also have to share one hash, whichever way the number
    // was given.
    EXPECT_EQ(base().rebuild([](HolderBuilder& hb) { hb.amount(3); }).hashCode(),
              base().rebuild([](HolderBuilder& hb) { hb.amount(3.0); }).hashCode());
    // Unset equals only unset; date-times by instant and zone.
    EXPECT_NE(base(), base().rebuild([](HolderBuilder& hb) { hb.label(""); }));
    // Both date-times below denote the same instant, 1000 microseconds after the epoch, so the
    // zone alone makes the records differ.
    auto t = wire::DateTime::fromMicrosUtc(1000);
    EXPECT_NE(base().rebuild([&](HolderBuilder& hb) { hb.when(t); }),
              base().rebuild([&](HolderBuilder& hb) { hb.when(t.toLocal()); }));
    // A record never equals a record of another kind.
    EXPECT_NE(static_cast<const wire::Record&>(DefaultedBuilder().build()),
              static_cast<const wire::Record&>(defaultInner()));
}

// Recomputes the expected hash by hand for a three-field kind declared on the spot. Field hashes
// are combined in declaration order starting from 0, with 1231 standing for true and 1237 for
// false.
TEST(Hash, FollowsTheMixingOfFieldHashes) {
    // Inner{name unset is impossible}; use a record of booleans and a date-time through Holder's
    // fields.
    wire::RecordKind kind("Flags",
                          {wire::FieldDecl("a", "a", wire::Type::boolean(), wire::Required),
                           wire::FieldDecl("b", "b", wire::Type::boolean(), wire::Optional),
                           wire::FieldDecl("t", "t", wire::Type::dateTime(), wire::Optional)});
    wire::Builder b(kind);
    b.setSlot(0, wire::Value::boolean(true));
    b.setSlot(1, wire::Value::boolean(false));
    std::int64_t m = 1'700'000'000'123'456LL;
    b.setSlot(2, wire::Value(wire::DateTime::fromMicrosUtc(m)));
    // Folds the bits above the low 30 into them before masking. The value of m needs more than 30
    // bits, so leaving out the shift would change the result.
    auto tHash = static_cast<std::uint32_t>((m ^ (m >> 30)) & 0x3FFFFFFF);
    EXPECT_EQ(b.buildRecord().hashCode(), finish(combine(combine(combine(0, 1231), 1237), tHash)));
    wire::Builder unset(kind);
    unset.setSlot(0, wire::Value::boolean(false));
    std::uint32_t h = unset.buildRecord().hashCode();
    // An unset field still takes part, as 0. Skipping it would give a different hash, because
    // combining 0 into a nonzero hash changes it.
    EXPECT_EQ(h, finish(combine(combine(combine(0, 1237), 0), 0)));
    EXPECT_LE(h, 0x1FFFFFFFu);
}
