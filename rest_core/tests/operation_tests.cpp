// Operations described as data, the authentication interceptors and the interceptor chain,
// against the loopback Kaplet server.
#include "test_support.h"

#include <nlohmann/json.hpp>

#include <QThread>

using nlohmann::ordered_json;
using rest::AnswerKind;
using rest::BodyKind;
using rest::OperationArgs;
using rest::OperationSpec;
using rest::QuerySpec;
using Kind = rest::RequestError::Kind;

namespace {

// Hex digits and hyphens need no percent-encoding, so the tests can expect these ids unchanged in
// a path, a query and a JSON body.
const QString kPhysics = "5e7c1a00-0000-4000-8000-000000000010";
const QString kResource = "5e7c1a00-0000-4000-8000-000000000001";
// Must stay above the specs: constants at namespace scope in one file are initialized from top to
// bottom, and the specs below read this list.
const rest::SecurityList kOAuth = {rest::oauth2PasswordBearerEntry()};

// A few rows of the Kaplet operation table, as the server client lists them.
const OperationSpec kReadDataset{"DatasetsApi", "readDatasetByUuidApiV2DatasetGet", "GET", "/api/v2/dataset/",
                                 {QuerySpec::required("dataset_uuid")}, BodyKind::None, AnswerKind::Typed, kOAuth};
// An optional key that is not given is left out of the query. Keys go out in the order listed
// here, not in the order the caller sets them: limit=20 and then offset=40 is sent as
// offset=40&limit=20.
const OperationSpec kDatasetSearch{"DatasetsApi", "datasetSearchApiV2DatasetsSearchPost", "POST",
                                   "/api/v2/datasets/search/",
                                   {QuerySpec::optional("offset"), QuerySpec::optional("limit")}, BodyKind::Json,
                                   AnswerKind::Typed, kOAuth};
// A fixed empty string is still sent, as "name=". A list key is repeated for each element, so
// schemas and users become include=schemas&include=users.
const OperationSpec kScopes{"ScopesApi", "getScopesApiV3ScopesGet", "GET", "/api/v3/scopes",
                            {QuerySpec::fixed("name", QString()), QuerySpec::requiredList("include")}, BodyKind::None,
                            AnswerKind::Typed, kOAuth};
const OperationSpec kScope{"ScopesApi", "getScopeApiV3ScopesScopeUidGet", "GET", "/api/v3/scopes/{scope_uid}", {},
                           BodyKind::None, AnswerKind::Typed, kOAuth};
const OperationSpec kUsers{"UsersApi", "getUsersApiV3UsersGet", "GET", "/api/v3/users",
                           {QuerySpec::fixed("name", QString()), QuerySpec::fixed("email", QString())}, BodyKind::None,
                           AnswerKind::Typed, kOAuth};
const OperationSpec kUserScopes{"UsersApi", "getUserScopesApiV3UsersSubScopesGet", "GET", "/api/v3/users/{sub}/scopes",
                                {QuerySpec::fixed("show_archived", false), QuerySpec::fixed("show_public", false)},
                                BodyKind::None, AnswerKind::Typed, kOAuth};
const OperationSpec kUserGroups{"UsersApi", "getUserUsergroupsApiV3UsersSubUsergroupsGet", "GET",
                                "/api/v3/users/{sub}/usergroups", {}, BodyKind::None, AnswerKind::Typed, kOAuth};
const OperationSpec kRemoveUsers{"UserGroupsApi", "removeUsersFromGroupApiV3UsergroupsUsergroupUidUsersDelete",
                                 "DELETE", "/api/v3/usergroups/{usergroup_uid}/users", {}, BodyKind::Json,
                                 AnswerKind::Typed, kOAuth};
// The raw answer kind suits an operation that answers 204 without a body, where there is nothing
// to decode.
const OperationSpec kDeleteGroup{"UserGroupsApi", "deleteUsergroupApiV3UsergroupsUsergroupUidDelete", "DELETE",
                                 "/api/v3/usergroups/{usergroup_uid}", {}, BodyKind::None, AnswerKind::Raw, kOAuth};
// The required flag "public" has to be passed even when it is false, and it then goes out as
// public=false rather than being dropped.
const OperationSpec kCreateBucket{"S3ManagementApi", "createS3BucketApiV2S3BucketCreatePost", "POST",
                                  "/api/v2/S3/bucket/create/",
                                  {QuerySpec::required("resource_uuid"), QuerySpec::required("bucket_name"),
                                   QuerySpec::required("public")},
                                  BodyKind::None, AnswerKind::UntypedJson, kOAuth};
const OperationSpec kDepositCreate{"LogsApi", "depositLogCreateApiV2LogsDepositCreatePost", "POST",
                                   "/api/v2/logs/deposit/create/",
                                   {QuerySpec::required("file_name"), QuerySpec::required("reason")}, BodyKind::None,
                                   AnswerKind::Typed, kOAuth};
// Paging is pinned by the spec: the caller gives only username, and for alice the query becomes
// username=alice&offset=0&limit=50.
const OperationSpec kLogs{"LogsApi", "getLogsApiV2LogsGet", "GET", "/api/v2/logs/",
                          {QuerySpec::required("username"), QuerySpec::fixed("offset", qint64(0)),
                           QuerySpec::fixed("limit", qint64(50))},
                          BodyKind::None, AnswerKind::Typed, kOAuth};
// The empty security list keeps the bearer token off this request even when the client holds one,
// because the interceptors go by what the request declares.
const OperationSpec kToken{"TokenApi", "getTokenApiV3TokenPost", "POST", "/api/v3/token", {}, BodyKind::Form,
                           AnswerKind::Typed, {}};
const OperationSpec kMe{"MeApi", "getMeApiV3MeGet", "GET", "/api/v3/me", {}, BodyKind::None, AnswerKind::Typed, kOAuth};

// A stand-in for a record codec: the record needs the keys it names.
rest::Decoder<ordered_json> needs(std::vector<std::string> keys) {
  // The keys are captured by copy, because the decoder outlives this call and may run later on
  // another thread.
  return [keys](const ordered_json& body) {
    // Without this check a body that is not an object would pass whenever the key list is empty,
    // since the loop below would not run.
    if (!body.is_object()) throw std::invalid_argument("expected an object");
    // A null value counts as missing. The keys are tried in the given order and the first gap
    // names the failure: with uuid and name wanted, a body holding just name fails with "missing
    // required key uuid". Testing contains() first keeps at() from throwing the JSON library's own
    // error instead.
    for (const auto& k : keys)
      if (!body.contains(k) || body.at(k).is_null()) throw std::invalid_argument("missing required key " + k);
    return body;
  };
}

// Builds a client with the authentication interceptors in place. An empty token leaves them
// installed but without a token, so requests go out with no Authorization header until
// setOAuthToken is called.
std::unique_ptr<rest::HttpClient> kapletClient(const QString& token) {
  auto client = std::make_unique<rest::HttpClient>(LoopbackTest::clientOptions());
  // Has to come before setOAuthToken, which does nothing on a client that has no OAuth
  // interceptor.
  rest::addAuthInterceptors(*client);
  if (!token.isEmpty()) rest::setOAuthToken(*client, token);
  return client;
}

// Adds nothing to LoopbackTest; it gives these tests a suite name of their own.
class OperationTest : public LoopbackTest {};

}  // namespace

