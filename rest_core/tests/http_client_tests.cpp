// The HTTP client against the loopback Kaplet server: answers and their bodies, refused
// statuses, redirects, time-outs, cancellation, streamed bodies, the program's end.
#include "test_support.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryDir>
#include <QSslConfiguration>
#include <QSslCertificate>
#include <QProcess>
#include <QThread>
#include <QtCore/qtestsupport_core.h>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <set>

#include "rest/end_clients.h"
#include "rest/no_answer.h"
#include "vardelo_testing/loopback_sockets.hpp"
#include "vardelo_testing/recording_proxy.hpp"
#include "vardelo_testing/stopped_process.hpp"

using nlohmann::ordered_json;
using Kind = rest::RequestError::Kind;
using vardelo_testing::StalledListener;
using vardelo_testing::unusedPort;

namespace {

class HttpClientTest : public LoopbackTest {};

// Stops the server's process until the end of the scope, also when a check ends the test early:
// later tests need it running. The stop is waited for, since the signal is delivered
// asynchronously and a request could still be answered meanwhile.
class StalledServer {
public:
  explicit StalledServer(qint64 pid) : pid_(pid) {
    if (!vardelo_testing::stopProcess(static_cast<pid_t>(pid_))) ADD_FAILURE() << "the server did not stop";
  }
  ~StalledServer() { resume(); }
  void resume() {
    vardelo_testing::resumeProcess(static_cast<pid_t>(pid_));
    pid_ = 0;
  }

private:
  qint64 pid_;
};

// The connection requests this machine's listeners have dropped for a full queue.
qint64 listenOverflows() {
  QFile file(QStringLiteral("/proc/net/netstat"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (int i = 0; i + 1 < lines.size(); i += 2) {
    const QList<QByteArray> names = lines[i].split(' ');
    const QList<QByteArray> values = lines[i + 1].split(' ');
    for (int k = 0; k < names.size() && k < values.size(); ++k)
      if (names[k] == "ListenOverflows") return values[k].toLongLong();
  }
  return -1;
}

// A loopback listener whose one-place queue is taken, so that a new connection's first
// request is dropped; once room is made, the client's next try (a second or more later) gets in.
// Nobody ever answers on the connections it takes.
class LateListener {
public:
  LateListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~LateListener() {
    if (taken_ >= 0) ::close(taken_);
    ::close(filler_);
    ::close(listener_);
  }
  int port() const { return port_; }
  void makeRoom() { taken_ = ::accept(listener_, nullptr, nullptr); }

private:
  int listener_ = -1;
  int filler_ = -1;
  int taken_ = -1;
  int port_ = 0;
};

QString md5Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

}  // namespace

TEST_F(HttpClientTest, AnswerCarriesStatusHeadersRequestAndJsonBody) {
  rest::HttpClient client(clientOptions());
  auto request = client.prepare("GET", "/api/v3/me");
  request.headers.set("Authorization", "Bearer " + server().accessToken("alice"));
  const rest::Response r = client.fetch(request).get(10000);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.statusMessage, "OK");
  EXPECT_EQ(r.headers.value("content-type").value_or(""), "application/json");
  EXPECT_EQ(r.request.method, "GET");
  EXPECT_EQ(r.request.path, "/api/v3/me");
  EXPECT_FALSE(r.isRedirect);
  ASSERT_TRUE(r.data.isJson());
  EXPECT_EQ(r.data.json().at("sub"), "alice");
  EXPECT_EQ(r.data.json().at("role"), "user");
}

TEST_F(HttpClientTest, NotFoundIsABadResponseThatKeepsTheServersBody) {
  rest::HttpClient client(clientOptions());
  auto request = client.prepare("GET", "/api/v2/dataset/");
  request.query.set("dataset_uuid", QString("no-such-dataset"));
  request.headers.set("Authorization", "Bearer " + server().accessToken());
  const auto error = requestErrorOf(client.fetch(request));
  EXPECT_EQ(error.kind(), Kind::BadResponse);
  ASSERT_TRUE(error.hasResponse());
  EXPECT_EQ(error.statusCode(), 404);
  ASSERT_TRUE(error.response()->data.isJson());
  EXPECT_EQ(error.response()->data.json(), ordered_json({{"detail", "Dataset not found"}}));
  EXPECT_EQ(error.request().query.encoded(), "dataset_uuid=no-such-dataset");
}

TEST_F(HttpClientTest, MissingBearerIsA401BadResponse) {
  rest::HttpClient client(clientOptions());
  const auto error = requestErrorOf(client.get("/api/v3/me"));
  EXPECT_EQ(error.kind(), Kind::BadResponse);
  EXPECT_EQ(error.statusCode(), 401);
  EXPECT_EQ(error.response()->data.json().at("detail"), "Not authenticated");
}

TEST_F(HttpClientTest, BodiesAreDecodedByContentType) {
  rest::HttpClient client(clientOptions());
  struct Case {
    QString contentType;
    QString text;
    rest::ResponseBody::Kind kind;
  };
  const Case cases[] = {
      {"application/json", "", rest::ResponseBody::Kind::None},  // empty JSON body: no value
      {"application/json", "null", rest::ResponseBody::Kind::None},
      {"application/json; charset=utf-8", "[1,2]", rest::ResponseBody::Kind::Json},
      {"application/problem+json", "{\"a\":1}", rest::ResponseBody::Kind::Json},
      {"text/plain", "plain words", rest::ResponseBody::Kind::Text},
      {"text/html", "{\"looks\":\"like json\"}", rest::ResponseBody::Kind::Text},
  };
  for (const auto& c : cases) {
    rest::QueryParameters q;
    q.set("content_type", c.contentType);
    q.set("text", c.text);
    const auto r = client.get("/debug/body", q).get(10000);
    EXPECT_EQ(r.data.kind(), c.kind) << c.contentType.toStdString() << " " << c.text.toStdString();
    if (c.kind == rest::ResponseBody::Kind::Text) {
      EXPECT_EQ(r.data.text(), c.text);
    }
  }
}

TEST_F(HttpClientTest, MalformedUtf8TextIsReplacedNotRefused) {
  rest::HttpClient client(clientOptions());
  rest::QueryParameters q;
  q.set("content_type", QString("text/plain"));
  q.set("b64", QString::fromLatin1(QByteArray("ab\xff\xfe" "cd").toBase64()));
  const auto r = client.get("/debug/body", q).get(10000);
  ASSERT_TRUE(r.data.isText());
  EXPECT_EQ(r.data.text(), QString::fromUtf8("ab\uFFFD\uFFFDcd"));
  EXPECT_EQ(r.rawBody, QByteArray("ab\xff\xfe" "cd"));
}

TEST_F(HttpClientTest, InvalidJsonUnderAJsonContentTypeIsAnUnknownErrorWithTheAnswer) {
  rest::HttpClient client(clientOptions());
  rest::QueryParameters q;
  q.set("text", QString("{not json"));
  const auto error = requestErrorOf(client.get("/debug/body", q));
  EXPECT_EQ(error.kind(), Kind::Unknown);
  ASSERT_TRUE(error.hasResponse());
  EXPECT_EQ(error.statusCode(), 200);
  EXPECT_EQ(error.response()->data.text(), "{not json");
}

TEST_F(HttpClientTest, DefaultHeadersGoWithEveryRequestUnderTheRequestsOwn) {
  auto options = clientOptions();
  options.headers.set("X-ID-Token", "id-token-1");
  options.headers.set("X-Client", "default");
  rest::HttpClient client(options);
  auto request = client.prepare("GET", "/debug/echo");
  request.headers.set("X-Client", "own");
  client.fetch(request).get(10000);
  client.options().headers.set("X-ID-Token", "id-token-2");  // counts for later requests only
  client.get("/debug/echo").get(10000);

  const auto log = received();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("X-ID-Token").value_or(""), "id-token-1");
  EXPECT_EQ(log[0].header("X-Client").value_or(""), "own");
  EXPECT_EQ(log[1].header("X-ID-Token").value_or(""), "id-token-2");
  EXPECT_EQ(log[1].header("X-Client").value_or(""), "default");
  EXPECT_FALSE(log[0].hasHeader("Cookie"));
}

TEST_F(HttpClientTest, RequestsWithoutBodyCarryNoContentType) {
  rest::HttpClient client(clientOptions());
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) client.send(method, "/debug/echo").get(10000);
  client.send("POST", "/debug/echo", rest::RequestBody::json(ordered_json::array({"a"}))).get(10000);
  client.send("DELETE", "/debug/echo", rest::RequestBody::json(ordered_json::array({"g1"}))).get(10000);
  const auto log = received();
  ASSERT_EQ(log.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(log[i].hasHeader("Content-Type")) << log[i].method;
    EXPECT_EQ(log[i].bodySize, 0) << log[i].method;
  }
  EXPECT_EQ(log[4].header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(log[4].bodyText(), "[\"a\"]");
  EXPECT_EQ(log[5].method, "DELETE");
  EXPECT_EQ(log[5].bodyText(), "[\"g1\"]");
}

