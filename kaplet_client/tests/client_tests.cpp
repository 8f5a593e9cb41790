// The client as a whole against the loopback server: its interceptors and credentials,
// refused statuses, answers that do not fit, path and query encoding, bodies that cannot
// be encoded, one redirect and one time-out check, and the two upload sequences.
#include "test_support.h"

#include "kaplet_client/records/serializers.hpp"
#include "rest/auth_interceptors.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>

using namespace kaplet_client;
using namespace seeded;
using nlohmann::ordered_json;
using Kind = rest::RequestError::Kind;

namespace {

// The empty subclass only gives these tests a suite name of their own. They share the loopback
// server through the static server() of KapletLoopbackTest, which answerOnce below can also reach
// from outside the fixture.
class KapletClientTest : public KapletLoopbackTest {};

// Answers the next request to that path with this status, body and content type.
void answerOnce(const std::string& path, int status, const std::string& body,
                const std::string& contentType = "application/json") {
  // With times set to 1 the fault is used up by a single request to the path, and the next call
  // meets the server's ordinary handling again. A test that wants several prepared answers
  // therefore queues one, makes its call, and only then queues the next.
  KapletLoopbackTest::server().addFault({{"path", path},
                                         {"action", "status"},
                                         {"status", status},
                                         {"body", body},
                                         {"content_type", contentType},
                                         {"times", 1}});
}

// A user record as the server writes it.
ordered_json userJson(const std::string& sub) {
  // The record is whole, with email present as null. When a test erases sub from a copy, the
  // failed decoding can be put down to that one key.
  return {{"firstname", "F"}, {"lastname", "L"}, {"email", nullptr}, {"role", "user"}, {"sub", sub},
          {"is_enabled", true}, {"created", "2024-01-01T00:00:00.000Z"}, {"modified", "2024-01-01T00:00:00.000Z"}};
}

}  // namespace