// Sends one request per table row and compares what the server recorded with the row. Going
// through performRaw keeps decoders out of it, so a failure here points at how the request was
// built or at the status.
TEST_F(OperationTest, EveryOperationSendsItsMethodPathQueryAndBody) {
  // The path and query are the expected encoded text, so key order and escaping count. The content
  // type is looked at only when a body is expected.
  struct Case {
    const char* label;
    const OperationSpec* opSpec;
    OperationArgs args;
    std::string path;
    std::string query;
    std::optional<std::string> body;  // none: no body and no content type
    std::string contentType;
    int status;
  };
  // The rows run in this order against one server, so users are removed from physicists before
  // that group is deleted in the last row. In the log deposit row, "crash report & more" must
  // arrive as crash%20report%20%26%20more: a bare & would end the value and start a new key.
  const std::vector<Case> cases = {
      {"search without paging", &kDatasetSearch, OperationArgs().jsonBody(ordered_json{{"scope_uuids", {kPhysics.toStdString()}}}),
       "/api/v2/datasets/search/", "", R"({"scope_uuids":["5e7c1a00-0000-4000-8000-000000000010"]})", "application/json", 200},
      {"search with paging", &kDatasetSearch,
       OperationArgs().query("limit", qint64(20)).query("offset", qint64(40)).jsonBody(ordered_json::object()),
       "/api/v2/datasets/search/", "offset=40&limit=20", "{}", "application/json", 200},
      {"scope list", &kScopes, OperationArgs().queryList("include", {QString("schemas"), QString("users")}),
       "/api/v3/scopes", "name=&include=schemas&include=users", std::nullopt, "", 200},
      {"one scope", &kScope, OperationArgs().path("scope_uid", kPhysics), "/api/v3/scopes/" + kPhysics.toStdString(), "",
       std::nullopt, "", 200},
      {"user list", &kUsers, OperationArgs(), "/api/v3/users", "name=&email=", std::nullopt, "", 200},
      {"user scopes", &kUserScopes, OperationArgs().path("sub", QString("alice")), "/api/v3/users/alice/scopes",
       "show_archived=false&show_public=false", std::nullopt, "", 200},
      {"remove group users", &kRemoveUsers,
       OperationArgs().path("usergroup_uid", QString("physicists")).jsonBody(ordered_json::array({"bob"})),
       "/api/v3/usergroups/physicists/users", "", R"(["bob"])", "application/json", 200},
      {"private bucket", &kCreateBucket,
       OperationArgs().query("resource_uuid", kResource).query("bucket_name", QString("new-bucket")).query("public", false),
       "/api/v2/S3/bucket/create/", "resource_uuid=" + kResource.toStdString() + "&bucket_name=new-bucket&public=false",
       std::nullopt, "", 201},
      {"log deposit", &kDepositCreate,
       OperationArgs().query("file_name", QString("logs.zip")).query("reason", QString("crash report & more")),
       "/api/v2/logs/deposit/create/", "file_name=logs.zip&reason=crash%20report%20%26%20more", std::nullopt, "", 200},
      {"log list", &kLogs, OperationArgs().query("username", QString("alice")), "/api/v2/logs/",
       "username=alice&offset=0&limit=50", std::nullopt, "", 200},
      {"token endpoint", &kToken,
       OperationArgs().formBody({{"grant_type", "password"}, {"username", "alice"}, {"password", "alice-pass"},
                                 {"client_id", ""}, {"client_secret", ""}}),
       "/api/v3/token", "", "grant_type=password&username=alice&password=alice-pass&client_id=&client_secret=",
       "application/x-www-form-urlencoded", 200},
      {"group deletion", &kDeleteGroup, OperationArgs().path("usergroup_uid", QString("physicists")),
       "/api/v3/usergroups/physicists", "", std::nullopt, "", 204},
  };

  // Kept in a variable because it serves twice: as the client's token and in the Authorization
  // header expected below.
  const QString token = server().accessToken("admin");
  auto client = kapletClient(token);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the previous row's request, so that lastRequest() cannot return an old one if this row
    // sends nothing.
    server().clearRequests();
    // performRaw hands back the response whatever answer kind the spec names, which lets one loop
    // cover typed, untyped and raw operations.
    const rest::Response answer = rest::performRaw(*client, *c.opSpec, c.args).get(10000);
    EXPECT_EQ(answer.statusCode, c.status);
    const auto sent = lastRequest();
    EXPECT_EQ(sent.method, c.opSpec->method.toStdString());
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.rawQuery, c.query);
    // An empty JSON object is still a body: the row "search with paging" expects the two
    // characters {} and a content type, unlike a row with no body at all.
    if (c.body) {
      EXPECT_EQ(sent.bodyText(), *c.body);
      EXPECT_EQ(sent.header("Content-Type").value_or(""), c.contentType);
    } else {
      // This holds for POST as well: the bucket and log deposit rows carry their arguments in the
      // query and send neither a body nor a content type.
      EXPECT_EQ(sent.bodySize, 0);
      EXPECT_FALSE(sent.hasHeader("Content-Type"));
    }
    // Only operations that declare the OAuth scheme carry the bearer token.
    if (c.opSpec->security.isEmpty())
      EXPECT_FALSE(sent.hasHeader("Authorization"));
    else
      EXPECT_EQ(sent.header("Authorization").value_or(""), "Bearer " + token.toStdString());
  }
}

