// File and dataset records, interface versions 2 and 3.
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace kaplet_client;
using namespace kaplet_test;

namespace {

// Members shared by the file cases, without the outer braces so that each case can append its own.
// @T stands for one fixed instant, printed as 2024-01-02 03:04:05.000Z in the text form test
// below.
const std::string kFileKeys =
    R"("name":"f","uuid":"fu","filename":"f.h5","immutable":true,"file_generator":"g","version_id":2,)"
    R"("creator":"c","collected":@T,"size":12,"type":"HDF5")";
// Leaves out bucket and schema on purpose: reading it has to supply the default bucket and a null
// schema.
const std::string kScope =
    R"({"name":"Lab","uuid":"s1","description":"","archived":false,"created":@T,"modified":@T})";
// Has no scope, so each case decides whether the scope is absent, incomplete or whole.
const std::string kDatasetKeys =
    R"("uuid":"d1","collected":@T,"name":"Run","creator":"ada","ranking":0,"created":@T,"modified":@T)";

}  // namespace

TEST(Files, JsonCases) {
    // The smallest file that reads: ranking, checksum, etag and the S3 members are all left out.
    const std::string minimal =
        "{" + kFileKeys + R"(,"created":@T,"modified":@T,"status":"secured"})";
    // What the minimal file becomes when written back. The ranking gets its default 0, the
    // checksum and etag appear as null, and the unset S3 members stay absent. Comparing the two
    // texts shows the three ways a missing member is handled.
    const std::string written =
        "{" + kFileKeys +
        R"(,"ranking":0,"created":@T,"modified":@T,"md5_checksum":null,"etag":null,"status":"secured"})";
    // Each case gives a kind's wire name, the input, and the JSON written back or the expected
    // failure. Some rules shown here: S3_validity keeps its number form, 1700000000 or
    // 1700000000.25; the key s3_link is ignored because keys match by exact case; an enumeration
    // also reads by its C++ name, so "hDF5" is written as "HDF5"; an empty etags list stays, while
    // a null version_id is dropped; an integer field rejects both 1.5 and "1".
    expectCases({
        {"FileRead", minimal, written},
        {"FileRead",
         "{" + kFileKeys +
             R"(,"created":@T,"modified":@T,"status":"secured","S3_link":"l","S3_validity":1700000000})",
         "{" + kFileKeys +
             R"(,"ranking":0,"created":@T,"modified":@T,"md5_checksum":null,"etag":null,"status":"secured","S3_link":"l","S3_validity":1700000000})"},
        {"FileRead",
         "{" + kFileKeys +
             R"(,"created":@T,"modified":@T,"status":"secured","S3_validity":1700000000.25,"s3_link":"x"})",
         "{" + kFileKeys +
             R"(,"ranking":0,"created":@T,"modified":@T,"md5_checksum":null,"etag":null,"status":"secured","S3_validity":1700000000.25})"},
        {"FileSignedUploadLinks", R"({"uuid":"u","version_id":1,"upload_id":"x"})",
         R"({"uuid":"u","version_id":1,"upload_id":"x","part_size":5242880,"presigned_urls":[]})"},
        {"FileUpdate", "{}", "{}"},
        {"FileSelect", R"({"uuid":"u","version_id":null})", R"({"uuid":"u"})"},
        {"FileValidate", R"({"uuid":"u","version_id":1,"upload_id":"","md5_checksum":"m"})",
         R"({"uuid":"u","version_id":1,"upload_id":"","md5_checksum":"m"})"},
        {"FileValidate",
         R"({"uuid":"u","version_id":1,"upload_id":"","md5_checksum":"m","etags":[]})",
         R"({"uuid":"u","version_id":1,"upload_id":"","md5_checksum":"m","etags":[]})"},
        {"FileType", R"("HDF5_NETCDF")", R"("HDF5_NETCDF")"},
        {"FileType", R"("hDF5")", R"("HDF5")"},
        // A kind this client does not know reads as UNKNOWN; a status it does not know still fails.
        {"FileType", R"("ZARR")", R"("UNKNOWN")"},
        {"FileType", R"("")", R"("UNKNOWN")"},
        {"FileStatus", R"("announced")", R"("announced")"},
        // Failures.
        {"FileRead", "{" + kFileKeys + R"(,"created":@T,"modified":@T,"status":"gone"})",
         fails(wrapped("FileRead", wrapped("FileStatus", "gone")))},
        {"FileRead", "{" + kFileKeys + R"(,"created":@T,"modified":@T})",
         fails(wrapped("FileRead", required("FileRead", "status")))},
        {"FileSignedUploadLink", R"({"uuid":"u","version_id":1.5,"url":"x"})",
         fails(wrapped("FileSignedUploadLink",
                       wrapped("Integer", "Expected an integer, got a real number")))},
        {"FileSignedUploadLink", R"({"uuid":"u","version_id":"1","url":"x"})",
         fails(wrapped("FileSignedUploadLink",
                       wrapped("Integer", "Expected an integer, got a text")))},
    });
    // The type key occurs twice here, first as HDF5 from kFileKeys and then as HDF5_NETCDF. The
    // later one wins.
    FileRead f = decode<FileRead>(expand(
        "{" + kFileKeys +
            R"(,"type":"HDF5_NETCDF","created":@T,"modified":@T,"status":"pending","S3_validity":5})",
        false));
    EXPECT_EQ(f.type(), FileType::hDF5NETCDF);
    // The text form prints the C++ enumerator name, not the wire text HDF5_NETCDF.
    EXPECT_NE(f.toString().find("  type=hDF5NETCDF,\n"), std::string::npos);
    // The field takes integers and reals; 5 must not turn into 5.0 on the way in.
    EXPECT_TRUE(f.s3Validity()->isInteger());
    EXPECT_EQ(f.ranking(), 0);
}

