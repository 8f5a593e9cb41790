// Scope records of interface versions 2 and 3, with their storage summaries.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace kaplet_client;
using namespace kaplet_test;

namespace {

// The bucket written when none is given: names and ids read default, the type is AWS, and public
// is missing because an unset one is not written. Several expected texts below embed this string,
// so its keys must stay in written order.
const std::string kDefaultBucket =
    R"({"name":"default","bucket_uuid":"default","resource":{"name":"default","type":"AWS","resource_uuid":"default","endpoint":"default"}})";

}  // namespace

TEST(StorageSummaries, DefaultsOfNewBuilders) {
    // A resource built by itself gets empty strings, unlike the one inside a default bucket, whose
    // name, id and endpoint all read default.
    EXPECT_EQ(encode<S3ResourceInfo>(S3ResourceInfoBuilder().build()),
              R"({"name":"","type":"AWS","resource_uuid":"","endpoint":""})");
    EXPECT_EQ(encode<S3BucketInfo>(S3BucketInfoBuilder().build()), kDefaultBucket);
    EXPECT_EQ(S3BucketInfoBuilder().build().resource(), defaultBucketResource());
}

TEST(ScopesV2, JsonCases) {
    // A fragment without braces, so that each case can open the object itself and append further
    // keys before closing it.
    const std::string scopeKeys = R"("name":"s","uuid":"u","description":"d","archived":false)";
    // A null resource counts as absent and brings the whole default back, while {"name":"r"}
    // leaves resource_uuid and endpoint empty. For users, null becomes an empty list, but a
    // missing schema is written as null. Unknown keys such as other are dropped. In the failures,
    // SchemaRead? has a question mark because schema may be null; bucket and users fall back to
    // defaults and are named without one.
    expectCases({
        // A "resource" object replaces the default resource whole, from S3ResourceInfo's own
        // defaults.
        {"S3BucketInfo", R"({"resource":{"name":"r"}})",
         R"({"name":"default","bucket_uuid":"default","resource":{"name":"r","type":"AWS","resource_uuid":"","endpoint":""}})"},
        {"S3BucketInfo", R"({"name":"b","public":false,"resource":null})",
         R"({"name":"b","public":false,"bucket_uuid":"default","resource":{"name":"default","type":"AWS","resource_uuid":"default","endpoint":"default"}})"},
        {"S3ResourceInfo", "{}", R"({"name":"","type":"AWS","resource_uuid":"","endpoint":""})"},
        // Scopes without bucket get the default one; without schema write null last.
        {"ScopeRead", "{" + scopeKeys + R"(,"created":@T,"modified":@T})",
         "{" + scopeKeys + R"(,"bucket":)" + kDefaultBucket +
             R"(,"created":@T,"modified":@T,"schema":null})"},
        {"ScopeReadWithUsers", "{" + scopeKeys + R"(,"created":@T,"modified":@T,"users":null})",
         "{" + scopeKeys + R"(,"bucket":)" + kDefaultBucket +
             R"(,"created":@T,"modified":@T,"schema":null,"users":[]})"},
        {"ScopeReadNoSchema", "{" + scopeKeys + "}",
         "{" + scopeKeys + R"(,"bucket":)" + kDefaultBucket + "}"},
        {"ScopeUpdate", R"({"archived":true,"other":1})", R"({"archived":true})"},
        {"ScopeUpdate", "{}", "{}"},
        // Failures.
        {"ScopeRead", R"({"name":"s","uuid":"u","description":"d","created":@T,"modified":@T})",
         fails(wrapped("ScopeRead", required("ScopeRead", "archived")))},
        {"ScopeRead",
         "{" + scopeKeys + R"(,"created":@T,"modified":@T,"bucket":{"resource":{"type":"GCS"}}})",
         fails(wrapped("ScopeRead",
                       wrapped("S3BucketInfo",
                               wrapped("S3ResourceInfo", wrapped("ObjectStoreType", "GCS")))))},
        {"ScopeRead", "{" + scopeKeys + R"(,"created":@T,"modified":@T,"schema":{"uuid":"x"}})",
         fails(wrapped("ScopeRead", wrapped("SchemaRead?", required("SchemaRead", "name"))))},
        {"ScopeReadWithUsers",
         "{" + scopeKeys + R"(,"created":@T,"modified":@T,"users":[{"username":"u"}]})",
         fails(wrapped(
             "ScopeReadWithUsers",
             wrapped("List<UserRead>", wrapped("UserRead", required("UserRead", "firstname")))))},
    });
    for (const char* t : {"RUZ", "AWS", "AZURE", "SWIFT"}) {
        SCOPED_TRACE(t);
        std::string j = std::string("\"") + t + "\"";
        // For this enum the C++ name and the wire text are the same, unlike
        // AttributeType::stringArray.
        EXPECT_EQ(wire::enumName(decode<ObjectStoreType>(j)), t);
        EXPECT_EQ(roundTrip<ObjectStoreType>(j), j);
    }
}