// Uses an operation whose path goes on after the parameter, so a value that leaked out of its
// segment would alter the route and not just the user name.
TEST_F(OperationTest, PathParametersReachTheServerAsOneSegment) {
  auto client = kapletClient(server().accessToken("admin"));
  // The values hold a slash, a space, query characters and a letter outside ASCII. "..." and
  // "a..b" are accepted although they contain dots, since neither is a dot segment as a whole.
  for (const QString& sub : {QString("a/b c"), QString("..."), QString("a..b"), QString::fromUtf8("jürgen?x=1&y")}) {
    SCOPED_TRACE(sub.toStdString());
    server().clearRequests();
    const auto error = requestErrorOf(rest::performRaw(*client, kUserGroups, OperationArgs().path("sub", sub)));
    // The route matched with the whole value as the user: one segment, nothing else changed.
    EXPECT_EQ(error.statusCode(), 404);
    // A path without a route could give 404 too; this detail shows that the request got as far as
    // looking up the user.
    EXPECT_EQ(error.response()->data.json().at("detail"), "User not found");
    const auto sent = lastRequest();
    // The expectation uses the library's own encoder, so it proves that the value is encoded
    // exactly once, not which characters the encoder escapes.
    EXPECT_EQ(sent.path, "/api/v3/users/" + rest::encodePathSegment(sub).toStdString() + "/usergroups");
    // Left unescaped, the question mark in the last value would end the path there and turn the
    // rest into a query.
    EXPECT_EQ(sent.rawQuery, "");
  }
  // A lone dot or two cannot stay a segment of its own on the way out; refused, nothing sent.
  server().clearRequests();
  // Path normalization removes such segments: /api/v3/users/../usergroups would become
  // /api/v3/usergroups, a different endpoint. Escaping is no way out, because URL parsers may
  // treat an escaped dot like a plain one.
  for (const QString& sub : {QString("."), QString("..")})
    EXPECT_EQ(requestErrorOf(rest::performRaw(*client, kUserGroups, OperationArgs().path("sub", sub))).kind(), Kind::Unknown);
  EXPECT_TRUE(received().empty());
}

