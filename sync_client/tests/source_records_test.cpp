// Sync sources, their errors and scope mappings, connector definitions, packages and tokens.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace sync_client;
using namespace sync_test;

namespace {

// Builds a fresh document on each call, so a test can alter its copy without touching another
// test. Optional keys are left out on purpose, which lets the tests observe defaults, while a key
// such as last_update has to stay because decoding fails without it.
json sourceJson() {
    return json::parse(R"({"id": 1, "name": "Beamline", "connector_identifier": "folder", "status": "stopped",
        "items_total": 6, "items_synchronized": 2, "items_failed": 1, "last_update": "2024-05-01T12:00:00.000Z"})");
}

}  // namespace

TEST(SourceRecords, DefaultsOfAMinimalSource) {
    auto s = decodeJson<SyncSourceReadV1>(sourceJson());
    EXPECT_EQ(s.hasOwner(), false);
    EXPECT_EQ(s.itemsUnmappedScopeCount(), 0);
    EXPECT_EQ(s.autoassignScopeMapping(), false);
    EXPECT_TRUE(s.configData().empty());
    EXPECT_FALSE(s.scopeMappings().has_value());
    // Encoding treats the two sorts of left-out key differently: a field with a default is written
    // with that default, while an optional field without one stays out of the output.
    const json written = encode<SyncSourceReadV1>(s);
    EXPECT_EQ(written["config_data"], json::object());
    EXPECT_EQ(written["has_owner"], false);
    EXPECT_FALSE(written.contains("scope_mappings"));
    EXPECT_FALSE(written.contains("owner"));
    // Null is not a way to ask for the default. Leaving out has_owner gives false, but sending it
    // as null fails, and scope_mappings behaves the same although its absence is allowed.
    for (const char* key : {"has_owner", "items_unmapped_scope_count", "autoassign_scope_mapping", "config_data",
                            "scope_mappings", "status"})
        EXPECT_NE(errorOf([&] { decodeJson<SyncSourceReadV1>(with(sourceJson(), key, nullptr)); }), "no error") << key;
}

TEST(SourceRecords, NullsAcceptedWhereTheFieldMayBeNull) {
    json j = sourceJson();
    // Unlike the keys refused as null in the previous test, these four accept it, and their
    // accessors then hold no value.
    for (const char* key : {"owner", "scope_requirement", "supports_scope_mapping", "default_scope"}) j[key] = nullptr;
    auto s = decodeJson<SyncSourceReadV1>(j);
    EXPECT_FALSE(s.owner() || s.scopeRequirement() || s.supportsScopeMapping() || s.defaultScope());
    // The expected message names the member, lastUpdate, and not the JSON key last_update that was
    // removed.
    json missing = sourceJson();
    missing.erase("last_update");
    EXPECT_TRUE(contains(errorOf([&] { decodeJson<SyncSourceReadV1>(missing); }), required("SyncSourceReadV1", "lastUpdate")));
}

// An absent list and an empty one are two states: the first leaves the optional without a value,
// the second gives it a list of size zero. Equality must keep them apart, so code that folds one
// into the other breaks this test.
TEST(SourceRecords, ScopeMappingsAbsentDiffersFromEmpty) {
    auto none = decodeJson<SyncSourceReadV1>(sourceJson());
    auto empty = decodeJson<SyncSourceReadV1>(with(sourceJson(), "scope_mappings", json::array()));
    EXPECT_NE(none, empty);
    EXPECT_TRUE(empty.scopeMappings()->empty());
    // The unknown key "extra" inside the mapping does not stop decoding.
    auto one = decodeJson<SyncSourceReadV1>(with(
        sourceJson(), "scope_mappings",
        json::parse(R"([{"id": 1, "sync_source_id": 1, "scope_identifier": "a", "scope_uuid": "u", "extra": 1}])")));
    EXPECT_EQ((*one.scopeMappings())[0].scopeIdentifier(), "a");
    // A mapping holding only an id fails the whole source, and the message names the nested record
    // type rather than SyncSourceReadV1.
    const auto bad = errorOf([] {
        decodeJson<SyncSourceReadV1>(with(sourceJson(), "scope_mappings", json::parse(R"([{"id": 1}])")));
    });
    EXPECT_TRUE(contains(bad, required("SyncSourceScopeMappingRead", "syncSourceId"))) << bad;
}

