// The loopback Kaplet server and its launcher: control operations, token endpoint, object
// storage with its fault switches, the upload road, documents and the OpenID provider.
#include "kaplet_fake_server.h"
#include "rest/rest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QUrlQuery>

using nlohmann::ordered_json;
using Kind = rest::RequestError::Kind;

namespace {

// Supplies the QCoreApplication that Qt's event handling needs, for the whole test run. Google
// Test sets environments up before the first suite and tears them down after the last, so the
// application outlives the suite's server process. An application that already exists is left
// alone, and app_ then stays null, which delete accepts.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc_, argv_);
  }
  void TearDown() override { delete app_; }

 private:
  // QCoreApplication keeps referring to argc and argv, so both are members that live as long as it
  // does.
  int argc_ = 1;
  // The name has 23 characters and its closing zero fills the 24th. It is a writable array because
  // argv takes char*.
  char name_[24] = "kaplet_fake_server_test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication* app_ = nullptr;
};
// Registered while globals are initialised, so it is in place before the tests run. Google Test
// takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Lower-case hex, the form used inside ETag and in md5_checksum.
QString md5Hex(const QByteArray& d) { return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Md5).toHex()); }
// Base64 of the 16 raw digest bytes, 24 characters long, as Content-MD5 carries it. It is not the
// base64 of the hex text.
QString md5B64(const QByteArray& d) {
  return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Md5).toBase64());
}

// Waits for the request to end and hands back its error as a value, so a test can look at the kind
// or status without catching an exception.
std::optional<rest::RequestError> failureOf(const rest::Future<rest::Response>& f) {
  f.wait(15000);
  return rest::asRequestError(f.error());
}

// One server process serves the whole suite, since starting one is slow, while each test gets a
// reset server and a new client. State must not be expected to pass from one test to the next.
class FakeServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<fakes::KapletFakeServer>();
    server_->start();
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // Resetting before a test, not after it, also clears what a failed test left behind. Tokens
    // from before a reset are refused, so each test asks for its own.
    server_->reset();
    rest::ClientOptions o;
    o.baseUrl = server_->baseUrl();
    // Shorter than the 15 seconds the tests wait for a result, so a silent server shows up as the
    // client's own error first.
    o.receiveTimeout = rest::Milliseconds(10000);
    client_ = std::make_unique<rest::HttpClient>(o);
  }
  fakes::KapletFakeServer& server() { return *server_; }
  rest::HttpClient& client() { return *client_; }

  // Sends one request and waits for its response. An empty token sends no Authorization header.
  rest::Response call(const QString& method, const QString& path, rest::RequestBody body = {},
                      const QString& token = {}) {
    auto r = client().prepare(method, path);
    r.body = std::move(body);
    if (!token.isEmpty()) r.headers.set("Authorization", "Bearer " + token);
    // Accepts all statuses, so a 400 or 401 comes back as a response to compare and does not
    // throw.
    r.validateStatus = [](int) { return true; };
    return client().fetch(r).get(15000);
  }

  inline static std::unique_ptr<fakes::KapletFakeServer> server_;
  std::unique_ptr<rest::HttpClient> client_;
};

}  // namespace

TEST_F(FakeServerTest, LauncherReportsItsAddressAndRunsControlOperations) {
  EXPECT_TRUE(server().isRunning());
  EXPECT_TRUE(server().baseUrl().startsWith("http://127.0.0.1:"));
  // The server's own idea of its address has to match the one the launcher built from the reported
  // port.
  EXPECT_EQ(server().control("base_url").at("base_url").get<std::string>(), server().baseUrl().toStdString());
  // The server answers an unknown operation with an error line, which control() turns into the
  // exception. It goes on running for the tests that follow.
  EXPECT_THROW(server().control("no_such_operation"), std::runtime_error);

  // Both servers run at once, so the second must pick another free port.
  fakes::KapletFakeServer second;
  second.start();
  EXPECT_NE(second.port(), server().port());
  second.stop();
  EXPECT_FALSE(second.isRunning());
  second.stop();  // repeating is harmless
}