TEST_F(HttpClientTest, FollowsFiveRedirectsAndRecordsThem) {
  rest::HttpClient client(clientOptions());
  const auto r = client.get("/debug/redirect/5").get(10000);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_TRUE(r.isRedirect);
  ASSERT_EQ(r.redirects.size(), 5);
  EXPECT_EQ(r.redirects.first().statusCode, 302);
  EXPECT_EQ(r.redirects.last().location.path(), "/debug/redirect/0");
  EXPECT_EQ(r.realUrl.path(), "/debug/redirect/0");
}

TEST_F(HttpClientTest, RedirectsStopAtFive) {
  rest::HttpClient client(clientOptions());
  const auto error = requestErrorOf(client.get("/debug/redirect-loop"));
  EXPECT_EQ(error.kind(), Kind::TooManyRedirects);
  ASSERT_TRUE(error.hasResponse());
  EXPECT_EQ(error.statusCode(), 302);
  // The first request and five redirects were sent; the sixth was not followed.
  EXPECT_EQ(received().size(), 6u);

  EXPECT_EQ(requestErrorOf(client.get("/debug/redirect/6")).kind(), Kind::TooManyRedirects);
}

TEST_F(HttpClientTest, RedirectsCanBeTurnedOff) {
  auto options = clientOptions();
  options.followRedirects = false;
  rest::HttpClient client(options);
  const auto error = requestErrorOf(client.get("/debug/redirect/1"));
  EXPECT_EQ(error.kind(), Kind::BadResponse);
  EXPECT_EQ(error.statusCode(), 302);
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(HttpClientTest, RedirectMethodRules) {
  rest::HttpClient client(clientOptions());
  const auto body = rest::RequestBody::json(ordered_json{{"k", 1}});
  rest::QueryParameters keep;
  keep.set("status", QString("307"));
  const auto kept = client.send("POST", "/debug/redirect/1", body, keep).get(10000);
  EXPECT_EQ(kept.data.json().at("method"), "POST");
  EXPECT_EQ(kept.data.json().at("body"), "{\"k\":1}");

  rest::QueryParameters seeOther;
  seeOther.set("status", QString("303"));
  const auto changed = client.send("POST", "/debug/redirect/1", body, seeOther).get(10000);
  EXPECT_EQ(changed.data.json().at("method"), "GET");
  EXPECT_EQ(changed.data.json().at("body"), "");
}

TEST_F(HttpClientTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  fakes::KapletFakeServer other;
  other.start();
  rest::HttpClient client(clientOptions());
  auto sameOrigin = client.prepare("GET", "/debug/redirect-to");
  sameOrigin.query.set("url", server().url("/debug/echo"));
  sameOrigin.headers.set("Authorization", "Bearer secret-token");
  client.fetch(sameOrigin).get(10000);
  auto crossOrigin = sameOrigin;
  crossOrigin.query.set("url", other.url("/debug/echo"));
  client.fetch(crossOrigin).get(10000);

  const auto here = received();
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[1].header("Authorization").value_or(""), "Bearer secret-token");
  const auto there = other.requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_FALSE(there[0].hasHeader("Authorization"));
}

TEST_F(HttpClientTest, NoRedirectLeadsOffThisMachineInTheClear) {
  // Any request to another machine lands at the recorder; nothing is ever dialled.
  vardelo_testing::RecordingProxy outside;
  vardelo_testing::OutsideRouting routing(outside);
  const auto route = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("http://10.9.9.9:47200/")));
  ASSERT_EQ(route.size(), 1);
  ASSERT_EQ(route[0].port(), outside.port());
  rest::HttpClient client(clientOptions());
  const QString here = QStringLiteral("127.0.0.1:%1").arg(QUrl(server().baseUrl()).port());
  const QString targets[] = {
      QStringLiteral("http://10.9.9.9:47200/api/v3/token"),
      QStringLiteral("http://data.example.org/api/v3/token?next=1"),
      QStringLiteral("http://alice:pw@") + here + QStringLiteral("/api/v3/token"),
  };
  for (const QString& target : targets) {
    for (const int status : {301, 302, 303, 307, 308}) {
      server().addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "redirect"}, {"status", status},
                         {"location", target.toStdString()}, {"times", 1}});
      const auto error = requestErrorOf(client.send(
          "POST", "/api/v3/token", rest::RequestBody::form({{"grant_type", "password"}, {"password", "alice-pass"}})));
      EXPECT_EQ(error.kind(), Kind::Unknown) << target.toStdString() << " " << status;
      EXPECT_TRUE(error.message().startsWith("Refused to follow a redirect to ")) << error.message().toStdString();
      // Named without the parts that may carry secrets.
      EXPECT_TRUE(error.message().contains(QUrl(target).host())) << error.message().toStdString();
      EXPECT_FALSE(error.message().contains("pw@")) << error.message().toStdString();
      EXPECT_FALSE(error.message().contains("next=1")) << error.message().toStdString();
      ASSERT_TRUE(error.hasResponse());
      EXPECT_EQ(error.statusCode(), status);
    }
  }
  EXPECT_EQ(outside.connections(), 0);
  EXPECT_TRUE(outside.received().isEmpty());
  EXPECT_EQ(received().size(), 15u);  // only the first hops, here
}

TEST_F(HttpClientTest, ABodyIsNotRepeatedAtAnotherOrigin) {
  fakes::KapletFakeServer other;
  other.start();
  rest::HttpClient client(clientOptions());
  const auto form = rest::RequestBody::form({{"grant_type", "refresh_token"}, {"refresh_token", "rt-1"}});
  for (const int status : {307, 308}) {
    server().addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "redirect"}, {"status", status},
                       {"location", other.url("/debug/echo").toStdString()}, {"times", 1}});
    const auto error = requestErrorOf(client.send("POST", "/api/v3/token", form));
    EXPECT_EQ(error.kind(), Kind::Unknown) << status;
    EXPECT_EQ(error.message().toStdString(),
              ("Refused to repeat the request body at another address: " + other.url("/debug/echo")).toStdString());
  }
  EXPECT_TRUE(other.requests().empty());
  // At the same origin the body goes on; at another one a 303 asks for a GET without it.
  server().addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "redirect"}, {"status", 307},
                     {"location", server().url("/debug/echo").toStdString()}, {"times", 1}});
  EXPECT_EQ(client.send("POST", "/api/v3/token", form).get(10000).data.json().at("body"),
            "grant_type=refresh_token&refresh_token=rt-1");
  server().addFault({{"method", "POST"}, {"path", "/api/v3/token"}, {"action", "redirect"}, {"status", 303},
                     {"location", other.url("/debug/echo").toStdString()}, {"times", 1}});
  const auto seeOther = client.send("POST", "/api/v3/token", form).get(10000);
  EXPECT_EQ(seeOther.data.json().at("method"), "GET");
  EXPECT_EQ(seeOther.data.json().at("body"), "");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].bodySize, 0);
}

TEST_F(HttpClientTest, ReceiveTimeOutFiresWhileTheServerIsSilent) {
  auto options = clientOptions();
  options.receiveTimeout = rest::Milliseconds(300);
  rest::HttpClient client(options);
  rest::QueryParameters q;
  q.set("seconds", 2.0);
  const auto error = requestErrorOf(client.get("/debug/slow", q));
  EXPECT_EQ(error.kind(), Kind::ReceiveTimeout);
  EXPECT_FALSE(error.hasResponse());
  EXPECT_EQ(error.message(), "Receiving the answer timed out after 300 ms");
  // A silence well within the time-out is waited out: the timer does not fire early.
  rest::QueryParameters shortSilence;
  shortSilence.set("seconds", 0.05);
  EXPECT_EQ(client.get("/debug/slow", shortSilence).get(10000).data.json().at("slept"), 0.05);
}

