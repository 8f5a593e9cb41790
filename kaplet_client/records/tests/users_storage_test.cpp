// Object storage, user account and group bodies, tokens, logs, releases, error bodies.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace kaplet_client;
using namespace kaplet_test;

namespace {

// The bare @T is not JSON, so a text holding it must go through expand() before it is parsed.
// expectCases expands the input without milliseconds and the expected text with .000, which lets
// one constant serve as both.
const std::string kCreatorV3 =
    R"({"firstname":"A","lastname":"B","sub":"s","is_enabled":true,"created":@T,"modified":@T})";
// Keys stand in the order the encoder writes them, so this text can also be the expected output.
// Cases add members by cutting the final brace with substr and appending, so it must end in a
// single "}".
const std::string kUserV2 =
    R"({"username":"u","firstname":"A","lastname":"B","created":@T,"modified":@T,"user_type":"admin","active":true})";
const std::string kPermissions = R"({"can_create_buckets":true,"can_add_users":false})";
// Strings at namespace scope are initialised in order of definition within a file, so kCreatorV3
// and kPermissions have to stay above this line or they would be read before they are built.
const std::string kResource =
    R"({"name":"r","type":"RUZ","resource_uuid":"ru","endpoint":"e","access_key":"ak","created_by":)" +
    kCreatorV3 + R"(,"permissions":)" + kPermissions + "}";
// Leaves out needs_update on purpose. Decoding fills in false and encoding writes it, which is why
// the expected text is the separate kVersionOut.
const std::string kVersion =
    R"({"id":1,"type":"kaplet","version":"1","version_release_date":@T,"version_notes":"n","version_url":"u"})";
const std::string kVersionOut =
    R"({"id":1,"type":"kaplet","version":"1","version_release_date":@T,"version_notes":"n","version_url":"u","needs_update":false})";

}  // namespace

// Covers how errors name a nested record. A record that is absent is reported through nested(),
// with the owner and field, while one that is present but incomplete is reported through wrapped()
// with its own type.
TEST(ObjectStorage, JsonCases) {
    // Equals kResource minus its permissions member. Inside a bucket it yields a nested() error
    // for permissions, wrapped once for the resource and once for the bucket.
    const std::string resourceNoPermissions =
        R"({"name":"r","type":"RUZ","resource_uuid":"ru","endpoint":"e","access_key":"ak","created_by":)" +
        kCreatorV3 + "}";
    // A null region or public is not written back. A bucket without its resource reports the first
    // required member at the bottom of the chain: resource, then createdBy, then firstname.
    // Enumeration texts are matched by case, so in_progress is refused where IN_PROGRESS is read.
    expectCases({
        {"S3ResourceRead", kResource, kResource},
        {"S3ResourceRead", kResource.substr(0, kResource.size() - 1) + R"(,"region":null})",
         kResource},
        {"S3BucketRead",
         R"({"name":"b","bucket_uuid":"bu","public":null,"resource":)" + kResource + "}",
         R"({"name":"b","bucket_uuid":"bu","resource":)" + kResource + "}"},
        {"S3BucketRead",
         R"({"name":"b","bucket_uuid":"bu","resource":)" + resourceNoPermissions + "}",
         fails(wrapped("S3BucketRead",
                       wrapped("S3ResourceRead",
                               nested("S3ResourceRead", "permissions",
                                      required("S3ResourcePermission", "canCreateBuckets")))))},
        {"S3ResourceRead",
         R"({"name":"r","type":"RUZ","resource_uuid":"ru","endpoint":"e","access_key":"ak","permissions":)" +
             kPermissions + "}",
         fails(wrapped("S3ResourceRead", nested("S3ResourceRead", "createdBy",
                                                required("UserReadV3", "firstname"))))},
        {"S3BucketRead", R"({"name":"b","bucket_uuid":"bu"})",
         fails(wrapped("S3BucketRead", nested("S3BucketRead", "resource",
                                              nested("S3ResourceRead", "createdBy",
                                                     required("UserReadV3", "firstname")))))},
        {"S3ResourceUpdate", "{}", "{}"},
        {"S3ScopeTransferStatus", R"("IN_PROGRESS")", R"("IN_PROGRESS")"},
        {"S3ScopeTransferStatus", R"("in_progress")",
         fails(wrapped("S3ScopeTransferStatus", "in_progress"))},
    });
    // decode() does not replace @T, so expand() is called here with written set to false. The
    // numbers are picked to expose narrowing: 9007199254740993 is 2^53 + 1, 4294967297 is 2^32 +
    // 1, and the last is the largest signed 64-bit value.
    S3TransferStatus t = decode<S3TransferStatus>(expand(
        R"({"scope_transfer_id":9007199254740993,"scope":{"name":"s","uuid":"u","description":"d","archived":true,"created":@T,"modified":@T},)"
        R"("bucket":{"name":"b","bucket_uuid":"bu","resource":)" +
            kResource +
            R"(},"status":"COMPLETED","bytes_transferred":4294967297,"total_bytes":9223372036854775807})",
        false));
    // A detour through double would round this to 9007199254740992.
    EXPECT_EQ(t.scopeTransferId(), 9007199254740993LL);
    // Cut to 32 bits this would read as 1.
    EXPECT_EQ(t.bytesTransferred(), 4294967297LL);
    EXPECT_EQ(t.totalBytes(), INT64_MAX);
    // Just the two counters are looked up in the output, which checks their digits and their order
    // without pinning the text of the nested scope and bucket.
    std::string out = encode<S3TransferStatus>(t);
    EXPECT_NE(out.find(R"("bytes_transferred":4294967297,"total_bytes":9223372036854775807)"),
              std::string::npos);
}