TEST(SourceRecords, StatusTexts) {
    auto s = decodeJson<SyncSourceReadV1>(with(sourceJson(), "status", "no_credentials"));
    EXPECT_EQ(s.status(), SyncSourceStatus::noCredentials);
    EXPECT_EQ(encode<SyncSourceReadV1>(s)["status"], "no_credentials");
    // Decoding takes the enumerator's name as well as its wire text, so "noCredentials" and
    // "no_credentials" give the same value. Encoding writes the wire text.
    EXPECT_EQ(decodeJson<SyncSourceReadV1>(with(sourceJson(), "status", "noCredentials")).status(),
              SyncSourceStatus::noCredentials);
    EXPECT_EQ(wire::enumValueOf<SyncSourceStatus>("scanning"), SyncSourceStatus::scanning);
    EXPECT_TRUE(contains(errorOf([] { decodeJson<SyncSourceReadV1>(with(sourceJson(), "status", "paused")); }),
                         "failed due to: paused"));
    // A number is refused as a status too. Only the fixed part of the message is checked, since no
    // offending text is expected after it.
    EXPECT_TRUE(contains(errorOf([] { decodeJson<SyncSourceReadV1>(with(sourceJson(), "status", 4)); }),
                         "failed due to: "));
}

TEST(SourceRecords, ConfigurationValuesStayTheJsonTheyAre) {
    const json config = json::parse(
        R"({"path": "/data", "depth": 3, "ratio": 2.5, "whole": 2.0, "patterns": ["*.h5", "*.nc"],
            "nested": {"a": null, "b": [1, {"c": true}]}, "nothing": null})");
    auto s = decodeJson<SyncSourceReadV1>(with(sourceJson(), "config_data", config));
    // The keys come back in document order, not sorted: "path" stands before "depth".
    EXPECT_EQ(s.configData().keys(), (std::vector<std::string>{"path", "depth", "ratio", "whole", "patterns", "nested", "nothing"}));
    EXPECT_EQ(*s.configData().get("depth"), json(3));
    EXPECT_TRUE(s.configData().get("nothing")->is_null());
    const json written = encode<SyncSourceReadV1>(s)["config_data"];
    // Equality alone is a weak check, because JSON numbers compare by value across integer and
    // floating types: a "whole" of 2 would still equal 2.0. Comparing the dumped text on the next
    // line catches that, along with any change in key order.
    EXPECT_EQ(written, config);
    EXPECT_EQ(written.dump(), config.dump());  // 3 stays 3, 2.0 keeps its fraction
    EXPECT_NE(written.dump().find("\"whole\":2.0"), std::string::npos);
    // Equality reaches into the free-form configuration: a depth of 4 instead of 3 makes the
    // sources differ.
    auto changed = decodeJson<SyncSourceReadV1>(with(sourceJson(), "config_data", with(config, "depth", 4)));
    EXPECT_NE(s, changed);
    // Here the configuration is identical and only last_update moves, by one second, which is
    // enough to make the records unequal.
    EXPECT_NE(s, decodeJson<SyncSourceReadV1>(with(with(sourceJson(), "config_data", config), "last_update",
                                                   "2024-05-01T12:00:01.000Z")));
    // The configuration must be a JSON object; even an empty array is refused.
    EXPECT_NE(errorOf([] { decodeJson<SyncSourceReadV1>(with(sourceJson(), "config_data", json::array())); }), "no error");
}