TEST(Files, AnUnknownFileTypeInOneRecordKeepsTheRestOfTheList) {
    const std::string file = "{" + kFileKeys + R"(,"created":@T,"modified":@T,"status":"secured"})";
    std::string other = file;
    // 13 is the length of "type":"HDF5" with its quotes, and 11 below is that of "uuid":"fu". If
    // kFileKeys changes and the text is not found, replace() throws std::out_of_range, so the test
    // cannot go on with an unchanged copy.
    other.replace(other.find(R"("type":"HDF5")"), 13, R"("type":"ZARR3")");
    other.replace(other.find(R"("uuid":"fu")"), 11, R"("uuid":"fz")");
    // The unknown kind sits between two known ones, so the checks show that reading goes on after
    // it.
    const auto list = decode<wire::ListOf<FileRead>>(expand("[" + file + "," + other + "," + file + "]", false));
    // ASSERT stops the test here, because the indexing below needs three elements.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].type(), FileType::hDF5);
    EXPECT_EQ(list[1].type(), FileType::UNKNOWN);
    // The changed uuid proves that this is the altered record, and the filename that its other
    // fields were kept.
    EXPECT_EQ(list[1].uuid(), "fz");
    EXPECT_EQ(list[1].filename(), "f.h5");
    EXPECT_EQ(list[2].type(), FileType::hDF5);

    // The same two files again, now nested in a dataset, where a failing file would fail the whole
    // dataset, as the cases for datasets below show.
    DatasetRead d = decode<DatasetRead>(expand("{" + kDatasetKeys + R"(,"scope":)" + kScope +
                                                   R"(,"files":[)" + file + "," + other + "]}",
                                               false));
    ASSERT_EQ(d.files().size(), 2u);
    EXPECT_EQ(d.files()[1].type(), FileType::UNKNOWN);
}

TEST(Files, TextFormsPrintPresignedLinksWithoutTheirSignature) {
    // The signature is in the query, the part after the question mark, so the text form has to
    // lose that part and keep the address before it.
    const std::string signedLink = "https://store.example/b/run.h5?X-Amz-Signature=abc123&X-Amz-Expires=60";
    FileRead f = decode<FileRead>(expand(
        "{" + kFileKeys + R"(,"created":@T,"modified":@T,"status":"pending","S3_link":")" + signedLink + "\"}",
        false));
    ASSERT_EQ(f.s3Link(), signedLink);  // the record keeps the whole link
    // The address without its query must remain, so that a printed record still tells which object
    // it means.
    EXPECT_NE(f.toString().find("https://store.example/b/run.h5"), std::string::npos) << f.toString();
    EXPECT_EQ(f.toString().find("Signature"), std::string::npos) << f.toString();
    EXPECT_EQ(f.toString().find("abc123"), std::string::npos) << f.toString();

    // The single-link record is checked separately, since its link is in a field called url and
    // not in S3_link.
    auto one = decode<FileSignedUploadLink>(R"({"uuid":"u","version_id":1,"url":")" + signedLink + "\"}");
    EXPECT_EQ(one.toString().find("abc123"), std::string::npos) << one.toString();
    // Two links in a list, to show that each element is shortened and not just the first. The
    // second has a differently named query parameter and a fragment, so a rule that looked for one
    // parameter name would not pass.
    auto many = decode<FileSignedUploadLinks>(R"({"uuid":"u","version_id":1,"upload_id":"x","presigned_urls":[")" +
                                              signedLink + R"(","https://store.example/p2?sig=zz#part"]})");
    const std::string text = many.toString();
    EXPECT_EQ(text.find("abc123"), std::string::npos) << text;
    EXPECT_EQ(text.find("sig=zz"), std::string::npos) << text;
    EXPECT_NE(text.find("https://store.example/p2"), std::string::npos) << text;
}