// The JSON sent to the server must carry both keys in full, while toString() must hide them. The
// test checks the two forms of the same record side by side.
TEST(ObjectStorage, RegistrationBodyKeepsItsSecretOutOfTheTextForm) {
    // Sets every required field and leaves public unset. Taking the builder by reference lets it
    // be passed to make() directly or called from a larger lambda.
    auto base = [](S3ResourceCreateBuilder& b) {
        b.name("n").type(ObjectStoreType::RUZ).endpoint("e").accessKey("AKIA-visible").secretKey("s3cr3t");
    };
    // An explicit false has to reach the JSON, whereas an unset public leaves the key out. The two
    // encodings below differ in that member alone.
    S3ResourceCreate withPublic = S3ResourceCreate::make([&](S3ResourceCreateBuilder& b) {
        base(b);
        b.public_(false);
    });
    EXPECT_EQ(
        encode<S3ResourceCreate>(withPublic),
        R"({"name":"n","type":"RUZ","endpoint":"e","access_key":"AKIA-visible","secret_key":"s3cr3t","public":false})");
    EXPECT_EQ(encode<S3ResourceCreate>(S3ResourceCreate::make(base)),
              R"({"name":"n","type":"RUZ","endpoint":"e","access_key":"AKIA-visible","secret_key":"s3cr3t"})");
    // The first check proves the field is still listed, the second that its value does not turn up
    // anywhere else in the text. Either one alone would miss a case.
    EXPECT_NE(withPublic.toString().find("  secretKey=<redacted>,\n"), std::string::npos);
    EXPECT_EQ(withPublic.toString().find("s3cr3t"), std::string::npos);
    // Neither key of the object store shows in a text form that may reach a log.
    EXPECT_NE(withPublic.toString().find("  accessKey=<redacted>,\n"), std::string::npos);
    EXPECT_EQ(withPublic.toString().find("AKIA-visible"), std::string::npos);
    // The update record has its own text form, so it needs its own check that the access key is
    // hidden.
    const auto update = S3ResourceUpdate::make([](S3ResourceUpdateBuilder& b) { b.accessKey("AKIA-visible"); });
    EXPECT_EQ(update.toString().find("AKIA-visible"), std::string::npos);
    // Empty strings count as set: name, endpoint and accessKey pass with "", and the error names
    // secretKey, whose setter was not called.
    EXPECT_EQ(errorOf([] {
                  S3ResourceCreate::make([](S3ResourceCreateBuilder& b) {
                      b.name("").type(ObjectStoreType::AWS).endpoint("").accessKey("");
                  });
              }),
              required("S3ResourceCreate", "secretKey"));
    // An update writes just the members that were set, here one out of several.
    EXPECT_EQ(encode<S3ResourceUpdate>(
                  S3ResourceUpdate::make([](S3ResourceUpdateBuilder& b) { b.secretKey("k"); })),
              R"({"secret_key":"k"})");
}