// The failures arrive through the future that performRaw returns. An exception thrown by the call
// itself would escape before requestErrorOf could look at it.
TEST_F(OperationTest, ArgumentsThatWouldChangeTheRequestFailBeforeSending) {
  auto client = kapletClient(server().accessToken());
  struct Case {
    const char* label;
    const OperationSpec* opSpec;
    OperationArgs args;
  };
  // An empty scope_uid would turn /api/v3/scopes/{scope_uid} into /api/v3/scopes/, which no longer
  // names a scope. Unknown keys and attempts to override a fixed value are refused rather than
  // silently dropped, so a caller's mistake shows up.
  const std::vector<Case> cases = {
      {"empty path parameter", &kScope, OperationArgs().path("scope_uid", QString())},
      {"missing path parameter", &kScope, OperationArgs()},
      {"missing required query", &kReadDataset, OperationArgs()},
      {"unknown query key", &kReadDataset, OperationArgs().query("dataset_uuid", QString("x")).query("extra", QString("y"))},
      {"a fixed value is no argument", &kUsers, OperationArgs().query("name", QString("ada"))},
      {"missing body", &kDatasetSearch, OperationArgs()},
      {"body where none is taken", &kMe, OperationArgs().jsonBody(ordered_json::object())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(requestErrorOf(rest::performRaw(*client, *c.opSpec, c.args)).kind(), Kind::Unknown);
  }
  // Checked once after the loop, which works because no row clears the log: a request sent by any
  // row would still be in it.
  EXPECT_TRUE(received().empty());
}

// The error must describe the request that would have gone out, so that a caller can tell which
// call failed although there is no response.
TEST_F(OperationTest, ABodyThatCannotBeEncodedFailsBeforeSendingAndKeepsTheRequest) {
  auto client = kapletClient(server().accessToken());
  // The body is given as a function that runs when the operation is performed. Its exception
  // therefore surfaces in the future below and not on this line.
  const auto args = OperationArgs().query("offset", qint64(0)).jsonBody([]() -> ordered_json {
    throw std::invalid_argument("DatasetSearch: startDate is not in UTC");
  });
  const auto error = requestErrorOf(rest::perform<ordered_json>(*client, kDatasetSearch, args, needs({})));
  EXPECT_EQ(error.kind(), Kind::Unknown);
  EXPECT_FALSE(error.hasResponse());
  // The text of the exception is kept word for word as the cause.
  EXPECT_EQ(error.cause(), "DatasetSearch: startDate is not in UTC");
  // Path, query and base URL are already filled in when the body fails, so the error carries them.
  EXPECT_EQ(error.request().path, "/api/v2/datasets/search/");
  EXPECT_EQ(error.request().query.encoded(), "offset=0");
  EXPECT_EQ(error.request().baseUrl, server().baseUrl());
  EXPECT_TRUE(received().empty());
}

TEST_F(OperationTest, TypedAnswerCarriesTheDecodedValueAndTheAnswer) {
  auto client = kapletClient(server().accessToken("alice"));
  const auto answer = rest::perform<ordered_json>(*client, kMe, {}, needs({"sub", "role"})).get(10000);
  ASSERT_TRUE(answer.data.has_value());
  EXPECT_EQ(answer.data->at("sub"), "alice");
  EXPECT_EQ(answer.statusCode, 200);
  EXPECT_EQ(answer.request.path, "/api/v3/me");
  EXPECT_TRUE(answer.headers.contains("Content-Length"));
  // The declared schemes stay attached to the request. A repeat of the same request can therefore
  // pass through the interceptors and get its credentials again.
  EXPECT_EQ(rest::securityEntries(answer.request), kOAuth);
}

TEST_F(OperationTest, AnAnswerThatDoesNotFitItsRecordIsAnUnknownErrorWithStatus200) {
  // Makes the server answer this path with status 200 and a JSON object that lacks uuid, so that
  // only the decoding can fail.
  server().addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 200},
                     {"body", {{"name", "no uuid here"}}}});
  auto client = kapletClient(server().accessToken());
  const auto error = requestErrorOf(rest::perform<ordered_json>(
      *client, kReadDataset, OperationArgs().query("dataset_uuid", QString("x")), needs({"uuid", "name"})));
  // An exception from the decoder becomes an error of kind Unknown. The response stays attached,
  // so status and body can still be read, and callers must not take a 200 in an error for success.
  EXPECT_EQ(error.kind(), Kind::Unknown);
  ASSERT_TRUE(error.hasResponse());
  EXPECT_EQ(error.statusCode(), 200);
  EXPECT_EQ(error.response()->data.json().at("name"), "no uuid here");
  EXPECT_TRUE(error.message().contains("missing required key uuid"));
}