TEST_F(HttpClientTest, ReceiveTimeOutCountsSilenceBetweenChunksNotTheWholeAnswer) {
  auto options = clientOptions();
  options.receiveTimeout = rest::Milliseconds(1500);
  rest::HttpClient client(options);
  // The peer sleeps 11 times 0.15 s between its 12 bytes: the answer as a whole takes longer
  // than the time-out, while no silence comes near it.
  auto steady = client.prepare("GET", "/debug/trickle");
  steady.query.set("chunks", qint64(12));
  steady.query.set("interval", 0.15);
  const auto r = client.fetch(steady).get(10000);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.rawBody, QByteArray(12, 'x'));

  // The first byte comes at once, the second after 4 s: the cut comes in that silence, after
  // exactly the one byte the peer had sent.
  auto stalling = client.prepare("GET", "/debug/trickle");
  stalling.query.set("chunks", qint64(2));
  stalling.query.set("interval", 4.0);
  auto got = std::make_shared<qint64>(0);
  stalling.onReceiveProgress = [got](qint64 received, qint64) { *got = std::max(*got, received); };
  const auto error = requestErrorOf(client.fetch(stalling));
  EXPECT_EQ(error.kind(), Kind::ReceiveTimeout);
  EXPECT_EQ(*got, 1);
}

TEST_F(HttpClientTest, ConnectTimeOutFiresWhenNoConnectionIsMade) {
  StalledListener stalled;
  auto options = clientOptions();
  options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(stalled.port());
  options.connectTimeout = rest::Milliseconds(300);
  rest::HttpClient client(options);
  const auto error = requestErrorOf(client.get("/anything"), 30000);
  EXPECT_EQ(error.kind(), Kind::ConnectionTimeout);
  EXPECT_EQ(error.message(), "The connection timed out after 300 ms");
  // The same time-out lets a connection that is made go on to its answer.
  client.options().baseUrl = clientOptions().baseUrl;
  EXPECT_EQ(client.get("/debug/echo").get(10000).statusCode, 200);
}

TEST_F(HttpClientTest, ConnectTimeOutWaitsForALateConnection) {
  LateListener late;
  const qint64 dropped = listenOverflows();
  if (dropped < 0) GTEST_SKIP() << "this system does not count dropped connection requests";
  auto options = clientOptions();
  options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(late.port());
  options.connectTimeout = rest::Milliseconds(8000);  // past the tries at 1, 3 and 7 s
  options.receiveTimeout = rest::Milliseconds(500);
  rest::HttpClient client(options);
  auto pending = client.get("/anything");
  // Room is made only once the first try was dropped: the connection comes with a later one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return listenOverflows() > dropped; }, 20000));
  late.makeRoom();
  const auto error = requestErrorOf(pending, 30000);
  // Connected, then nobody answered: the connect time-out did not end it.
  EXPECT_EQ(error.kind(), Kind::ReceiveTimeout) << error.toString().toStdString();
}

TEST_F(HttpClientTest, SendTimeOutFiresWhenTheBodyCannotGoOut) {
  StalledListener unread(0);
  auto options = clientOptions();
  options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(unread.port());
  options.connectTimeout = rest::Milliseconds(2000);
  options.sendTimeout = rest::Milliseconds(300);
  rest::HttpClient client(options);
  // Far more than the socket buffers hold, so the upload stalls once they are full.
  const auto error = requestErrorOf(client.send("PUT", "/upload", rest::RequestBody::bytes(QByteArray(64 << 20, 'u'))), 30000);
  EXPECT_EQ(error.kind(), Kind::SendTimeout);
  EXPECT_EQ(error.message(), "Sending the request timed out after 300 ms");
  // Under the same time-out a body that a reader takes goes out whole.
  client.options().baseUrl = clientOptions().baseUrl;
  const QByteArray body(1 << 20, 'u');
  EXPECT_EQ(client.send("POST", "/debug/echo", rest::RequestBody::bytes(body)).get(20000).statusCode, 200);
  EXPECT_EQ(lastRequest().bodySize, body.size());
}

TEST_F(HttpClientTest, SendTimeOutDoesNotFireWhileTheBodyMoves) {
  rest::ClientOptions options;
  options.sendTimeout = rest::Milliseconds(500);
  options.receiveTimeout = rest::Milliseconds(5000);
  rest::HttpClient plain(options);
  const QByteArray big(16 << 20, 'b');
  auto put = plain.prepare("PUT", server().presign("PUT", "vardelo-data/big-upload"));
  put.body = rest::RequestBody::bytes(big);
  EXPECT_EQ(plain.fetch(put).get(20000).statusCode, 200);
  EXPECT_EQ(lastRequest().bodySize, big.size());
}

TEST_F(HttpClientTest, ConnectTimeOutDoesNotCoverAnAnswerThatTakesLonger) {
  auto options = clientOptions();
  options.connectTimeout = rest::Milliseconds(200);
  options.receiveTimeout.reset();  // like the sync agent's client: no receive limit
  rest::HttpClient client(options);
  rest::QueryParameters q;
  q.set("seconds", 0.6);
  EXPECT_EQ(client.get("/debug/slow", q).get(10000).data.json().at("slept"), 0.6);
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectionError) {
  auto options = clientOptions();
  options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
  rest::HttpClient client(options);
  const auto error = requestErrorOf(client.get("/api/v3/me"));
  EXPECT_EQ(error.kind(), Kind::ConnectionError);
  EXPECT_FALSE(error.hasResponse());
  EXPECT_FALSE(error.message().isEmpty());
}

TEST_F(HttpClientTest, DroppedConnectionIsAConnectionError) {
  rest::HttpClient client(clientOptions());
  EXPECT_EQ(requestErrorOf(client.get("/debug/drop")).kind(), Kind::ConnectionError);
}

TEST_F(HttpClientTest, AnAddressThatIsNotHttpFailsBeforeSending) {
  rest::HttpClient noBase;  // no base address: a bare path is no address
  EXPECT_EQ(requestErrorOf(noBase.get("/api/v3/me")).kind(), Kind::Unknown);
  EXPECT_EQ(requestErrorOf(noBase.get("file:///etc/passwd")).kind(), Kind::Unknown);
}

TEST_F(HttpClientTest, CancellingStopsARequestInFlight) {
  rest::HttpClient client(clientOptions());
  rest::CancelToken token;
  auto request = client.prepare("GET", "/debug/slow");
  request.query.set("seconds", 10.0);  // an answer would fail the test: only the cancel ends it
  request.cancelToken = token;
  auto future = client.fetch(request);
  rest::delay(200).onValue([token](const rest::Unit&) mutable { token.cancel("user closed the page"); });
  const auto error = requestErrorOf(future, 30000);
  EXPECT_EQ(error.kind(), Kind::Cancel);
  EXPECT_TRUE(error.message().contains("user closed the page"));
}

TEST_F(HttpClientTest, CallsInFlightCountsRequestsUntilTheirOutcome) {
  rest::HttpClient client(clientOptions());
  EXPECT_EQ(client.callsInFlight(), 0);
  rest::CancelToken token;
  auto held = client.prepare("GET", "/debug/slow");
  held.query.set("seconds", 10.0);
  held.cancelToken = token;
  auto cancelled = client.fetch(held);
  rest::QueryParameters q;
  q.set("seconds", 0.3);
  auto answered = client.get("/debug/slow", q);
  EXPECT_EQ(client.callsInFlight(), 2);
  EXPECT_EQ(answered.get(30000).statusCode, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.callsInFlight() == 1; }, 30000));
  token.cancel("test over");
  EXPECT_EQ(requestErrorOf(cancelled, 30000).kind(), Kind::Cancel);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.callsInFlight() == 0; }, 30000));
}

TEST_F(HttpClientTest, ACancelledTokenSendsNothing) {
  rest::HttpClient client(clientOptions());
  rest::CancelToken token;
  token.cancel();
  auto request = client.prepare("GET", "/debug/echo");
  request.cancelToken = token;
  EXPECT_EQ(requestErrorOf(client.fetch(request)).kind(), Kind::Cancel);
  EXPECT_TRUE(received().empty());
}