// Checks defaults, nulls and the two separate role enumerations. "user" belongs to Role and is
// refused as a UserType, while "standard_user" belongs to UserType and is refused as a Role.
TEST(Accounts, JsonCases) {
    // An absent or null scopes is written as an empty list, while a null email is dropped. The
    // optional role of UserUpdateV3 reports its type as "Role?" with the question mark, unlike the
    // plain "Role" that a UserReadV3 reports. Missing members are named as in C++, so family_name
    // appears as familyName.
    expectCases({
        {"UserReadWithScopes", kUserV2, kUserV2.substr(0, kUserV2.size() - 1) + R"(,"scopes":[]})"},
        {"UserReadWithScopes",
         kUserV2.substr(0, kUserV2.size() - 1) + R"(,"scopes":null,"email":null})",
         kUserV2.substr(0, kUserV2.size() - 1) + R"(,"scopes":[]})"},
        {"UserCreate",
         R"({"username":"u","firstname":"A","lastname":"B","email":"e","password":"p","user_type":"user"})",
         fails(wrapped("UserCreate", wrapped("UserType", "user")))},
        {"UserUpdateV3", R"({"role":"standard_user"})",
         fails(wrapped("UserUpdateV3", wrapped("Role?", "standard_user")))},
        {"UserReadWithScopes",
         R"({"username":"u","firstname":"A","lastname":"B","created":@T,"modified":@T,"user_type":"standard_user","active":true})",
         R"({"username":"u","firstname":"A","lastname":"B","created":@T,"modified":@T,"user_type":"standard_user","active":true,"scopes":[]})"},
        {"UserInfoV3", R"({"sub":"s","given_name":"A"})",
         fails(wrapped("UserInfoV3", required("UserInfoV3", "familyName")))},
    });
}