TEST_F(FakeServerTest, TokenEndpointTakesPasswordAndRefreshGrants) {
  struct Case {
    const char* label;
    rest::FormFields form;
    int status;
  };
  // A grant that is understood but refused gives 400; a form without grant_type fails validation
  // and gives 422.
  const std::vector<Case> cases = {
      {"password", {{"grant_type", "password"}, {"username", "alice"}, {"password", "alice-pass"}}, 200},
      {"wrong password", {{"grant_type", "password"}, {"username", "alice"}, {"password", "nope"}}, 400},
      {"unknown user", {{"grant_type", "password"}, {"username", "mallory"}, {"password", "x"}}, 400},
      {"unknown refresh token", {{"grant_type", "refresh_token"}, {"refresh_token", "krt_forged"}}, 400},
      {"other grant", {{"grant_type", "client_credentials"}}, 400},
      {"no grant", {{"username", "alice"}}, 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(call("POST", "/api/v3/token", rest::RequestBody::form(c.form)).statusCode, c.status);
  }

  const auto first = call("POST", "/api/v3/token",
                          rest::RequestBody::form({{"grant_type", "password"}, {"username", "bob"}, {"password", "bob-pass"}}));
  // A reference into the response, so `first` has to stay alive while it is used.
  const auto& tokens = first.data.json();
  EXPECT_EQ(tokens.at("token_type"), "bearer");
  EXPECT_TRUE(tokens.at("expires_at").is_number_integer());
  const QString refresh = QString::fromStdString(tokens.at("refresh_token").get<std::string>());
  const auto renewed = call("POST", "/api/v3/token",
                            rest::RequestBody::form({{"grant_type", "refresh_token"}, {"refresh_token", refresh}}));
  EXPECT_EQ(renewed.statusCode, 200);
  const QString access = QString::fromStdString(renewed.data.json().at("access_token").get<std::string>());
  // The renewed access token must still belong to the user who logged in with the password.
  EXPECT_EQ(call("GET", "/api/v3/me", {}, access).data.json().at("sub"), "bob");
  // The used refresh token is spent.
  EXPECT_EQ(call("POST", "/api/v3/token", rest::RequestBody::form({{"grant_type", "refresh_token"}, {"refresh_token", refresh}}))
                .statusCode,
            400);
  // Expired access tokens are refused.
  server().expireTokens(std::string("bob"));
  // The same token was accepted a few lines above, so the refusal comes from the expiry alone.
  EXPECT_EQ(call("GET", "/api/v3/me", {}, access).statusCode, 401);
}

TEST_F(FakeServerTest, StorageGetHeadersAndFaults) {
  // 24 characters repeated 500 times make 12000 bytes.
  const QByteArray content = QByteArray("loopback object content ").repeated(500);
  const std::string key = "vardelo-data/ds/file/1";
  server().putObject(key, content);
  struct Case {
    const char* label;
    const char* digestMode;  // config get_digest
    const char* fault;       // action, or empty
    int status;
    // Compared with the optional that the header lookup returns, so nullopt demands that the
    // header is missing, not merely empty.
    std::optional<QString> contentMd5;  // nullopt: header absent
    std::optional<QString> etag;
  };
  const QString hex = md5Hex(content), b64 = md5B64(content);
  // The digests expected from the "wrong" faults are those of the content with these ten bytes
  // added: a zero byte and the nine letters of "corrupted". The length must be given, because
  // otherwise the array would end at the zero byte and the digest would equal the right one.
  const QString otherHex = md5Hex(content + QByteArray("\0corrupted", 10));
  const QString otherB64 = md5B64(content + QByteArray("\0corrupted", 10));
  // A fault may override the configured digest mode: "wrong_md5" under "etag" sends Content-MD5
  // and no ETag. The repeated header is expected as one value joined by a comma and a space.
  const std::vector<Case> cases = {
      {"etag by default", "etag", "", 200, std::nullopt, "\"" + hex + "\""},
      {"content-md5", "content-md5", "", 200, b64, std::nullopt},
      {"both", "both", "", 200, b64, "\"" + hex + "\""},
      {"none", "none", "", 200, std::nullopt, std::nullopt},
      {"wrong md5", "etag", "wrong_md5", 200, otherB64, std::nullopt},
      {"wrong etag", "both", "wrong_etag", 200, std::nullopt, "\"" + otherHex + "\""},
      {"right md5, wrong etag", "etag", "md5_with_wrong_etag", 200, b64, "\"" + otherHex + "\""},
      {"upper-case etag", "etag", "upper_etag", 200, std::nullopt, "\"" + hex.toUpper() + "\""},
      {"multipart etag", "etag", "multipart_etag", 200, std::nullopt, "\"" + otherHex + "-2\""},
      {"repeated md5 header", "etag", "duplicate_md5", 200, b64 + ", " + otherB64, std::nullopt},
      {"partial content", "etag", "partial", 206, std::nullopt, "\"" + hex + "\""},
      {"no length", "etag", "no_length", 200, std::nullopt, "\"" + hex + "\""},
  };
  // Has neither base URL nor token, as presigned links are complete addresses that carry their own
  // signature.
  rest::HttpClient plain;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the rule of the previous case, so that only this case's fault can act.
    server().clearFaults();
    server().setConfig({{"get_digest", c.digestMode}});
    // *c.fault is the first character of the action, so a case without an action adds no rule.
    // With "times" 1 the rule acts on a single GET.
    if (*c.fault) server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", c.fault}, {"times", 1}});
    auto get = plain.prepare("GET", server().presign("GET", key));
    get.responseType = rest::ResponseType::Bytes;
    // The whole 2xx range is accepted because the "partial" case answers 206.
    get.validateStatus = [](int s) { return s >= 200 && s < 300; };
    const auto r = plain.fetch(get).get(15000);
    EXPECT_EQ(r.statusCode, c.status);
    // These faults touch the status or the headers only; the bytes arrive whole even when the
    // digest sent with them is wrong.
    EXPECT_EQ(r.data.bytes(), content);
    EXPECT_EQ(r.headers.value("Content-MD5"), c.contentMd5);
    EXPECT_EQ(r.headers.value("ETag"), c.etag);
    EXPECT_EQ(r.headers.contains("Content-Length"), std::string(c.fault) != "no_length");
  }

  for (const char* broken : {"short_body", "drop_midway"}) {
    SCOPED_TRACE(broken);
    server().clearFaults();
    // On every try: Qt may send a GET again by itself when the connection closes early.
    server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", broken}});
    auto failure = failureOf(plain.get(server().presign("GET", key)));
    ASSERT_TRUE(failure.has_value());
    // A body cut short has to surface as a connection failure, not as a response with fewer bytes.
    EXPECT_EQ(failure->kind(), Kind::ConnectionError);
  }
}