TEST_F(KapletClientTest, ConstructionAppendsTheFourAuthInterceptorsAfterThoseAlreadyThere) {
  // Being local to the test, this type can match nothing but the instance added here, so the cast
  // of chain[0] proves which interceptor stands first. It compiles without overrides because the
  // base has no pure virtual functions.
  struct Earlier : rest::Interceptor {};
  auto http = std::make_shared<rest::HttpClient>(clientOptions());
  http->addInterceptor(std::make_shared<Earlier>());
  KapletClient client(http);
  const auto& chain = http->interceptors();
  // One interceptor was there before and four are appended, which makes five. The check is an
  // ASSERT because the lines below index up to chain[4].
  ASSERT_EQ(chain.size(), 5u);
  EXPECT_TRUE(std::dynamic_pointer_cast<Earlier>(chain[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<rest::OAuthInterceptor>(chain[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<rest::BasicAuthInterceptor>(chain[2]));
  EXPECT_TRUE(std::dynamic_pointer_cast<rest::BearerAuthInterceptor>(chain[3]));
  EXPECT_TRUE(std::dynamic_pointer_cast<rest::ApiKeyAuthInterceptor>(chain[4]));
  // Construction installs the OAuth interceptor without any token; setOAuthToken supplies one
  // later. The result of findInterceptor is dereferenced without a null check, which relies on
  // chain[1] being such an interceptor.
  EXPECT_TRUE(http->findInterceptor<rest::OAuthInterceptor>()->tokens().isEmpty());
  // Every group works over the client's one HTTP client and registry.
  EXPECT_EQ(client.getDatasetsApi().httpClient(), http);
  EXPECT_EQ(client.getTokenApi().httpClient(), http);
  // The addresses are compared, so the group must use the very registry object that
  // standardSerializers() returns and not an equal copy.
  EXPECT_EQ(&client.getUsersApi().registry(), &standardSerializers());
}

TEST_F(KapletClientTest, BearerTokenOnlyAfterItIsSetAndTheLastOneCounts) {
  auto client = makeClient();
  // Before any token: no header, so the server refuses.
  const auto refused = requestErrorOf(client->getMeApi().getMeApiV3MeGet());
  // BadResponse means that an answer arrived and its status was refused. Failures without an
  // answer, or with one that cannot be decoded, have other kinds in the tests below.
  EXPECT_EQ(refused.kind(), Kind::BadResponse);
  EXPECT_EQ(refused.statusCode(), 401);
  EXPECT_FALSE(lastRequest().hasHeader("Authorization"));

  // No request is made between the two setOAuthToken calls. The answer naming bob thus shows that
  // the second token replaced the first.
  client->setOAuthToken(server().accessToken("alice"));
  const QString bobToken = server().accessToken("bob");
  client->setOAuthToken(bobToken);
  const auto me = client->getMeApi().getMeApiV3MeGet().get(10000);
  ASSERT_TRUE(me.data);
  EXPECT_EQ(me.data->sub(), "bob");
  EXPECT_EQ(me.data->role(), Role::scopeAdmin);
  // The whole list of header values is compared. Had the second token been added beside the first,
  // there would be two values here and the check would fail.
  EXPECT_EQ(lastRequest().headerValues("Authorization"), std::vector<std::string>{"Bearer " + bobToken.toStdString()});
  // The request kept in the answer includes the header that the interceptor added, so a caller can
  // see what was really sent and not just what was passed in.
  EXPECT_EQ(me.request.headers.value("Authorization").value_or(""), "Bearer " + bobToken);

  // The token endpoint declares no scheme: the held token does not go with it.
  const auto token =
      client->getTokenApi().getTokenApiV3TokenPost("password", {.username = QString("alice"), .password = QString("alice-pass")})
          .get(10000);
  ASSERT_TRUE(token.data);
  EXPECT_FALSE(token.data->accessToken().empty());
  EXPECT_FALSE(lastRequest().hasHeader("Authorization"));

  // Without an OAuth interceptor in the chain, setting a token changes nothing.
  client->httpClient()->clearInterceptors();
  client->setOAuthToken("ignored");
  EXPECT_EQ(requestErrorOf(client->getMeApi().getMeApiV3MeGet()).statusCode(), 401);
  EXPECT_FALSE(lastRequest().hasHeader("Authorization"));
}

TEST_F(KapletClientTest, BaseAddressSetLaterCountsForTheNextRequest) {
  auto options = clientOptions();
  // The client is built and given its token while it has no address at all. The address only has
  // to be set before the first request goes out.
  options.baseUrl.clear();
  auto client = makeClient(options);
  client->setOAuthToken(server().accessToken());
  client->httpClient()->setBaseUrl(server().baseUrl());
  const auto me = client->getMeApi().getMeApiV3MeGet().get(10000);
  ASSERT_TRUE(me.data);
  EXPECT_EQ(me.data->sub(), "alice");
  // The full URL is the current base address with the operation's path put after it, here ending
  // in /api/v3/me.
  EXPECT_EQ(me.request.urlText(), server().baseUrl() + "/api/v3/me");
}

TEST_F(KapletClientTest, RefusedPasswordChangeReachesTheCallerAsItCame) {
  auto client = makeClient();
  client->setOAuthToken("not-a-token");
  // The log is emptied so that the size check at the end counts this call alone. A silent second
  // attempt after the 401 would make it two.
  server().clearRequests();
  const auto error = requestErrorOf(client->getUserApi().updatePasswordApiV2UserUpdatePasswordPatch(
      UserPasswordUpdate::make([](UserPasswordUpdateBuilder& b) { b.username("alice").password("x").newPassword("y"); })));
  EXPECT_EQ(error.kind(), Kind::BadResponse);
  EXPECT_EQ(error.statusCode(), 401);
  EXPECT_EQ(server().requests().size(), 1u);  // no retry
}

TEST_F(KapletClientTest, NotFoundIsABadResponseCarryingTheServersBody) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  const auto error = requestErrorOf(client->getDatasetsApi().readDatasetByUuidApiV2DatasetGet("no-such-dataset"));
  EXPECT_EQ(error.kind(), Kind::BadResponse);
  // This must be an ASSERT, since response() is dereferenced on the following lines and an error
  // need not carry a response.
  ASSERT_TRUE(error.hasResponse());
  EXPECT_EQ(error.statusCode(), 404);
  ASSERT_TRUE(error.response()->data.isJson());
  EXPECT_EQ(error.response()->data.json(), ordered_json({{"detail", "Dataset not found"}}));
  // The error also keeps the request, with path and query held apart: the path ends in its slash,
  // and the uuid appears only in the encoded query.
  EXPECT_EQ(error.request().path, "/api/v2/dataset/");
  EXPECT_EQ(error.request().query.encoded(), "dataset_uuid=no-such-dataset");

  // A raw answer is refused the same way.
  const auto raw = requestErrorOf(client->getSchemasApi().deleteSchemaApiV3SchemasSchemaUuidDelete("nope"));
  EXPECT_EQ(raw.kind(), Kind::BadResponse);
  EXPECT_EQ(raw.statusCode(), 404);
  EXPECT_EQ(raw.response()->data.json().at("detail"), "Schema not found");
}

TEST_F(KapletClientTest, AnswersThatDoNotFitTheirTypeAreRequestErrorsThatKeepTheAnswer) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  auto datasets = client->getDatasetsApi();

  // A record without its required keys, with status 200.
  answerOnce("/api/v2/dataset/", 200, R"({"uuid":"x"})");
  const auto missing = requestErrorOf(datasets.readDatasetByUuidApiV2DatasetGet(kDataset1));
  // The status was fine but decoding failed, which is reported as Unknown and not as BadResponse.
  // The answer stays attached, so the caller can still read the status 200 and the JSON that did
  // not fit.
  EXPECT_EQ(missing.kind(), Kind::Unknown);
  EXPECT_EQ(missing.statusCode(), 200);
  ASSERT_TRUE(missing.hasResponse());
  EXPECT_EQ(missing.response()->data.json(), ordered_json({{"uuid", "x"}}));
  EXPECT_FALSE(missing.cause().isEmpty());

  // One list element without its key fails the whole list.
  ordered_json users = ordered_json::array({userJson("a"), userJson("b")});
  // Element 0 stays whole and only element 1 is damaged, so an error here means that the good
  // element is not handed out as a shorter list.
  users[1].erase("sub");
  answerOnce("/api/v3/users", 200, users.dump());
  const auto element = requestErrorOf(client->getUsersApi().getUsersApiV3UsersGet());
  EXPECT_EQ(element.kind(), Kind::Unknown);
  EXPECT_EQ(element.statusCode(), 200);

  // An empty JSON body is an answer without a value, not an error.
  answerOnce("/api/v2/dataset/", 200, "");
  const auto empty = datasets.readDatasetByUuidApiV2DatasetGet(kDataset1).get(10000);
  EXPECT_EQ(empty.statusCode, 200);
  // A successful call may thus come without a value. Callers have to test data before
  // dereferencing it, even when the status is 200.
  EXPECT_FALSE(empty.data.has_value());

  // A body that is not JSON does not make a record, but passes as untyped JSON (a text).
  answerOnce("/api/v2/dataset/", 200, "plain words", "text/plain");
  EXPECT_EQ(requestErrorOf(datasets.readDatasetByUuidApiV2DatasetGet(kDataset1)).kind(), Kind::Unknown);
  answerOnce("/api/v2/file/", 200, "plain words", "text/plain");
  const auto untyped =
      client->getFilesApi()
          .updateFileApiV2FilePatch(FileUpdate::make([](FileUpdateBuilder& b) { b.ranking(1); }), kFile1, 1)
          .get(10000);
  ASSERT_TRUE(untyped.data);
  // This operation's answer type is plain JSON, which any text can fill, so the body arrives as
  // the JSON string "plain words". The same body failed above because a dataset record needs an
  // object with its keys.
  EXPECT_EQ(*untyped.data, ordered_json("plain words"));
}

TEST_F(KapletClientTest, DistinctDatesAreCalendarDatesOfTheirUtcDay) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  auto datasets = client->getDatasetsApi();
  // An empty search sets no filter. The same object serves all four calls below, since only the
  // server's answer changes between them.
  const auto all = DatasetSearchBuilder().build();

  const auto seededDates = datasets.datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(all).get(10000);
  ASSERT_TRUE(seededDates.data);
  // The three dates come newest first, and the vector comparison also checks that the client keeps
  // the order of the answer.
  EXPECT_EQ(*seededDates.data,
            (std::vector<rest::Date>{rest::Date(2024, 3, 8), rest::Date(2024, 3, 7), rest::Date(2023, 12, 31)}));

  // The second text has an offset of two hours behind UTC: 23:30 on 7 March is 01:30 UTC on 8
  // March, so it decodes to 8 March. The first has no time or zone and stays 7 March.
  answerOnce("/api/v2/datasets/distinct_dates/", 200, R"(["2024-03-07","2024-03-07T23:30:00-02:00"])");
  const auto zoned = datasets.datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(all).get(10000);
  ASSERT_TRUE(zoned.data);
  EXPECT_EQ(*zoned.data, (std::vector<rest::Date>{rest::Date(2024, 3, 7), rest::Date(2024, 3, 8)}));

  answerOnce("/api/v2/datasets/distinct_dates/", 200, "[]");
  const auto none = datasets.datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(all).get(10000);
  // An empty list is a value with no elements. This differs from an empty body, which gives an
  // answer with no value at all.
  ASSERT_TRUE(none.data);
  EXPECT_TRUE(none.data->empty());

  answerOnce("/api/v2/datasets/distinct_dates/", 200, R"(["2024-03-07","last tuesday"])");
  const auto bad = requestErrorOf(datasets.datasetGetDistinctDatesApiV2DatasetsDistinctDatesPost(all));
  // The first date is good, but one text that is no date fails the whole list. The offending text
  // can still be found at index 1 of the kept JSON.
  EXPECT_EQ(bad.kind(), Kind::Unknown);
  EXPECT_EQ(bad.statusCode(), 200);
  EXPECT_EQ(bad.response()->data.json().at(1), "last tuesday");
}

TEST_F(KapletClientTest, AnswersDecodeIntoTheirRecords) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());

  const auto dataset = client->getDatasetsApi().readDatasetByUuidApiV2DatasetGet(kDataset1).get(10000);
  ASSERT_TRUE(dataset.data);
  EXPECT_EQ(dataset.data->name(), "Sample A diffraction");
  // The minutes are left out of utc(), so this stands for 10:00 UTC on 7 March 2024.
  EXPECT_EQ(dataset.data->collected(), wire::DateTime::utc(2024, 3, 7, 10));
  EXPECT_EQ(dataset.data->scope().uuid(), kPhysics.toStdString());
  ASSERT_EQ(dataset.data->files().size(), 1u);
  EXPECT_EQ(dataset.data->files()[0].status(), FileStatus::secured);

  const auto attributes = client->getDatasetsApi()
                              .datasetGetAttributesApiV2DatasetsAttributesPost(DatasetSelectionBuilder().build())
                              .get(10000);
  ASSERT_TRUE(attributes.data);
  EXPECT_EQ(attributes.data->get("instrument"), (wire::ListOf<std::string>{"SEM", "XRD"}));

  const auto scopes = client->getScopesApi().getScopesApiV3ScopesGet({ScopeInclude::schemas}).get(10000);
  ASSERT_TRUE(scopes.data);
  ASSERT_EQ(scopes.data->size(), 2u);
  const ScopeReadV3 physics = (*scopes.data)[0];
  EXPECT_EQ(physics.uid(), kPhysics.toStdString());
  // Both included() and its schemas() can be absent. The && tests the outer one first, so the
  // inner one is not read through an empty value, and the ASSERT guards the dereference below.
  ASSERT_TRUE(physics.included() && physics.included()->schemas());
  EXPECT_EQ((*physics.included()->schemas())[0].name(), "Measurement");

  const auto created = client->getAPITokensApi()
                           .createApiTokenApiV3ApiTokensPost(APITokenCreate::make([](APITokenCreateBuilder& b) { b.name("ci"); }))
                           .get(10000);
  EXPECT_EQ(created.statusCode, 201);
  ASSERT_TRUE(created.data);
  EXPECT_EQ(created.data->owner(), "alice");
  const auto tokens = client->getAPITokensApi().getApiTokenApiV3ApiTokensGet().get(10000);
  ASSERT_TRUE(tokens.data);
  // One token existed before this test and the one created above makes two, so a change to the
  // seeded tokens changes this number as well.
  EXPECT_EQ(tokens.data->size(), 2u);
}