// Each body is compared as exact text, because leaving a key out and sending it empty or false are
// different requests.
TEST(Accounts, BodiesBuiltByTheUserAndGroupDialogs) {
    // Holds the fields common to the first two bodies and leaves role unset, so the next case can
    // add it on top.
    auto create = [](UserCreateV3Builder& b) {
        b.firstname("A").lastname("B").email("e").sub("s").password("pw");
    };
    EXPECT_EQ(encode<UserCreateV3>(UserCreateV3::make(create)),
              R"({"firstname":"A","lastname":"B","email":"e","sub":"s","password":"pw"})");
    // Role is set last yet written between email and sub: output order follows the record, not the
    // order of the setter calls.
    EXPECT_EQ(
        encode<UserCreateV3>(UserCreateV3::make([&](UserCreateV3Builder& b) {
            create(b);
            b.role(Role::scopeAdmin);
        })),
        R"({"firstname":"A","lastname":"B","email":"e","role":"scope_admin","sub":"s","password":"pw"})");
    // The empty email is accepted as a value, so the missing password is the field reported.
    EXPECT_EQ(errorOf([] {
                  UserCreateV3::make([](UserCreateV3Builder& b) {
                      b.firstname("A").lastname("B").email("").sub("s");
                  });
              }),
              required("UserCreateV3", "password"));
    // With no required members, a fresh builder can be built at once and encodes to an empty
    // object.
    EXPECT_EQ(encode<UserUpdateV3>(UserUpdateV3Builder().build()), "{}");
    // False must be written like other set values. If it were treated as unset, a request to
    // disable a user would be an empty object.
    EXPECT_EQ(encode<UserUpdateV3>(
                  UserUpdateV3::make([](UserUpdateV3Builder& b) { b.isEnabled(false); })),
              R"({"is_enabled":false})");
    // An empty email is kept and sent, which makes it distinct from an email that was left unset.
    EXPECT_EQ(encode<UserUpdateMe>(UserUpdateMe::make([](UserUpdateMeBuilder& b) { b.email(""); })),
              R"({"email":""})");
    // The same holds for an empty description on a group.
    EXPECT_EQ(encode<UserGroupUpdate>(UserGroupUpdate::make(
                  [](UserGroupUpdateBuilder& b) { b.name("n").description(""); })),
              R"({"name":"n","description":""})");
    // Setting uid does not make up for the missing name, which build reports by its member name.
    EXPECT_EQ(errorOf([] { UserGroupCreate::make([](UserGroupCreateBuilder& b) { b.uid("g"); }); }),
              required("UserGroupCreate", "name"));
    // Both passwords must appear in the JSON, but the text form below shows username alone and
    // replaces the other two values.
    UserPasswordUpdate pw = UserPasswordUpdate::make(
        [](UserPasswordUpdateBuilder& b) { b.username("s").password("old").newPassword("new"); });
    EXPECT_EQ(encode<UserPasswordUpdate>(pw),
              R"({"username":"s","password":"old","new_password":"new"})");
    // Compared in full, so a change to the indent, the trailing commas or the closing brace of the
    // text form breaks this check too.
    EXPECT_EQ(pw.toString(),
              "UserPasswordUpdate {\n  username=s,\n  password=<redacted>,\n  "
              "newPassword=<redacted>,\n}");
    // The password hash is hidden in the same way as a plain password.
    UserUpdate hash = UserUpdate::make([](UserUpdateBuilder& b) { b.passwordHash("h4sh"); });
    EXPECT_EQ(hash.toString().find("h4sh"), std::string::npos);
    // Secrets still take part in equality.
    EXPECT_NE(pw, pw.rebuild([](UserPasswordUpdateBuilder& b) { b.newPassword("other"); }));
}

// A date-time built as local is refused on writing, while a text without a zone is read as local
// time and converted to UTC.
TEST(Accounts, VersionTwoDateTimesMustBeUtcAndLocalTextsAreConverted) {
    // Has to be created before the first local time is handled and stay alive to the end. Without
    // it the expected hour would depend on the machine running the test.
    PinnedZone zone;
    // Building with a local time succeeds; the failure comes later, when the record is encoded.
    UserCreate local = UserCreate::make([](UserCreateBuilder& b) {
        b.username("u").firstname("A").lastname("B").email("e").password("p").userType(
            UserType::admin);
        b.disableOn(wire::DateTime::local(2024, 1, 2, 12));
    });
    // The message is compared bare: a failure on writing carries no type name around it, unlike
    // the decoding errors in the other tests.
    EXPECT_EQ(errorOf([&] { encode<UserCreate>(local); }), "Must be in utc for serialization.");
    // The disable_on text has no Z or offset. In the pinned zone January is one hour ahead of UTC,
    // so 12:00 becomes 11:00Z.
    UserCreate read = decode<UserCreate>(
        R"({"username":"u","firstname":"A","lastname":"B","disable_on":"2024-01-02T12:00:00","email":"e","password":"p","user_type":"admin"})");
    EXPECT_TRUE(read.disableOn()->isUtc());
    EXPECT_EQ(read.disableOn()->toIso8601(), "2024-01-02T11:00:00.000Z");
}

