// The registry of the Kaplet records: every kind resolves and round-trips.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

using namespace kaplet_client;
using namespace kaplet_test;
using json = nlohmann::ordered_json;

namespace {

// One JSON example per registered kind.
const std::map<std::string, std::string>& examples() {
    // The quotes belong to the text, so t can be joined straight after a key. The round trip
    // compares text exactly, so the time is spelled the way the encoder has to write it, with
    // three millisecond digits and a Z.
    static const std::string t = R"("2024-01-02T03:04:05.000Z")";
    // These strings are function statics, set up from top to bottom on the first call, so a text
    // may only use those declared above it. Keys stand in the order in which the encoder writes
    // them, because the round trip compares order as well as content.
    static const std::string userV3 =
        R"({"firstname":"A","lastname":"B","email":"e","role":"user","sub":"s",)"
        R"("is_enabled":true,"created":)" +
        t + R"(,"modified":)" + t + "}";
    // Has to end in exactly one closing brace: the UserReadWithScopes example cuts off the last
    // character and puts a scopes key in its place.
    static const std::string userV2 =
        R"({"username":"u","firstname":"A","lastname":"B","created":)" + t + R"(,"modified":)" + t +
        R"(,"user_type":"admin","active":true})";
    // The null description must come back as a written null. Leaving it out on encoding would give
    // a shorter text and fail the comparison.
    static const std::string group =
        R"({"uid":"g","name":"n","description":null,"is_external":false,"created":)" + t +
        R"(,"modified":)" + t + "}";
    static const std::string resourceInfo =
        R"({"name":"r","type":"RUZ","resource_uuid":"ru","endpoint":"e","region":"eu"})";
    static const std::string bucketInfo =
        R"({"name":"b","public":true,"bucket_uuid":"bu","resource":)" + resourceInfo + "}";
    static const std::string schemaData =
        R"({"attributes":[{"attribute_name":"a","is_required":true,"default_values":["x"],"regex_validation":"^x$"}]})";
    static const std::string schemaRead = R"({"uuid":"su","name":"s","description":"","schema":)" +
                                          schemaData + R"(,"created":)" + t + R"(,"modified":)" +
                                          t + "}";
    // Nests four records deep: scope, schema, schema data, attribute. The schema key comes last,
    // after modified, and ScopeReadWithUsers adds its users key behind it by replacing the final
    // brace.
    static const std::string scopeRead =
        R"({"name":"sc","uuid":"u","description":"d","archived":false,"bucket":)" + bucketInfo +
        R"(,"created":)" + t + R"(,"modified":)" + t + R"(,"schema":)" + schemaRead + "}";
    static const std::string attrV3 =
        R"({"name":"a","description":"d","is_required":true,"type":"string_array","regex_validation":"x","accepted_values":["v"]})";
    static const std::string defV3 =
        R"({"attributes":[)" + attrV3 + R"(],"restrict_attributes":true})";
    static const std::string schemaV3 = R"({"uuid":"u","name":"n","description":"d","schema":)" +
                                        defV3 + R"(,"deprecated":false,"deprecated_date":)" + t +
                                        R"(,"created":)" + t + R"(,"modified":)" + t + "}";
    static const std::string member =
        R"({"users":[)" + userV3 + R"(],"usergroups":[)" + group + "]}";
    // Holds values that are easily lost on the way: etag must be written back as null, a ranking
    // of 0 must not be taken for absent, and S3_validity must keep its fraction, 1700000000.5.
    static const std::string file =
        R"({"name":"f","uuid":"fu","filename":"f.h5","immutable":true,"file_generator":"g",)"
        R"("version_id":2,"creator":"c","collected":)" +
        t + R"(,"size":12,"type":"HDF5","ranking":0,"created":)" + t + R"(,"modified":)" + t +
        R"(,"md5_checksum":"abc","etag":null,"status":"secured","S3_link":"http://l","S3_validity":1700000000.5})";
    static const std::string permission = R"({"can_create_buckets":true,"can_add_users":false})";
    static const std::string resourceRead =
        R"({"name":"r","type":"AWS","resource_uuid":"ru","endpoint":"e","access_key":"ak","created_by":)" +
        userV3 + R"(,"permissions":)" + permission + "}";
    // Not interchangeable with bucketInfo: the resource here is the full one with access key,
    // creator and permissions, where bucketInfo holds the short summary.
    static const std::string bucketRead =
        R"({"name":"b","bucket_uuid":"bu","resource":)" + resourceRead + "}";
    static const std::string version =
        R"({"id":1,"type":"vardelo","version":"1.0","version_release_date":)" + t +
        R"(,"version_notes":"n","version_url":"u","needs_update":true})";
    // Keys are the registered kind names. A name listed twice would keep only one entry, and the
    // count of 85 in the first test would then fail. The S3TransferStatus numbers need 64-bit
    // integers: 5000000000 is beyond 32 bits, and 9007199254740993 is 2^53 + 1, which a double
    // would round to 9007199254740992. Texts built with substr drop the closing brace, add one
    // more key and close the object again.
    static const std::map<std::string, std::string> m = {
        {"AttributeType", R"("string_array")"},
        {"SchemaAttributes", R"({"attribute_name":"a","is_required":false})"},
        {"SchemaData", schemaData},
        {"SchemaRead", schemaRead},
        {"SchemaCreate", R"({"uuid":"u","name":"n","description":"d","schema":{"attributes":[]}})"},
        {"SchemaUpdate", R"({"name":"n","schema":{"attributes":[]}})"},
        {"SchemaAttributeV3", attrV3},
        {"SchemaDefinitionV3Input", defV3},
        {"SchemaDefinitionV3Output", defV3},
        {"SchemaReadV3", schemaV3},
        {"SchemaCreateV3", R"({"uuid":"u","name":"n","schema":)" + defV3 + "}"},
        {"SchemaUpdateV3", R"({"description":"d","deprecated":true})"},
        {"ObjectStoreType", R"("SWIFT")"},
        {"S3ResourceInfo", resourceInfo},
        {"S3BucketInfo", bucketInfo},
        {"ScopeRead", scopeRead},
        {"ScopeReadNoSchema",
         R"({"name":"sc","uuid":"u","description":"d","archived":true,"bucket":)" + bucketInfo +
             "}"},
        {"ScopeReadWithUsers",
         scopeRead.substr(0, scopeRead.size() - 1) + R"(,"users":[)" + userV2 + "]}"},
        {"ScopeCreate", R"({"name":"n","uuid":"u","description":"d","bucket_uuid":"b"})"},
        {"ScopeUpdate", R"({"archived":false})"},
        {"SchemaReadWithScopes",
         schemaRead.substr(0, schemaRead.size() - 1) +
             R"(,"scopes":[{"name":"sc","uuid":"u","description":"d","archived":true,"bucket":)" +
             bucketInfo + "}]}"},
        {"ScopeInclude", R"("usergroups")"},
        {"MemberRead", member},
        {"ScopeIncluded",
         R"({"schemas":[)" + schemaV3 + R"(],"users":[],"members":)" + member + "}"},
        {"ScopeReadV3",
         R"({"name":"n","description":"d","is_restricted":false,"is_archived":true,"uid":"u","created":)" +
             t + R"(,"modified":)" + t + R"(,"included":{"usergroups":[)" + group + "]}}"},
        {"ScopeCreateV3", R"({"name":"n","is_archived":false,"uid":"u","bucket_uuid":"b"})"},
        {"ScopeUpdateV3", R"({"is_restricted":true})"},
        {"FileStatus", R"("pending")"},
        {"FileType", R"("HDF5_NETCDF")"},
        {"FileRead", file},
        {"FileCreate",
         R"({"name":"f","uuid":"fu","filename":"f.h5","immutable":true,"file_generator":"g","version_id":2,)"
         R"("creator":"c","collected":)" +
             t + R"(,"size":12,"type":"JSON","ranking":-1,"ds_uuid":"d"})"},
        {"FileUpdate", R"({"ranking":1})"},
        {"FileSelect", R"({"uuid":"u","version_id":3})"},
        {"FileValidate",
         R"({"uuid":"u","version_id":3,"upload_id":"","md5_checksum":"abc","etags":["e1"]})"},
        {"FileSignedUploadLink", R"({"uuid":"u","version_id":3,"url":"http://up"})"},
        {"FileSignedUploadLinks",
         R"({"uuid":"u","version_id":3,"upload_id":"x","part_size":10,"presigned_urls":["a","b"]})"},
        {"DatasetRead", R"({"uuid":"d","alt_uid":"a","collected":)" + t +
                            R"(,"name":"n","creator":"c","description":"de",)"
                            R"("notes":"no","keywords":["k"],"ranking":1,"created":)" +
                            t + R"(,"modified":)" + t + R"(,"scope":)" + scopeRead +
                            R"(,"attributes":{"k":"v"},"files":[)" + file + "]}"},
        {"DatasetCreate",
         R"({"uuid":"d","collected":)" + t +
             R"(,"name":"New Dataset","creator":"c","keywords":[],"ranking":0,"scope_uuid":"s"})"},
        {"DatasetUpdate", R"({"name":"n","keywords":["a"],"attributes":{"k":"v"}})"},
        {"DatasetSearch",
         R"({"scope_uuids":["s"],"attributes":{"k":["a","b"]},"search_query":"q","ranking":0,)"
         R"("has_notes":true,"start_date":)" +
             t + R"(,"end_date":)" + t + R"(,"time_zone":"UTC+01:00"})"},
        {"DatasetSelection", R"({"scope_uuids":["s"],"attributes":{}})"},
        {"DatasetReadV3",
         R"({"name":"n","description":null,"collected":)" + t +
             R"(,"uid":"x","uuid":"u","scope_uid":"s",)"
             R"("schema_uid":"sc","rank":0,"tags":["t"],"is_mutable":true,"attributes":{"a":"x","b":2,"c":2.5},)"
             R"("creator":null,"parent_datasets":[],"child_datasets":["c"],"created":)" +
             t + R"(,"modified":)" + t + "}"},
        {"AttributesValue", "7"},
        {"DatasetUuidOrUid", R"("ab-12")"},
        {"UserType", R"("standard_user")"},
        {"Role", R"("superuser")"},
        {"UserRead", userV2},
        {"UserReadV3", userV3},
        {"UserGroupRead", group},
        {"S3ResourcePermission", permission},
        {"S3ResourceRead", resourceRead},
        {"S3BucketRead", bucketRead},
        {"S3ResourceCreate",
         R"({"name":"n","type":"AZURE","endpoint":"e","access_key":"a","secret_key":"s","public":false})"},
        {"S3ResourceUpdate", R"({"secret_key":"s"})"},
        {"S3TransferStatus",
         R"({"scope_transfer_id":1,"scope":)" + scopeRead + R"(,"bucket":)" + bucketRead +
             R"(,"status":"IN_PROGRESS","bytes_transferred":5000000000,"total_bytes":9007199254740993})"},
        {"S3ScopeTransferStatus", R"("CANCELLED")"},
        {"UserCreateV3",
         R"({"firstname":"A","lastname":"B","email":"e","role":"admin","sub":"s","password":"p"})"},
        {"UserUpdateV3", R"({"role":"user","is_enabled":false})"},
        {"UserUpdateMe", R"({"email":""})"},
        {"UserPasswordUpdate", R"({"username":"u","password":"p","new_password":"q"})"},
        {"UserGroupCreate", R"({"uid":"g","name":"n","description":""})"},
        {"UserGroupUpdate", R"({"name":"n","description":"d"})"},
        {"UserReadWithScopes",
         userV2.substr(0, userV2.size() - 1) + R"(,"scopes":[)" + scopeRead + "]}"},
        {"UserInfoV3", R"({"sub":"s","email":"e","given_name":"A","family_name":"B"})"},
        {"UserCreate", R"({"username":"u","firstname":"A","lastname":"B","disable_on":)" + t +
                           R"(,"email":"e","password":"p","user_type":"scope_admin"})"},
        {"UserUpdate", R"({"password_hash":"h","active":true})"},
        {"UserPasswordUpdateV3", R"({"password":"p"})"},
        {"TokenResponse",
         R"({"access_token":"a","refresh_token":"r","expires_at":86400,"token_type":"bearer"})"},
        {"APITokenCreate", R"({"name":"n"})"},
        {"APITokenCreateResponse", R"({"uid":"u","name":"n","api_token":"t","owner":"o"})"},
        {"APITokenRead", R"({"uid":"u","name":"n","owner":"o","last_validated":)" + t + "}"},
        {"UserLogStatus", R"("secured")"},
        {"UserLogUploadInfo", R"({"key":"k","url":"u"})"},
        {"UserLogRead", R"({"key":"k","reason":"r","status":"pending","user":)" + userV2 +
                            R"(,"url":"u","url_expiration_timestamp":17,"created":)" + t + "}"},
        {"SoftwareType", R"("fenlow")"},
        {"VersionRead", version},
        {"VersionCreate",
         R"({"type":"kaplet","version":"2","version_notes":"n","version_url":"u","needs_update":false})"},
        {"VersionUpdate", R"({"needs_update":false})"},
        {"ReleaseCreate",
         R"({"beta_release":true,"min_version_kaplet_id":1,"min_version_vardelo_id":2,"min_version_fenlow_id":3})"},
        {"ReleaseRead", R"({"release_id":4,"release_date":)" + t +
                            R"(,"beta_release":false,"kaplet_version":)" + version +
                            R"(,"vardelo_version":)" + version + R"(,"fenlow_version":)" + version +
                            R"(,"min_kaplet_version":)" + version + R"(,"min_vardelo_version":)" +
                            version + R"(,"min_fenlow_version":)" + version + "}"},
        {"Kapleterror", R"({"error":"e","detail":"d","trace_id":"t"})"},
        {"HTTPValidationError", R"({"detail":[{"loc":["body",0],"msg":"m","type":"t"}]})"},
        {"ValidationError", R"({"loc":["body","items",0,"name"],"msg":"m","type":"t"})"},
        {"LocationInner", "3"},
        {"HealthStatus", R"({"database":true,"object_store":false,"redis":true})"},
    };
    return m;
}

}  // namespace

// Ties three lists together: the types from kindTypes, the codecs in both registries and the
// example texts. A new kind needs a codec, an example and all three counts raised from 85 to 86,
// or this test fails.
TEST(Registry, HoldsEightyFiveKindsUnderTheirOwnNames) {
    const auto& types = kindTypes();
    EXPECT_EQ(types.size(), 85u);
    // The set drops repeats, so its size falls below 85 as soon as two types share a name, which
    // the plain count above cannot show.
    std::set<std::string> names;
    for (const auto& t : types) names.insert(t.name());
    EXPECT_EQ(names.size(), 85u);
    for (const auto& t : types) {
        SCOPED_TRACE(t.name());
        const wire::Codec* c = reg().codecFor(t.name());
        // Stops the whole test when a codec is missing, since the next line reads through c.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->wireName(), t.name());
        // Compares pointers: both registries must hand out the very same codec object, not two
        // equal ones.
        EXPECT_EQ(serializers().codecFor(t.name()), c);
        EXPECT_EQ(examples().count(t.name()), 1u);
    }
    // Each of the 85 distinct names was looked up above, so a matching total means that no example
    // is left over without a kind.
    EXPECT_EQ(examples().size(), 85u);
    // The two time types have codecs as well, yet they are not among the 85 kinds, as the examples
    // hold no entry for them.
    EXPECT_NE(reg().codecFor("DateTime"), nullptr);
    EXPECT_NE(reg().codecFor("Date"), nullptr);
    // reg() carries the JSON plugin and serializers() does not, which is why the round-trip test
    // sends each kind through both.
    EXPECT_TRUE(reg().hasJsonPlugin());
    EXPECT_FALSE(serializers().hasJsonPlugin());
}

// Works on run-time types, so one loop covers records, enums and the remaining kinds. Each example
// goes from text to value, back to text and to a value again, then once through the registry
// without the plugin.
TEST(Registry, EveryKindRoundTripsItsJson) {
    for (const auto& t : kindTypes()) {
        SCOPED_TRACE(t.name());
        // A kind without an example makes at() throw, so the gap shows up here and not as a
        // puzzling decode error.
        const std::string& text = examples().at(t.name());
        wire::Value v = reg().decodeFromText(text, t);
        ASSERT_TRUE(v.isSet());
        // json is the ordered variant, so parse and dump keep the key order and only even out the
        // spelling. Plain nlohmann::json sorts its keys: the group example would be dumped with
        // created first and could not match a text that starts with uid.
        EXPECT_EQ(reg().encodeToText(v, t), json::parse(text).dump());
        // Decoding what was written gives an equal value with the same hash.
        wire::Value again = reg().decodeFromText(reg().encodeToText(v, t), t);
        EXPECT_EQ(again, v);
        EXPECT_EQ(again.hashCode(), v.hashCode());
        // The form without the JSON plugin reads back too.
        EXPECT_EQ(serializers().decode(serializers().encode(v, t), t), v);
        EXPECT_FALSE(v.textForm().empty());
    }
}

TEST(Registry, ListsOfEveryRecordKindAndTheOtherAnswersDecode) {
    for (const auto& t : kindTypes()) {
        if (t.tag() != wire::Type::Tag::Record) continue;
        SCOPED_TRACE(t.name());
        const std::string& text = examples().at(t.name());
        // Built from t at run time, since the loop has no C++ type to put into wire::ListOf.
        wire::Type list = wire::Type::list(t);
        // The same example stands in the list twice, and the expected size of 2 shows that equal
        // elements are not merged.
        wire::Value v = reg().decodeFromText("[" + text + "," + text + "]", list);
        EXPECT_EQ(v.asList().size(), 2u);
    }
    // Months count from 1, so Date(2024, 1, 2) is 2 January. The parentheses around the vector
    // keep the commas inside its braces from splitting the macro's arguments.
    EXPECT_EQ(decode<wire::ListOf<wire::Date>>(R"(["2024-01-02","2024-02-03"])").toVector(),
              (std::vector<wire::Date>{wire::Date(2024, 1, 2), wire::Date(2024, 2, 3)}));
    // A map whose values are lists. The empty list under e has to be accepted too, although only k
    // is looked at afterwards.
    auto catalogue = decode<wire::MapOf<wire::ListOf<std::string>>>(R"({"k":["a","b"],"e":[]})");
    EXPECT_EQ(catalogue.get("k")->toVector(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(decode<wire::MapOf<std::string>>(R"({"k":"v"})").get("k"), "v");
}

// Codecs belong to a registry object and not to the process, so a fresh one starts without the
// Kaplet kinds even after reg() has been used.
TEST(Registry, RecordsOfAnotherRegistryStayApart) {
    // A second client's registry with a kind of the same name does not see these codecs.
    wire::Serializers other;
    // Looking up an unknown name gives a null pointer and no exception; the error comes only when
    // a decode needs the codec.
    EXPECT_EQ(other.codecFor("Kapleterror"), nullptr);
    // The plugin is added so that JSON text can be read, which leaves the missing codec as the
    // reason for the failure.
    EXPECT_EQ(
        errorOf([&] { other.withJsonPlugin().fromJsonText<Kapleterror>(R"({"error":"e"})"); }),
        "No serializer for 'Kapleterror'.");
}