TEST_F(KapletClientTest, PathParametersAreExactlyOnePercentEncodedSegment) {
  // The user and the group get identifiers made of characters that have a meaning in a URL. They
  // must exist on the server, because the test also checks that each one is found again after
  // decoding.
  server().seed({{"users", {{{"sub", "a/b c?#"}}}}, {"groups", {{{"uid", "x/y"}, {"users", {"a/b c?#"}}}}}});
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());

  const auto groups = client->getUsersApi().getUserUsergroupsApiV3UsersSubUsergroupsGet("a/b c?#").get(10000);
  // The caller passes the raw identifier and the client encodes it: slash becomes %2F, space %20,
  // question mark %3F and hash %23. The segment "usergroups" after it stays separate.
  EXPECT_EQ(lastRequest().path, "/api/v3/users/a%2Fb%20c%3F%23/usergroups");
  // An unencoded question mark would have started a query here, and a hash would have cut off the
  // rest of the path.
  EXPECT_EQ(lastRequest().rawQuery, "");
  ASSERT_TRUE(groups.data);
  ASSERT_EQ(groups.data->size(), 1u);
  EXPECT_EQ((*groups.data)[0].uid(), "x/y");

  const auto members = client->getUserGroupsApi().getUsergroupUsersApiV3UsergroupsUsergroupUidUsersGet("x/y").get(10000);
  EXPECT_EQ(lastRequest().path, "/api/v3/usergroups/x%2Fy/users");
  ASSERT_TRUE(members.data);
  EXPECT_EQ((*members.data)[0].sub(), "a/b c?#");

  // Ordinary identifiers stay as they are.
  client->getScopesApi().getScopeApiV3ScopesScopeUidGet(kPhysics).wait(10000);
  EXPECT_EQ(lastRequest().path, "/api/v3/scopes/" + kPhysics.toStdString());

  // A value that would leave its segment or the path is refused before anything is sent.
  server().clearRequests();
  // Encoding cannot help with these values. Dots are not escaped in a URL, and ".." would climb
  // from /users/ to its parent, while a null string would leave the segment empty and address the
  // collection instead of one user.
  for (const QString& value : {QString(".."), QString("."), QString()}) {
    const auto refused = requestErrorOf(client->getUsersApi().deleteUserApiV3UsersSubDelete(value));
    EXPECT_EQ(refused.kind(), Kind::Unknown) << value.toStdString();
    EXPECT_FALSE(refused.hasResponse());
  }
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(KapletClientTest, FreeTextTravelsOnlyAsEncodedQueryValues) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  // Unencoded, this text would end the value at the ampersand, add a second reason parameter and
  // lose everything from the hash on.
  const QString reason = "broke & reason=injected#frag?x=1/..";
  const auto created =
      client->getLogsApi().depositLogCreateApiV2LogsDepositCreatePost("logs 2024/05.zip", reason).get(10000);
  ASSERT_TRUE(created.data);
  const auto r = lastRequest();
  EXPECT_EQ(r.path, "/api/v2/logs/deposit/create/");
  // The server's decoded pairs are compared as a whole. Two pairs in this order prove that nothing
  // in the text became a parameter of its own.
  EXPECT_EQ(r.query, (std::vector<std::pair<std::string, std::string>>{{"file_name", "logs 2024/05.zip"},
                                                                      {"reason", reason.toStdString()}}));

  // Only the request matters here, so the test waits for the answer and does not look at it. The
  // user name tries to bring in a second scope_uuid and has to arrive as one value.
  client->getScopeApi().assignUserToScopeApiV2ScopeAssignMembersPut(kPhysics, "bob&scope_uuid=other").wait(10000);
  EXPECT_EQ(lastRequest().query, (std::vector<std::pair<std::string, std::string>>{
                                     {"scope_uuid", kPhysics.toStdString()}, {"username", "bob&scope_uuid=other"}}));
}