TEST_F(FakeServerTest, StoragePutAnswersWithDigestsAndFaults) {
  const QByteArray content("uploaded bytes");
  const std::string key = "vardelo-data/upload";
  rest::HttpClient plain;
  // Starts one upload under at most one fault, dropping the rule of the call before. It returns
  // the pending request, so the caller must wait for it before the next call changes the rules.
  auto put = [&](std::optional<ordered_json> fault) {
    server().clearFaults();
    if (fault) server().addFault(*fault);
    auto r = plain.prepare("PUT", server().presign("PUT", key));
    r.body = rest::RequestBody::bytes(content);
    // Lets statuses below 500 through as responses, so the headers can be examined.
    r.validateStatus = [](int s) { return s < 500; };
    return plain.fetch(r);
  };
  const auto plainPut = put(std::nullopt).get(15000);
  EXPECT_EQ(plainPut.headers.value("ETag").value_or(""), "\"" + md5Hex(content) + "\"");
  // Read back through the control channel, which shows what was stored without relying on the
  // storage GET.
  EXPECT_EQ(server().getObject(key), content);

  const auto wrongEtag = put(ordered_json{{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "wrong_etag"}}).get(15000);
  EXPECT_NE(wrongEtag.headers.value("ETag").value_or(""), "\"" + md5Hex(content) + "\"");
  const auto wrongMd5 = put(ordered_json{{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "wrong_md5"}}).get(15000);
  EXPECT_NE(wrongMd5.headers.value("Content-MD5").value_or(""), md5B64(content));
  // The "wrong_md5" fault also drops the ETag, so no right digest is left beside the wrong one.
  EXPECT_FALSE(wrongMd5.headers.contains("ETag"));
  const auto noDigest = put(ordered_json{{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "no_digest"}}).get(15000);
  EXPECT_FALSE(noDigest.headers.contains("ETag"));
  EXPECT_FALSE(noDigest.headers.contains("Content-MD5"));
  // This rule names no method, so the path prefix alone selects the request.
  const auto created = put(ordered_json{{"path_prefix", "/s3/"}, {"action", "put_status"}, {"status", 201}}).get(15000);
  EXPECT_EQ(created.statusCode, 201);

  // A failing store: status 500 for the first two tries only.
  server().clearFaults();
  // The count works only if each fetch sends one request: tries one and two use up the rule, and
  // the third reaches the store. A client that repeated a failed PUT by itself would spend both
  // within one fetch.
  server().addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}, {"times", 2}});
  for (int i = 0; i < 2; ++i) {
    // No validateStatus here, so the client's default turns the 500 into an error that failureOf()
    // can return.
    auto r = plain.prepare("PUT", server().presign("PUT", key));
    r.body = rest::RequestBody::bytes(content);
    auto failure = failureOf(plain.fetch(r));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->statusCode(), 500);
  }
  auto last = plain.prepare("PUT", server().presign("PUT", key));
  last.body = rest::RequestBody::bytes(content);
  EXPECT_EQ(plain.fetch(last).get(15000).statusCode, 200);
}