TEST(Files, BodiesBuiltForUploads) {
    FileCreateBuilder b;
    EXPECT_EQ(b.ranking(), 0);  // a fresh builder holds the default ranking
    // The ranking is left untouched, so the written body below has to show the builder's default.
    FileCreate c = b.name("f")
                       .uuid("u")
                       .filename("f.txt")
                       .immutable(true)
                       .fileGenerator("vardelo")
                       .versionId(1)
                       .creator("c")
                       .collected(wire::DateTime::utc(2024, 1, 2))
                       .size(3)
                       .type(FileType::TEXT)
                       .dsUuid("d")
                       .build();
    // Keys come out in the order of the field list, not of the setter calls: ranking stands before
    // ds_uuid although it was not set here.
    EXPECT_EQ(
        encode<FileCreate>(c),
        R"({"name":"f","uuid":"u","filename":"f.txt","immutable":true,"file_generator":"vardelo","version_id":1,)"
        R"("creator":"c","collected":"2024-01-02T00:00:00.000Z","size":3,"type":"TEXT","ranking":0,"ds_uuid":"d"})");
    // Clearing the ranking is different from not touching it: nullopt removes the default 0, and
    // the key disappears from the body.
    EXPECT_EQ(encode<FileCreate>(c.rebuild([](FileCreateBuilder& cb) {
                  cb.ranking(std::nullopt);
              })).find("ranking"),
              std::string::npos);
    // An empty upload id counts as set, so the missing digest is what fails. The error names the
    // C++ member md5Checksum, not the key md5_checksum.
    EXPECT_EQ(errorOf([] {
                  FileValidate::make(
                      [](FileValidateBuilder& v) { v.uuid("u").versionId(1).uploadId(""); });
              }),
              required("FileValidate", "md5Checksum"));
    // Starts from a file that has both values and clears them, so the nulls below come from the
    // rebuild and not from the input.
    FileRead noDigest =
        decode<FileRead>(
            expand(
                "{" + kFileKeys +
                    R"(,"created":@T,"modified":@T,"status":"secured","md5_checksum":"x","etag":"e"})",
                false))
            .rebuild([](FileReadBuilder& fb) { fb.md5Checksum(std::nullopt).etag(std::nullopt); });
    // These two fields are written as null when empty, unlike the ranking of FileCreate, whose key
    // is dropped.
    EXPECT_NE(encode<FileRead>(noDigest).find(R"("md5_checksum":null,"etag":null)"),
              std::string::npos);
    // An update carries just what was set, and a negative ranking is accepted as it is.
    EXPECT_EQ(encode<FileUpdate>(FileUpdate::make([](FileUpdateBuilder& u) { u.ranking(-1); })),
              R"({"ranking":-1})");
}

