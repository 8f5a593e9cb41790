// Every operation of the client against the loopback server: method, path, query, body,
// content type and credentials as the server received them, and the answer decoded.
#include "test_support.h"

#include "kaplet_client/operations.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>

#include <algorithm>
#include <functional>
#include <set>

using namespace kaplet_client;
using namespace seeded;
using nlohmann::ordered_json;

namespace {

// What a call came to: the answer's status and whether it carried a decoded value.
struct Outcome {
  int status = 0;
  // This stays false when a call fails, because then only the status is copied over from the
  // error. For that reason the value is compared for statuses below 300 only.
  bool hasValue = false;
};

// Operations answer with many different types. Reducing each to an Outcome lets calls of every
// type share one function signature and stand in one table.
template <class T>
rest::Future<Outcome> outcome(const rest::Future<rest::TypedResponse<T>>& f) {
  // The continuation handles the successful case alone. A failure passes through to the returned
  // future, where the test reads it with error() and takes the status from there.
  return f.then([](const rest::TypedResponse<T>& r) { return Outcome{r.statusCode, r.data.has_value()}; });
}
// Operations without a typed answer give a RawAnswer, which the template above does not match, so
// this overload takes them. Here the value is asked of the untyped data, which has none for a 204.
rest::Future<Outcome> outcome(const RawAnswer& f) {
  return f.then([](const rest::Response& r) { return Outcome{r.statusCode, r.data.hasValue()}; });
}

using Call = std::function<rest::Future<Outcome>(const KapletClient&)>;

// Rows fill this aggregate by position, so the order of the members must match the rows. The last
// two members have defaults and can be left off, but a row that needs setup must also spell out
// value, as the presigned link row does.
struct Case {
  std::string operation;  // the method name of its row
  Call call;
  std::string request;              // method, a space, the path as sent (percent-encoding kept)
  std::string query;                // as sent
  // An empty optional and an empty string mean different things: with none, the test requires a
  // body size of zero and no Content-Type header, while a string is compared with what was sent.
  std::optional<std::string> body;  // none: no body and no content type
  std::string contentType;
  int status;          // the answer's status
  // The rows that expect 204 set this to false. For refused statuses it is not looked at, so such
  // rows can keep the default.
  bool value = true;   // whether the answer carries a decoded value
  // Runs after the server is reset and before its request log is cleared, so what it seeds is
  // there for the call and any request it causes is not counted. An empty function is skipped.
  std::function<void()> setup = {};
};

const std::string kJson = "application/json";
const std::string kForm = "application/x-www-form-urlencoded";
// The name is short because rows join identifiers, held as QString, into expected paths, queries
// and bodies, which are all std::string.
std::string s(const QString& text) { return text.toStdString(); }

// These identifiers are for records that rows create. The server is reset before each row, so a
// record created by one row is gone in the next, and a row that needs it must seed it again.
const QString kNewFile = "5e7c1a00-0000-4000-8000-000000000299";
const QString kNewDataset = "5e7c1a00-0000-4000-8000-000000000199";
const QString kNewScope = "5e7c1a00-0000-4000-8000-000000000019";
const QString kNewSchema = "5e7c1a00-0000-4000-8000-000000000009";

// The rows follow the order of the groups. An operation may have several rows, but one with no row
// makes the coverage check at the end of the last test fail. The lambdas capture nothing and use
// the namespace constants; the two local strings serve only to build expected texts.
std::vector<Case> allCases() {
  const std::string physics = s(kPhysics);
  const std::string archive = s(kArchive);
  return {
      // DatasetsApi
      {"readDatasetByUuidApiV2DatasetGet",
       [](const KapletClient& c) { return outcome(c.getDatasetsApi().readDatasetByUuidApiV2DatasetGet(kDataset1)); },
       "GET /api/v2/dataset/", "dataset_uuid=" + s(kDataset1), std::nullopt, "", 200},
      {"updateDatasetApiV2DatasetPatch",
       [](const KapletClient& c) {
         // Only the two fields that were set appear in the expected body. Unset fields are left
         // out and not written as null, so a patch does not touch them.
         return outcome(c.getDatasetsApi().updateDatasetApiV2DatasetPatch(
             DatasetUpdate::make([](DatasetUpdateBuilder& b) { b.name("Renamed").ranking(2); }), kDataset1));
       },
       "PATCH /api/v2/dataset/", "dataset_uuid=" + s(kDataset1), R"({"name":"Renamed","ranking":2})", kJson, 200},
      {"createDatasetApiV2DatasetPost",
       [](const KapletClient& c) {
         // The body is compared as text, so key order counts. It follows the record and not the
         // builder calls: keywords is filled last but one here, yet it is written before ranking
         // and scope_uuid.
         return outcome(c.getDatasetsApi().createDatasetApiV2DatasetPost(DatasetCreate::make([](DatasetCreateBuilder& b) {
           // Year, month, day, hour and minute are given, and the wire form adds seconds,
           // milliseconds and the zone: 12:30 becomes 12:30:00.000Z.
           b.uuid(s(kNewDataset))
               .collected(wire::DateTime::utc(2024, 5, 1, 12, 30))
               .name("Run 7")
               .creator("alice")
               .ranking(1)
               .scopeUuid(s(kPhysics));
           // keywords() and attributes() hand out nested builders that fill the record in place,
           // so nothing has to be assigned back.
           b.keywords().add("xrd");
           b.attributes().put("sample", "C");
         })));
       },
       "POST /api/v2/dataset/", "",
       R"({"uuid":")" + s(kNewDataset) + R"(","collected":"2024-05-01T12:30:00.000Z","name":"Run 7","creator":"alice",)"
           R"("keywords":["xrd"],"ranking":1,"scope_uuid":")" + physics + R"(","attributes":{"sample":"C"}})",
       kJson, 201},
      {"datasetSearchApiV2DatasetsSearchPost",
       [](const KapletClient& c) {
         // Paging was not asked for, so the query stays empty. Ampersand and question mark stay as
         // they are, since JSON gives them no meaning.
         return outcome(c.getDatasetsApi().datasetSearchApiV2DatasetsSearchPost(
             DatasetSearch::make([](DatasetSearchBuilder& b) { b.searchQuery("sample & co?"); })));
       },
       "POST /api/v2/datasets/search/", "", R"({"search_query":"sample & co?"})", kJson, 200},
      {"datasetSearchApiV2DatasetsSearchPost",
       [](const KapletClient& c) {
         // A search without any criterion is still sent as the body {} with its content type. The
         // two numbers are offset and then limit, and they go into the query.
         return outcome(c.getDatasetsApi().datasetSearchApiV2DatasetsSearchPost(DatasetSearchBuilder().build(), 40, 20));
       },
       "POST /api/v2/datasets/search/", "offset=40&limit=20", "{}", kJson, 200},
      {"datasetGetAttributesApiV2DatasetsAttributesPost",
       [](const KapletClient& c) {
         return outcome(c.getDatasetsApi().datasetGetAttributesApiV2DatasetsAttributesPost(
             DatasetSelection::make([](DatasetSelectionBuilder& b) { b.scopeUuids().add(s(kPhysics)); })));
       },
       "POST /api/v2/datasets/attributes/", "", R"({"scope_uuids":[")" + physics + R"("]})", kJson, 200},
      {"datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost",
       [](const KapletClient& c) {
         // The plus sign and the colon need no escaping in a JSON body, so the zone text arrives
         // as it was set.
         return outcome(c.getDatasetsApi().datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(
             DatasetSearch::make([](DatasetSearchBuilder& b) { b.timeZone("UTC+02:00"); })));
       },
       "POST /api/v2/datasets/distinct_dates/", "", R"({"time_zone":"UTC+02:00"})", kJson, 200},

      // FilesApi
      {"addFileApiV2FilePost",
       [](const KapletClient& c) {
         // The builder does not set ranking, yet the expected body has "ranking":0. This record
         // has a default for it, while an update record such as FileUpdate leaves out what was not
         // set.
         return outcome(c.getFilesApi().addFileApiV2FilePost(FileCreate::make([](FileCreateBuilder& b) {
           b.name("raw")
               .uuid(s(kNewFile))
               .filename("raw.h5")
               .immutable(true)
               .fileGenerator("vardelo")
               .versionId(1)
               .creator("alice")
               .collected(wire::DateTime::utc(2024, 5, 1))
               .size(12)
               .type(FileType::hDF5)
               .dsUuid(s(kDataset2));
         })));
       },
       "POST /api/v2/file/", "",
       R"({"name":"raw","uuid":")" + s(kNewFile) + R"(","filename":"raw.h5","immutable":true,"file_generator":"vardelo",)"
           R"("version_id":1,"creator":"alice","collected":"2024-05-01T00:00:00.000Z","size":12,"type":"HDF5",)"
           R"("ranking":0,"ds_uuid":")" + s(kDataset2) + R"("})",
       kJson, 201},
      {"getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet",
       [](const KapletClient& c) {
         // The file does not exist after the reset, so this row's setup has to create it before a
         // link can be asked for.
         return outcome(c.getFilesApi().getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet(kNewFile, 1));
       },
       "GET /api/v2/file/presigned_link/single_part/", "file_uuid=" + s(kNewFile) + "&version_id=1", std::nullopt, "", 200,
       true,
       [] {
         // Seeds version 1 of the new file under the second dataset, the same uuid and version
         // that the call names. The server is reached through the static function because the
         // lambda belongs to no fixture.
         KapletLoopbackTest::server().seed(
             {{"files", {{{"uuid", s(kNewFile)}, {"version_id", 1}, {"ds_uuid", s(kDataset2)}}}}});
       }},
      {"validateUploadSingleApiV2FileValidateUploadSinglePartPost",
       [](const KapletClient& c) {
         return outcome(c.getFilesApi().validateUploadSingleApiV2FileValidateUploadSinglePartPost(
             FileValidate::make([](FileValidateBuilder& b) {
               // The checksum is worked out from the seeded content both here and in the expected
               // body, so a change to that content keeps the two in step.
               b.uuid(s(kFile1)).versionId(1).uploadId("single").md5Checksum(md5Hex(kFile1Content));
             })));
       },
       "POST /api/v2/file/validate_upload/single_part/", "",
       R"({"uuid":")" + s(kFile1) + R"(","version_id":1,"upload_id":"single","md5_checksum":")" + md5Hex(kFile1Content) +
           R"("})",
       kJson, 202},
      {"readFile2ApiV2FileReadGet",
       [](const KapletClient& c) { return outcome(c.getFilesApi().readFile2ApiV2FileReadGet(kFile1, 1)); },
       "GET /api/v2/file/read/", "uuid=" + s(kFile1) + "&version_id=1", std::nullopt, "", 200},
      {"updateFileApiV2FilePatch",
       [](const KapletClient& c) {
         // The body comes first in the argument list, followed by uuid and version. These two
         // travel in the query and do not appear in the body.
         return outcome(c.getFilesApi().updateFileApiV2FilePatch(
             FileUpdate::make([](FileUpdateBuilder& b) { b.ranking(3); }), kFile1, 1));
       },
       "PATCH /api/v2/file/", "uuid=" + s(kFile1) + "&version_id=1", R"({"ranking":3})", kJson, 200},

      // LogsApi
      {"getLogsApiV2LogsGet", [](const KapletClient& c) { return outcome(c.getLogsApi().getLogsApiV2LogsGet("alice")); },
       "GET /api/v2/logs/", "username=alice&offset=0&limit=50", std::nullopt, "", 200},
      {"depositLogCreateApiV2LogsDepositCreatePost",
       [](const KapletClient& c) {
         // In the query a space is written as %20 and not as a plus sign, the ampersand as %26 and
         // the question mark as %3F, so the expected text is the exact encoded form.
         return outcome(c.getLogsApi().depositLogCreateApiV2LogsDepositCreatePost("vardelo logs.zip", "crash & burn?"));
       },
       "POST /api/v2/logs/deposit/create/", "file_name=vardelo%20logs.zip&reason=crash%20%26%20burn%3F", std::nullopt, "",
       200},
      // No bundle was deposited under this key: the server refuses, the request is still checked.
      {"depositLogConfirmApiV2LogsDepositConfirmPost",
       [](const KapletClient& c) { return outcome(c.getLogsApi().depositLogConfirmApiV2LogsDepositConfirmPost("k-1")); },
       "POST /api/v2/logs/deposit/confirm/", "key=k-1", std::nullopt, "", 404},

      // ScopesApi
      {"getScopesApiV3ScopesGet",
       [](const KapletClient& c) {
         // A list parameter is sent as one include pair for each element, in the order given. The
         // name filter has an empty default, which is sent as "name=" and not dropped.
         return outcome(c.getScopesApi().getScopesApiV3ScopesGet({ScopeInclude::schemas, ScopeInclude::users}));
       },
       "GET /api/v3/scopes", "name=&include=schemas&include=users", std::nullopt, "", 200},
      {"getScopesApiV3ScopesGet",
       [](const KapletClient& c) { return outcome(c.getScopesApi().getScopesApiV3ScopesGet({ScopeInclude::schemas})); },
       "GET /api/v3/scopes", "name=&include=schemas", std::nullopt, "", 200},
      {"getScopeApiV3ScopesScopeUidGet",
       [](const KapletClient& c) { return outcome(c.getScopesApi().getScopeApiV3ScopesScopeUidGet(kPhysics)); },
       "GET /api/v3/scopes/" + physics, "", std::nullopt, "", 200},
      {"getScopeApiV3ScopesScopeUidGet",
       [](const KapletClient& c) {
         // The row before calls the same operation without the list and expects an empty query. An
         // omitted list thus adds no pair at all, not an empty include.
         return outcome(c.getScopesApi().getScopeApiV3ScopesScopeUidGet(kPhysics, {ScopeInclude::schemas}));
       },
       "GET /api/v3/scopes/" + physics, "include=schemas", std::nullopt, "", 200},
      {"getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet",
       [](const KapletClient& c) {
         return outcome(c.getScopesApi().getScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsGet(kPhysics));
       },
       "GET /api/v3/scopes/" + physics + "/members/usergroups", "", std::nullopt, "", 200},
      {"addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost",
       [](const KapletClient& c) {
         // The list is the whole body, written as a bare JSON array without an object around it.
         // The scope comes second in the call and goes into the path.
         return outcome(
             c.getScopesApi().addScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsPost({"physicists"}, kArchive));
       },
       "POST /api/v3/scopes/" + archive + "/members/usergroups", "", R"(["physicists"])", kJson, 200},
      {"removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete",
       [](const KapletClient& c) {
         // This DELETE carries a body with its content type, which is less common, and the row
         // proves that the client neither drops the list nor moves it into the query.
         return outcome(
             c.getScopesApi().removeScopeUsergroupsApiV3ScopesScopeUidMembersUsergroupsDelete({"physicists"}, kPhysics));
       },
       "DELETE /api/v3/scopes/" + physics + "/members/usergroups", "", R"(["physicists"])", kJson, 200},

      // UserGroupsApi
      {"getUsergroupsApiV3UsergroupsGet",
       [](const KapletClient& c) { return outcome(c.getUserGroupsApi().getUsergroupsApiV3UsergroupsGet()); },
       "GET /api/v3/usergroups", "name=", std::nullopt, "", 200},
      {"createUsergroupApiV3UsergroupsPost",
       [](const KapletClient& c) {
         // The two set fields make up the whole body. A description, which the update row below
         // does set, is left out when it was not given.
         return outcome(c.getUserGroupsApi().createUsergroupApiV3UsergroupsPost(
             UserGroupCreate::make([](UserGroupCreateBuilder& b) { b.uid("chemists").name("Chemists"); })));
       },
       "POST /api/v3/usergroups", "", R"({"uid":"chemists","name":"Chemists"})", kJson, 201},
      {"updateUsergroupApiV3UsergroupsUsergroupUidPatch",
       [](const KapletClient& c) {
         return outcome(c.getUserGroupsApi().updateUsergroupApiV3UsergroupsUsergroupUidPatch(
             UserGroupUpdate::make([](UserGroupUpdateBuilder& b) { b.description("Lab staff"); }), "physicists"));
       },
       "PATCH /api/v3/usergroups/physicists", "", R"({"description":"Lab staff"})", kJson, 200},
      {"deleteUsergroupApiV3UsergroupsUsergroupUidDelete",
       [](const KapletClient& c) {
         // The answer is a 204 without content, so no value can be decoded and the last entry of
         // the row is false.
         return outcome(c.getUserGroupsApi().deleteUsergroupApiV3UsergroupsUsergroupUidDelete("physicists"));
       },
       "DELETE /api/v3/usergroups/physicists", "", std::nullopt, "", 204, false},
      {"getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet",
       [](const KapletClient& c) {
         return outcome(c.getUserGroupsApi().getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet("physicists"));
       },
       "GET /api/v3/usergroups/physicists/users", "", std::nullopt, "", 200},
      {"addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost",
       [](const KapletClient& c) {
         // The array keeps the order of the list passed in: admin first, then bob.
         return outcome(
             c.getUserGroupsApi().addUsersToGroupApiV3UsergroupsUsergroupUidUsersPost({"admin", "bob"}, "physicists"));
       },
       "POST /api/v3/usergroups/physicists/users", "", R"(["admin","bob"])", kJson, 200},
      {"removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete",
       [](const KapletClient& c) {
         return outcome(
             c.getUserGroupsApi().removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete({"bob"}, "physicists"));
       },
       "DELETE /api/v3/usergroups/physicists/users", "", R"(["bob"])", kJson, 200},
      {"getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet",
       [](const KapletClient& c) {
         return outcome(c.getUserGroupsApi().getUsergroupScopesApiV3UsergroupsUsergroupUidScopesGet("physicists"));
       },
       "GET /api/v3/usergroups/physicists/scopes", "", std::nullopt, "", 200},
      {"addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost",
       [](const KapletClient& c) {
         // The identifiers are passed as QString and become JSON strings. One element still makes
         // an array, so the server always sees a list.
         return outcome(
             c.getUserGroupsApi().addScopesToGroupApiV3UsergroupsUsergroupUidScopesPost({kArchive}, "physicists"));
       },
       "POST /api/v3/usergroups/physicists/scopes", "", R"([")" + archive + R"("])", kJson, 200},
      {"removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete",
       [](const KapletClient& c) {
         return outcome(
             c.getUserGroupsApi().removeScopesFromGroupApiV3UsergroupsUsergroupUidScopesDelete({kPhysics}, "physicists"));
       },
       "DELETE /api/v3/usergroups/physicists/scopes", "", R"([")" + physics + R"("])", kJson, 200},

      // ScopeApi
      {"getScopesApiV2ScopesGet", [](const KapletClient& c) { return outcome(c.getScopeApi().getScopesApiV2ScopesGet()); },
       "GET /api/v2/scopes/", "offset=0", std::nullopt, "", 200},
      {"getScopeApiV2ScopeGet",
       [](const KapletClient& c) { return outcome(c.getScopeApi().getScopeApiV2ScopeGet(kPhysics)); }, "GET /api/v2/scope/",
       "scope_uuid=" + physics, std::nullopt, "", 200},
      {"createScopeApiV2ScopePost",
       [](const KapletClient& c) {
         return outcome(c.getScopeApi().createScopeApiV2ScopePost(ScopeCreate::make([](ScopeCreateBuilder& b) {
           // The keys are written as name, uuid, description and bucket_uuid; the camel-case
           // builder name bucketUuid becomes the snake-case key.
           b.name("Chemistry").uuid(s(kNewScope)).description("Wet lab").bucketUuid(s(kBucket));
         })));
       },
       "POST /api/v2/scope/", "",
       R"({"name":"Chemistry","uuid":")" + s(kNewScope) + R"(","description":"Wet lab","bucket_uuid":")" + s(kBucket) +
           R"("})",
       kJson, 201},
      {"updateScopeApiV2ScopePatch",
       [](const KapletClient& c) {
         return outcome(c.getScopeApi().updateScopeApiV2ScopePatch(
             ScopeUpdate::make([](ScopeUpdateBuilder& b) { b.archived(true); }), kPhysics));
       },
       "PATCH /api/v2/scope/", "scope_uuid=" + physics, R"({"archived":true})", kJson, 200},
      {"assignSchemaToScopeApiV2ScopeAssignSchemaPut",
       [](const KapletClient& c) {
         // A PUT with nothing but query parameters. The row expects neither a body nor a
         // Content-Type header, so the client must not send an empty JSON object in their place.
         return outcome(c.getScopeApi().assignSchemaToScopeApiV2ScopeAssignSchemaPut(kArchive, kSchema));
       },
       "PUT /api/v2/scope/assign_schema/", "scope_uuid=" + archive + "&schema_uuid=" + s(kSchema), std::nullopt, "", 200},
      {"removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete",
       [](const KapletClient& c) {
         return outcome(c.getScopeApi().removeSchemaFromScopeApiV2ScopeRemoveSchemaDelete(kPhysics));
       },
       "DELETE /api/v2/scope/remove_schema/", "scope_uuid=" + physics, std::nullopt, "", 200},
      {"assignUserToScopeApiV2ScopeAssignMembersPut",
       [](const KapletClient& c) {
         // Scope and user name are both query values here, and the removal below has the same
         // shape. The scope uuid comes first in each, which matters because the raw query is
         // compared as text.
         return outcome(c.getScopeApi().assignUserToScopeApiV2ScopeAssignMembersPut(kPhysics, "bob"));
       },
       "PUT /api/v2/scope/assign_members/", "scope_uuid=" + physics + "&username=bob", std::nullopt, "", 200},
      {"removeUserFromScopeApiV2ScopeRemoveMembersDelete",
       [](const KapletClient& c) {
         return outcome(c.getScopeApi().removeUserFromScopeApiV2ScopeRemoveMembersDelete(kPhysics, "alice"));
       },
       "DELETE /api/v2/scope/remove_members/", "scope_uuid=" + physics + "&username=alice", std::nullopt, "", 200},

      // UsersApi
      {"getUsersApiV3UsersGet", [](const KapletClient& c) { return outcome(c.getUsersApi().getUsersApiV3UsersGet()); },
       "GET /api/v3/users", "name=&email=", std::nullopt, "", 200},
      {"createUserApiV3UsersPost",
       [](const KapletClient& c) {
         // The enum value Role::user is written as the text "user". The password is written last,
         // after sub, as the record's own order demands.
         return outcome(c.getUsersApi().createUserApiV3UsersPost(UserCreateV3::make([](UserCreateV3Builder& b) {
           b.firstname("Carol").lastname("Chen").email("carol@example.org").role(Role::user).sub("carol").password(
               "Secret-1");
         })));
       },
       "POST /api/v3/users", "",
       R"({"firstname":"Carol","lastname":"Chen","email":"carol@example.org","role":"user","sub":"carol",)"
       R"("password":"Secret-1"})",
       kJson, 201},
      {"updateUserApiV3UsersSubPatch",
       [](const KapletClient& c) {
         // The flag is set to false and must be written. Only fields that were never set are left
         // out, so false is not taken for unset.
         return outcome(c.getUsersApi().updateUserApiV3UsersSubPatch(
             UserUpdateV3::make([](UserUpdateV3Builder& b) { b.email("bob@example.org").isEnabled(false); }), "bob"));
       },
       "PATCH /api/v3/users/bob", "", R"({"email":"bob@example.org","is_enabled":false})", kJson, 200},
      {"deleteUserApiV3UsersSubDelete",
       [](const KapletClient& c) { return outcome(c.getUsersApi().deleteUserApiV3UsersSubDelete("bob")); },
       "DELETE /api/v3/users/bob", "", std::nullopt, "", 204, false},
      {"getUserUsergroupsApiV3UsersSubUsergroupsGet",
       [](const KapletClient& c) { return outcome(c.getUsersApi().getUserUsergroupsApiV3UsersSubUsergroupsGet("alice")); },
       "GET /api/v3/users/alice/usergroups", "", std::nullopt, "", 200},
      {"getUserScopesApiV3UsersSubScopesGet",
       [](const KapletClient& c) { return outcome(c.getUsersApi().getUserScopesApiV3UsersSubScopesGet("alice")); },
       "GET /api/v3/users/alice/scopes", "show_archived=false&show_public=false", std::nullopt, "", 200},

      // S3ManagementApi
      {"readS3ResourcesApiV2S3ResourceReadGet",
       [](const KapletClient& c) { return outcome(c.getS3ManagementApi().readS3ResourcesApiV2S3ResourceReadGet()); },
       "GET /api/v2/S3/resource/read/", "", std::nullopt, "", 200},
      {"createS3ResourceApiV2S3ResourceCreatePost",
       [](const KapletClient& c) {
         return outcome(c.getS3ManagementApi().createS3ResourceApiV2S3ResourceCreatePost(
             S3ResourceCreate::make([](S3ResourceCreateBuilder& b) {
               // The slashes and colons of the endpoint stay unescaped in the JSON text, and the
               // enum value RUZ is written under its own name.
               b.name("Tape").type(ObjectStoreType::RUZ).endpoint("http://127.0.0.1:9/s3").accessKey("ak").secretKey("sk");
             })));
       },
       "POST /api/v2/S3/resource/create/", "",
       R"({"name":"Tape","type":"RUZ","endpoint":"http://127.0.0.1:9/s3","access_key":"ak","secret_key":"sk"})", kJson,
       201},
      {"readS3BucketsApiV2S3BucketReadGet",
       [](const KapletClient& c) { return outcome(c.getS3ManagementApi().readS3BucketsApiV2S3BucketReadGet()); },
       "GET /api/v2/S3/bucket/read/", "", std::nullopt, "", 200},
      {"readS3BucketsApiV2S3BucketReadGet",
       [](const KapletClient& c) { return outcome(c.getS3ManagementApi().readS3BucketsApiV2S3BucketReadGet(kResource)); },
       "GET /api/v2/S3/bucket/read/", "resource_uuid=" + s(kResource), std::nullopt, "", 200},
      {"createS3BucketApiV2S3BucketCreatePost",
       [](const KapletClient& c) {
         // A bool becomes the text "false" in the query. The value is passed explicitly, and the
         // pair is sent although it is false.
         return outcome(
             c.getS3ManagementApi().createS3BucketApiV2S3BucketCreatePost(kResource, "new-bucket", false));
       },
       "POST /api/v2/S3/bucket/create/", "resource_uuid=" + s(kResource) + "&bucket_name=new-bucket&public=false",
       std::nullopt, "", 201},

      // SchemasApi
      {"getSchemasApiV3SchemasGet",
       [](const KapletClient& c) { return outcome(c.getSchemasApi().getSchemasApiV3SchemasGet()); }, "GET /api/v3/schemas",
       "name=&include_deprecated=true", std::nullopt, "", 200},
      {"createSchemaApiV3SchemasPost",
       [](const KapletClient& c) {
         return outcome(c.getSchemasApi().createSchemaApiV3SchemasPost(SchemaCreateV3::make([](SchemaCreateV3Builder& b) {
           b.uuid(s(kNewSchema)).name("Imaging");
           // Only the flag is set in the nested schema, yet the expected body also holds
           // "attributes":[]. The empty list is written, while unset optional fields are left out.
           b.schema().restrictAttributes(true);
         })));
       },
       "POST /api/v3/schemas", "",
       R"({"uuid":")" + s(kNewSchema) + R"(","name":"Imaging","schema":{"attributes":[],"restrict_attributes":true}})",
       kJson, 201},
      {"updateSchemaApiV3SchemasSchemaUuidPatch",
       [](const KapletClient& c) {
         // The schema must exist for the expected 200, so the row uses the seeded one and not the
         // identifier of the row that creates a schema.
         return outcome(c.getSchemasApi().updateSchemaApiV3SchemasSchemaUuidPatch(
             SchemaUpdateV3::make([](SchemaUpdateV3Builder& b) { b.deprecated(true); }), kSchema));
       },
       "PATCH /api/v3/schemas/" + s(kSchema), "", R"({"deprecated":true})", kJson, 200},
      {"deleteSchemaApiV3SchemasSchemaUuidDelete",
       [](const KapletClient& c) { return outcome(c.getSchemasApi().deleteSchemaApiV3SchemasSchemaUuidDelete(kSchema)); },
       "DELETE /api/v3/schemas/" + s(kSchema), "", std::nullopt, "", 204, false},

      // UserApi
      {"getUsersApiV2UsersGet", [](const KapletClient& c) { return outcome(c.getUserApi().getUsersApiV2UsersGet()); },
       "GET /api/v2/users/", "offset=0&limit=500", std::nullopt, "", 200},
      {"updateMeApiV2UserMePatch",
       [](const KapletClient& c) {
         // The user name picks the account through the query, and the body holds only the changed
         // first name.
         return outcome(c.getUserApi().updateMeApiV2UserMePatch(
             UserUpdateMe::make([](UserUpdateMeBuilder& b) { b.firstname("Alicia"); }), "alice"));
       },
       "PATCH /api/v2/user/me", "username=alice", R"({"firstname":"Alicia"})", kJson, 200},
      {"updatePasswordApiV2UserUpdatePasswordPatch",
       [](const KapletClient& c) {
         return outcome(c.getUserApi().updatePasswordApiV2UserUpdatePasswordPatch(
             UserPasswordUpdate::make([](UserPasswordUpdateBuilder& b) {
               // The current password is the one that the token row at the end of the table also
               // logs in with. Changing it here does not disturb that row, thanks to the reset
               // before each row.
               b.username("alice").password("alice-pass").newPassword("N3w-pass!");
             })));
       },
       "PATCH /api/v2/user/update_password", "",
       R"({"username":"alice","password":"alice-pass","new_password":"N3w-pass!"})", kJson, 200},

      // APITokensApi
      {"getApiTokenApiV3ApiTokensGet",
       [](const KapletClient& c) { return outcome(c.getAPITokensApi().getApiTokenApiV3ApiTokensGet()); },
       "GET /api/v3/api-tokens", "", std::nullopt, "", 200},
      {"getApiTokenApiV3ApiTokensGet",
       [](const KapletClient& c) { return outcome(c.getAPITokensApi().getApiTokenApiV3ApiTokensGet(QString("alice"))); },
       "GET /api/v3/api-tokens", "sub=alice", std::nullopt, "", 200},
      {"createApiTokenApiV3ApiTokensPost",
       [](const KapletClient& c) {
         return outcome(c.getAPITokensApi().createApiTokenApiV3ApiTokensPost(
             APITokenCreate::make([](APITokenCreateBuilder& b) { b.name("ci runner"); })));
       },
       "POST /api/v3/api-tokens", "", R"({"name":"ci runner"})", kJson, 201},
      {"deleteApiTokenApiV3ApiTokensApiTokenUidDelete",
       [](const KapletClient& c) {
         // The uid is that of a seeded token. It goes into the path as its last segment, and the
         // answer is a 204 without a value.
         return outcome(c.getAPITokensApi().deleteApiTokenApiV3ApiTokensApiTokenUidDelete(kAliceToken));
       },
       "DELETE /api/v3/api-tokens/" + s(kAliceToken), "", std::nullopt, "", 204, false},

      // MeApi
      {"getMeApiV3MeGet", [](const KapletClient& c) { return outcome(c.getMeApi().getMeApiV3MeGet()); }, "GET /api/v3/me",
       "", std::nullopt, "", 200},

      // TokenApi
      {"getTokenApiV3TokenPost",
       [](const KapletClient& c) {
         // This is the one row with a form body. The designated initializers set only user name
         // and password; client_id and client_secret were not given and are still sent with empty
         // values, while grant_type comes first.
         return outcome(c.getTokenApi().getTokenApiV3TokenPost(
             "password", {.username = QString("alice"), .password = QString("alice-pass")}));
       },
       "POST /api/v3/token", "", "grant_type=password&username=alice&password=alice-pass&client_id=&client_secret=", kForm,
       200},
  };
}