TEST_F(FakeServerTest, PresignedLinksAreChecked) {
  server().putObject("vardelo-data/x", "x");
  rest::HttpClient plain;
  // True only for a refusal with 403; a success or another failure gives false.
  const auto forbidden = [&](const QString& method, const QString& url) {
    auto failure = failureOf(plain.send(method, url, rest::RequestBody::bytes("y")));
    return failure && failure->statusCode() == 403;
  };
  EXPECT_TRUE(forbidden("GET", server().url("/s3/vardelo-data/x?X-Loopback-Signature=forged")));
  // The signature covers the method: a link made for GET does not allow PUT.
  EXPECT_TRUE(forbidden("PUT", server().presign("GET", "vardelo-data/x")));
  // A negative lifetime gives a link that expired five seconds before it was made, so the test
  // need not wait.
  EXPECT_TRUE(forbidden("GET", server().presign("GET", "vardelo-data/x", -5)));
  // A link names one key only.
  QString other = server().presign("GET", "vardelo-data/x");
  // Changes the key but keeps the signature. The "?" in the pattern ties the match to the end of
  // the path.
  other.replace("/vardelo-data/x?", "/vardelo-data/y?");
  EXPECT_TRUE(forbidden("GET", other));
  // No storage request needs server credentials.
  for (const auto& r : server().requests()) EXPECT_FALSE(r.hasHeader("Authorization"));
}

// Follows one file through its states: announced, uploaded through a presigned link, validated by
// checksum, then readable as "secured". Each step needs the one before it.
TEST_F(FakeServerTest, UploadRoadFromAnnouncementToSecuredDownload) {
  const QString token = server().accessToken("alice");
  // The test does not create this dataset, so the default seed has to hold it, without files, as
  // the last check expects exactly one.
  const QString dataset = "5e7c1a00-0000-4000-8000-000000000102";
  const QString file = "7f000000-0000-4000-8000-00000000abcd";
  const QByteArray content("a new file version\n");
  ordered_json announce = {{"name", "result"},  {"uuid", file.toStdString()}, {"filename", "result.txt"},
                           {"immutable", true}, {"file_generator", "vardelo"}, {"version_id", 1},
                           {"creator", "alice"}, {"collected", "2024-03-09T10:00:00.000Z"},
                           {"size", content.size()}, {"type", "TEXT"}, {"ranking", 0},
                           {"ds_uuid", dataset.toStdString()}};
  EXPECT_EQ(call("POST", "/api/v2/file/", rest::RequestBody::json(announce), token).statusCode, 201);
  // Announcing the same file and version again is a conflict, not a silent repeat.
  EXPECT_EQ(call("POST", "/api/v2/file/", rest::RequestBody::json(announce), token).statusCode, 409);

  const auto link = call("GET", "/api/v2/file/presigned_link/single_part/?file_uuid=" + file + "&version_id=1", {}, token);
  // Fatal on failure, because the lines below read fields that an error answer would not have.
  ASSERT_EQ(link.statusCode, 200);
  EXPECT_EQ(link.data.json().at("version_id"), 1);
  rest::HttpClient plain;
  plain.send("PUT", QString::fromStdString(link.data.json().at("url").get<std::string>()), rest::RequestBody::bytes(content))
      .get(15000);

  // The wrong checksum goes first: it has to be refused with 400 and still leave the upload open,
  // so that the right one is accepted with 202 afterwards.
  ordered_json validate = {{"uuid", file.toStdString()}, {"version_id", 1}, {"upload_id", ""},
                           {"md5_checksum", md5Hex(QByteArray("something else")).toStdString()}};
  EXPECT_EQ(call("POST", "/api/v2/file/validate_upload/single_part/", rest::RequestBody::json(validate), token).statusCode, 400);
  validate["md5_checksum"] = md5Hex(content).toStdString();
  EXPECT_EQ(call("POST", "/api/v2/file/validate_upload/single_part/", rest::RequestBody::json(validate), token).statusCode, 202);

  const auto read = call("GET", "/api/v2/file/read/?uuid=" + file + "&version_id=1", {}, token);
  ASSERT_EQ(read.data.json().size(), 1u);
  const auto& record = read.data.json().at(0);
  EXPECT_EQ(record.at("status"), "secured");
  EXPECT_EQ(record.at("md5_checksum"), md5Hex(content).toStdString());
  // The record carries a link of its own for the download, so the plain client needs no token here
  // either.
  auto get = plain.prepare("GET", QString::fromStdString(record.at("S3_link").get<std::string>()));
  get.responseType = rest::ResponseType::Bytes;
  EXPECT_EQ(plain.fetch(get).get(15000).data.bytes(), content);

  const auto ds = call("GET", "/api/v2/dataset/?dataset_uuid=" + dataset, {}, token);
  EXPECT_EQ(ds.data.json().at("files").size(), 1u);
}