TEST_F(HttpClientTest, StreamsAnUploadFromAFileAndADownloadInChunks) {
  QByteArray content;
  for (int i = 0; i < 20000; ++i) content += QByteArray::number(i) + ',';
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write(content);
  file.flush();
  file.seek(0);

  rest::HttpClient plain;  // no base address: presigned links are full addresses
  const QString putUrl = server().presign("PUT", "vardelo-data/upload/test.bin");
  auto put = plain.prepare("PUT", putUrl);
  auto device = std::make_shared<QFile>(file.fileName());
  ASSERT_TRUE(device->open(QIODevice::ReadOnly));
  put.body = rest::RequestBody::stream(device, device->size());
  put.headers.set("Content-Type", "application/octet-stream");
  qint64 sentTotal = 0;
  put.onSendProgress = [&](qint64 sent, qint64) { sentTotal = sent; };
  const auto stored = plain.fetch(put).get(10000);
  EXPECT_EQ(stored.statusCode, 200);
  EXPECT_EQ(stored.headers.value("ETag").value_or(""), "\"" + md5Hex(content) + "\"");
  EXPECT_EQ(server().getObject("vardelo-data/upload/test.bin"), content);
  EXPECT_EQ(sentTotal, content.size());
  EXPECT_EQ(lastRequest().header("Content-Length").value_or(""), std::to_string(content.size()));

  // Small chunks with pauses, so that they arrive as several reads.
  server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "slow_body"}, {"chunk_size", 16384},
                     {"chunk_delay", 0.01}});
  auto get = plain.prepare("GET", server().presign("GET", "vardelo-data/upload/test.bin"));
  get.responseType = rest::ResponseType::Stream;
  QByteArray streamed;
  int chunks = 0;
  qint64 lastReceived = 0, lastTotal = 0;
  get.onChunk = [&](const QByteArray& chunk) {
    streamed += chunk;
    ++chunks;
  };
  get.onReceiveProgress = [&](qint64 received, qint64 total) {
    lastReceived = received;
    lastTotal = total;
  };
  const auto downloaded = plain.fetch(get).get(10000);
  EXPECT_EQ(streamed, content);
  EXPECT_GT(chunks, 1);
  EXPECT_FALSE(downloaded.data.hasValue());
  EXPECT_TRUE(downloaded.rawBody.isEmpty());
  EXPECT_EQ(lastReceived, content.size());
  EXPECT_EQ(lastTotal, content.size());
}

TEST_F(HttpClientTest, AStreamedRequestWithARefusedStatusKeepsItsBody) {
  rest::HttpClient plain;
  auto get = plain.prepare("GET", server().url("/s3/vardelo-data/none?X-Loopback-Signature=forged"));
  get.responseType = rest::ResponseType::Stream;
  bool chunkSeen = false;
  get.onChunk = [&](const QByteArray&) { chunkSeen = true; };
  const auto error = requestErrorOf(plain.fetch(get));
  EXPECT_EQ(error.kind(), Kind::BadResponse);
  EXPECT_EQ(error.statusCode(), 403);
  EXPECT_EQ(error.response()->data.json().at("detail"), "The presigned link is not valid");
  EXPECT_FALSE(chunkSeen);
}

// The server's threads and this process's on one processor until the end of the scope, the
// server's ahead of all others there (a real-time policy): what it sends in one go, up to a
// close, is all there before this process reads any of it, however busy the machine is. Each
// then gets its processors and policy back.
class ServerFirst {
public:
  explicit ServerFirst(pid_t server) : server_(server) {
    CPU_ZERO(&own_);
    CPU_ZERO(&servers_);
    if (sched_getaffinity(0, sizeof own_, &own_) != 0 || sched_getaffinity(server_, sizeof servers_, &servers_) != 0)
      return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
      if (CPU_ISSET(cpu, &own_)) {
        CPU_SET(cpu, &one);
        break;
      }
    const sched_param first{1};
    ready_ = forEachThread(getpid(), [&](pid_t tid) { return sched_setaffinity(tid, sizeof one, &one) == 0; }) &&
             forEachThread(server_, [&](pid_t tid) {
               return sched_setaffinity(tid, sizeof one, &one) == 0 && sched_setscheduler(tid, SCHED_FIFO, &first) == 0;
             });
  }
  ~ServerFirst() {
    const sched_param normal{0};
    forEachThread(server_, [&](pid_t tid) {
      return sched_setscheduler(tid, SCHED_OTHER, &normal) == 0 && sched_setaffinity(tid, sizeof servers_, &servers_) == 0;
    });
    forEachThread(getpid(), [&](pid_t tid) { return sched_setaffinity(tid, sizeof own_, &own_) == 0; });
  }
  bool ready() const { return ready_; }

private:
  // Every thread the process has now; those it starts later take their starter's settings.
  template <typename F>
  static bool forEachThread(pid_t pid, F&& set) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    bool all = true;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      all = set(static_cast<pid_t>(tid.toInt())) && all;
    return all;
  }

  pid_t server_;
  cpu_set_t own_;
  cpu_set_t servers_;
  bool ready_ = false;
};

// A reset after half the body can end without an error from Qt when the client reads the part
// and the reset in one go, as on a busy machine where the server sends both before the client's
// network thread runs. With the server put first that is the order of every try, and each must
// fail all the same.
TEST_F(HttpClientTest, ADroppedDownloadFailsAfterItsFirstChunks) {
  server().putObject("vardelo-data/big", QByteArray(200000, 'z'));
  server().setConfig({{"chunk_size", 8192}});
  server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "drop_midway"}});
  rest::HttpClient plain;
  ServerFirst order(static_cast<pid_t>(server().processId()));
  // A real-time policy takes the right to raise priorities (root has it, as here and in CI).
  if (!order.ready()) GTEST_SKIP() << "the server's threads cannot be put first without the right to raise priorities";
  for (int attempt = 0; attempt < 25; ++attempt) {
    SCOPED_TRACE(attempt);
    auto get = plain.prepare("GET", server().presign("GET", "vardelo-data/big"));
    get.responseType = rest::ResponseType::Stream;
    qint64 received = 0;
    get.onChunk = [&](const QByteArray& chunk) { received += chunk.size(); };
    EXPECT_EQ(requestErrorOf(plain.fetch(get)).kind(), Kind::ConnectionError);
    EXPECT_LT(received, 200000);
  }
}

TEST_F(HttpClientTest, CancellingAStreamedDownloadStopsIt) {
  server().putObject("vardelo-data/slow", QByteArray(64 * 1024, 'q'));
  server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "slow_body"}, {"chunk_size", 4096},
                     {"chunk_delay", 0.1}});
  rest::HttpClient plain;
  rest::CancelToken token;
  auto get = plain.prepare("GET", server().presign("GET", "vardelo-data/slow"));
  get.responseType = rest::ResponseType::Stream;
  get.cancelToken = token;
  int chunks = 0;
  get.onChunk = [&](const QByteArray&) {
    if (++chunks == 2) token.cancel();
  };
  EXPECT_EQ(requestErrorOf(plain.fetch(get)).kind(), Kind::Cancel);
  EXPECT_EQ(chunks, 2);
}

TEST_F(HttpClientTest, AFailingChunkHandlerFailsTheRequest) {
  server().putObject("vardelo-data/k", QByteArray("abc"));
  rest::HttpClient plain;
  auto get = plain.prepare("GET", server().presign("GET", "vardelo-data/k"));
  get.responseType = rest::ResponseType::Stream;
  get.onChunk = [](const QByteArray&) { throw std::runtime_error("disk full"); };
  const auto error = requestErrorOf(plain.fetch(get));
  EXPECT_EQ(error.kind(), Kind::Unknown);
  EXPECT_TRUE(error.message().contains("disk full"));
}

TEST_F(HttpClientTest, AStatusValidatorCanAcceptMoreStatuses) {
  rest::HttpClient plain;
  auto put = plain.prepare("PUT", server().url("/debug/status/404"));
  put.validateStatus = [](int status) { return status < 500; };
  EXPECT_EQ(plain.fetch(put).get(10000).statusCode, 404);
  auto failing = plain.prepare("PUT", server().url("/debug/status/500"));
  failing.validateStatus = put.validateStatus;
  EXPECT_EQ(requestErrorOf(plain.fetch(failing)).statusCode(), 500);
}

TEST_F(HttpClientTest, SeveralRequestsRunAtOnce) {
  rest::HttpClient client(clientOptions());
  rest::QueryParameters q;
  q.set("seconds", 3.0);
  std::vector<rest::Future<rest::Response>> futures;
  for (int i = 0; i < 4; ++i) futures.push_back(client.get("/debug/slow", q));
  // All four reach the server while the first is still held there: none waits for another.
  auto slowOnes = [] {
    std::size_t n = 0;
    for (const auto& r : received()) n += r.path == "/debug/slow";
    return n;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return slowOnes() == 4 || futures[0].isFinished(); }, 30000));
  EXPECT_EQ(slowOnes(), 4u);
  EXPECT_FALSE(futures[0].isFinished());
  for (auto& f : futures) EXPECT_EQ(f.get(30000).statusCode, 200);
}