class OperationTableTest : public KapletLoopbackTest {};

}  // namespace

TEST_F(OperationTableTest, TheTableHoldsTheThirteenGroupsAndFiftyNineOperations) {
  const auto& table = operationTable();
  // An ASSERT, because the per-group counts below have little meaning for a table of the wrong
  // size.
  ASSERT_EQ(table.size(), std::size_t(kOperationCount));
  const QStringList groups = {"DatasetsApi", "FilesApi",   "LogsApi", "ScopesApi", "UserGroupsApi",
                              "ScopeApi",    "UsersApi",   "S3ManagementApi",      "SchemasApi",
                              "UserApi",     "APITokensApi", "MeApi", "TokenApi"};
  // The numbers stand in the order of the group names above and are matched by index, so both
  // lists must be changed together. They add up to 59.
  const std::vector<int> counts = {6, 5, 3, 5, 10, 8, 6, 4, 4, 3, 3, 1, 1};
  // The lists are compared in order, so moving a group within the table fails here even if no
  // operation is lost. The ASSERT also protects the loop, which indexes counts by the position of
  // the group.
  ASSERT_EQ(operationGroups(), groups);
  for (int g = 0; g < groups.size(); ++g)
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [&](const auto& op) { return op.group == groups[g]; }),
              counts[std::size_t(g)])
        << groups[g].toStdString();

  std::set<QString> names;
  for (const auto& op : table) {
    SCOPED_TRACE(op.name.toStdString());
    // Names must be unique over the whole table and not just within a group, since the test below
    // finds an operation by its name alone.
    EXPECT_TRUE(names.insert(op.name).second) << "name listed twice";
    // The lookup must return a pointer to the entry in the table itself, so the address is
    // compared and a copy would not do.
    EXPECT_EQ(findOperation(op.group, op.name), &op);
    // Version-2 paths end with "/" but for the two under /api/v2/user/; version-3 paths do not.
    if (op.path.startsWith("/api/v2/user/")) {
      // This case has to be tested before the general one, because these paths also begin with
      // /api/v2/. The list at /api/v2/users/ does not fall in here, as the prefix has a slash
      // right after "user".
      EXPECT_FALSE(op.path.endsWith('/'));
    } else if (op.path.startsWith("/api/v2/")) {
      EXPECT_TRUE(op.path.endsWith('/'));
    } else {
      // Whatever is not version 2 must be version 3, so a path with any other beginning fails here
      // as well.
      EXPECT_TRUE(op.path.startsWith("/api/v3/") && !op.path.endsWith('/'));
    }
    // Only the token endpoint goes without the bearer entry.
    if (op.name == "getTokenApiV3TokenPost") {
      EXPECT_TRUE(op.security.isEmpty());
    } else {
      // The whole list is compared: exactly one entry, with no further scheme offered beside it.
      EXPECT_EQ(op.security, rest::SecurityList{rest::oauth2PasswordBearerEntry()});
    }
  }
  // The name exists, but in the group ScopeApi and not in ScopesApi. Both parts have to match, and
  // a miss gives a null pointer.
  EXPECT_EQ(findOperation("ScopesApi", "getScopesApiV2ScopesGet"), nullptr);
  EXPECT_EQ(operationSpec(OperationId::getTokenApiV3TokenPost).name, "getTokenApiV3TokenPost");
}