// An answer above the bound is decoded on a worker and its value (or its decoding failure)
// arrives on the calling thread; a small one is decoded where it arrived.
TEST_F(OperationTest, LargeAnswersAreDecodedOffTheCallingThread) {
  auto client = kapletClient(server().accessToken());
  // The name alone is 10 characters longer than the bound, so the whole body exceeds it whatever
  // value the constant has.
  ordered_json big = {{"uuid", "x"}, {"name", std::string(static_cast<std::size_t>(rest::kBackgroundDecodeBytes) + 10, 'n')}};
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    // Removes the answer set up in the round before, which matches the same path and could
    // otherwise be served again.
    server().clearFaults();
    server().addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 200},
                       {"body", large ? big : ordered_json{{"uuid", "x"}, {"name", "small"}}}});
    QThread* decodedOn = nullptr;
    // Notes the thread it runs on. The variable is captured by reference, so it has to live until
    // decoding is done; it is read only after get() has returned.
    const rest::Decoder<ordered_json> decode = [&decodedOn](const ordered_json& body) {
      decodedOn = QThread::currentThread();
      return needs({"uuid", "name"})(body);
    };
    auto pending = rest::perform<ordered_json>(*client, kReadDataset,
                                               OperationArgs().query("dataset_uuid", QString("x")), decode);
    QThread* completedOn = nullptr;
    // Registered before get(), so the callback has its chance to run while get() waits.
    pending.onFinished([&](const auto&) { completedOn = QThread::currentThread(); });
    const auto answer = pending.get(30000);
    ASSERT_TRUE(answer.data.has_value());
    EXPECT_EQ(answer.data->at("uuid"), "x");
    // Expects the same thread in the small round (large is false) and a different one in the large
    // round.
    EXPECT_EQ(decodedOn != QThread::currentThread(), large);
    // Holds in both rounds: wherever the decoding ran, callers get the result on their own thread
    // and need no locking for it.
    EXPECT_EQ(completedOn, QThread::currentThread());
  }
  // A large answer that does not fit fails as a small one does, keeping the answer.
  server().clearFaults();
  // The body stays above the bound without uuid, because the long name is still there, so this
  // failure also comes from a large answer.
  big.erase("uuid");
  server().addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 200}, {"body", big}});
  const auto error = requestErrorOf(rest::perform<ordered_json>(
      *client, kReadDataset, OperationArgs().query("dataset_uuid", QString("x")), needs({"uuid", "name"})));
  EXPECT_EQ(error.kind(), Kind::Unknown);
  ASSERT_TRUE(error.hasResponse());
  EXPECT_TRUE(error.message().contains("missing required key uuid"));
}

// The decoder would reject a body without uuid, so the success shows that it is not applied to an
// empty body. Callers have to check data before they read it, even after a 200.
TEST_F(OperationTest, AnEmptyJsonBodyGivesNoValueAndNoError) {
  server().addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 200}, {"body", ""},
                     {"content_type", "application/json"}});
  auto client = kapletClient(server().accessToken());
  const auto answer = rest::perform<ordered_json>(*client, kReadDataset,
                                                  OperationArgs().query("dataset_uuid", QString("x")), needs({"uuid"}))
                          .get(10000);
  EXPECT_FALSE(answer.data.has_value());
  EXPECT_EQ(answer.statusCode, 200);
}