TEST(SourceRecords, CreateBodyKeysAndDefaults) {
    auto body = SyncSourceCreateV1::make([](SyncSourceCreateV1Builder& b) {
        b.name("New").connector("folder");
        b.configData();  // made empty
    });
    // autoassign_scope_mapping appears as false although the builder never set it, so the create
    // body sends its default explicitly.
    EXPECT_EQ(encode<SyncSourceCreateV1>(body).dump(),
              R"({"name":"New","connector":"folder","config_data":{},"autoassign_scope_mapping":false})");
    auto full = SyncSourceCreateV1::make([](SyncSourceCreateV1Builder& b) {
        // Passing nullopt removes the default: the key vanishes from the body instead of being
        // written as false or null.
        b.name("N").connector("c").defaultScope("s").autoassignScopeMapping(std::nullopt);
        b.configData().put("depth", json(2)).put("none", json(nullptr));
    });
    // Keys follow a fixed order and not the order of the builder calls: defaultScope was set
    // before configData yet is written after it. Inside config_data a null is kept as a value,
    // unlike the unset field outside it.
    EXPECT_EQ(encode<SyncSourceCreateV1>(full).dump(),
              R"({"name":"N","connector":"c","config_data":{"depth":2,"none":null},"default_scope":"s"})");
    // The required-field check runs while the body is being made, so an incomplete one never
    // reaches encoding.
    EXPECT_EQ(errorOf([] { SyncSourceCreateV1::make([](auto& b) { b.name("n"); }); }),
              required("SyncSourceCreateV1", "connector"));
}

TEST(SourceRecords, UpdateBodyCarriesOnlyWhatWasSet) {
    EXPECT_EQ(encode<SyncSourceUpdateV1>(SyncSourceUpdateV1::make([](auto& b) { b.name("Renamed"); })).dump(),
              R"({"name":"Renamed"})");
    // No defaults are filled in here, in contrast to the create body. A default such as
    // autoassign_scope_mapping false would put a key in the update that the caller did not set.
    EXPECT_EQ(encode<SyncSourceUpdateV1>(SyncSourceUpdateV1::make([](auto&) {})).dump(), "{}");
    auto withConfig = SyncSourceUpdateV1::make([](SyncSourceUpdateV1Builder& b) {
        b.autoassignScopeMapping(true);
        b.configData().put("x", json::array({1, "a"}));
    });
    EXPECT_EQ(encode<SyncSourceUpdateV1>(withConfig).dump(), R"({"config_data":{"x":[1,"a"]},"autoassign_scope_mapping":true})");
    // In an update a null config_data decodes as absent, whereas SyncSourceReadV1 refuses null for
    // the same key.
    EXPECT_FALSE(decode<SyncSourceUpdateV1>(R"({"config_data": null})").configData().has_value());
}

TEST(SourceRecords, SourceErrorsAndMappings) {
    const json e = json::parse(
        R"({"id": 1, "sync_source_id": 7, "sync_iteration": 2, "log_exception": "E", "log_timestamp": "2024-05-01T10:00:00Z"})");
    auto error = decodeJson<SyncSourceError>(e);
    EXPECT_EQ(error.viewed(), false);
    // For log_context null and absence mean the same, so both decode to equal records. The next
    // check shows that viewed, which defaults to false, does not share this leniency.
    EXPECT_EQ(decodeJson<SyncSourceError>(with(e, "log_context", nullptr)), error);
    EXPECT_NE(errorOf([&] { decodeJson<SyncSourceError>(with(e, "viewed", nullptr)); }), "no error");
    // sync_iteration must be a whole number; 2.5 is refused rather than rounded.
    EXPECT_NE(errorOf([&] { decodeJson<SyncSourceError>(with(e, "sync_iteration", 2.5)); }), "no error");
    json noTime = e;
    noTime.erase("log_timestamp");
    // One bad element fails the whole list, even though the element before it is valid.
    EXPECT_TRUE(contains(errorOf([&] { decodeJson<wire::ListOf<SyncSourceError>>(json::array({e, noTime})); }),
                         required("SyncSourceError", "logTimestamp")));
    EXPECT_EQ(encode<SyncSourceScopeMappingCreate>(
                  SyncSourceScopeMappingCreate::make([](auto& b) { b.scopeIdentifier("beam").scopeUuid("u-1"); }))
                  .dump(),
              R"({"scope_identifier":"beam","scope_uuid":"u-1"})");
    // The update accepts scopeUuid alone, while the create body below refuses the same input
    // because scopeIdentifier is required there.
    EXPECT_EQ(encode<SyncSourceScopeMappingUpdate>(SyncSourceScopeMappingUpdate::make([](auto& b) { b.scopeUuid("u-2"); }))
                  .dump(),
              R"({"scope_uuid":"u-2"})");
    EXPECT_EQ(errorOf([] { SyncSourceScopeMappingCreate::make([](auto& b) { b.scopeUuid("u"); }); }),
              required("SyncSourceScopeMappingCreate", "scopeIdentifier"));
}