// Checks the token_type default, strict integers and a null that is kept. Neither 1.5 nor the text
// "1" is converted for expires_at, and each gets its own message.
TEST(Tokens, JsonCases) {
    // An absent or null token_type becomes bearer, and another text such as mac is kept. A null
    // last_validated is written back as null instead of being dropped, so it differs from most
    // optional members in these tests.
    expectCases({
        {"TokenResponse", R"({"access_token":"a","refresh_token":"r","expires_at":86400})",
         R"({"access_token":"a","refresh_token":"r","expires_at":86400,"token_type":"bearer"})"},
        {"TokenResponse",
         R"({"access_token":"a","refresh_token":"r","expires_at":86400,"token_type":null})",
         R"({"access_token":"a","refresh_token":"r","expires_at":86400,"token_type":"bearer"})"},
        {"TokenResponse",
         R"({"access_token":"a","refresh_token":"r","expires_at":86400,"token_type":"mac"})",
         R"({"access_token":"a","refresh_token":"r","expires_at":86400,"token_type":"mac"})"},
        {"TokenResponse", R"({"access_token":"a","expires_at":1})",
         fails(wrapped("TokenResponse", required("TokenResponse", "refreshToken")))},
        {"TokenResponse", R"({"access_token":"a","refresh_token":"r","expires_at":1.5})",
         fails(wrapped("TokenResponse",
                       wrapped("Integer", "Expected an integer, got a real number")))},
        {"TokenResponse", R"({"access_token":"a","refresh_token":"r","expires_at":"1"})",
         fails(wrapped("TokenResponse", wrapped("Integer", "Expected an integer, got a text")))},
        {"APITokenRead", R"({"uid":"u","name":"n","owner":"o","last_validated":null})",
         R"({"uid":"u","name":"n","owner":"o","last_validated":null})"},
        {"APITokenRead", R"({"last_validated":@T,"uid":"u","name":"n","owner":"o"})",
         R"({"uid":"u","name":"n","owner":"o","last_validated":@T})"},
        {"APITokenRead", R"({"uid":"u","owner":"o"})",
         fails(wrapped("APITokenRead", required("APITokenRead", "name")))},
        {"APITokenCreateResponse", R"({"uid":"u","name":"n","owner":"o"})",
         fails(wrapped("APITokenCreateResponse", required("APITokenCreateResponse", "apiToken")))},
    });
    TokenResponse t =
        decode<TokenResponse>(R"({"access_token":"acc","refresh_token":"ref","expires_at":86400})");
    // expires_at counts seconds since the epoch and the factory takes microseconds. 86400 *
    // 1'000'000 is exactly one day, hence 2 January 1970. The product exceeds 32 bits, so the
    // getter has to return a 64-bit type.
    EXPECT_EQ(wire::DateTime::fromMicrosUtc(t.expiresAt() * 1'000'000).toIso8601(),
              "1970-01-02T00:00:00.000Z");
    // The two tokens are hidden while expiry and type stay readable, including the bearer that was
    // filled in by default.
    EXPECT_EQ(t.toString(),
              "TokenResponse {\n  accessToken=<redacted>,\n  refreshToken=<redacted>,\n  "
              "expiresAt=86400,\n  tokenType=bearer,\n}");
    // Fields in the text form end with a comma, so "tok," would match the raw value of api_token
    // if it were printed.
    EXPECT_EQ(
        decode<APITokenCreateResponse>(R"({"uid":"u","name":"n","api_token":"tok","owner":"o"})")
            .toString()
            .find("tok,"),
        std::string::npos);
    EXPECT_EQ(
        encode<APITokenCreate>(APITokenCreate::make([](APITokenCreateBuilder& b) { b.name(""); })),
        R"({"name":""})");
    // Declared late because the checks above do not involve local time.
    PinnedZone zone;
    APITokenRead local = decode<APITokenRead>(
        R"({"uid":"u","name":"n","owner":"o","last_validated":"2024-07-01T12:00:00"})");
    // July falls in summer time, two hours ahead of UTC, so 12:00 becomes 10:00Z. The January case
    // in the Accounts tests covers the one-hour offset.
    EXPECT_EQ(local.lastValidated()->toIso8601(), "2024-07-01T10:00:00.000Z");
}