TEST_F(KapletClientTest, BodyThatCannotBeEncodedFailsBeforeAnythingIsSent) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  server().clearRequests();
  const DatasetCreate local = DatasetCreate::make([](DatasetCreateBuilder& b) {
    // A local time has no fixed place in UTC, so it cannot be written in the wire form, and the
    // encoder refuses it. The same operation with DateTime::utc succeeds in the operation table
    // tests.
    b.uuid("d").collected(wire::DateTime::local(2024, 5, 1)).name("n").creator("alice").ranking(0).scopeUuid(
        kPhysics.toStdString());
    b.keywords();
  });
  const auto error = requestErrorOf(client->getDatasetsApi().createDatasetApiV2DatasetPost(local));
  EXPECT_EQ(error.kind(), Kind::Unknown);
  EXPECT_FALSE(error.hasResponse());
  // The error names the method and path although no request left the client, so the caller can
  // tell which operation failed.
  EXPECT_EQ(error.request().method, "POST");
  EXPECT_EQ(error.request().path, "/api/v2/dataset/");
  EXPECT_TRUE(error.cause().contains("utc")) << error.cause().toStdString();
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(KapletClientTest, RedirectsAreFollowedAtMostFiveTimes) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  // One redirect back to the same operation: followed, the credentials kept on the same origin.
  server().addFault({{"path", "/api/v3/me"}, {"action", "redirect"}, {"location", "/api/v3/me"}, {"times", 1}});
  const auto me = client->getMeApi().getMeApiV3MeGet().get(10000);
  ASSERT_TRUE(me.data);
  EXPECT_EQ(me.data->sub(), "alice");
  // The caller receives the final answer and not the redirect. The flag and the list of one entry
  // are what tell that a redirect was followed.
  EXPECT_TRUE(me.isRedirect);
  EXPECT_EQ(me.redirects.size(), 1);

  // Endless redirects stop after the fifth.
  server().clearRequests();
  // This fault has no times limit, and its target is a different path, which keeps redirecting.
  server().addFault({{"path", "/api/v3/me"}, {"action", "redirect"}, {"location", "/debug/redirect-loop"}});
  const auto error = requestErrorOf(client->getMeApi().getMeApiV3MeGet());
  EXPECT_EQ(error.kind(), Kind::TooManyRedirects);
  // Six requests are the first one plus five followed redirects; the redirect in the sixth answer
  // is not followed. The count is exact only because the log was emptied above.
  EXPECT_EQ(server().requests().size(), 6u);
}