// ---- connectors --------------------------------------------------------------------

TEST(ConnectorRecords, DefinitionDefaultsAndScopeRequirement) {
    auto d = decode<ConnectorDefinition>(R"({"name": "F", "identifier": "f", "scope_requirement": "REQUIRED"})");
    EXPECT_EQ(d.supportsScopeMapping(), false);
    EXPECT_TRUE(d.configData().empty());
    // In a connector definition config_data is a list of parameters, so its empty default is
    // written as [], not as the {} used for a source.
    EXPECT_EQ(encode<ConnectorDefinition>(d)["config_data"], json::array());
    EXPECT_EQ(decode<ConnectorDefinition>(R"({"name": "F", "identifier": "f", "scope_requirement": "DISABLED"})")
                  .scopeRequirement(),
              ScopeRequirement::DISABLED);
    // The first case shows that letter case matters, since "required" does not match "REQUIRED".
    // The other two show that keys with defaults may be left out but not sent as null.
    for (const char* bad : {R"({"name": "F", "identifier": "f", "scope_requirement": "required"})",
                            R"({"name": "F", "identifier": "f", "scope_requirement": "REQUIRED", "supports_scope_mapping": null})",
                            R"({"name": "F", "identifier": "f", "scope_requirement": "REQUIRED", "config_data": null})"})
        EXPECT_NE(errorOf([&] { decode<ConnectorDefinition>(bad); }), "no error") << bad;
}

TEST(ConnectorRecords, ParameterTypesByWireTextOrName) {
    // The text stops right after "type": so that each case can append its own value and the
    // closing brace.
    const std::string base = R"({"name": "p", "is_required": true, "type": )";
    EXPECT_EQ(decode<ConnectorParameterInfo>(base + R"("dir_path"})").type(), ConnectorParameteType::dirPath);
    auto byName = decode<ConnectorParameterInfo>(base + R"("dirPath"})");
    EXPECT_EQ(byName.type(), ConnectorParameteType::dirPath);
    // Reading by name does not carry through to writing: "dirPath" came in and "dir_path" goes
    // out.
    EXPECT_EQ(encode<ConnectorParameterInfo>(byName)["type"], "dir_path");
    EXPECT_EQ(decode<ConnectorParameterInfo>(base + R"("float"})").type(), ConnectorParameteType::float_);
    // The enumerator needs a trailing underscore because float is a C++ keyword; its reported name
    // leaves the underscore out.
    EXPECT_EQ(wire::enumName(ConnectorParameteType::float_), "float");
    EXPECT_EQ(decode<ConnectorParameterInfo>(base + R"("filePath"})").type(), ConnectorParameteType::filePath);
    for (const char* bad : {R"("DIR_PATH")", R"("")", "3"}) {
        // The bad parameter is wrapped in a definition inside a list, so the failure has to travel
        // up through both levels. The closing text ends the parameter, config_data, the definition
        // and the list, in that order.
        const std::string list = std::string(R"([{"name": "F", "identifier": "f", "scope_requirement": "REQUIRED", "config_data": [)") +
                                 base + bad + "}]}]";
        EXPECT_NE(errorOf([&] { decode<wire::ListOf<ConnectorDefinition>>(list); }), "no error") << bad;
    }
}