TEST(LogsAndReleases, JsonCases) {
    // Left without its closing brace and without min_fenlow_version, so that a case can either
    // close it as it is or append that member first.
    std::string release =
        R"({"release_id":1,"release_date":@T,"beta_release":false,"kaplet_version":)" + kVersion +
        R"(,"vardelo_version":)" + kVersion + R"(,"fenlow_version":)" + kVersion +
        R"(,"min_kaplet_version":)" + kVersion + R"(,"min_vardelo_version":)" + kVersion;
    // VersionRead fills in needs_update, but VersionUpdate has no default: {} stays {}. The two
    // ReleaseRead failures show the difference between a minFenlowVersion that is absent, reported
    // as a nested field, and one that is present without its id, reported as a wrapped
    // VersionRead.
    expectCases({
        {"VersionRead", kVersion, kVersionOut},
        {"VersionRead", kVersion.substr(0, kVersion.size() - 1) + R"(,"needs_update":null})",
         kVersionOut},
        {"VersionRead", kVersion.substr(0, kVersion.size() - 1) + R"(,"needs_update":true})",
         kVersion.substr(0, kVersion.size() - 1) + R"(,"needs_update":true})"},
        {"VersionUpdate", R"({"needs_update":false})", R"({"needs_update":false})"},
        {"VersionUpdate", "{}", "{}"},
        {"UserLogStatus", R"("secured")", R"("secured")"},
        {"UserLogStatus", R"("Secured")", fails(wrapped("UserLogStatus", "Secured"))},
        {"SoftwareType", R"("vardelo")", R"("vardelo")"},
        {"UserLogUploadInfo", R"({"url":"u"})",
         fails(wrapped("UserLogUploadInfo", required("UserLogUploadInfo", "key")))},
        {"UserLogRead",
         R"({"key":"k","status":"pending","user":)" + kUserV2 +
             R"(,"url_expiration_timestamp":1.5,"created":@T})",
         R"({"key":"k","status":"pending","user":)" + kUserV2 +
             R"(,"url_expiration_timestamp":1.5,"created":@T})"},
        // Without "user" the nested-field error is reported, also when "key" is missing too.
        {"UserLogRead", R"({"status":"pending","created":@T})",
         fails(wrapped("UserLogRead",
                       nested("UserLogRead", "user", required("UserRead", "username"))))},
        {"UserLogRead", R"({"key":"k","status":"pending","user":{"username":"u"},"created":@T})",
         fails(wrapped("UserLogRead", wrapped("UserRead", required("UserRead", "firstname"))))},
        {"ReleaseRead", release + "}",
         fails(wrapped("ReleaseRead",
                       nested("ReleaseRead", "minFenlowVersion", required("VersionRead", "id"))))},
        {"ReleaseRead", release + R"(,"min_fenlow_version":{"type":"fenlow"}})",
         fails(wrapped("ReleaseRead", wrapped("VersionRead", required("VersionRead", "id"))))},
        {"ReleaseCreate",
         R"({"beta_release":true,"min_version_kaplet_id":1,"min_version_vardelo_id":2})",
         fails(wrapped("ReleaseCreate", required("ReleaseCreate", "minVersionFenlowId")))},
    });
    // needsUpdate is not set here, yet the output holds false, so the builder starts with that
    // default.
    VersionCreate c = VersionCreate::make([](VersionCreateBuilder& b) {
        b.type(SoftwareType::vardelo).version("1").versionNotes("n").versionUrl("u");
    });
    EXPECT_EQ(
        encode<VersionCreate>(c),
        R"({"type":"vardelo","version":"1","version_notes":"n","version_url":"u","needs_update":false})");
    // Setting nullopt clears the default and drops the key, which is a different result from not
    // calling the setter.
    EXPECT_EQ(encode<VersionCreate>(
                  c.rebuild([](VersionCreateBuilder& b) { b.needsUpdate(std::nullopt); })),
              R"({"type":"vardelo","version":"1","version_notes":"n","version_url":"u"})");
}

