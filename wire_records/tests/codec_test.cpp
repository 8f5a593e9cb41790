// The registry and record codecs: presence classes, key order, nulls, numbers, enums,
// any-of values, wrapping of failures, missing codecs and the form without JSON plugin.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture_kinds.hpp"

using namespace fixture;
using json = nlohmann::ordered_json;

namespace {

// Handed out by const reference, so a test that wants to add something, such as a builder factory,
// makes its own copy first.
const wire::Serializers& reg() {
    return jsonRegistry();
}

Holder decodeHolder(const char* text) {
    return reg().fromJsonText<Holder>(text);
}
std::string encode(const Holder& h) {
    return reg().toJsonText<Holder>(h);
}

// Catches every std::exception, so the text is compared whatever the wire type behind it. Tests
// that depend on the type use EXPECT_THROW or their own try block.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(RecordCodec, PresenceClassesOnEncoding) {
    Holder h = Holder::make([](HolderBuilder& b) {
        b.id("a");
        // Only the name is set. The count of 7 in the expected text is Inner's default, which is
        // written like a value set by hand.
        b.inner().name("n");
    });
    // required: written; required nullable: null; optional unset: left out; required list: [].
    EXPECT_EQ(encode(h), R"({"id":"a","note":null,"inner":{"name":"n","count":7},"tags":[]})");
}

TEST(RecordCodec, OptionalCollectionReadThroughGetterIsWrittenEmpty) {
    HolderBuilder b;
    b.id("a");
    b.inner().name("n");
    // The results are unused; the calls matter because reading a collection through the builder
    // creates an empty one. The record then holds empty collections, not absent ones, and they are
    // written as [] and {}.
    b.optTags();
    b.attrs();
    EXPECT_EQ(
        encode(b.build()),
        R"({"id":"a","note":null,"inner":{"name":"n","count":7},"tags":[],"opt_tags":[],"attrs":{}})");
}

TEST(RecordCodec, KeysInDeclarationOrderUnknownAndMiscasedKeysDropped) {
    Holder h = decodeHolder(
        R"({"public":true,"zzz":1,"tags":["x"],"ID":"upper","inner":{"count":2,"name":"n","other":0},)"
        R"("color":"RED","id":"i","Label":"no","label":"yes"})");
    EXPECT_EQ(h.id(), "i");
    EXPECT_EQ(h.label(), "yes");
    // Besides the new order, note appears as null although the input lacks it, and "other" is gone
    // from inner, so unknown keys are dropped in nested records too.
    EXPECT_EQ(encode(h),
              R"({"id":"i","note":null,"label":"yes","color":"RED","inner":{"name":"n","count":2},)"
              R"("tags":["x"],"public":true})");
}

TEST(RecordCodec, NullReadsLikeAnAbsentKey) {
    Holder h = decodeHolder(
        R"({"id":"i","note":null,"label":null,"inner":{"name":"n","count":null},"tags":null,"attrs":null})");
    EXPECT_FALSE(h.note().has_value());
    EXPECT_FALSE(h.label().has_value());
    EXPECT_EQ(h.inner().count(), 7);  // default kept
    EXPECT_TRUE(h.tags().empty());
    EXPECT_FALSE(h.attrs().has_value());

    const char* expected =
        "Deserializing to 'Holder' failed due to: Tried to construct class \"Holder\" "
        "with null for non-nullable field \"id\".";
    // An absent id and a null id give the same text: neither sets the field, and the failure comes
    // from building the record at the end.
    EXPECT_EQ(errorOf([] { decodeHolder(R"({"inner":{"name":"n"}})"); }), expected);
    EXPECT_EQ(errorOf([] { decodeHolder(R"({"id":null,"inner":{"name":"n"}})"); }), expected);
}

// Each decoding level puts its own "Deserializing to ..." in front of the error it caught, so a
// message reads from the outermost type down to the cause. An absent inner is never decoded, which
// is why the first case has one prefix and the second has two.
TEST(RecordCodec, FailuresAreWrappedAtEveryLevel) {
    // Absent nested record: the nested-field error of the builder.
    EXPECT_EQ(errorOf([] { decodeHolder(R"({"id":"i"})"); }),
              "Deserializing to 'Holder' failed due to: Tried to build class \"Holder\" but nested "
              "builder for "
              "field \"inner\" threw: Tried to construct class \"Inner\" with null for "
              "non-nullable field \"name\".");
    // Present but incomplete: the inner error wrapped by both declared types.
    EXPECT_EQ(
        errorOf([] { decodeHolder(R"({"id":"i","inner":{"count":1}})"); }),
        "Deserializing to 'Holder' failed due to: Deserializing to 'Inner' failed due to: Tried to "
        "construct class \"Inner\" with null for non-nullable field \"name\".");
    // A wrong element inside a list.
    EXPECT_EQ(
        errorOf([] { decodeHolder(R"({"id":"i","inner":{"name":"n"},"tags":["a",3]})"); }),
        "Deserializing to 'Holder' failed due to: Deserializing to 'List<String>' failed due to: "
        "Deserializing to 'String' failed due to: Expected a text, got an integer");
    try {
        decodeHolder(R"({"id":5})");
        FAIL();
    } catch (const wire::DeserializationError& e) {
        // type() names the outermost type being decoded, not the type of the value that was
        // refused.
        EXPECT_EQ(e.type(), "Holder");
    }
}

