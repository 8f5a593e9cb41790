/*
 * Drives the HTTP client against a local Python TLS server whose self-signed certificate fails
 * verification, to see what SslErrorInterceptor does with that failure, and then checks what the
 * request log hides. The fixture makes the certificate, starts the server and reads its port;
 * clientWith builds a client with one interceptor, and failureOf sends one GET and gives back its
 * error. As the certificate stays bad, a resend fails too, so the tests tell the paths apart by
 * the log and by runs.txt, where the recorder program leaves a line per run. The redaction test
 * needs no server and feeds hand-made responses to formatRequestResponse.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "session/token_interceptors.h"
#include "rest/request_error.h"
#include "session_test_support.h"
#include "ui_common/outside_text.h"

namespace vardelo::testing {
namespace {

// A TLS server on the loopback address with a self-signed certificate, which the client's
// verification refuses.
const char* kTlsServer = R"PY(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    try:
        t = ctx.wrap_socket(c, server_side=True)
        t.recv(65536)
        t.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        t.close()
    except Exception:
        pass
    finally:
        c.close()
)PY";

// Owns the temporary folder, the server process and the log for one test. A test picks its program
// with recorder, passes it to clientWith, and sends through failureOf.
class CertificateWorkaround : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(dir_.isValid());
        const QString cert = dir_.filePath("cert.pem");
        const QString key = dir_.filePath("key.pem");
        QProcess openssl;
        // openssl reports its errors on standard error; merged into one channel, they appear in
        // the readAll text of the failed exit code check below.
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // Makes a key without a passphrase, so the server script can load it unattended, and a
        // certificate valid for one day that is signed by its own key.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                                  "1", "-subj", "/CN=127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_EQ(openssl.exitCode(), 0) << "openssl could not make a certificate: " << openssl.readAll().toStdString();
        QFile script(dir_.filePath("tls_server.py"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kTlsServer);
        script.close();
        server_.start(VARDELO_PYTHON, {script.fileName(), cert, key});
        // The script binds port 0, so the system picks a free port, and prints it after listen.
        // Once this line has arrived the server accepts connections, and no further wait is
        // needed.
        ASSERT_TRUE(server_.waitForReadyRead(30000));
        port_ = server_.readLine().trimmed().toInt();
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        // The script loops forever, so it has to be killed. This also runs after a fatal failure
        // in SetUp, when the server may not have been started; both calls then have no effect.
        server_.kill();
        server_.waitForFinished(3000);
    }

    // Records its arguments, one line per run.
    WebRequestProgram recorder(int exitCode = 0) {
        // With -c, sys.argv[1] is the runs.txt path given here and sys.argv[2:] is whatever the
        // interceptor appends. The file is opened for appending, so a second run would show as a
        // second line.
        return WebRequestProgram{VARDELO_PYTHON,
                                 {"-c",
                                  QStringLiteral("import sys; open(sys.argv[1], 'a').write(repr(sys.argv[2:]) + '\\n'); "
                                                 "sys.exit(%1)")
                                      .arg(exitCode),
                                  dir_.filePath("runs.txt")}};
    }
    // Windows's workaround, unless `platform`: the options this build takes by default.
    std::shared_ptr<rest::HttpClient> clientWith(WebRequestProgram program, std::chrono::milliseconds wait,
                                                 bool platform = false) {
        // With platform set, windowsWorkaround keeps its default, which is how a test sees the
        // behaviour of the system it runs on.
        SslErrorInterceptor::Options options;
        if (!platform) options.windowsWorkaround = true;
        options.program = [program] { return program; };
        options.retryWait = wait;
        // The function reaches the log through the fixture, so a client made here must not be used
        // after the fixture is gone.
        options.log = [this]() -> applog::AppLogger& { return log_.logger(); };
        auto interceptor = std::make_shared<SslErrorInterceptor>(options);
        // Kept beside the client so that a test can look at attemptedRequests after the request.
        interceptor_ = interceptor;
        rest::ClientOptions clientOptions;
        // Half of the 30 seconds failureOf waits, so a connection that hangs ends as an error of
        // the client before the test gives up.
        clientOptions.connectTimeout = rest::Milliseconds(15000);
        auto client = std::make_shared<rest::HttpClient>(clientOptions);
        client->addInterceptor(interceptor);
        return client;
    }
    QString address() const {
        // The query carries a made-up signature, so a test can check that it reaches the program
        // but not the log.
        return QStringLiteral("https://127.0.0.1:%1/bucket/object.bin?X-Signature=secret123&X-Expires=60").arg(port_);
    }
    // Sends one GET and returns its failure as a RequestError. A request that does not finish in
    // 30 seconds fails the test here but does not end it, so callers check the result with
    // has_value first.
    std::optional<rest::RequestError> failureOf(rest::HttpClient& client) {
        const auto done = client.get(address());
        EXPECT_TRUE(done.wait(30000));
        return rest::asRequestError(done.error());
    }

    // Members are destroyed in reverse order: the interceptor goes before the log its options
    // point to, and the server process before the folder holding its script and certificate.
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    RecordingLog log_;
    std::shared_ptr<SslErrorInterceptor> interceptor_;
};

TEST_F(CertificateWorkaround, RunsTheProgramOnceAndKeepsVerificationOn) {
    auto client = clientWith(recorder(), std::chrono::milliseconds(20));
    const auto first = failureOf(*client);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->kind(), rest::RequestError::Kind::BadCertificate);  // the resend was refused too
    QFile runs(dir_.filePath("runs.txt"));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    const QString recorded = QString::fromUtf8(runs.readAll());
    EXPECT_EQ(recorded, "['" + address() + "']\n");  // the address as one argument, untouched by a shell
    runs.close();

    // The address keeps its port, not its query.
    EXPECT_TRUE(log_.contains(QStringLiteral("SSL certificate verification failed for https://127.0.0.1:%1/bucket/object.bin "
                                             "on Windows. Attempting PowerShell workaround...")
                                  .arg(port_)));
    // Written after the program ended with 0 and before the resend; the line checked next reports
    // that the resend failed as well.
    EXPECT_TRUE(log_.contains("PowerShell request completed, retrying original request..."));
    EXPECT_TRUE(log_.contains("PowerShell workaround failed: "));
    EXPECT_FALSE(log_.contains("secret123"));
    // The key is the method, a colon and the whole address with its query, so the same path with
    // another signature is a different entry.
    EXPECT_TRUE(interceptor_->attemptedRequests().value("GET:" + address()));

    // The same method and address get the workaround once per run.
    const auto second = failureOf(*client);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->kind(), rest::RequestError::Kind::BadCertificate);
    // Opening the closed file again reads it from the start, so one newline means that the second
    // request added no run.
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(runs.readAll()).count('\n'), 1);
}

TEST_F(CertificateWorkaround, WithoutAProgramTheErrorIsPassedOnAtOnce) {
    // After the reset the settings hold an empty program, which is how an unconfigured system
    // looks to the interceptor.
    SessionSettings::resetWebRequestProgram();
    EXPECT_TRUE(SessionSettings::webRequestProgram().program.isEmpty());
    // A retry wait far past failureOf's own wait: only an error passed on at once arrives in time.
    auto client = clientWith(SessionSettings::webRequestProgram(), std::chrono::milliseconds(600000));
    const auto failure = failureOf(*client);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), rest::RequestError::Kind::BadCertificate);
    EXPECT_TRUE(log_.contains("PowerShell workaround failed: no web-request program is configured on this system"));
    EXPECT_FALSE(log_.contains("PowerShell request completed"));
}

TEST_F(CertificateWorkaround, ProgramAndLogLeftEmptyAreTheSystemsOwn) {
    SessionSettings::setWebRequestProgram(recorder());
    // A shared_ptr with a deleter runs it at the end of the scope even when it holds null. The
    // settings are thus reset also when an ASSERT returns early, and later tests do not inherit
    // the recorder.
    const std::shared_ptr<void> restore(nullptr, [](void*) { SessionSettings::resetWebRequestProgram(); });
    SslErrorInterceptor::Options options;
    // An empty function makes the interceptor take its program from SessionSettings, set above to
    // the recorder. The log is left empty in the same way, so this test cannot read log lines and
    // relies on runs.txt.
    options.program = nullptr;
    options.retryWait = std::chrono::milliseconds(20);
    options.windowsWorkaround = true;
    ASSERT_FALSE(options.log);
    rest::ClientOptions clientOptions;
    clientOptions.connectTimeout = rest::Milliseconds(15000);
    auto client = std::make_shared<rest::HttpClient>(clientOptions);
    client->addInterceptor(std::make_shared<SslErrorInterceptor>(std::move(options)));
    const auto failure = failureOf(*client);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), rest::RequestError::Kind::BadCertificate);
    // The settings' program ran once, with the address.
    QFile runs(dir_.filePath("runs.txt"));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(runs.readAll()), "['" + address() + "']\n");
}

// Only Windows has the workaround: elsewhere the failure is passed on at once, no program is
// run, even one configured, and the log says nothing of Windows or PowerShell.
TEST_F(CertificateWorkaround, OffWindowsTheFailureIsPassedOnWithNoWordOfTheWorkaround) {
#ifdef Q_OS_WIN
    // GTEST_SKIP returns from the test, so on Windows none of the checks below run.
    GTEST_SKIP() << "the workaround is this platform's";
#endif
    EXPECT_FALSE(SslErrorInterceptor::Options{}.windowsWorkaround);
    // The recorder would succeed if run, and the ten-minute wait would outlast failureOf. An
    // attempted workaround would therefore show as a timeout as well as in runs.txt.
    auto client = clientWith(recorder(), std::chrono::milliseconds(600000), true);
    const auto failure = failureOf(*client);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), rest::RequestError::Kind::BadCertificate);
    // The recorder creates runs.txt on its first run, so a missing file means it was not started.
    EXPECT_FALSE(QFile::exists(dir_.filePath("runs.txt")));
    EXPECT_FALSE(log_.contains("Windows"));
    EXPECT_FALSE(log_.contains("PowerShell"));
    EXPECT_TRUE(interceptor_->attemptedRequests().isEmpty());
}

TEST_F(CertificateWorkaround, AFailingProgramPassesTheErrorOn) {
    // An exit code other than 0 ends the workaround: the log names the code and has no word of a
    // completed request, and the caller gets the certificate error.
    auto client = clientWith(recorder(3), std::chrono::milliseconds(5000));
    const auto failure = failureOf(*client);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), rest::RequestError::Kind::BadCertificate);
    EXPECT_TRUE(log_.contains("ended with exit code 3"));
    EXPECT_FALSE(log_.contains("PowerShell request completed"));
}

// Secrets are placed in a header, in nested request data and in the answer; the exact expected
// text shows which parts are dropped and which are replaced.
TEST(LogRedaction, CredentialsNeverReachTheLogText) {
    rest::Response response;
    response.statusCode = 409;
    response.statusMessage = "Conflict";
    response.request.method = "POST";
    response.request.baseUrl = "https://kaplet.example:8443";
    response.request.path = "/api/v3/api-keys";
    response.request.query.set("q", QString("1"));
    response.request.headers.set("Authorization", "Bearer kat_header_secret");
    response.request.body = rest::RequestBody::json(
        nlohmann::ordered_json{{"name", "laptop"}, {"nested", {{"refresh_token", "rt_secret"}, {"list", {{{"api_token", "kpt_secret"}}}}}}});
    response.data = rest::ResponseBody::fromJson(
        nlohmann::ordered_json{{"detail", "exists"}, {"access_token", "at_secret"}, {"password_hash", "ph_secret"}});
    // The address is logged without scheme, port and query, and the headers are left out
    // altogether. Keys are matched at any depth, as api_token inside a list inside nested shows,
    // while harmless values such as laptop stay readable.
    const QString text = formatRequestResponse(response, "null");
    EXPECT_EQ(text, "Got error code in API response. \nstatuscode: 409,\nrequest url: kaplet.example/api/v3/api-keys,\n"
                    "request method: POST,\n"
                    "request data: {\"name\":\"laptop\",\"nested\":{\"refresh_token\":\"<redacted>\",\"list\":"
                    "[{\"api_token\":\"<redacted>\"}]}},\n"
                    "response statusMessage: Conflict,\n"
                    "response data: {\"detail\":\"exists\",\"access_token\":\"<redacted>\",\"password_hash\":\"<redacted>\"},\n"
                    "token expiration (Local time) null\n");

    // Auth endpoints and bodies with a password, access key or secret key hide both data parts.
    for (const char* path : {"/api/v3/Token", "/api/v2/user/update_PASSWORD", "/LOGIN"}) {
        // The paths differ in letter case on purpose, as the match ignores it. The count of 2
        // stands for the request data and the response data.
        response.request.path = path;
        EXPECT_EQ(formatRequestResponse(response, "null").count("<redacted: auth endpoint>"), 2) << path;
    }
    response.request.path = "/api/v2/S3/resource/create/";
    // The response data is still that of the first case, where its detail was shown. Here a
    // secret_key on the request side hides both parts.
    response.request.body = rest::RequestBody::json(nlohmann::ordered_json{{"name", "r"}, {"secret_key", "sk"}});
    EXPECT_EQ(formatRequestResponse(response, "null").count("<redacted: auth endpoint>"), 2);

    // A megabyte answer or request body is logged as its redacted prefix and its length.
    response.request.path = "/api/v3/users";
    response.request.body = rest::RequestBody::json(nlohmann::ordered_json{{"name", std::string(1 << 20, 'n')}});
    // The token comes first because ordered_json keeps the order of insertion, so it falls inside
    // the logged prefix and must be redacted there. Behind the long detail it would be cut away
    // and prove nothing.
    response.data = rest::ResponseBody::fromJson(
        nlohmann::ordered_json{{"access_token", "at_secret"}, {"detail", std::string(1 << 20, 'd')}});
    const QString big = formatRequestResponse(response, "null");
    // Both bodies exceed 1048576 characters, so this bound holds only if each of them is cut.
    EXPECT_LT(big.size(), 6000);
    EXPECT_TRUE(big.contains("\"access_token\":\"<redacted>\""));
    EXPECT_FALSE(big.contains("at_secret"));
    EXPECT_TRUE(big.contains(QStringLiteral(" characters)")));

    // Texts that are not JSON are redacted key by key.
    EXPECT_EQ(redactSecretsInText(R"(oops {"new_password": "pw\"1", "x": 2)"), R"(oops {"new_password": "<redacted>", "x": 2)");
    EXPECT_EQ(ui::addressForLog(QUrl("https://s3.example:9000/b/k?X-Amz-Signature=abc#f")), "https://s3.example:9000/b/k");
}

}  // namespace
}  // namespace vardelo::testing