TEST_F(OperationTest, ATextAnswerFailsARecordButPassesAsUntypedJson) {
  // The fault is served twice because the same operation is called twice below, once with a record
  // decoder and once untyped.
  server().addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 200}, {"body", "all fine"},
                     {"content_type", "text/plain"}, {"times", 2}});
  auto client = kapletClient(server().accessToken());
  const auto args = OperationArgs().query("dataset_uuid", QString("x"));
  EXPECT_EQ(requestErrorOf(rest::perform<ordered_json>(*client, kReadDataset, args, needs({"uuid"}))).statusCode(), 200);
  // The spec says typed, yet performUntyped accepts the answer: the function called decides how
  // the body is read. Plain text becomes a JSON string.
  const auto untyped = rest::performUntyped(*client, kReadDataset, args).get(10000);
  ASSERT_TRUE(untyped.data.has_value());
  EXPECT_EQ(*untyped.data, ordered_json("all fine"));
}

TEST_F(OperationTest, ARawAnswerComesAsItCame) {
  auto client = kapletClient(server().accessToken("admin"));
  const auto answer = rest::performRaw(*client, kDeleteGroup, OperationArgs().path("usergroup_uid", QString("physicists")))
                          .get(10000);
  EXPECT_EQ(answer.statusCode, 204);
  // A 204 has no body, so the data is unset rather than an empty string or object.
  EXPECT_FALSE(answer.data.hasValue());
  // Deleting the same group again gives 404, which confirms that the first call took effect on the
  // server.
  EXPECT_EQ(requestErrorOf(rest::performRaw(*client, kDeleteGroup,
                                            OperationArgs().path("usergroup_uid", QString("physicists"))))
                .statusCode(),
            404);
}

TEST_F(OperationTest, TheBearerTokenFollowsSetOAuthToken) {
  // The empty token gives a client with interceptors but no credentials, so the first request is
  // sent and refused with 401.
  auto client = kapletClient({});
  EXPECT_EQ(requestErrorOf(rest::performRaw(*client, kMe, {})).statusCode(), 401);
  EXPECT_FALSE(lastRequest().hasHeader("Authorization"));

  const QString first = server().accessToken("alice");
  const QString second = server().accessToken("bob");
  rest::setOAuthToken(*client, first);
  EXPECT_EQ(rest::perform<ordered_json>(*client, kMe, {}, needs({"sub"})).get(10000).data->at("sub"), "alice");
  // The new token replaces the old one on the same client and applies from the next request on.
  rest::setOAuthToken(*client, second);
  EXPECT_EQ(rest::perform<ordered_json>(*client, kMe, {}, needs({"sub"})).get(10000).data->at("sub"), "bob");
  EXPECT_EQ(lastRequest().header("Authorization").value_or(""), "Bearer " + second.toStdString());

  // The token endpoint declares no scheme and goes out without the token.
  rest::performRaw(*client, kToken, OperationArgs().formBody({{"grant_type", "password"}, {"username", "alice"},
                                                              {"password", "alice-pass"}}))
      .get(10000);
  // The client still holds bob's token at this point, so the missing header is due to the
  // operation's empty security list.
  EXPECT_FALSE(lastRequest().hasHeader("Authorization"));
}

// On a client without interceptors the call neither fails nor installs one; the request simply
// goes out without credentials.
TEST_F(OperationTest, SetOAuthTokenWithoutAnOAuthInterceptorDoesNothing) {
  rest::HttpClient client(clientOptions());
  rest::setOAuthToken(client, "ignored");
  EXPECT_TRUE(client.interceptors().empty());
  EXPECT_EQ(requestErrorOf(rest::performRaw(client, kMe, {})).statusCode(), 401);
  EXPECT_FALSE(lastRequest().hasHeader("Authorization"));
}