TEST(ScopesV2, BodiesBuiltByTheScopeDialog) {
    // An empty description counts as given, so the error is about bucketUuid, the one field that
    // was never set.
    EXPECT_EQ(
        errorOf([] {
            ScopeCreate::make([](ScopeCreateBuilder& b) { b.name("n").uuid("u").description(""); });
        }),
        required("ScopeCreate", "bucketUuid"));
    ScopeCreate c = ScopeCreate::make(
        [](ScopeCreateBuilder& b) { b.name("n").uuid("u").description("").bucketUuid("b"); });
    EXPECT_EQ(encode<ScopeCreate>(c),
              R"({"name":"n","uuid":"u","description":"","bucket_uuid":"b"})");
    // archived(false) reaches the text because the builder tells a set false from an unset field.
    ScopeUpdate u = ScopeUpdate::make(
        [](ScopeUpdateBuilder& b) { b.name("n").description("d").archived(false); });
    EXPECT_EQ(encode<ScopeUpdate>(u), R"({"name":"n","description":"d","archived":false})");
}

TEST(ScopesV3, JsonCases) {
    // email and role are left out. The same text serves as input and expected output, so nothing
    // may be added for them.
    const std::string user =
        R"({"firstname":"A","lastname":"B","sub":"s","is_enabled":true,"created":@T,"modified":@T})";
    // Version 3 keeps absence visible: a missing included stays missing, {} stays {}, and a null
    // users is dropped and not turned into a list. One level down this changes, since MemberRead
    // fills both of its lists: {"members":{}} comes back with empty users and usergroups. The
    // question marks in the failure path mark the two optional layers, included and users.
    expectCases({
        {"ScopeReadV3", R"({"name":"n","uid":"u","created":@T,"modified":@T})",
         R"({"name":"n","uid":"u","created":@T,"modified":@T})"},
        {"ScopeReadV3", R"({"name":"n","uid":"u","created":@T,"modified":@T,"included":{}})",
         R"({"name":"n","uid":"u","created":@T,"modified":@T,"included":{}})"},
        {"ScopeIncluded", R"({"schemas":[],"users":null})", R"({"schemas":[]})"},
        {"ScopeIncluded", R"({"members":{}})", R"({"members":{"users":[],"usergroups":[]}})"},
        {"ScopeIncluded", R"({"users":[)" + user + "]}", R"({"users":[)" + user + "]}"},
        {"MemberRead", "{}", R"({"users":[],"usergroups":[]})"},
        {"ScopeUpdateV3", R"({"is_archived":false})", R"({"is_archived":false})"},
        {"ScopeReadV3", R"({"name":"n","created":@T,"modified":@T})",
         fails(wrapped("ScopeReadV3", required("ScopeReadV3", "uid")))},
        {"ScopeReadV3",
         R"({"name":"n","uid":"u","created":@T,"modified":@T,"included":{"users":[{"firstname":"A","lastname":"B","is_enabled":true,"created":@T,"modified":@T}]}})",
         fails(wrapped("ScopeReadV3",
                       wrapped("ScopeIncluded?",
                               wrapped("List<UserReadV3>?",
                                       wrapped("UserReadV3", required("UserReadV3", "sub"))))))},
    });
    ScopeReadV3 s = decode<ScopeReadV3>(
        expand(R"({"name":"n","uid":"u","created":@T,"modified":@T,"included":{}})", false));
    // Ends the test when included is unset, since the next check reads through it.
    ASSERT_TRUE(s.included());
    // Asks for presence and not for content: a list defaulted to empty would count as present and
    // fail this check.
    EXPECT_FALSE(s.included()->schemas() || s.included()->users() || s.included()->usergroups() ||
                 s.included()->members());
    EXPECT_EQ(
        errorOf([] { ScopeCreateV3::make([](ScopeCreateV3Builder& b) { b.name("n").uid("u"); }); }),
        required("ScopeCreateV3", "bucketUuid"));
    EXPECT_EQ(encode<ScopeUpdateV3>(
                  ScopeUpdateV3::make([](ScopeUpdateV3Builder& b) { b.isArchived(false); })),
              R"({"is_archived":false})");
    // A list of enum values is written as their wire texts, in the order given.
    EXPECT_EQ(encode<wire::ListOf<ScopeInclude>>(wire::ListOf<ScopeInclude>(
                  std::vector<ScopeInclude>{ScopeInclude::schemas, ScopeInclude::users})),
              R"(["schemas","users"])");
    // Has to be raised when ScopeInclude gains a value.
    EXPECT_EQ(wire::enumValues<ScopeInclude>().size(), 4u);
}
