// Schema records, interface versions 2 and 3.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace kaplet_client;
using namespace kaplet_test;

TEST(Schemas, JsonCases) {
    // The chain of kinds that an error passes on its way out of a version 3 schema, outermost
    // first; % marks where the innermost message goes.
    const std::string rule3 =
        wrapped("SchemaReadV3",
                wrapped("SchemaDefinitionV3Output",
                        wrapped("List<SchemaAttributeV3>", wrapped("SchemaAttributeV3", "%"))));
    // Works on a copy, since rule3 is const and serves several cases. Only the one character % is
    // replaced, so the inner message ends up inside all four layers.
    auto ruleError = [&](const std::string& inner) {
        std::string s = rule3;
        return fails(s.replace(s.find('%'), 1, inner));
    };
    // A case holds the kind, the text to read, and the text expected back or the failure. For
    // deprecated and schema, a missing key and an explicit null both lead to the default. Writing
    // follows the kind's own key order: {"type":"string","name":"a"} comes back with name first.
    // An absent accepted_values stays absent, while an empty list is kept. The type stringArray is
    // read but written as string_array, whereas STRING is refused. Missing-key errors name the
    // field isRequired, not the wire key is_required.
    expectCases({
        // Defaults of version 3 are written.
        {"SchemaReadV3", R"({"uuid":"u","name":"n","created":@T,"modified":@T})",
         R"({"uuid":"u","name":"n","schema":{"attributes":[],"restrict_attributes":false},"deprecated":false,"created":@T,"modified":@T})"},
        {"SchemaReadV3",
         R"({"uuid":"u","name":"n","deprecated":null,"schema":null,"created":@T,"modified":@T})",
         R"({"uuid":"u","name":"n","schema":{"attributes":[],"restrict_attributes":false},"deprecated":false,"created":@T,"modified":@T})"},
        {"SchemaAttributeV3", R"({"type":"string","name":"a"})",
         R"({"name":"a","is_required":false,"type":"string"})"},
        {"SchemaAttributeV3", R"({"name":"a","type":"stringArray","accepted_values":[]})",
         R"({"name":"a","is_required":false,"type":"string_array","accepted_values":[]})"},
        {"SchemaDefinitionV3Input", "{}", R"({"attributes":[],"restrict_attributes":false})"},
        // Version 2: no default_values key stays absent; description defaults to "".
        {"SchemaAttributes", R"({"attribute_name":"a","is_required":true})",
         R"({"attribute_name":"a","is_required":true})"},
        {"SchemaAttributes", R"({"attribute_name":"a","is_required":true,"regex_validation":"(["})",
         R"({"attribute_name":"a","is_required":true,"regex_validation":"(["})"},  // a pattern is
                                                                                   // only data
        {"SchemaRead", R"({"uuid":"u","name":"n","created":@T,"modified":@T})",
         R"({"uuid":"u","name":"n","description":"","schema":{"attributes":[]},"created":@T,"modified":@T})"},
        {"SchemaReadWithScopes", R"({"uuid":"u","name":"n","created":@T,"modified":@T})",
         R"({"uuid":"u","name":"n","description":"","schema":{"attributes":[]},"created":@T,"modified":@T,"scopes":[]})"},
        // Failures.
        {"SchemaAttributes", R"({"attribute_name":"a"})",
         fails(wrapped("SchemaAttributes", required("SchemaAttributes", "isRequired")))},
        {"SchemaRead", R"({"uuid":"u","name":"n","created":@T})",
         fails(wrapped("SchemaRead", required("SchemaRead", "modified")))},
        {"SchemaReadV3",
         R"({"uuid":"u","name":"n","created":@T,"modified":@T,"schema":{"attributes":[{"name":"a"}]}})",
         ruleError(required("SchemaAttributeV3", "type"))},
        {"SchemaReadV3",
         R"({"uuid":"u","name":"n","created":@T,"modified":@T,"schema":{"attributes":[{"name":"a","type":"STRING"}]}})",
         ruleError(wrapped("AttributeType", "STRING"))},
        {"SchemaAttributeV3", R"({"name":"a","type":"string","is_required":"yes"})",
         fails(wrapped("SchemaAttributeV3", wrapped("Boolean", "Expected a boolean, got a text")))},
    });
}

TEST(Schemas, OneBadSchemaFailsTheList) {
    std::string good = expand(R"({"uuid":"u","name":"n","created":@T,"modified":@T})", false);
    std::string bad = expand(R"({"uuid":"u","created":@T,"modified":@T})", false);
    // The good text passes alone, which pins the failure below on the record without a name.
    EXPECT_EQ(decode<wire::ListOf<SchemaReadV3>>("[" + good + "]").size(), 1u);
    // One broken element fails the decode and gives no partial list. The expected message names
    // the list, the record and the field, but no position.
    EXPECT_EQ(
        errorOf([&] { decode<wire::ListOf<SchemaReadV3>>("[" + good + "," + bad + "]"); }),
        wrapped("List<SchemaReadV3>", wrapped("SchemaReadV3", required("SchemaReadV3", "name"))));
}

TEST(Schemas, BodiesBuiltByTheSchemaDialog) {
    SchemaCreateV3 create =
        SchemaCreateV3::make([](SchemaCreateV3Builder& b) { b.uuid("u").name("n"); });
    // The schema was never touched on the builder, yet it is written with its defaults; the unset
    // description is left out.
    EXPECT_EQ(encode<SchemaCreateV3>(create),
              R"({"uuid":"u","name":"n","schema":{"attributes":[],"restrict_attributes":false}})");
    // An update fills in no defaults, so an untouched builder gives an empty object.
    EXPECT_EQ(encode<SchemaUpdateV3>(SchemaUpdateV3Builder().build()), "{}");
    SchemaUpdateV3 update = SchemaUpdateV3::make([](SchemaUpdateV3Builder& b) {
        b.name("n").description("d");
        // schema() and attributes() hand out nested builders that write into b, so nothing has to
        // be assigned back.
        b.schema().restrictAttributes(true).attributes().add(
            SchemaAttributeV3::make([](SchemaAttributeV3Builder& a) {
                a.name("temp")
                    .type(AttributeType::string)
                    .isRequired(true)
                    .acceptedValues(std::vector<std::string>{"4K"});
            }));
    });
    // Setter order does not matter: type is set before isRequired and restrictAttributes before
    // attributes, but the text has them the other way round.
    EXPECT_EQ(
        encode<SchemaUpdateV3>(update),
        R"({"name":"n","description":"d","schema":{"attributes":[{"name":"temp","is_required":true,)"
        R"("type":"string","accepted_values":["4K"]}],"restrict_attributes":true}})");
    // No decoding takes part here, so the message is the bare required text without a kind wrapped
    // around it.
    EXPECT_EQ(errorOf([] { SchemaCreateV3::make([](SchemaCreateV3Builder& b) { b.uuid("u"); }); }),
              required("SchemaCreateV3", "name"));
    // Input and output definitions are kinds of their own with the same wire form.
    EXPECT_NE(&SchemaDefinitionV3Input::recordKind(), &SchemaDefinitionV3Output::recordKind());
    // The enumerator and its wire text differ, so the text cannot be taken from the C++ name.
    EXPECT_EQ(wire::enumWireText(AttributeType::stringArray), "string_array");
}