// Covers the validation error tree, whose location steps may be texts or integers, and the plain
// error and health bodies.
TEST(ErrorBodies, JsonCases) {
    const std::string anyOf = "AnyOf<String, Integer>";
    // Written from the outermost type to the innermost, one wrapped() for each level the decoder
    // passes through. The real number 1.5 and the boolean true match neither alternative and give
    // this same message.
    auto badStep = fails(wrapped(
        "HTTPValidationError",
        wrapped(
            "List<ValidationError>",
            wrapped("ValidationError",
                    wrapped("List<LocationInner>",
                            wrapped("LocationInner",
                                    wrapped(anyOf,
                                            "failed to deserialize to any of the provided types: " +
                                                anyOf)))))));
    // A missing loc is read as an empty list and written out, but a missing detail stays missing.
    // Members given in another order come back in the record's order, as with trace_id and error.
    expectCases({
        {"ValidationError", R"({"loc":["body","items",0,"name"],"msg":"m","type":"t"})",
         R"({"loc":["body","items",0,"name"],"msg":"m","type":"t"})"},
        {"ValidationError", R"({"type":"t","msg":"m"})", R"({"loc":[],"msg":"m","type":"t"})"},
        {"ValidationError", R"({"loc":[],"type":"t"})",
         fails(wrapped("ValidationError", required("ValidationError", "msg")))},
        {"HTTPValidationError", "{}", "{}"},
        {"HTTPValidationError", R"({"detail":[]})", R"({"detail":[]})"},
        {"HTTPValidationError", R"({"detail":[{"loc":[1.5],"msg":"m","type":"t"}]})", badStep},
        {"HTTPValidationError", R"({"detail":[{"loc":[true],"msg":"m","type":"t"}]})", badStep},
        {"Kapleterror", R"({"trace_id":"t","error":"e"})", R"({"error":"e","trace_id":"t"})"},
        {"Kapleterror", R"({"error":"e"})", R"({"error":"e"})"},
        {"Kapleterror", R"({"detail":"d"})",
         fails(wrapped("Kapleterror", required("Kapleterror", "error")))},
        {"HealthStatus", R"({"redis":true,"object_store":false,"database":true})",
         R"({"database":true,"object_store":false,"redis":true})"},
        {"HealthStatus", R"({"redis":true,"database":true})",
         fails(wrapped("HealthStatus", required("HealthStatus", "objectStore")))},
    });
    // One text step and one integer step, so both positions of AnyOf<String, Integer> are filled:
    // 0 for "body" and 1 for 3.
    ValidationError e = decode<ValidationError>(R"({"loc":["body",3],"msg":"m1","type":"t1"})");
    // A text fits one alternative alone, so a single value is held.
    EXPECT_EQ(e.loc()[0].anyOf().held().size(), 1u);
    EXPECT_EQ(e.loc()[1].anyOf().lowestPosition(), 1);
    // The text form shows each step with the position of its alternative, such as {1: 3}, which
    // the JSON does not.
    EXPECT_EQ(e.toString(),
              "ValidationError {\n"
              "  loc=[LocationInner {\n"
              "    anyOf={0: body},\n"
              "  }, LocationInner {\n"
              "    anyOf={1: 3},\n"
              "  }],\n"
              "  msg=m1,\n"
              "  type=t1,\n"
              "}");
    // An absent detail is unset, not an empty list, in line with {} and {"detail":[]} each keeping
    // its form in the cases above.
    EXPECT_FALSE(decode<HTTPValidationError>("{}").detail().has_value());
    EXPECT_EQ(errorOf([] { LocationInnerBuilder().build(); }), required("LocationInner", "anyOf"));
    // The position must match the value's type: 0 is the String alternative. The step encodes to
    // the bare text "body" with no object around it, and it equals the decoded one.
    LocationInner step = LocationInner::make([](LocationInnerBuilder& b) {
        b.anyOf(LocationInnerKinds::of(0, wire::Value::text("body")));
    });
    EXPECT_EQ(encode<LocationInner>(step), R"("body")");
    EXPECT_EQ(step, e.loc()[0]);
}