TEST(RecordCodec, WrongJsonKindsWhereARecordIsExpected) {
    // A top-level null is refused here, although null for an optional field counts as absent.
    for (const char* text : {"[]", "null", "3", "\"x\"", "true"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(reg().fromJsonText<Inner>(text), wire::DeserializationError);
    }
    EXPECT_THROW(decodeHolder(R"({"id":"i","inner":[]})"), wire::DeserializationError);
    // Null is refused as a map value, and below as a list element, while null in place of the
    // whole collection is accepted.
    EXPECT_THROW(decodeHolder(R"({"id":"i","inner":{"name":"n"},"attrs":{"k":null}})"),
                 wire::DeserializationError);
    EXPECT_THROW(decodeHolder(R"({"id":"i","inner":{"name":"n"},"tags":[null]})"),
                 wire::DeserializationError);
    // Text that is not JSON at all gives a FormatError; well-formed JSON of the wrong kind gives a
    // DeserializationError.
    EXPECT_THROW(reg().fromJsonText<Inner>("{not json"), wire::FormatError);
}

TEST(RecordCodec, IntegersAreExactAndRefuseRealsAndTexts) {
    // v is pasted in as raw JSON, so a caller who wants a text must include the quotes. The joined
    // string is a temporary that lives until the end of the full expression, which keeps c_str()
    // valid during the decode.
    auto size = [](const std::string& v) {
        return decodeHolder((R"({"id":"i","inner":{"name":"n"},"size":)" + v + "}").c_str()).size();
    };
    EXPECT_EQ(size("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(size("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(size("4294967296123"), 4294967296123LL);
    // 3.0 is refused although its value is whole, and 9223372036854775808 is one more than
    // INT64_MAX.
    for (const char* bad : {"1.5", "3.0", "\"3\"", "true", "9223372036854775808"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(size(bad), wire::DeserializationError);
    }
    Holder h = decodeHolder(R"({"id":"i","inner":{"name":"n"},"size":9223372036854775807})");
    // The largest value must also survive writing. A detour through double would round it, since a
    // double holds only 53 significant bits.
    EXPECT_NE(encode(h).find(R"("size":9223372036854775807)"), std::string::npos);
}

TEST(RecordCodec, NumbersKeepIntegerOrRealAsRead) {
    // in is raw JSON, out is the text expected back, and integer tells which form the number
    // keeps. 5 and 5.0 stay distinct, and 1e300 returns as 1e+300. NaN and the infinities travel
    // as texts, because JSON has no number literals for them.
    struct Case {
        const char* in;
        const char* out;
        bool integer;
    } cases[] = {
        {"5", "5", true},
        {"5.0", "5.0", false},
        {"5.25", "5.25", false},
        {"-0.1", "-0.1", false},
        {"1e300", "1e+300", false},
        {"\"NaN\"", "\"NaN\"", false},
        {"\"INF\"", "\"INF\"", false},
        {"\"-INF\"", "\"-INF\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Holder h = decodeHolder(
            (std::string(R"({"id":"i","inner":{"name":"n"},"amount":)") + c.in + "}").c_str());
        ASSERT_TRUE(h.amount());
        EXPECT_EQ(h.amount()->isInteger(), c.integer);
        std::string text = encode(h);
        EXPECT_NE(text.find(std::string(R"("amount":)") + c.out), std::string::npos) << text;
    }
    // Quoted digits are not parsed as a number, even though the quoted "NaN" above is accepted.
    EXPECT_THROW(decodeHolder(R"({"id":"i","inner":{"name":"n"},"amount":"5"})"),
                 wire::DeserializationError);
}

TEST(EnumCodec, WireTextsMemberNamesAndFailures) {
    auto color = [](const char* v) {
        return decodeHolder(
                   (std::string(R"({"id":"i","inner":{"name":"n"},"color":)") + v + "}").c_str())
            .color();
    };
    EXPECT_EQ(color("\"dark_blue\""), Color::darkBlue);
    EXPECT_EQ(color("\"darkBlue\""), Color::darkBlue);  // the member name is accepted too
    EXPECT_EQ(color("\"RED\""), Color::red);
    // Matching is exact in case: "Red" is neither the wire text "RED" nor the member name "red".
    // The refused text itself serves as the cause, and for the non-text 3 below the cause is
    // empty.
    EXPECT_EQ(
        errorOf([&] { color("\"Red\""); }),
        "Deserializing to 'Holder' failed due to: Deserializing to 'Color' failed due to: Red");
    EXPECT_EQ(errorOf([&] { color("3"); }),
              "Deserializing to 'Holder' failed due to: Deserializing to 'Color' failed due to: ");
    // Reading accepts the member name but writing uses the wire text, so a round trip turns
    // "darkBlue" into "dark_blue".
    Holder h = decodeHolder(R"({"id":"i","inner":{"name":"n"},"color":"darkBlue"})");
    EXPECT_NE(encode(h).find(R"("color":"dark_blue")"), std::string::npos);
}

TEST(AnyOfCodec, EveryFittingPositionIsHeldAndTheLowestWritten) {
    // Positions count from 0 through String, Integer, Number. 5 fits both Integer and Number and
    // is held at 1 and 2; 5.5 fits Number alone; the quoted "5" is a text and is held at 0 only.
    struct Case {
        const char* json;
        std::vector<int> positions;
    } cases[] = {{"\"body\"", {0}}, {"5", {1, 2}}, {"5.5", {2}}, {"-7", {1, 2}}, {"\"5\"", {0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Wrapper w = reg().fromJsonText<Wrapper>(c.json);
        std::vector<int> held;
        for (const auto& [pos, v] : w.anyOf().held()) held.push_back(pos);
        EXPECT_EQ(held, c.positions);
        EXPECT_EQ(reg().toJsonText<Wrapper>(w), c.json);
    }
    Wrapper five = reg().fromJsonText<Wrapper>("5");
    EXPECT_EQ(five.anyOf().at(1).asInteger(), 5);
    // The copy held as a Number still knows it was read as an integer, so it would not turn into
    // 5.0.
    EXPECT_TRUE(five.anyOf().at(2).asNumber().isInteger());
    for (const char* bad : {"true", "[1]", "{}"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorOf([&] { reg().fromJsonText<Wrapper>(bad); }),
                  "Deserializing to 'Wrapper' failed due to: Deserializing to 'AnyOf<String, "
                  "Integer, Number>' "
                  "failed due to: failed to deserialize to any of the provided types: "
                  "AnyOf<String, Integer, Number>");
    }
    WrappedList list = reg().fromJsonText<WrappedList>(R"({"steps":["body",0,1.5]})");
    EXPECT_EQ(list.steps().size(), 3u);
    // Each wrapper is written as its bare value, with no object around it, so the list reads back
    // exactly as given.
    EXPECT_EQ(reg().toJsonText<WrappedList>(list), R"({"steps":["body",0,1.5]})");
}

TEST(AnyOfCodec, EmptyKindListAndEqualityByPositions) {
    // With no kinds to try, the error has its own wording and not the "any of the provided types"
    // text.
    EXPECT_EQ(errorOf([] { reg().decodeFromText("1", wire::Type::anyOf({})); }),
              "Deserializing to 'AnyOf<>' failed due to: Provide possible types in parameters");
    Wrapper a = reg().fromJsonText<Wrapper>("5");
    // Built by hand, b holds position 1 only, yet it writes the same "5" as a. Reading that text
    // back gives a value equal to a and not to b, so a round trip need not preserve equality for
    // hand-built values.
    Wrapper b = Wrapper::make(
        [](WrapperBuilder& w) { w.anyOf(TextIntNum::of(1, wire::Value::integer(5))); });
    EXPECT_NE(a, b);  // a holds positions 1 and 2
    EXPECT_EQ(reg().toJsonText<Wrapper>(b), "5");
    EXPECT_EQ(a, reg().fromJsonText<Wrapper>("5"));
    EXPECT_EQ(a.hashCode(), reg().fromJsonText<Wrapper>("5").hashCode());
    EXPECT_THROW(WrapperBuilder().build(), wire::RequiredFieldError);
}

TEST(Defaults, NestedDefaultIsReplacedWholeByJson) {
    Defaulted d = reg().fromJsonText<Defaulted>(R"({"inner":{"name":"json"}})");
    EXPECT_EQ(d.inner().name(), "json");
    EXPECT_EQ(d.inner().count(), 7);  // Inner's own default, not the default record's 1
    // With no inner key in the JSON, the default record stays whole and keeps its count of 1. An
    // inner object, as above, starts from a fresh Inner instead.
    EXPECT_EQ(
        reg().toJsonText<Defaulted>(reg().fromJsonText<Defaulted>("{}")),
        R"({"name":"default","flag":false,"items":[],"inner":{"name":"from default","count":1}})");
}

TEST(Registry, MissingCodecsAndBuilderFactories) {
    wire::Serializers bare = wire::Serializers().withJsonPlugin();
    EXPECT_EQ(errorOf([&] { bare.fromJsonText<Inner>(R"({"name":"n"})"); }),
              "No serializer for 'Inner'.");
    wire::Serializers noColor = wire::Serializers();
    // Both records are registered but Color is not, so decoding fails only on reaching the color
    // field.
    noColor.addRecord(Inner::recordKind()).addRecord(Holder::recordKind());
    noColor = noColor.withJsonPlugin();
    try {
        noColor.fromJsonText<Holder>(R"({"id":"i","inner":{"name":"n"},"color":"RED"})");
        FAIL();
    } catch (const wire::StateError& e) {  // passes unwrapped
        EXPECT_STREQ(e.what(), "No serializer for 'Color'.");
    }
    // Holder has a codec, but a list of Holder also needs a builder factory for that exact list
    // type. The next case adds one to a copy of the registry and succeeds.
    EXPECT_EQ(errorOf([] { reg().fromJsonText<wire::ListOf<Holder>>("[]"); }),
              "No builder factory for List<Holder>");
    wire::Serializers withList = reg();
    withList.addBuilderFactory(wire::ValueTraits<wire::ListOf<Holder>>::type());
    EXPECT_EQ(
        withList.fromJsonText<wire::ListOf<Holder>>(R"([{"id":"a","inner":{"name":"n"}}])").size(),
        1u);
    // A field's list type gets its factory with the record.
    EXPECT_EQ(reg().fromJsonText<wire::ListOf<Inner>>(R"([{"name":"a"},{"name":"b"}])").size(), 2u);
    EXPECT_TRUE(reg().codecFor("Holder"));
    EXPECT_TRUE(reg().codecFor("DateTime"));
    EXPECT_TRUE(reg().codecFor("Date"));
}

TEST(Registry, WithoutJsonPluginRecordsAndMapsAreKeyValueArrays) {
    Holder h = Holder::make([](HolderBuilder& b) {
        b.id("a").attrs().put("k", "v");
        b.inner().name("n");
    });
    // Records and maps become flat arrays in which keys and values alternate. The presence rules
    // stay the same: note is written as null, and the unset label is left out.
    json j = plainRegistry().encodeAs<Holder>(h);
    EXPECT_EQ(
        j.dump(),
        R"(["id","a","note",null,"inner",["name","n","count",7],"tags",[],"attrs",["k","v"]])");
    EXPECT_EQ(plainRegistry().decodeAs<Holder>(j), h);
}

TEST(Registry, DatesAndDateTimesThroughTheRegistry) {
    Holder h = decodeHolder(
        R"({"id":"i","inner":{"name":"n"},"when":"2024-03-01T10:00:00+02:00","day":"2024-02-29"})");
    // 10:00 at +02:00 is 08:00 in UTC. The offset is not kept, so the record is written back with
    // Z.
    EXPECT_EQ(h.when()->toIso8601(), "2024-03-01T08:00:00.000Z");
    EXPECT_EQ(h.day()->toString(), "2024-02-29");
    std::string out = encode(h);
    EXPECT_NE(out.find(R"("when":"2024-03-01T08:00:00.000Z","day":"2024-02-29")"),
              std::string::npos);
    // An unparsable date-time passes unwrapped as a format error.
    try {
        decodeHolder(R"({"id":"i","inner":{"name":"n"},"when":"yesterday"})");
        FAIL();
    } catch (const wire::FormatError& e) {
        EXPECT_STREQ(e.what(), "Invalid date format");
    }
    // A number where a date-time text belongs is wrapped as usual, in contrast to a text that
    // cannot be parsed.
    EXPECT_THROW(decodeHolder(R"({"id":"i","inner":{"name":"n"},"when":5})"),
                 wire::DeserializationError);
    // A date-time that is not in UTC cannot be written.
    Holder local = h.rebuild([](HolderBuilder& b) { b.when(wire::DateTime::fromMicrosLocal(0)); });
    // The builder accepted the local date-time without complaint; the zone is checked on encoding,
    // and the error comes out unwrapped with the argument's name.
    try {
        encode(local);
        FAIL();
    } catch (const wire::InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "Must be in utc for serialization.");
        EXPECT_EQ(e.name(), "dateTime");
    }
    EXPECT_EQ(reg().fromJsonText<wire::Date>("\"2024-01-05\""), wire::Date(2024, 1, 5));
    // The text has the right shape, but February 2024 has 29 days.
    EXPECT_THROW(reg().fromJsonText<wire::Date>("\"2024-02-30\""), wire::FormatError);
}