TEST_F(OperationTest, EachInterceptorAddsCredentialsOnlyForTheSchemesARequestDeclares) {
  rest::HttpClient client(clientOptions());
  // The map key is matched against the "name" of a security entry, so a token is used only for the
  // scheme it was stored under. The other interceptors below are keyed in the same way.
  client.addInterceptor(std::make_shared<rest::OAuthInterceptor>(QMap<QString, QString>{{"OAuth2PasswordBearer", "otok"}}));
  client.addInterceptor(std::make_shared<rest::BasicAuthInterceptor>(
      QMap<QString, rest::BasicAuthInfo>{{"basicScheme", {"user", "pw"}}}));
  client.addInterceptor(std::make_shared<rest::BearerAuthInterceptor>(QMap<QString, QString>{{"bearerScheme", "btok"}}));
  client.addInterceptor(std::make_shared<rest::ApiKeyAuthInterceptor>(
      QMap<QString, QString>{{"keyQuery", "k-query"}, {"keyHeader", "k-header"}}));

  using E = rest::SecurityEntry;
  // An absent header or query value is compared as an empty string, so an empty expectation means
  // that no credential was added in that place.
  struct Case {
    const char* label;
    std::optional<rest::SecurityList> security;  // none: no "secure" key at all
    std::string authorization;                   // empty: no header
    std::string apiKeyHeader;
    std::string apiKeyQuery;
  };
  // The type is compared exactly, so "OAuth2" matches nothing, while the http scheme matches in
  // any case, so "Bearer" works. For API keys, name picks the stored value, where picks the place
  // and keyName is the name sent: keyQuery goes out as api_key=k-query. An OAuth entry without a
  // stored token is passed over, and the next one is tried.
  const std::vector<Case> cases = {
      {"no secure key", std::nullopt, "", "", ""},
      {"empty list", rest::SecurityList{}, "", "", ""},
      {"oauth2", rest::SecurityList{{{"type", "oauth2"}, {"name", "OAuth2PasswordBearer"}}}, "Bearer otok", "", ""},
      {"oauth", rest::SecurityList{{{"type", "oauth"}, {"name", "OAuth2PasswordBearer"}}}, "Bearer otok", "", ""},
      {"oauth2 of another name", rest::SecurityList{{{"type", "oauth2"}, {"name", "Other"}}}, "", "", ""},
      {"type compared exactly", rest::SecurityList{{{"type", "OAuth2"}, {"name", "OAuth2PasswordBearer"}}}, "", "", ""},
      {"http basic", rest::SecurityList{{{"type", "http"}, {"scheme", "basic"}, {"name", "basicScheme"}}},
       "Basic dXNlcjpwdw==", "", ""},
      {"basic", rest::SecurityList{{{"type", "basic"}, {"name", "basicScheme"}}}, "Basic dXNlcjpwdw==", "", ""},
      {"http bearer, scheme in any case", rest::SecurityList{{{"type", "http"}, {"scheme", "Bearer"}, {"name", "bearerScheme"}}},
       "Bearer btok", "", ""},
      {"http without scheme", rest::SecurityList{{{"type", "http"}, {"name", "bearerScheme"}}}, "", "", ""},
      {"api keys", rest::SecurityList{E{{"type", "apiKey"}, {"name", "keyQuery"}, {"keyName", "api_key"}, {"where", "query"}},
                                      E{{"type", "apiKey"}, {"name", "keyHeader"}, {"keyName", "X-Api-Key"}, {"where", "header"}}},
       "", "k-header", "k-query"},
      {"first oauth entry with a token wins",
       rest::SecurityList{{{"type", "oauth2"}, {"name", "Other"}}, {{"type", "oauth2"}, {"name", "OAuth2PasswordBearer"}}},
       "Bearer otok", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server().clearRequests();
    // Prepared by hand instead of from an operation spec, so that each row can set its own
    // security list or none.
    auto request = client.prepare("GET", "/debug/echo");
    // With no value the request is left untouched, which is a different case from setting an empty
    // list.
    if (c.security) rest::setSecurity(request, *c.security);
    client.fetch(request).get(10000);
    const auto sent = lastRequest();
    EXPECT_EQ(sent.header("Authorization").value_or(""), c.authorization);
    EXPECT_EQ(sent.header("X-Api-Key").value_or(""), c.apiKeyHeader);
    EXPECT_EQ(sent.queryValue("api_key").value_or(""), c.apiKeyQuery);
  }
}

namespace {

// Waits a little before passing the request on, as the token step does while it refreshes.
class SlowStampInterceptor : public rest::Interceptor {
 public:
  void onRequest(rest::RequestOptions options, rest::RequestHandler handler) override {
    // Options and handler are captured by copy, because onRequest returns before the delay ends.
    // The lambda is mutable so that it can change its copy of the options.
    rest::delay(50).onValue([options, handler](const rest::Unit&) mutable {
      // Records the Authorization header as it stands at this step; "none" marks that no earlier
      // step had set it.
      options.headers.set("X-Seen-Authorization", options.headers.value("Authorization").value_or("none"));
      // The chain stands still until next() is called, which is what lets a step wait without
      // blocking the thread.
      handler.next(options);
    });
  }
};

// Ends a request by calling reject() instead of next(), so the steps after it do not run and
// nothing is sent.
class RefusingInterceptor : public rest::Interceptor {
 public:
  void onRequest(rest::RequestOptions options, rest::RequestHandler handler) override {
    handler.reject(rest::RequestError(rest::RequestError::Kind::Unknown, options, "token was not refreshed, request aborted."));
  }
};

// Counts the errors that reach it and passes them on unchanged, so the caller still sees the
// failure.
class CountingErrorInterceptor : public rest::Interceptor {
 public:
  int errors = 0;
  void onError(rest::RequestError error, rest::ErrorHandler handler) override {
    ++errors;
    handler.next(std::move(error));
  }
};

// On a 401, gets a new token and repeats the request once through the same client.
class RetryOn401Interceptor : public rest::Interceptor {
 public:
  // The client pointer is not owned. The client itself holds this interceptor through a shared
  // pointer, so owning it in return would form a cycle that is never freed. The client must
  // outlive any repeat in progress.
  RetryOn401Interceptor(rest::HttpClient* client, std::function<QString()> newToken)
      : client_(client), newToken_(std::move(newToken)) {}
  void onError(rest::RequestError error, rest::ErrorHandler handler) override {
    // Other statuses pass straight through, and so does a 401 on a request that is already a
    // repeat. Without the second test, a server that keeps refusing would cause endless repeats,
    // since the repeated request runs through this same step.
    if (error.statusCode() != 401 || error.request().extra.value("is401Retry").toBool()) return handler.next(error);
    rest::setOAuthToken(*client_, newToken_());  // the chain runs again and sets the new token
    auto retry = error.request();
    // Set before fetch, because the mark travels with the request and comes back in its error,
    // where the check above finds it.
    retry.extra.insert("is401Retry", true);
    client_->fetch(retry).onFinished([handler](const rest::Future<rest::Response>& f) {
      // Resolving turns the original call into a success: its caller receives the repeat's
      // response and never sees the 401.
      if (f.hasValue()) return handler.resolve(f.value());
      // If the repeat fails, its own error is passed on in place of the first 401.
      if (auto e = rest::asRequestError(f.error())) return handler.next(*e);
    });
  }

 private:
  // Must be valid whenever onError runs, as it is used both to set the token and to send the
  // repeat.
  rest::HttpClient* client_;
  std::function<QString()> newToken_;
};

}  // namespace

TEST_F(OperationTest, RequestStepsRunInChainOrderAndMayWait) {
  auto client = kapletClient(server().accessToken());
  // Added after the authentication interceptors, so it runs after them. In the opposite order the
  // stamp would read "none" and the comparison below would fail.
  client->addInterceptor(std::make_shared<SlowStampInterceptor>());
  rest::performRaw(*client, kMe, {}).get(10000);
  EXPECT_EQ(lastRequest().header("X-Seen-Authorization").value_or(""), lastRequest().header("Authorization").value());
}

TEST_F(OperationTest, ARefusalInTheRequestStepsSkipsTheErrorSteps) {
  auto client = kapletClient(server().accessToken());
  auto counter = std::make_shared<CountingErrorInterceptor>();
  // Placed ahead of the counter, so the refusal comes from an earlier step; the counter must still
  // see no error.
  client->addInterceptor(std::make_shared<RefusingInterceptor>());
  client->addInterceptor(counter);
  const auto error = requestErrorOf(rest::performRaw(*client, kMe, {}));
  EXPECT_EQ(error.message(), "token was not refreshed, request aborted.");
  EXPECT_EQ(counter->errors, 0);
  EXPECT_TRUE(received().empty());

  // The counterpart: without a token the server itself answers 401, and that error does pass
  // through the error steps.
  auto plain = kapletClient({});
  auto plainCounter = std::make_shared<CountingErrorInterceptor>();
  plain->addInterceptor(plainCounter);
  requestErrorOf(rest::performRaw(*plain, kMe, {}));
  EXPECT_EQ(plainCounter->errors, 1);  // a refused status goes through the error steps
}

TEST_F(OperationTest, AnErrorStepCanRepeatTheRequestAndAnswerForIt) {
  auto client = kapletClient("stale-token");
  // The raw pointer stays valid here because the client owns the interceptor and lives until the
  // end of the test. The lambda supplies bob's token for the repeat.
  client->addInterceptor(std::make_shared<RetryOn401Interceptor>(client.get(), [] { return server().accessToken("bob"); }));
  // The decoder is applied to the repeat's response, so the caller gets bob's record as if the
  // first attempt had succeeded.
  const auto answer = rest::perform<ordered_json>(*client, kMe, {}, needs({"sub"})).get(10000);
  EXPECT_EQ(answer.data->at("sub"), "bob");
  const auto log = received();
  // Exactly two requests, the refused one and its repeat. The test has to stop here on any other
  // count, because the lines below index both entries.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Authorization").value_or(""), "Bearer stale-token");
  // Shows that the copied request did not keep its old header: the interceptors ran again and set
  // the new token.
  EXPECT_NE(log[1].header("Authorization").value_or(""), "Bearer stale-token");
}