TEST_F(HttpClientTest, AfterTheServerStalledPastEveryTimeOutTheNextRequestsWork) {
  auto options = clientOptions();
  options.connectTimeout = rest::Milliseconds(500);
  options.receiveTimeout = rest::Milliseconds(500);
  rest::HttpClient client(options);
  ASSERT_EQ(client.get("/debug/echo", {}).get(10000).statusCode, 200);
  const qint64 pid = server().processId();
  ASSERT_GT(pid, 0);
  StalledServer stall(pid);
  std::vector<rest::Future<rest::Response>> stalled;
  for (int i = 0; i < 10; ++i) stalled.push_back(client.get("/debug/echo", {}));
  for (auto& f : stalled) {
    const auto error = requestErrorOf(f);
    EXPECT_TRUE(error.kind() == Kind::ReceiveTimeout || error.kind() == Kind::ConnectionTimeout) << error.toString().toStdString();
  }
  stall.resume();
  // The server first works off the stalled connections; on a busy machine that can take
  // longer than the short time-outs above, which are not what is tested here.
  client.options().connectTimeout = rest::Milliseconds(4000);
  client.options().receiveTimeout = rest::Milliseconds(4000);
  for (int i = 0; i < 8; ++i) {
    const auto r = client.get("/debug/echo", {});
    EXPECT_EQ(r.get(30000).statusCode, 200) << "request " << i;
  }
}

TEST_F(HttpClientTest, RequestsWithABodyThatTimedOutInAStallDoNotHoldTheConnections) {
  auto options = clientOptions();
  options.connectTimeout = rest::Milliseconds(500);
  options.receiveTimeout = rest::Milliseconds(500);
  rest::HttpClient client(options);
  const qint64 pid = server().processId();
  ASSERT_GT(pid, 0);
  StalledServer stall(pid);
  std::vector<rest::Future<rest::Response>> stalled;
  for (int i = 0; i < 10; ++i)
    stalled.push_back(client.send("POST", "/debug/echo", rest::RequestBody::json(nlohmann::ordered_json{{"n", i}})));
  for (auto& f : stalled) {
    const auto error = requestErrorOf(f);
    EXPECT_TRUE(error.kind() == Kind::ReceiveTimeout || error.kind() == Kind::ConnectionTimeout)
        << error.toString().toStdString();
  }
  stall.resume();
  client.options().connectTimeout = rest::Milliseconds(4000);
  client.options().receiveTimeout = rest::Milliseconds(4000);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(client.get("/debug/echo", {}).get(30000).statusCode, 200) << "GET " << i;
    EXPECT_EQ(client.send("POST", "/debug/echo", rest::RequestBody::json(nlohmann::ordered_json{{"n", i}}))
                  .get(30000)
                  .statusCode,
              200)
        << "POST " << i;
  }
}

TEST_F(HttpClientTest, KeptAnswersAreBoundedInSizeAndInTime) {
  // An endless chunked body fails once it passes the limit, with its buffer given back.
  {
    auto options = clientOptions();
    options.maxBodyBytes = 4 * 1024 * 1024;
    options.answerDeadline.reset();
    options.rateFloor.reset();  // a test server starved of the CPU is a slow link, not the rule here
    rest::HttpClient client(options);
    const auto error = requestErrorOf(client.get("/debug/endless", {}), 60000);
    EXPECT_EQ(error.kind(), Kind::TooLarge);
    EXPECT_EQ(error.message(), "The answer is too large: more than 4194304 bytes");
    EXPECT_FALSE(error.hasResponse());
    // The peer answered: it is there, only its answer is not kept.
    EXPECT_EQ(rest::classifyNoAnswer(error), rest::NoAnswer::tooLarge);
  }
  // A length announced beyond the limit fails before the body is read; one within it passes.
  {
    auto options = clientOptions();
    options.maxBodyBytes = 1000;
    rest::HttpClient client(options);
    rest::QueryParameters big;
    big.set("bytes", 100000);
    EXPECT_EQ(requestErrorOf(client.get("/debug/large", big)).message(),
              "The answer is too large: more than 1000 bytes");
    rest::QueryParameters small;
    small.set("bytes", 1000);
    EXPECT_EQ(client.get("/debug/large", small).get(10000).rawBody.size(), 1000);
  }
  // A body that trickles in without ever going quiet for the idle time-out ends at the deadline.
  {
    auto options = clientOptions();
    options.receiveTimeout = rest::Milliseconds(2000);
    options.answerDeadline = rest::Milliseconds(700);
    rest::HttpClient client(options);
    rest::QueryParameters q;
    q.set("chunks", 40);
    q.set("interval", 0.1);
    const auto error = requestErrorOf(client.get("/debug/trickle", q), 30000);
    EXPECT_EQ(error.kind(), Kind::AnswerDeadline);
    EXPECT_EQ(error.message(), "The answer did not complete within 700 ms");
    EXPECT_EQ(rest::classifyNoAnswer(error), rest::NoAnswer::tooSlow);
    // An answer that trickles for well under the deadline is read whole: it does not fire early.
    rest::QueryParameters within;
    within.set("chunks", 4);
    within.set("interval", 0.05);
    EXPECT_EQ(client.get("/debug/trickle", within).get(10000).rawBody, QByteArray(4, 'x'));
  }
}

TEST_F(HttpClientTest, StreamedAnswersTakeNeitherBound) {
  auto options = clientOptions();
  options.maxBodyBytes = 10;
  options.answerDeadline = rest::Milliseconds(200);
  rest::HttpClient client(options);
  auto request = client.prepare("GET", "/debug/trickle");
  request.query.set("chunks", 6);
  request.query.set("interval", 0.1);
  request.responseType = rest::ResponseType::Stream;
  QByteArray got;
  request.onChunk = [&](const QByteArray& chunk) { got += chunk; };
  EXPECT_EQ(client.fetch(request).get(10000).statusCode, 200);
  EXPECT_EQ(got, "xxxxxx");
  rest::QueryParameters large;
  large.set("bytes", 5000);
  auto big = client.prepare("GET", "/debug/large");
  big.query = large;
  big.responseType = rest::ResponseType::Stream;
  qint64 streamed = 0;
  big.onChunk = [&](const QByteArray& chunk) { streamed += chunk.size(); };
  client.fetch(big).get(10000);
  EXPECT_EQ(streamed, 5000);
}

// The bytes of a large kept answer are gathered without a copy per piece on the thread that
// asked and joined on a worker; an endless one refused as too large costs that thread no copy
// beyond the small answer's first bytes. Small answers are copied where they arrive.
TEST_F(HttpClientTest, LargeAnswersAreJoinedOnAWorkerNotWhereTheyArrive) {
  auto options = clientOptions();
  options.maxBodyBytes = 12 * 1024 * 1024;
  options.rateFloor.reset();  // a test server starved of the CPU is a slow link, not the rule here
  rest::HttpClient client(options);
  struct Case {
    const char* name;
    qint64 bytes;
  };
  for (const Case c : {Case{"small", 100 * 1024}, Case{"large", 6 * 1024 * 1024}}) {
    const rest::AnswerCopyCounts before = rest::answerCopyCounts();
    rest::QueryParameters q;
    q.set("bytes", c.bytes);
    const auto answer = client.get("/debug/large", q).get(60000);
    const rest::AnswerCopyCounts after = rest::answerCopyCounts();
    ASSERT_EQ(answer.rawBody.size(), c.bytes) << c.name;
    if (c.bytes <= rest::kBackgroundDecodeBytes) {
      EXPECT_EQ(after.onRequestThread - before.onRequestThread, c.bytes) << c.name;
      EXPECT_EQ(after.onWorkers - before.onWorkers, 0) << c.name;
    } else {
      // At most the first pieces, before the answer passed the small bound.
      EXPECT_LE(after.onRequestThread - before.onRequestThread, rest::kBackgroundDecodeBytes) << c.name;
      EXPECT_EQ(after.onWorkers - before.onWorkers, c.bytes) << c.name;
    }
  }
  const rest::AnswerCopyCounts before = rest::answerCopyCounts();
  const auto error = requestErrorOf(client.get("/debug/endless", {}), 60000);
  EXPECT_EQ(error.kind(), Kind::TooLarge);
  const rest::AnswerCopyCounts after = rest::answerCopyCounts();
  EXPECT_LE(after.onRequestThread - before.onRequestThread, rest::kBackgroundDecodeBytes);
  EXPECT_EQ(after.onWorkers - before.onWorkers, 0);
}