TEST_F(KapletClientTest, ReceiveTimeOutFires) {
  auto options = clientOptions();
  // The limit of 300 ms is well below the server's delay of 2 s, and the test itself waits up to 5
  // s. The error therefore comes from the client's own limit and not from the test giving up.
  options.receiveTimeout = rest::Milliseconds(300);
  auto client = makeClient(options);
  client->setOAuthToken(server().accessToken());
  server().addFault({{"path", "/api/v3/me"}, {"action", "delay"}, {"seconds", 2}, {"times", 1}});
  const auto error = requestErrorOf(client->getMeApi().getMeApiV3MeGet(), 5000);
  EXPECT_EQ(error.kind(), Kind::ReceiveTimeout);
  EXPECT_FALSE(error.hasResponse());
}

TEST_F(KapletClientTest, FileVersionIsAnnouncedUploadedAndConfirmed) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  auto files = client->getFilesApi();
  // Every step below names this uuid with version 1, which ties announcement, link, confirmation
  // and reading to the same file version.
  const QString fileUuid = "5e7c1a00-0000-4000-8000-000000000250";
  const QByteArray content = "measured values\n1 2 3\n";

  const auto announced = files
                             .addFileApiV2FilePost(FileCreate::make([&](FileCreateBuilder& b) {
                               // The size comes from the same bytes that are uploaded later, so
                               // the announcement and the upload agree. If the content is edited,
                               // nothing here needs changing.
                               b.name("values")
                                   .uuid(fileUuid.toStdString())
                                   .filename("values.txt")
                                   .immutable(true)
                                   .fileGenerator("vardelo")
                                   .versionId(1)
                                   .creator("alice")
                                   .collected(wire::DateTime::utc(2024, 5, 2))
                                   .size(content.size())
                                   .type(FileType::TEXT)
                                   .dsUuid(kDataset2.toStdString());
                             }))
                             .get(10000);
  EXPECT_EQ(announced.statusCode, 201);

  const auto link = files.getPresignedLinkSingleApiV2FilePresignedLinkSinglePartGet(fileUuid, 1).get(10000);
  ASSERT_TRUE(link.data);
  EXPECT_EQ(link.data->versionId(), 1);

  // The bytes go to the link outside the client, without server credentials.
  rest::HttpClient plain;
  // This second client has no base address and no auth interceptors, so prepare is given the
  // complete URL from the link.
  auto put = plain.prepare("PUT", QString::fromStdString(link.data->url()));
  put.body = rest::RequestBody::bytes(content);
  EXPECT_EQ(plain.fetch(put).get(10000).statusCode, 200);
  // The request recorded before the upload was the link call, which carries the bearer token. The
  // missing header thus also shows that the upload itself reached the loopback server.
  EXPECT_FALSE(lastRequest().hasHeader("Authorization"));

  const auto validated = files
                             .validateUploadSingleApiV2FileValidateUploadSinglePartPost(
                                 FileValidate::make([&](FileValidateBuilder& b) {
                                   // The checksum is computed from the local bytes, and the record
                                   // read back at the end must show the same one.
                                   b.uuid(fileUuid.toStdString()).versionId(1).uploadId("single").md5Checksum(
                                       md5Hex(content));
                                 }))
                             .get(10000);
  // The confirmation is answered with 202, unlike the announcement with 201 and the upload with
  // 200.
  EXPECT_EQ(validated.statusCode, 202);

  const auto read = files.readFile2ApiV2FileReadGet(fileUuid, 1).get(10000);
  ASSERT_TRUE(read.data);
  ASSERT_EQ(read.data->size(), 1u);
  EXPECT_EQ((*read.data)[0].status(), FileStatus::secured);
  EXPECT_EQ((*read.data)[0].md5Checksum(), md5Hex(content));
}