TEST(Datasets, JsonCases) {
    // How kScope is written back: the missing bucket is filled with the "default" resource, region
    // and public are left out as unset optional fields, and schema appears as null because its key
    // is required.
    const std::string scopeOut =
        R"({"name":"Lab","uuid":"s1","description":"","archived":false,"bucket":{"name":"default","bucket_uuid":"default",)"
        R"("resource":{"name":"default","type":"AWS","resource_uuid":"default","endpoint":"default"}},"created":@T,"modified":@T,"schema":null})";
    // Errors are wrapped from the outside in, one layer for each record, list or map on the way to
    // the fault. A missing scope is reported through its nested builder and names ScopeRead's
    // first required field, name. A scope given as {"name":"Lab"} gets one step further and fails
    // on uuid. For the selection, absent attributes and an empty map are distinct and both
    // survive. The search date 04:04:05+01:00 is written as the same instant in UTC, 03:04:05.
    expectCases({
        {"DatasetRead", "{" + kDatasetKeys + R"(,"scope":)" + kScope + "}",
         R"({"uuid":"d1","collected":@T,"name":"Run","creator":"ada","keywords":[],"ranking":0,"created":@T,"modified":@T,"scope":)" +
             scopeOut + R"(,"files":[]})"},
        {"DatasetRead", "{" + kDatasetKeys + "}",
         fails(wrapped("DatasetRead",
                       nested("DatasetRead", "scope", required("ScopeRead", "name"))))},
        // The nested-field error wins over an earlier missing uuid.
        {"DatasetRead",
         R"({"collected":@T,"name":"Run","creator":"ada","ranking":0,"created":@T,"modified":@T})",
         fails(wrapped("DatasetRead",
                       nested("DatasetRead", "scope", required("ScopeRead", "name"))))},
        {"DatasetRead",
         R"({"collected":@T,"name":"Run","creator":"ada","ranking":0,"created":@T,"modified":@T,"scope":)" +
             kScope + "}",
         fails(wrapped("DatasetRead", required("DatasetRead", "uuid")))},
        // A scope that is present but incomplete: the scope's own error, wrapped.
        {"DatasetRead", "{" + kDatasetKeys + R"(,"scope":{"name":"Lab"}})",
         fails(wrapped("DatasetRead", wrapped("ScopeRead", required("ScopeRead", "uuid"))))},
        {"DatasetRead",
         "{" + kDatasetKeys + R"(,"scope":)" + kScope + R"(,"files":[{"name":"f"}]})",
         fails(wrapped("DatasetRead", wrapped("List<FileRead>",
                                              wrapped("FileRead", required("FileRead", "uuid")))))},
        {"DatasetRead", "{" + kDatasetKeys + R"(,"scope":)" + kScope + R"(,"attributes":{"k":1}})",
         fails(wrapped("DatasetRead",
                       wrapped("Map<String, String>?",
                               wrapped("String", "Expected a text, got an integer"))))},
        {"DatasetUpdate", R"({"ranking":1})", R"({"ranking":1})"},
        {"DatasetSelection", "{}", "{}"},
        {"DatasetSelection", R"({"attributes":{}})", R"({"attributes":{}})"},
        {"DatasetSearch",
         R"({"attributes":{"k":["a"]},"start_date":"2024-01-02T04:04:05+01:00","time_zone":"UTC+01:00"})",
         R"({"attributes":{"k":["a"]},"start_date":@T,"time_zone":"UTC+01:00"})"},
        {"DatasetCreate",
         R"({"uuid":"d","collected":@T,"name":"New Dataset","creator":"c","ranking":0})",
         fails(wrapped("DatasetCreate", required("DatasetCreate", "scopeUuid")))},
    });
}

TEST(Datasets, BodiesBuiltByTheBrowser) {
    DatasetCreate c = DatasetCreate::make([](DatasetCreateBuilder& b) {
        b.uuid("d")
            .collected(wire::DateTime::utc(2024, 1, 2))
            .name("New Dataset")
            .creator("c")
            .scopeUuid("s")
            .ranking(0);
        // Called without a value, this opens the nested list builder and adds nothing; the body
        // then contains "keywords":[].
        b.keywords();
    });
    EXPECT_EQ(
        encode<DatasetCreate>(c),
        R"({"uuid":"d","collected":"2024-01-02T00:00:00.000Z","name":"New Dataset","creator":"c","keywords":[],"ranking":0,"scope_uuid":"s"})");
    // Unlike a file, a dataset to be created has no default ranking, so leaving it out fails
    // although the other required fields are set.
    EXPECT_EQ(errorOf([] {
                  DatasetCreate::make([](DatasetCreateBuilder& b) {
                      b.uuid("d")
                          .collected(wire::DateTime::utc(2024, 1, 2))
                          .name("n")
                          .creator("c")
                          .scopeUuid("s");
                  });
              }),
              required("DatasetCreate", "ranking"));
    // attributes() returns the nested map builder, so entries can be chained without making a map
    // first.
    DatasetSelection sel = DatasetSelection::make([](DatasetSelectionBuilder& b) {
        b.attributes()
            .put("a", wire::ListOf<std::string>{"1"})
            .put("b", wire::ListOf<std::string>{"2"});
    });
    // The nested builder starts with the entries of the existing record. Removing "a" therefore
    // leaves "b" in place.
    DatasetSelection without =
        sel.rebuild([](DatasetSelectionBuilder& b) { b.attributes().remove("a"); });
    EXPECT_EQ(encode<DatasetSelection>(without), R"({"attributes":{"b":["2"]}})");
    // A search whose dates are not in UTC cannot be written.
    DatasetSearch local = DatasetSearch::make(
        [](DatasetSearchBuilder& b) { b.startDate(wire::DateTime::fromMicrosLocal(0)); });
    // Building the record with a local time succeeds; the failure comes when it is encoded. The
    // message arrives without the record's name around it, unlike the errors from reading.
    EXPECT_EQ(errorOf([&] { encode<DatasetSearch>(local); }), "Must be in utc for serialization.");
    // Uses both ways to fill a collection: a whole vector for the keywords and the nested builder
    // for the attributes. Fields left unset, such as the ranking, are absent from the body.
    DatasetUpdate u = DatasetUpdate::make([](DatasetUpdateBuilder& b) {
        b.name("n").description("d").keywords(std::vector<std::string>{"k"});
        b.attributes().put("x", "y");
    });
    EXPECT_EQ(encode<DatasetUpdate>(u),
              R"({"name":"n","description":"d","keywords":["k"],"attributes":{"x":"y"}})");
}