// Every client reads with the idle wait and the rate floor, and no whole deadline: what ends a
// read is its silence or its drip, never its length.
TEST_F(HttpClientTest, ClientsAreBoundedByDefault) {
  const rest::ClientOptions defaults;
  EXPECT_EQ(defaults.connectTimeout, rest::kDefaultConnectTimeout);
  EXPECT_EQ(defaults.receiveTimeout, rest::kDefaultReceiveTimeout);
  EXPECT_FALSE(defaults.sendTimeout.has_value());
  EXPECT_EQ(defaults.maxBodyBytes, rest::kDefaultMaxBodyBytes);
  EXPECT_FALSE(defaults.answerDeadline.has_value());
  ASSERT_TRUE(defaults.rateFloor.has_value());
  EXPECT_EQ(defaults.rateFloor->bytes, rest::kDefaultRateFloor.bytes);
  EXPECT_EQ(defaults.rateFloor->window, rest::kDefaultRateFloor.window);
  rest::ClientOptions floored;
  floored.rateFloor = rest::RateFloor{100, rest::Milliseconds(5000)};
  rest::ClientOptions unfloored;
  unfloored.rateFloor.reset();
  for (const rest::ClientOptions& options : {defaults, floored, unfloored}) {
    rest::HttpClient client(options);
    const auto request = client.prepare("GET", "/x");
    EXPECT_EQ(request.connectTimeout, rest::kDefaultConnectTimeout);
    EXPECT_EQ(request.receiveTimeout, rest::kDefaultReceiveTimeout);
    EXPECT_EQ(request.maxBodyBytes, rest::kDefaultMaxBodyBytes);
    EXPECT_FALSE(request.answerDeadline.has_value());
    EXPECT_EQ(request.rateFloor.has_value(), options.rateFloor.has_value());
    if (request.rateFloor) {
      EXPECT_EQ(request.rateFloor->bytes, options.rateFloor->bytes);
      EXPECT_EQ(request.rateFloor->window, options.rateFloor->window);
    }
  }
  // A client made after the process's floor changed starts with that one.
  const rest::RateFloor saved = rest::defaultRateFloor();
  rest::setDefaultRateFloor({7, rest::Milliseconds(900)});
  const rest::ClientOptions shrunk;
  rest::setDefaultRateFloor(saved);
  ASSERT_TRUE(shrunk.rateFloor.has_value());
  EXPECT_EQ(shrunk.rateFloor->bytes, 7);
  EXPECT_EQ(shrunk.rateFloor->window, rest::Milliseconds(900));
  // So with the idle wait.
  EXPECT_EQ(rest::ClientOptions{}.receiveTimeout, rest::kDefaultReceiveTimeout);
  const rest::Milliseconds savedIdle = rest::defaultReceiveTimeout();
  rest::setDefaultReceiveTimeout(rest::Milliseconds(2700));
  const rest::ClientOptions shorter;
  rest::setDefaultReceiveTimeout(savedIdle);
  EXPECT_EQ(shorter.receiveTimeout, rest::Milliseconds(2700));
  EXPECT_EQ(rest::ClientOptions{}.receiveTimeout, rest::kDefaultReceiveTimeout);
}

// A steady answer that lasts many floor windows, and far longer than its idle wait, is read
// whole: its length as a whole ends nothing.
TEST_F(HttpClientTest, ASteadyAnswerOverManyWindowsIsReadWhole) {
  auto options = clientOptions();
  options.receiveTimeout = rest::Milliseconds(1000);
  options.rateFloor = rest::RateFloor{2, rest::Milliseconds(500)};
  rest::HttpClient client(options);
  rest::QueryParameters q;
  q.set("chunks", 60);
  q.set("interval", 0.05);  // about 10 a window, over some 6 windows
  const auto answer = client.get("/debug/trickle", q).get(60000);
  EXPECT_EQ(answer.statusCode, 200);
  EXPECT_EQ(answer.rawBody, QByteArray(60, 'x'));
}

// The owner of a token hears each arrival of its requests' bytes, kept or streamed, while the
// token holds; nothing once it is cancelled or its listener cleared.
TEST_F(HttpClientTest, ATokenHearsTheBytesOfItsAnswersArrive) {
  rest::HttpClient client(clientOptions());
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "kept");
    rest::CancelToken token;
    int arrivals = 0;
    token.onArrival([&] { ++arrivals; });
    auto request = client.prepare("GET", "/debug/trickle");
    request.query.set("chunks", 5);
    request.query.set("interval", 0.1);
    request.cancelToken = token;
    QByteArray got;
    if (streamed) {
      request.responseType = rest::ResponseType::Stream;
      request.onChunk = [&](const QByteArray& chunk) { got += chunk; };
    }
    const auto answer = client.fetch(request).get(30000);
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(streamed ? got : answer.rawBody, QByteArray(5, 'x'));
    // Each spaced byte came on its own, or a few together on a loaded machine.
    EXPECT_GE(arrivals, 1);
    EXPECT_LE(arrivals, 5);

    const int before = arrivals;
    token.onArrival({});
    token.noteArrival();
    EXPECT_EQ(arrivals, before);
    token.onArrival([&] { ++arrivals; });
    token.cancel("done");
    token.noteArrival();
    EXPECT_EQ(arrivals, before);
  }
  // A request without a token: nothing to hear, nothing fails.
  rest::QueryParameters q;
  q.set("chunks", 3);
  q.set("interval", 0.05);
  EXPECT_EQ(client.get("/debug/trickle", q).get(30000).rawBody, QByteArray(3, 'x'));
}

// A drip that never goes quiet for the idle wait ends at the rate floor, streamed or kept; a
// steady answer above the floor passes however long it takes.
TEST_F(HttpClientTest, AnAnswerBelowItsRateFloorEnds) {
  for (const bool streamed : {true, false}) {
    auto options = clientOptions();
    options.receiveTimeout = rest::Milliseconds(5000);
    options.answerDeadline.reset();
    options.rateFloor = rest::RateFloor{5, rest::Milliseconds(1000)};
    rest::HttpClient client(options);
    auto drip = client.prepare("GET", "/debug/trickle");
    drip.query.set("chunks", 30);
    drip.query.set("interval", 0.4);  // a byte every 0.4 s: 2 or 3 a window, never 5
    QByteArray got;
    if (streamed) {
      drip.responseType = rest::ResponseType::Stream;
      drip.onChunk = [&](const QByteArray& chunk) { got += chunk; };
    }
    const auto error = requestErrorOf(client.fetch(drip), 30000);
    EXPECT_EQ(error.kind(), Kind::TooSlow) << streamed;
    EXPECT_EQ(error.message(), "The answer came slower than 5 bytes in 1 s") << streamed;
    EXPECT_EQ(rest::classifyNoAnswer(error), rest::NoAnswer::tooSlow);
    EXPECT_LT(got.size(), 30);

    auto steady = client.prepare("GET", "/debug/trickle");
    steady.query.set("chunks", 25);
    steady.query.set("interval", 0.08);  // 12 a window
    if (streamed) {
      steady.responseType = rest::ResponseType::Stream;
      steady.onChunk = [](const QByteArray&) {};
    }
    EXPECT_EQ(client.fetch(steady).get(30000).statusCode, 200) << streamed;
  }
}

// With the waits the program uses (idle wait 30 s, floor 4096 bytes in 10 s): an answer that
// stops for 25 s after its head and first 30 KB and then sends the rest is read whole, while a
// drip at 380 bytes a second, which never lets the idle wait run out, still ends as too slow.
TEST_F(HttpClientTest, APauseShorterThanTheIdleWaitEndsNoReadButADripStillDoes) {
  const auto options = clientOptions();
  ASSERT_EQ(options.receiveTimeout, rest::kDefaultReceiveTimeout);
  ASSERT_EQ(options.rateFloor->bytes, rest::kDefaultRateFloor.bytes);
  ASSERT_EQ(options.rateFloor->window, rest::kDefaultRateFloor.window);
  rest::HttpClient client(options);
  server().addFault({{"method", "GET"}, {"path", "/debug/large"}, {"action", "pause"}, {"after", 30 * 1024},
                     {"seconds", 25}});
  rest::QueryParameters whole;
  whole.set("bytes", 60 * 1024);
  auto paused = client.get("/debug/large", whole);
  rest::QueryParameters drip;
  drip.set("chunks", 380 * 120);
  drip.set("interval", 1.0 / 380);
  auto dripping = client.get("/debug/trickle", drip);

  const auto answer = paused.get(120000);
  EXPECT_EQ(answer.statusCode, 200);
  EXPECT_EQ(answer.rawBody.size(), 60 * 1024);
  const auto error = requestErrorOf(dripping, 120000);
  EXPECT_EQ(error.kind(), Kind::TooSlow) << error.toString().toStdString();
  EXPECT_EQ(rest::classifyNoAnswer(error), rest::NoAnswer::tooSlow);
}