TEST_F(KapletClientTest, LogBundleIsDepositedUploadedAndConfirmed) {
  auto client = makeClient();
  client->setOAuthToken(server().accessToken());
  auto logs = client->getLogsApi();
  // The answer holds a url to upload to and a key. The key has to be kept, since the confirmation
  // names the bundle by it alone.
  const auto info = logs.depositLogCreateApiV2LogsDepositCreatePost("bundle.zip", "crash").get(10000);
  ASSERT_TRUE(info.data);

  rest::HttpClient plain;
  auto put = plain.prepare("PUT", QString::fromStdString(info.data->url()));
  put.body = rest::RequestBody::bytes("zip bytes");
  EXPECT_EQ(plain.fetch(put).get(10000).statusCode, 200);

  const auto confirmed = logs.depositLogConfirmApiV2LogsDepositConfirmPost(QString::fromStdString(info.data->key())).get(10000);
  EXPECT_EQ(confirmed.statusCode, 200);
  EXPECT_EQ(lastRequest().queryValue("key"), info.data->key());

  // No user name was passed when the bundle was deposited. It is listed under alice because the
  // token in use is hers.
  const auto listed = logs.getLogsApiV2LogsGet("alice").get(10000);
  ASSERT_TRUE(listed.data);
  // Exactly one entry is expected, so the server must hold no other bundle for this user when the
  // test starts.
  ASSERT_EQ(listed.data->size(), 1u);
  EXPECT_EQ((*listed.data)[0].key(), info.data->key());
  EXPECT_EQ((*listed.data)[0].status(), UserLogStatus::secured);
  EXPECT_EQ((*listed.data)[0].reason(), "crash");
}