TEST(Datasets, TextFormOfCopiedDatasetDetails) {
    // The middle literal puts a backslash and an n into the JSON, which the reader turns into a
    // real line break. The fraction .123 in collected and .5 in S3_validity check that neither is
    // rounded away.
    DatasetRead d = decode<DatasetRead>(expand(
        R"({"uuid":"d1","collected":"2024-01-02T03:04:05.123Z","name":"Run 7","creator":"ada","description":"line1)"
        "\\n"
        R"(line2","keywords":["a","b"],"ranking":1,"created":@T,"modified":@T,"scope":)" +
            kScope + R"(,"attributes":{"temp":"4K"},"files":[{)" + kFileKeys +
            R"(,"created":@T,"modified":@T,"status":"secured","S3_validity":1700000000.5}]})",
        false));
    // Unset fields such as schema, region and md5Checksum have no line at all, while an empty text
    // still prints as "description=,". Each nested record is indented two spaces more than its
    // parent, but the second line of the description is not indented. Dates show a space in place
    // of the T, with milliseconds.
    EXPECT_EQ(d.toString(),
              "DatasetRead {\n"
              "  uuid=d1,\n"
              "  collected=2024-01-02 03:04:05.123Z,\n"
              "  name=Run 7,\n"
              "  creator=ada,\n"
              "  description=line1\nline2,\n"
              "  keywords=[a, b],\n"
              "  ranking=1,\n"
              "  created=2024-01-02 03:04:05.000Z,\n"
              "  modified=2024-01-02 03:04:05.000Z,\n"
              "  scope=ScopeRead {\n"
              "    name=Lab,\n"
              "    uuid=s1,\n"
              "    description=,\n"
              "    archived=false,\n"
              "    bucket=S3BucketInfo {\n"
              "      name=default,\n"
              "      bucketUuid=default,\n"
              "      resource=S3ResourceInfo {\n"
              "        name=default,\n"
              "        type=AWS,\n"
              "        resourceUuid=default,\n"
              "        endpoint=default,\n"
              "      },\n"
              "    },\n"
              "    created=2024-01-02 03:04:05.000Z,\n"
              "    modified=2024-01-02 03:04:05.000Z,\n"
              "  },\n"
              "  attributes={temp: 4K},\n"
              "  files=[FileRead {\n"
              "    name=f,\n"
              "    uuid=fu,\n"
              "    filename=f.h5,\n"
              "    immutable=true,\n"
              "    fileGenerator=g,\n"
              "    versionId=2,\n"
              "    creator=c,\n"
              "    collected=2024-01-02 03:04:05.000Z,\n"
              "    size=12,\n"
              "    type=hDF5,\n"
              "    ranking=0,\n"
              "    created=2024-01-02 03:04:05.000Z,\n"
              "    modified=2024-01-02 03:04:05.000Z,\n"
              "    status=secured,\n"
              "    s3Validity=1700000000.5,\n"
              "  }],\n"
              "}");
    // Setting the map to nullopt removes its line entirely, where an empty map would still be a
    // value.
    DatasetRead bare = d.rebuild([](DatasetReadBuilder& b) { b.attributes(std::nullopt); });
    EXPECT_EQ(bare.toString().find("attributes="), std::string::npos);
}