TEST_F(FakeServerTest, ServerListDocumentAndOpenIdProvider) {
  const auto list = call("GET", "/server_addresses_1.1.json");
  const auto& tessmoor = list.data.json().at("server_addresses").at("Tessmoor");
  // The list names the running server's own address, port included, so a client that starts from
  // it stays on the loopback server.
  EXPECT_EQ(tessmoor.at("kaplet_url"), server().baseUrl().toStdString());
  const auto& provider = tessmoor.at("openid_providers").at("Loopback ID");
  const QString configUrl = QString::fromStdString(provider.at("config_url").get<std::string>());

  // Copied out of the response, which is gone at the end of this statement.
  const auto metadata = call("GET", configUrl).data.json();
  EXPECT_EQ(metadata.at("issuer"), server().url("/oidc").toStdString());

  // Authorization code with proof key, answered on a loopback redirect.
  const QByteArray verifier = "verifier-verifier-verifier-verifier-verifier";
  // The S256 challenge is the URL-safe base64 of the verifier's SHA-256 without padding: 32 bytes
  // make 44 characters, and dropping the one "=" leaves 43. With padding or the ordinary alphabet
  // it would not match what the provider computes.
  const QString challenge = QString::fromLatin1(
      QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  QUrlQuery q;
  q.addQueryItem("response_type", "code");
  q.addQueryItem("client_id", QString::fromStdString(provider.at("client_id").get<std::string>()));
  q.addQueryItem("redirect_uri", "http://127.0.0.1:45555/callback");
  q.addQueryItem("state", "s1");
  q.addQueryItem("code_challenge", challenge);
  q.addQueryItem("code_challenge_method", "S256");
  auto authorize = client().prepare("GET", QString::fromStdString(metadata.at("authorization_endpoint").get<std::string>()) + "?" +
                                               q.toString(QUrl::FullyEncoded));
  // Nothing needs to listen on port 45555, because the test reads the code from the Location
  // header and does not follow it.
  authorize.followRedirects = false;
  authorize.validateStatus = [](int s) { return s == 302; };
  const auto redirect = client().fetch(authorize).get(15000);
  const QUrl callback(redirect.headers.value("Location").value_or(""));
  EXPECT_EQ(callback.port(), 45555);
  const QUrlQuery answer(callback);
  // The provider must return the state unchanged; a client uses it to tie the answer to its own
  // request.
  EXPECT_EQ(answer.queryItemValue("state"), "s1");

  const QString tokenUrl = QString::fromStdString(metadata.at("token_endpoint").get<std::string>());
  // The verifier goes out in clear here, and the provider can hash it and compare it with the
  // earlier challenge.
  rest::FormFields exchange = {{"grant_type", "authorization_code"}, {"code", answer.queryItemValue("code")},
                               {"redirect_uri", "http://127.0.0.1:45555/callback"}, {"code_verifier", QString::fromLatin1(verifier)},
                               {"client_id", "vardelo-desktop"}};
  const auto tokens = call("POST", tokenUrl, rest::RequestBody::form(exchange));
  ASSERT_EQ(tokens.statusCode, 200);
  EXPECT_TRUE(tokens.data.json().contains("id_token"));
  EXPECT_TRUE(tokens.data.json().contains("expires_in"));
  const QString access = QString::fromStdString(tokens.data.json().at("access_token").get<std::string>());
  // No login step took place, so this shows that the provider signs in as alice and that its
  // access token also works on the API.
  EXPECT_EQ(call("GET", "/api/v3/me", {}, access).data.json().at("sub"), "alice");
  // The code is spent.
  EXPECT_EQ(call("POST", tokenUrl, rest::RequestBody::form(exchange)).data.json().at("error"), "invalid_grant");

  const QString refresh = QString::fromStdString(tokens.data.json().at("refresh_token").get<std::string>());
  const rest::FormFields refreshForm = {{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", "vardelo-desktop"}};
  // A refresh token works once: the first use gives 200 and the same form sent again gives
  // invalid_grant.
  EXPECT_EQ(call("POST", tokenUrl, rest::RequestBody::form(refreshForm)).statusCode, 200);
  EXPECT_EQ(call("POST", tokenUrl, rest::RequestBody::form(refreshForm)).data.json().at("error"), "invalid_grant");

  call("GET", QString::fromStdString(metadata.at("end_session_endpoint").get<std::string>()) + "?id_token_hint=abc");
  // The logout leaves its trace in the server's state, which is where the hint is checked; the
  // response itself is not examined.
  EXPECT_EQ(server().state().at("oidc_logouts").at(0).at("id_token_hint"), "abc");
}

TEST_F(FakeServerTest, FaultsCountDownAndTheLogKeepsWhatWasSent) {
  const QString token = server().accessToken("alice");
  // With "times" 2 the three calls below give 503, 503 and 200.
  server().addFault({{"method", "GET"}, {"path", "/api/v3/me"}, {"action", "status"}, {"status", 503}, {"times", 2}});
  EXPECT_EQ(call("GET", "/api/v3/me", {}, token).statusCode, 503);
  EXPECT_EQ(call("GET", "/api/v3/me", {}, token).statusCode, 503);
  EXPECT_EQ(call("GET", "/api/v3/me", {}, token).statusCode, 200);
  // The used-up rule stays listed, and the third request, which it let pass, is not counted.
  EXPECT_EQ(server().state().at("faults").at(0).at("hits"), 2);

  // Drops the three requests above, so that the log holds the echo call alone. Reading the log
  // adds nothing to it.
  server().clearRequests();
  // The length is given because the data starts with a zero byte. 0xFE and 0xFF never occur in
  // UTF-8, so these bytes can only come back through the base64 branch of fromJson().
  const QByteArray binary("\x00\x01\xfe\xff", 4);
  call("POST", "/debug/echo?a=1&a=2&b=", rest::RequestBody::bytes(binary));
  const auto logged = server().requests();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].body, binary);
  EXPECT_EQ(logged[0].queryValues("a"), (std::vector<std::string>{"1", "2"}));
  // The "?" stands for a missing key, which tells it apart from the empty value that "b=" has.
  EXPECT_EQ(logged[0].queryValue("b").value_or("?"), "");
  EXPECT_EQ(logged[0].rawQuery, "a=1&a=2&b=");
  EXPECT_TRUE(logged[0].hasHeader("content-length"));
}

// "skip" lets a rule's first matches through. Rules from LOOPBACK_FAULTS come after the test's
// own, stay through its rule changes and start afresh at each reset.
TEST_F(FakeServerTest, SkippedMatchesAndStandingRules) {
  // Takes the client as a parameter because the test talks to two servers.
  auto statusOf = [](rest::HttpClient& client, const QString& path) {
    auto r = client.prepare("GET", path);
    r.validateStatus = [](int) { return true; };
    return client.fetch(r).get(15000).statusCode;
  };
  // "skip" 1 and "times" 1 let the first match pass, hit the second and leave the third alone:
  // 200, 503, 200.
  server().addFault({{"method", "GET"}, {"path", "/debug/status/200"}, {"action", "status"}, {"status", 503},
                     {"skip", 1}, {"times", 1}});
  EXPECT_EQ(statusOf(client(), "/debug/status/200"), 200);
  EXPECT_EQ(statusOf(client(), "/debug/status/200"), 503);
  EXPECT_EQ(statusOf(client(), "/debug/status/200"), 200);

  // A child process gets its environment when it starts, so the variable is set before start() and
  // removed right after, which keeps it from any server started later.
  qputenv("LOOPBACK_FAULTS", R"([{"method": "GET", "path": "/debug/status/200", "action": "status",
                                   "status": 502, "skip": 1, "times": 1}])");
  fakes::KapletFakeServer standing;
  standing.start();
  qunsetenv("LOOPBACK_FAULTS");
  rest::ClientOptions o;
  o.baseUrl = standing.baseUrl();
  rest::HttpClient client(o);
  // The second round repeats the same three statuses only because reset() at the end of the first
  // sets the rule's counters back.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(statusOf(client, "/debug/status/200"), 200);
    // Clearing between the first and second match must neither remove the standing rule nor
    // restart its count; if it did, the next status would be 200 and not 502.
    standing.clearFaults();
    EXPECT_EQ(statusOf(client, "/debug/status/200"), 502);
    EXPECT_EQ(statusOf(client, "/debug/status/200"), 200);
    standing.reset();
  }
  // The standing rule would let this first match through, so 418 shows the test's own rule at work
  // beside it.
  standing.addFault({{"method", "GET"}, {"path", "/debug/status/200"}, {"action", "status"}, {"status", 418}});
  EXPECT_EQ(statusOf(client, "/debug/status/200"), 418);
}