TEST_F(OperationTableTest, EveryOperationSendsItsMethodPathQueryBodyAndCredentials) {
  const std::vector<Case> cases = allCases();
  // A set, because operations with two rows should count once.
  std::set<std::string> covered;
  for (const Case& c : cases) {
    // Puts the row's operation and request into each failure message of this round, which is
    // needed to tell the rows apart as they all run through the same checks.
    SCOPED_TRACE(c.operation + ": " + c.request + "?" + c.query);
    const rest::OperationSpec* opSpec = nullptr;
    for (const auto& op : operationTable())
      if (op.name.toStdString() == c.operation) opSpec = &op;
    // A row with a misspelled name would otherwise run and yet cover nothing. The pointer serves
    // only this check.
    ASSERT_NE(opSpec, nullptr) << "no such operation";
    covered.insert(c.operation);

    // Rows change the server's data, for example by deleting bob or renaming a dataset. Resetting
    // first makes each row independent of the ones before it and of their order.
    server().reset();
    if (c.setup) c.setup();
    // The token is requested after the reset, so it belongs to the server state that the call will
    // meet.
    const QString token = server().accessToken("alice");
    auto client = makeClient();
    client->setOAuthToken(token);
    // This has to come after setup and the token and right before the call, since the check below
    // demands exactly one recorded request.
    server().clearRequests();

    const auto future = c.call(*client);
    // Without an answer in ten seconds the future has neither value nor error to read. Like every
    // ASSERT in this loop, a failure ends the whole test, so later rows are not run.
    ASSERT_TRUE(future.wait(10000)) << "no answer";
    Outcome got;
    if (future.hasError()) {
      auto error = rest::asRequestError(future.error());
      // The pointer is empty when the failure is not a request error, and it is dereferenced on
      // the next line.
      ASSERT_TRUE(error) << rest::errorText(future.error()).toStdString();
      // A refused status is an outcome that a row may expect, as the log confirmation does with
      // 404. Any other kind, such as a time-out or a failed decoding, fails the test even if a
      // status came with it.
      ASSERT_EQ(error->kind(), rest::RequestError::Kind::BadResponse) << error->toString().toStdString();
      got.status = error->statusCode();
    } else {
      got = future.value();
    }
    EXPECT_EQ(got.status, c.status);
    // The 404 row shows why this is needed: its value member keeps the default true, while
    // got.hasValue stayed false, so comparing them would fail without reason.
    if (got.status < 300) {
      EXPECT_EQ(got.hasValue, c.value);
    }

    const auto requests = server().requests();
    // A followed redirect or a repeated attempt would show up as a further request. The ASSERT
    // also makes sure that front() has something to return.
    ASSERT_EQ(requests.size(), 1u) << "the operation sent other than one request";
    const auto& r = requests.front();
    EXPECT_EQ(r.method + " " + r.path, c.request);
    // The raw query is compared, so the order of the parameters and the exact percent-encoding
    // count as well as the values.
    EXPECT_EQ(r.rawQuery, c.query);
    if (c.body) {
      // The bytes are compared as text and not as parsed JSON, so key order, spacing and the
      // presence of default fields are all fixed by the rows.
      EXPECT_EQ(r.bodyText(), *c.body);
      EXPECT_EQ(r.header("Content-Type").value_or("<none>"), c.contentType);
    } else {
      EXPECT_EQ(r.bodySize, 0);
      EXPECT_FALSE(r.hasHeader("Content-Type"));
    }
    // The bearer token goes with every operation but the token endpoint, the one that
    // declares no scheme.
    if (c.operation == "getTokenApiV3TokenPost") {
      EXPECT_FALSE(r.hasHeader("Authorization"));
    } else {
      // The comparison with a list of one value also rules out a second Authorization header.
      EXPECT_EQ(r.headerValues("Authorization"), std::vector<std::string>{"Bearer " + token.toStdString()});
    }
  }
  // The loop above proved that every row names a real operation; this one proves the reverse, that
  // every operation has a row. A new table entry therefore needs a new case above.
  for (const auto& op : operationTable())
    EXPECT_TRUE(covered.count(op.name.toStdString())) << op.name.toStdString() << " has no case";
}