TEST(DatasetsV3, JsonCases) {
    // The smallest version 3 dataset, once more without braces. The first case shows what reading
    // adds: null for description, uid and creator, and empty collections for tags, attributes and
    // the two dataset lists.
    const std::string keys =
        R"("name":"n","collected":@T,"uuid":"u","scope_uid":"s","schema_uid":"sc","rank":2,"is_mutable":false,"created":@T,"modified":@T)";
    // The order of the names is the order of the indexes used below: 0 for text, 1 for integer, 2
    // for number.
    const std::string anyOf = "AnyOf<String, Integer, Number>";
    // The value 9007199254740993 is 2^53 + 1, which a double cannot hold; getting it back
    // unchanged shows that integers are not passed through floating point. A boolean fits none of
    // the three types, so the failure is wrapped by the value, the map and the dataset in turn.
    // Unlike the file ranking, rank has no default.
    expectCases({
        {"DatasetReadV3", "{" + keys + "}",
         R"({"name":"n","description":null,"collected":@T,"uid":null,"uuid":"u","scope_uid":"s","schema_uid":"sc","rank":2,"tags":[],)"
         R"("is_mutable":false,"attributes":{},"creator":null,"parent_datasets":[],"child_datasets":[],"created":@T,"modified":@T})"},
        {"DatasetReadV3",
         R"({"name":"n","collected":@T,"uuid":"u","scope_uid":"s","schema_uid":"sc","is_mutable":false,"created":@T,"modified":@T})",
         fails(wrapped("DatasetReadV3", required("DatasetReadV3", "rank")))},
        {"DatasetReadV3",
         "{" + keys + R"(,"attributes":{"s":"x","i":3,"r":2.5,"big":9007199254740993}})",
         R"({"name":"n","description":null,"collected":@T,"uid":null,"uuid":"u","scope_uid":"s","schema_uid":"sc","rank":2,"tags":[],)"
         R"("is_mutable":false,"attributes":{"s":"x","i":3,"r":2.5,"big":9007199254740993},"creator":null,"parent_datasets":[],"child_datasets":[],"created":@T,"modified":@T})"},
        {"DatasetReadV3", "{" + keys + R"(,"attributes":{"b":true}})",
         fails(wrapped(
             "DatasetReadV3",
             wrapped("Map<String, AttributesValue>",
                     wrapped("AttributesValue",
                             wrapped(anyOf, "failed to deserialize to any of the provided types: " +
                                                anyOf)))))},
        {"AttributesValue", R"("5")", R"("5")"},
        {"AttributesValue", "5", "5"},
        {"AttributesValue", "5.5", "5.5"},
        {"DatasetUuidOrUid", R"("ab")", R"("ab")"},
        {"DatasetUuidOrUid", "3",
         fails(wrapped(
             "DatasetUuidOrUid",
             wrapped(
                 "AnyOf<String, String>",
                 "failed to deserialize to any of the provided types: AnyOf<String, String>")))},
    });
    AttributesValue five = decode<AttributesValue>("5");
    // A value is tried against each type and kept under every index that accepts it. So 5 is held
    // both as an integer and as a number, yet it is written just once, as 5.
    EXPECT_FALSE(five.anyOf().has(0));
    EXPECT_TRUE(five.anyOf().has(1) && five.anyOf().has(2));
    // A real number with a fraction is no integer and no text, which leaves one match.
    EXPECT_EQ(decode<AttributesValue>("5.5").anyOf().held().size(), 1u);
    // Both alternatives are texts, so "ab" matches twice. The record alone cannot tell whether a
    // uuid or a uid was meant.
    DatasetUuidOrUid ref = decode<DatasetUuidOrUid>(R"("ab")");
    EXPECT_TRUE(ref.anyOf().has(0) && ref.anyOf().has(1));
    EXPECT_EQ(ref.toString(), "DatasetUuidOrUid {\n  anyOf={0: ab, 1: ab},\n}");
    // A value with no alternative set is refused when built, so an empty one does not get as far
    // as encoding.
    EXPECT_EQ(errorOf([] { AttributesValueBuilder().build(); }),
              required("AttributesValue", "anyOf"));
}