TEST(ConnectorRecords, ParameterDefaultsOfEveryKind) {
    const std::string base = R"({"name": "p", "type": "string", "is_required": false)";
    // Each value is paired with the position of the alternative expected to hold it: 0 for text, 1
    // for a list, 2 for a number and 3 for a boolean. Both 3 and 2.5 belong to position 2.
    const std::vector<std::pair<std::string, int>> cases = {
        {R"("abc")", 0}, {"3", 2}, {"2.5", 2}, {"false", 3}, {R"([1, "a", null])", 1}, {"[]", 1}};
    for (const auto& [value, position] : cases) {
        auto p = decode<ConnectorParameterInfo>(base + R"(, "default": )" + value + "}");
        ASSERT_TRUE(p.default_().has_value()) << value;
        const auto held = p.default_()->anyOf().held();
        // Exactly one alternative may match. ASSERT leaves the test on failure, so held[0] is
        // never read from an empty result.
        ASSERT_EQ(held.size(), 1u) << value;
        EXPECT_EQ(held[0].first, position) << value;
        // Comparing text rather than values makes sure that 3 does not come back as 3.0.
        EXPECT_EQ(encode<ConnectorParameterInfo>(p)["default"].dump(), json::parse(value).dump()) << value;
    }
    // The number texts of the Kaplet records are plain texts here.
    for (const char* text : {"NaN", "INF", "-INF"}) {
        auto p = decode<ConnectorParameterInfo>(base + R"(, "default": ")" + text + "\"}");
        const auto held = p.default_()->anyOf().held();
        ASSERT_EQ(held.size(), 1u) << text;
        EXPECT_EQ(held[0].first, 0) << text;
        EXPECT_EQ(held[0].second.asText(), text);
    }
    auto three = decode<ConnectorParameterInfo>(base + R"(, "default": 3})");
    // Integers and fractions share one alternative, but the number still remembers that it was
    // written as an integer.
    EXPECT_TRUE(three.default_()->anyOf().lowest().asNumber().isInteger());
    // A null default equals no default at all, and the key is dropped on writing, so a null that
    // was read is not reproduced.
    auto none = decode<ConnectorParameterInfo>(base + R"(, "default": null})");
    EXPECT_EQ(none, decode<ConnectorParameterInfo>(base + "}"));
    EXPECT_FALSE(encode<ConnectorParameterInfo>(none).contains("default"));
    // An object fits none of the four kinds, so the error reports that every alternative failed.
    const auto objectDefault = errorOf([&] { decode<ConnectorParameterInfo>(base + R"(, "default": {"a": 1}})"); });
    EXPECT_TRUE(contains(objectDefault, "failed to deserialize to any of the provided types: ")) << objectDefault;
    auto noDescription = decode<ConnectorParameterInfo>(base + R"(, "description": null})");
    EXPECT_FALSE(noDescription.description().has_value());
    EXPECT_FALSE(encode<ConnectorParameterInfo>(noDescription).contains("description"));
}

TEST(ConnectorRecords, PackagesWriteNullForAnEmptyPathOrVersion) {
    // package_path is null and package_version is missing, which covers both ways of having no
    // value.
    auto c = decode<ConnectorRead>(R"({"identifier": "f", "connector_name": "F", "sync_module_name": "m",
        "sync_module_class": "C", "config_module_name": "cm", "config_module_class": "CC", "package_name": "p",
        "package_path": null})");
    EXPECT_FALSE(c.packagePath() || c.packageVersion());
    const json written = encode<ConnectorRead>(c);
    // at() throws when the key is missing, so these checks require the key to be present as well
    // as null.
    EXPECT_TRUE(written.at("package_path").is_null());
    EXPECT_TRUE(written.at("package_version").is_null());
    // Eight keys were read and nine are written, the extra one being the null package_version.
    EXPECT_EQ(written.size(), 9u);
    auto v = decode<ConverterRead>(R"({"identifier": "nc4", "module_name": "m", "module_class": "C", "package_name": "p"})");
    EXPECT_TRUE(encode<ConverterRead>(v).at("module_path").is_null());
    EXPECT_TRUE(contains(errorOf([] { decode<ConverterRead>(R"({"identifier": "nc4", "module_name": "m", "module_class": "C"})"); }),
                         required("ConverterRead", "packageName")));
}