// A request delayed across a reset belongs to a test that has ended: it is refused, once, so
// it cannot act on what the next test seeded.
TEST_F(FakeServerTest, ARequestDelayedAcrossAResetIsRefused) {
  // The one-second delay holds the request on the server long enough for the reset to overtake it.
  server().addFault({{"method", "POST"}, {"path", "/debug/status/200"}, {"action", "delay"}, {"seconds", 1}});
  auto r = client().prepare("POST", "/debug/status/200");
  auto pending = client().fetch(r);
  // The request leaves only while Qt's events are processed, so the loop keeps them running until
  // the server has logged it. Resetting earlier could come before the request arrives, and nothing
  // would then be delayed across the reset.
  QDeadlineTimer deadline(15000);
  while (server().requests().empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(server().requests().empty());
  server().reset();
  const auto failure = failureOf(pending);
  ASSERT_TRUE(failure.has_value());
  // The refusal has to reach the client as a 503, not as the 200 that the path would give.
  EXPECT_EQ(failure->statusCode(), 503);
  EXPECT_TRUE(server().requests().empty());  // not sent again into the next test
}

TEST_F(FakeServerTest, SeedResetStateAndValidationAnswers) {
  // Taken before the reset on purpose, to show below that a token valid until then is refused.
  const QString token = server().accessToken("admin");
  server().reset(false);
  EXPECT_TRUE(server().state().at("datasets").empty());
  EXPECT_EQ(call("GET", "/api/v3/me", {}, token).statusCode, 401);  // tokens go with the state

  // The additional braces make a list holding one object; with one pair fewer, the library would
  // build the object itself and not a list. The dataset refers to the scope by its uid "s1".
  server().seed({{"users", {{{"sub", "carol"}, {"role", "admin"}}}},
                 {"scopes", {{{"uid", "s1"}, {"name", "Seeded"}}}},
                 {"datasets", {{{"uuid", "d1"}, {"name", "Seeded dataset"}, {"scope_uuid", "s1"},
                                {"files", {{{"uuid", "f1"}, {"filename", "a.txt"}, {"content_text", "abc"}}}}}}}});
  // The reset left no default data, so carol can get a token only after the seed has created her.
  const QString carol = server().accessToken("carol");
  const auto ds = call("GET", "/api/v2/dataset/?dataset_uuid=d1", {}, carol).data.json();
  EXPECT_EQ(ds.at("name"), "Seeded dataset");
  // A file seeded with its content counts as uploaded and validated, and the server works out its
  // checksum from the text.
  EXPECT_EQ(ds.at("files").at(0).at("status"), "secured");
  EXPECT_EQ(ds.at("files").at(0).at("md5_checksum"), md5Hex("abc").toStdString());

  const auto invalid = call("POST", "/api/v3/users", rest::RequestBody::json(ordered_json{{"sub", "dave"}}), carol);
  EXPECT_EQ(invalid.statusCode, 422);
  // The location is a path, from the request body to the field. With only "sub" sent, "firstname"
  // is the first missing field reported.
  EXPECT_EQ(invalid.data.json().at("detail").at(0).at("loc"), ordered_json::array({"body", "firstname"}));
  EXPECT_EQ(invalid.data.json().at("detail").at(0).at("msg"), "Field required");
}