// A request with a limit keeps at most its entries' worth of bytes: a server that ignores the
// limit is refused as too large before the whole answer is read; a client without a size per
// entry, or a request without a limit, keeps the client's bound.
TEST_F(HttpClientTest, AnAnswerFarLargerThanItsLimitNeedsIsRefused) {
  auto options = clientOptions();
  options.maxBytesPerLimitEntry = 1000;
  rest::HttpClient client(options);
  const auto ask = [&](rest::HttpClient& c, std::optional<qint64> limit, qint64 bytes) {
    auto request = c.prepare("GET", "/debug/large");
    request.query.set("bytes", bytes);
    if (limit) request.query.set("limit", *limit);
    return c.fetch(request);
  };
  const qint64 bound = rest::kLimitedAnswerSlackBytes + 21 * 1000;
  const auto refused = requestErrorOf(ask(client, 21, bound + 1), 30000);
  EXPECT_EQ(refused.kind(), Kind::TooLarge);
  EXPECT_EQ(refused.message(), QStringLiteral("The answer is too large: more than %1 bytes").arg(bound));
  EXPECT_EQ(rest::classifyNoAnswer(refused), rest::NoAnswer::tooLarge);
  EXPECT_EQ(ask(client, 21, bound).get(30000).rawBody.size(), bound);
  EXPECT_EQ(ask(client, std::nullopt, 4 * bound).get(30000).rawBody.size(), 4 * bound);
  rest::HttpClient unbounded(clientOptions());
  EXPECT_EQ(ask(unbounded, 21, 4 * bound).get(30000).rawBody.size(), 4 * bound);
  // A request's own smaller bound stays.
  auto small = client.prepare("GET", "/debug/large");
  small.query.set("bytes", 2000);
  small.query.set("limit", 21);
  small.maxBodyBytes = 1000;
  EXPECT_EQ(requestErrorOf(client.fetch(small), 30000).kind(), Kind::TooLarge);
}

// A large JSON answer is parsed on a worker thread and arrives as a small one does; a
// cancellation while it is parsed fails the request at once.
TEST_F(HttpClientTest, LargeJsonAnswersAreParsedOffTheCallingThread) {
  rest::HttpClient client(clientOptions());
  ordered_json entries = ordered_json::array();
  for (int i = 0; i < 20000; ++i) entries.push_back({{"n", i}, {"text", "entry number " + std::to_string(i)}});
  const std::string text = entries.dump();
  ASSERT_GT(static_cast<qint64>(text.size()), rest::kBackgroundDecodeBytes);
  auto request = client.prepare("POST", "/debug/echo");
  request.body = rest::RequestBody::json(entries);
  // The echo answers with the request; its body comes back as text inside the JSON.
  const auto echoed = client.fetch(request).get(30000);
  ASSERT_TRUE(echoed.data.isJson());
  EXPECT_EQ(ordered_json::parse(echoed.data.json().at("body").get<std::string>()), entries);
  EXPECT_GT(echoed.rawBody.size(), rest::kBackgroundDecodeBytes);

  // Not JSON although it says so: the text is kept and the request fails as undecodable.
  server().addFault({{"method", "GET"},
                     {"path", "/debug/broken"},
                     {"action", "status"},
                     {"status", 200},
                     {"body", text.substr(0, text.size() - 1)},
                     {"content_type", "application/json"}});
  const auto bad = requestErrorOf(client.get("/debug/broken"), 30000);
  EXPECT_EQ(bad.kind(), Kind::Unknown);
  ASSERT_TRUE(bad.hasResponse());
  EXPECT_TRUE(bad.response()->data.isText());

  rest::CancelToken token;
  auto cancelled = client.prepare("POST", "/debug/echo");
  cancelled.body = rest::RequestBody::json(entries);
  cancelled.cancelToken = token;
  cancelled.onReceiveProgress = [&](qint64 done, qint64 total) {
    if (total > 0 && done >= total) QTimer::singleShot(0, [token]() mutable { token.cancel("enough"); });
  };
  const auto error = requestErrorOf(client.fetch(cancelled), 30000);
  EXPECT_EQ(error.kind(), Kind::Cancel);
}

TEST_F(HttpClientTest, EndingTheClientsFailsTheirRequestsAndDeletesTheirManagers) {
  rest::HttpClient busy(clientOptions());
  rest::HttpClient idle(clientOptions());
  rest::QueryParameters slow;
  slow.set("seconds", 3.0);
  auto held = busy.get("/debug/slow", slow);
  // The request reaches the server, which holds it.
  ASSERT_TRUE(QTest::qWaitFor([] { return !received().empty() && received().back().path == "/debug/slow"; }, 30000));
  QPointer<QNetworkAccessManager> busyManager = busy.networkAccessManager();
  QPointer<QNetworkAccessManager> idleManager = idle.networkAccessManager();
  rest::endHttpClients();
  EXPECT_TRUE(busyManager.isNull());
  EXPECT_TRUE(idleManager.isNull());
  // Failed by the end itself, not later by the server's answer.
  EXPECT_TRUE(held.isFinished());
  EXPECT_EQ(requestErrorOf(held).kind(), Kind::Cancel);
  // Used again, a client makes a new manager.
  rest::QueryParameters quick;
  quick.set("seconds", 0.0);
  EXPECT_EQ(busy.get("/debug/slow", quick).get(10000).statusCode, 200);
  EXPECT_NE(busy.networkAccessManager(), nullptr);
}

namespace {

// The process's resident memory now, in bytes.
qint64 residentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  return 0;
}

// The highest resident memory seen while the future is outstanding, sampled on the event loop.
qint64 peakResidentWhile(const rest::Future<rest::Response>& future, int timeoutMs) {
  qint64 peak = residentBytes();
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
  sampler.start(20);
  future.wait(timeoutMs);
  return std::max(peak, residentBytes());
}

}  // namespace

TEST_F(HttpClientTest, AnEndlessAnswerToARequestWithABodyIsRefusedWhereItArrives) {
  // Qt's network thread reads ahead of a request with a body unless the client's bound
  // reaches it; then the bytes pile up unseen and no readyRead ever comes.
  for (int run = 0; run < 10; ++run) {
    server().addFault({{"method", "POST"}, {"path", "/debug/echo"}, {"action", "endless"}, {"times", 1}});
    auto options = clientOptions();
    options.rateFloor.reset();  // a test server starved of the CPU is a slow link, not the rule here
    rest::HttpClient client(options);
    const qint64 before = residentBytes();
    auto future = client.send("POST", "/debug/echo", rest::RequestBody::json(ordered_json{{"limit", 20}, {"offset", 0}}));
    const qint64 peak = peakResidentWhile(future, 60000);
    const auto error = requestErrorOf(future, 1000);
    EXPECT_EQ(error.kind(), Kind::TooLarge) << "run " << run << ": " << error.toString().toStdString();
    EXPECT_EQ(error.message().toStdString(),
              QStringLiteral("The answer is too large: more than %1 bytes").arg(rest::kDefaultMaxBodyBytes).toStdString())
        << "run " << run;
    // The limit is 64 MiB; an unbounded read reaches gigabytes in these seconds.
    EXPECT_LT(peak - before, 300ll * 1024 * 1024) << "run " << run;
  }
}

TEST_F(HttpClientTest, AbortedAnswersFreeTheirConnections) {
  // Qt keeps six connections per host; an answer abandoned mid-way must not hold one.
  struct Case {
    const char* name;
    std::function<rest::RequestOptions(rest::HttpClient&, rest::CancelToken)> request;
  };
  const Case cases[] = {
      {"too large",
       [](rest::HttpClient& c, rest::CancelToken) {
         auto r = c.prepare("GET", "/debug/endless");
         r.maxBodyBytes = 1024 * 1024;
         r.rateFloor.reset();
         return r;
       }},
      {"past its deadline",
       [](rest::HttpClient& c, rest::CancelToken) {
         auto r = c.prepare("GET", "/debug/trickle");
         r.query.set("chunks", 600);
         r.query.set("interval", 0.1);
         r.answerDeadline = rest::Milliseconds(300);
         return r;
       }},
      {"cancelled",
       [](rest::HttpClient& c, rest::CancelToken token) {
         auto r = c.prepare("GET", "/debug/trickle");
         r.query.set("chunks", 600);
         r.query.set("interval", 0.1);
         r.cancelToken = token;
         return r;
       }},
  };
  for (const Case& c : cases) {
    auto options = clientOptions();
    options.connectTimeout = rest::Milliseconds(5000);
    rest::HttpClient client(options);
    rest::CancelToken token;
    std::vector<rest::Future<rest::Response>> aborted;
    auto receiving = std::make_shared<std::set<int>>();
    for (int i = 0; i < 6; ++i) {
      auto request = c.request(client, token);
      request.onReceiveProgress = [receiving, i](qint64, qint64) { receiving->insert(i); };
      aborted.push_back(client.fetch(std::move(request)));
    }
    if (std::string(c.name) == "cancelled") {
      ASSERT_TRUE(QTest::qWaitFor([&] { return receiving->size() >= 6; }, 20000));
      ASSERT_EQ(receiving->size(), 6u);
      token.cancel();
    }
    for (auto& f : aborted) EXPECT_TRUE(f.wait(30000)) << c.name;
    for (auto& f : aborted) EXPECT_TRUE(f.hasError()) << c.name;
    const auto healthy = client.get("/debug/echo");
    ASSERT_TRUE(healthy.wait(30000)) << c.name;
    EXPECT_FALSE(healthy.hasError()) << c.name << ": " << (healthy.hasError() ? rest::errorText(healthy.error()).toStdString() : "");
    if (!healthy.hasError()) {
      EXPECT_EQ(healthy.value().statusCode, 200) << c.name;
    }
  }
}