// ---- tokens ------------------------------------------------------------------------

TEST(TokenRecords, ListedTokenWritesItsNullableKeys) {
    auto t = decode<APITokenReadLocal>(R"({"user_sub": "s", "user_name": "n", "api_key_name": null})");
    EXPECT_EQ(t, decode<APITokenReadLocal>(R"({"user_sub": "s", "user_name": "n"})"));
    // All three nullable keys are written as null, including the two that the input never had.
    EXPECT_EQ(encode<APITokenReadLocal>(t).dump(),
              R"({"user_sub":"s","user_name":"n","api_key_name":null,"api_key_uid":null,"server_url":null})");
    // user_sub is required in every listed token; user_name below must not be null either.
    EXPECT_NE(errorOf([] { decode<wire::ListOf<APITokenReadLocal>>(R"([{"user_name": "n"}])"); }), "no error");
    EXPECT_NE(errorOf([] { decode<APITokenReadLocal>(R"({"user_sub": "s", "user_name": null})"); }), "no error");
    EXPECT_TRUE(decode<wire::ListOf<APITokenReadLocal>>("[]").empty());
}

TEST(TokenRecords, CreationRequestAndAnswer) {
    EXPECT_EQ(encode<APITokenCreateRequest>(APITokenCreateRequest::make([](auto&) {})).dump(), "{}");
    EXPECT_EQ(encode<APITokenCreateRequest>(APITokenCreateRequest::make([](auto& b) { b.name("abc"); })).dump(),
              R"({"name":"abc"})");
    // The token is readable through its accessor but replaced by a marker in toString, so printing
    // the answer does not reveal it. A new field that holds a secret needs the same treatment.
    auto answer = decode<APITokenCreateResponse>(
        R"({"uid": "u1", "name": "abc", "api_token": "vat_secret_text", "server_url": "https://k"})");
    EXPECT_EQ(answer.apiToken(), "vat_secret_text");
    EXPECT_EQ(answer.toString(),
              "APITokenCreateResponse {\n  uid=u1,\n  name=abc,\n  apiToken=<redacted>,\n  serverUrl=https://k,\n}");
    // server_url is required in this answer, although a listed token may go without it.
    EXPECT_NE(errorOf([] { decode<APITokenCreateResponse>(R"({"uid": "u", "name": "n", "api_token": "t"})"); }), "no error");
    EXPECT_NE(errorOf([] {
                  decode<APITokenCreateResponse>(R"({"uid": "u", "name": "n", "api_token": null, "server_url": "s"})");
              }),
              "no error");
    EXPECT_FALSE(decode<APITokenCheckResponse>(R"({"valid": false})").valid());
    // valid has no default, so an empty answer is an error and cannot be mistaken for an invalid
    // token.
    EXPECT_NE(errorOf([] { decode<APITokenCheckResponse>("{}"); }), "no error");
    EXPECT_NE(errorOf([] { decode<APITokenCheckResponse>(R"({"valid": null})"); }), "no error");
}

TEST(Registry, HoldsAllFiftyKinds) {
    // The count is fixed, so adding or removing a kind means changing this number as well. The
    // loop then checks that every listed kind can be looked up by name and has a codec.
    EXPECT_EQ(kindTypes().size(), 50u);
    for (const auto& t : kindTypes()) EXPECT_NE(customSerializers().codecFor(t.name()), nullptr) << t.name();
}
