// Builders: required and nested-field errors, defaults, base records and slots.
#include <gtest/gtest.h>

#include "fixture_kinds.hpp"

using namespace fixture;

namespace {

// Sets the two things a Holder needs before it can be built, its id and the name of its nested
// Inner, and leaves the rest unset. inner() hands back the nested builder kept inside b, so the
// name stays in b after the statement ends.
HolderBuilder completeHolder() {
    HolderBuilder b;
    b.id("h1");
    b.inner().name("in");
    return b;
}

// Only BuildError is caught; another exception escapes and fails the calling test. If f does not
// throw, the result matches none of the expected messages, so a missing throw shows up as a text
// mismatch.
template <class F>
std::string buildError(F&& f) {
    try {
        f();
    } catch (const wire::BuildError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(Builder, RequiredFieldErrorNamesRecordAndMember) {
    EXPECT_EQ(buildError([] { InnerBuilder().build(); }),
              "Tried to construct class \"Inner\" with null for non-nullable field \"name\".");
    // Caught again by the narrower type, because the record and field names are read from the
    // exception here and not out of its text. FAIL() ends the test if nothing was thrown.
    try {
        InnerBuilder().build();
        FAIL();
    } catch (const wire::RequiredFieldError& e) {
        EXPECT_EQ(e.record(), "Inner");
        EXPECT_EQ(e.field(), "name");
    }
}

// The outer message carries the complete text of the inner error after "threw: ", so a change to
// the wording of the required-field error shows up here as well.
TEST(Builder, NestedErrorTakesPrecedenceOverEarlierRequiredField) {
    // id (first field) unset and the required nested inner unbuildable.
    EXPECT_EQ(buildError([] { HolderBuilder().build(); }),
              "Tried to build class \"Holder\" but nested builder for field \"inner\" threw: "
              "Tried to construct class \"Inner\" with null for non-nullable field \"name\".");
    // With inner complete, the plain required-field error stands.
    EXPECT_EQ(buildError([] {
                  HolderBuilder b;
                  b.inner().name("x");
                  b.build();
              }),
              "Tried to construct class \"Holder\" with null for non-nullable field \"id\".");
}

TEST(Builder, OptionalNestedBuilderIsCheckedOnlyWhenPresent) {
    HolderBuilder b = completeHolder();
    EXPECT_NO_THROW(b.build());
    b.maybeInner();  // reading it makes an (incomplete) nested builder
    EXPECT_EQ(buildError([&] { b.build(); }),
              "Tried to build class \"Holder\" but nested builder for field \"maybeInner\" threw: "
              "Tried to construct class \"Inner\" with null for non-nullable field \"name\".");
    // Storing nullopt discards the incomplete nested builder that the read created, so the build
    // passes again with the field absent.
    b.maybeInner(std::nullopt);
    EXPECT_FALSE(b.build().maybeInner().has_value());
}

TEST(Builder, FailedBuildKeepsSlotsAndCanBeCompleted) {
    HolderBuilder b;
    // label() with an argument returns the builder, so tags() can be chained on it; the element is
    // added to the list builder held by b.
    b.label("kept").tags().add("t1");
    EXPECT_THROW(b.build(), wire::NestedFieldError);
    // Naming the inner record removes the nested error, and the next build gets as far as the
    // missing id. Each failed build leaves label and tags as they were.
    b.inner().name("now");
    EXPECT_THROW(b.build(), wire::RequiredFieldError);
    b.id("x");
    Holder h = b.build();
    EXPECT_EQ(h.label(), "kept");
    EXPECT_EQ(h.tags().toVector(), std::vector<std::string>{"t1"});
    EXPECT_EQ(h.inner().name(), "now");
}

TEST(Builder, SecondBuildReturnsTheSameRecordUntilAFieldIsAccessed) {
    HolderBuilder b = completeHolder();
    Holder first = b.build();
    Holder second = b.build();
    EXPECT_TRUE(first.sameObject(second));
    (void)b.label();  // a read is an access too
    // The read above made the builder let go of the finished record, so this build creates a new
    // object. sameObject compares identity and is false, while == compares contents and holds.
    Holder third = b.build();
    EXPECT_FALSE(first.sameObject(third));
    EXPECT_EQ(first, third);
}

TEST(Builder, ToBuilderBuildsTheVeryRecordWithoutAccess) {
    Holder h = completeHolder().build();
    HolderBuilder b = h.toBuilder();
    EXPECT_TRUE(b.build().sameObject(h));
    // rebuild runs the edit on a builder filled from h, so fields the edit does not touch, such as
    // the id, carry over.
    Holder changed = h.rebuild([](HolderBuilder& hb) { hb.label("new"); });
    EXPECT_EQ(changed.label(), "new");
    EXPECT_EQ(changed.id(), "h1");
    EXPECT_FALSE(h.label().has_value());  // the original never changes
}

TEST(Builder, ReplaceDropsChangesMadeSince) {
    Holder h = completeHolder().build();
    HolderBuilder b = h.toBuilder();
    b.id("changed").label("changed");
    // replace takes over the unset fields of h too: the label becomes absent again and does not
    // stay "changed".
    b.replace(h);
    Holder again = b.build();
    EXPECT_EQ(again.id(), "h1");
    EXPECT_FALSE(again.label().has_value());
}

TEST(Builder, DefaultsFillEveryNewBuilder) {
    Defaulted d = DefaultedBuilder().build();
    EXPECT_EQ(d.name(), "default");
    EXPECT_EQ(d.flag(), false);
    // ASSERT ends the test here, so the dereference below never runs on an empty optional.
    ASSERT_TRUE(d.items().has_value());
    EXPECT_TRUE(d.items()->empty());
    EXPECT_EQ(d.inner().name(), "from default");
    // This 1 belongs to the default record that Defaulted supplies for inner. It differs from
    // Inner's own default count of 7, checked next.
    EXPECT_EQ(d.inner().count(), 1);
    // A nested builder made on demand has its kind's defaults.
    InnerBuilder ib;
    EXPECT_EQ(ib.count(), 7);
    // A default can be cleared.
    Defaulted cleared = DefaultedBuilder().flag(std::nullopt).build();
    EXPECT_FALSE(cleared.flag().has_value());
}

TEST(Builder, NestedBuilderIsEditedInPlace) {
    HolderBuilder b = completeHolder();
    b.inner().count(99);
    // "k" is put twice: the second put replaces "v" with "v3" but keeps the key's first place, so
    // the keys read k, k2.
    b.attrs().put("k", "v").put("k2", "v2").put("k", "v3");
    Holder h = b.build();
    EXPECT_EQ(h.inner().count(), 99);
    ASSERT_TRUE(h.attrs());
    EXPECT_EQ(h.attrs()->keys(), (std::vector<std::string>{"k", "k2"}));
    EXPECT_EQ(h.attrs()->get("k"), "v3");
}

TEST(Builder, DynamicSetterRefusesValuesOfAnotherType) {
    HolderBuilder b = completeHolder();
    EXPECT_THROW(b.setSlot(Holder::idx_id, wire::Value::integer(3)), wire::TypeError);
    // The number check works in one direction: a real is refused for the integer field size, while
    // an integer is accepted for amount below.
    EXPECT_THROW(b.setSlot(Holder::idx_size, wire::Value::real(1.5)), wire::TypeError);
    EXPECT_THROW(b.setSlot(Holder::idx_inner, wire::Value::text("x")), wire::TypeError);
    // The value is a record, but of the kind Defaulted where Inner is needed, so being a record is
    // not enough to pass.
    EXPECT_THROW(
        b.setSlot(Holder::idx_maybeInner,
                  wire::Value(static_cast<const wire::Record&>(DefaultedBuilder().build()))),
        wire::TypeError);
    EXPECT_NO_THROW(
        b.setSlot(Holder::idx_amount, wire::Value::integer(3)));       // an integer is a number
    EXPECT_THROW(b.tags().raw().add(wire::Value()), wire::TypeError);  // no null elements
}

TEST(Builder, TypedRecordRefusesAnotherKind) {
    Inner in = defaultInner();
    // The cast selects the constructor that takes the base Record, where the compiler cannot tell
    // the kinds apart and the mismatch is found at run time.
    EXPECT_THROW(Holder{static_cast<const wire::Record&>(in)}, wire::StateError);
}

TEST(Enumerations, ValuesValueOfAndNames) {
    EXPECT_EQ(wire::enumValues<Color>(), (std::vector<Color>{Color::red, Color::darkBlue}));
    // Lookup here goes by member name alone, unlike the codec, which reads both "darkBlue" and
    // "dark_blue".
    EXPECT_EQ(wire::enumValueOf<Color>("darkBlue"), Color::darkBlue);
    EXPECT_THROW(wire::enumValueOf<Color>("dark_blue"),
                 wire::InvalidArgument);  // wire text is no member name
    EXPECT_EQ(wire::enumName(Color::darkBlue), "darkBlue");
    EXPECT_EQ(wire::enumWireText(Color::darkBlue), "dark_blue");
}