TEST_F(HttpClientTest, TheConnectTimeOutCountsFromTheAttemptNotFromTheWaitForAFreeConnection) {
  auto options = clientOptions();
  options.connectTimeout = rest::Milliseconds(1000);
  rest::HttpClient client(options);
  rest::QueryParameters slow;
  slow.set("seconds", 3.0);
  // The six connections Qt keeps for the host are busy for longer than the connect time-out.
  std::vector<rest::Future<rest::Response>> busy;
  for (int i = 0; i < 6; ++i) busy.push_back(client.get("/debug/slow", slow));
  const auto queued = client.get("/debug/echo");
  ASSERT_TRUE(queued.wait(30000));
  EXPECT_FALSE(queued.hasError()) << (queued.hasError() ? rest::errorText(queued.error()).toStdString() : "");
  for (auto& f : busy) EXPECT_EQ(f.get(30000).statusCode, 200);
}

namespace {

// Over https Qt may share one connection attempt among all requests to a host (HTTP/2) and
// tell only one of them: the others count their connect time-out from that attempt too.
TEST(HttpsConnectTimeOut, RequestsWaitingOnOneStalledHandshakeAllTimeOutWithIt) {
  vardelo_testing::SilentAcceptor unread;  // takes each connection, never answers its handshake
  rest::ClientOptions options;
  options.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(unread.port());
  options.connectTimeout = rest::Milliseconds(1000);
  rest::HttpClient client(options);
  std::vector<rest::Future<rest::Response>> futures;
  for (int i = 0; i < 16; ++i) futures.push_back(client.get(QStringLiteral("/r%1").arg(i)));
  // The ceiling only ends a hang.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(futures.begin(), futures.end(), [](const auto& f) { return f.isFinished(); }); }, 120000));
  // All ended with the first round of attempts (Qt's six to a host at most); a request that
  // waited for an attempt of its own would have made the host take a connection more.
  EXPECT_GE(unread.accepted(), 1);
  EXPECT_LE(unread.accepted(), 6);
  for (auto& f : futures) {
    const auto error = requestErrorOf(f);
    EXPECT_EQ(error.kind(), Kind::ConnectionTimeout) << error.toString().toStdString();
    EXPECT_EQ(error.message(), "The connection timed out after 1 s");
  }
}

// A TLS server on the loopback address that takes its time before each handshake and then
// answers every request on the connection with a small JSON document.
const char* kSlowTlsServer = R"PY(
import socket, ssl, sys, threading, time
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
ctx.set_alpn_protocols(["http/1.1"])
delay = float(sys.argv[3])
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1], flush=True)
def serve(c):
    try:
        time.sleep(delay)
        t = ctx.wrap_socket(c, server_side=True)
        f = t.makefile("rb")
        while True:
            line = f.readline()
            if not line:
                break
            while f.readline() not in (b"\r\n", b"\n", b""):
                pass
            body = b'{"ok": true}'
            t.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    except Exception:
        pass
    finally:
        c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

class SlowTlsServer {
 public:
  explicit SlowTlsServer(double handshakeDelay) {
    if (!dir_.isValid()) return;
    cert_ = dir_.filePath(QStringLiteral("cert.pem"));
    const QString key = dir_.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert_, "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return;
    QFile script(dir_.filePath(QStringLiteral("server.py")));
    if (!script.open(QIODevice::WriteOnly)) return;
    script.write(kSlowTlsServer);
    script.close();
    server_.start(QStringLiteral(VARDELO_PYTHON), {script.fileName(), cert_, key, QString::number(handshakeDelay)});
    if (server_.waitForReadyRead(10000)) port_ = server_.readLine().trimmed().toInt();
  }
  ~SlowTlsServer() {
    server_.kill();
    server_.waitForFinished(3000);
  }
  int port() const { return port_; }
  // Trusts the server's certificate for the requests made while it lives.
  QSslConfiguration trusting() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(cert_));
    return config;
  }

 private:
  QTemporaryDir dir_;
  QString cert_;
  QProcess server_;
  int port_ = 0;
};

// The shared attempt's rule cuts no request whose connection comes within the time-out.
TEST(HttpsConnectTimeOut, RequestsWaitingOnASlowHandshakeThatCompletesInTimeAreAnswered) {
  SlowTlsServer server(0.7);
  ASSERT_GT(server.port(), 0);
  const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
  QSslConfiguration::setDefaultConfiguration(server.trusting());
  struct Restore {
    QSslConfiguration config;
    ~Restore() { QSslConfiguration::setDefaultConfiguration(config); }
  } restore{before};
  rest::ClientOptions options;
  options.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
  options.connectTimeout = rest::Milliseconds(3000);
  rest::HttpClient client(options);
  std::vector<rest::Future<rest::Response>> futures;
  for (int i = 0; i < 16; ++i) futures.push_back(client.get(QStringLiteral("/r%1").arg(i)));
  for (auto& f : futures) {
    const auto r = f.get(30000);
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.data.json().at("ok"), true);
  }
}

}  // namespace

// The one reading of "no answer": every kind of failure, with and without an answer.
TEST(NoAnswerTest, EachFailureIsReadOnce) {
  using rest::NoAnswer;
  const auto error = [](Kind kind, bool answered, QString message = QStringLiteral("failed"),
                        std::exception_ptr cause = nullptr) {
    std::optional<rest::Response> response;
    if (answered) {
      rest::Response r;
      r.statusCode = 500;
      response = r;
    }
    return rest::RequestError(kind, rest::RequestOptions{}, message, response, {}, cause);
  };
  const auto dropped = std::make_exception_ptr(error(Kind::ConnectionError, false));
  const struct {
    const char* name;
    rest::RequestError error;
    NoAnswer expected;
  } cases[] = {
      {"a status", error(Kind::BadResponse, true), NoAnswer::answered},
      {"an answer that does not fit", error(Kind::Unknown, true), NoAnswer::answered},
      {"too large", error(Kind::TooLarge, false, "The answer is too large: more than 9 bytes"), NoAnswer::tooLarge},
      {"a text that only reads like too large", error(Kind::Unknown, false, "The answer is too large: more than 9 bytes"),
       NoAnswer::other},
      {"the answer's deadline", error(Kind::AnswerDeadline, false), NoAnswer::tooSlow},
      {"below the rate floor", error(Kind::TooSlow, false), NoAnswer::tooSlow},
      {"a step whose read was too slow", error(Kind::Unknown, false, "failed",
                                               std::make_exception_ptr(error(Kind::TooSlow, false))),
       NoAnswer::tooSlow},
      {"token not refreshed", error(Kind::TokenNotRefreshed, false), NoAnswer::tokenNotRefreshed},
      {"a step whose refresh was not made", error(Kind::Unknown, false, "failed",
                                                   std::make_exception_ptr(error(Kind::TokenNotRefreshed, false))),
       NoAnswer::tokenNotRefreshed},
      {"refused", error(Kind::ConnectionError, false), NoAnswer::unreachable},
      {"connect time-out", error(Kind::ConnectionTimeout, false), NoAnswer::unreachable},
      {"send time-out", error(Kind::SendTimeout, false), NoAnswer::unreachable},
      {"receive time-out", error(Kind::ReceiveTimeout, false), NoAnswer::unreachable},
      {"cancelled", error(Kind::Cancel, false), NoAnswer::cancelled},
      {"bad certificate", error(Kind::BadCertificate, false), NoAnswer::certificate},
      {"refused before sending", error(Kind::Unknown, false), NoAnswer::other},
      {"a step that found no server", error(Kind::Unknown, true, "failed", dropped), NoAnswer::unreachable},
  };
  for (const auto& c : cases) EXPECT_EQ(rest::classifyNoAnswer(c.error), c.expected) << c.name;
  EXPECT_EQ(rest::classifyNoAnswer(std::make_exception_ptr(std::runtime_error("x"))), NoAnswer::answered);
  EXPECT_EQ(rest::classifyNoAnswer(std::exception_ptr()), NoAnswer::answered);
}
