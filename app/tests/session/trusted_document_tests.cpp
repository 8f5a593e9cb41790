// The small documents that steer the program, the server list and the released versions,
// fetched from the loopback Kaplet server through both of their readers: one table of
// answers, each through each reader.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "core/trusted_document.h"
#include "rest/request_error.h"
#include "screens/periphery/version_info.h"
#include "session/server_config.h"
#include "session/session_settings.h"
#include "session_test_support.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// A ceiling only: every row ends well before it, or the fetch has hung.
constexpr int kCeilingMs = 60000;

// One reader of a trusted document: where its document lives, a document it reads, and its
// fetch run to the end, told as one line: "read <what it read>", "unavailable", "format: <the
// error>", "no end", or the request error's message.
struct Reader {
    const char* name;
    std::string path;
    std::function<std::string(const QString& baseUrl)> document;
    std::function<QString()> fetch;
    // What it reads of that document.
    QString reads;
    // What a host outside https and this machine is refused with.
    QString refusalPrefix;
};

template <class Unavailable, class Format, class Read>
QString outcome(Read read) {
    try {
        return QStringLiteral("read ") + read();
    } catch (const Unavailable&) {
        return QStringLiteral("unavailable");
    } catch (const Format& e) {
        return QStringLiteral("format: ") + QString::fromUtf8(e.what());
    } catch (const rest::RequestError& e) {
        return e.message();
    } catch (const rest::FutureTimeout&) {
        return QStringLiteral("no end");
    }
}

std::vector<Reader> readers() {
    Reader versions;
    versions.name = "released versions";
    versions.path = kVersionInfoPath;
    versions.document = [](const QString&) {
        const Json record = {{"release_date", "2026-03-02"}, {"status", "released"}, {"deprecated", false},
                             {"force_update", false}, {"changelog", "Faster plots."}};
        return Json{{"latest_version", "1.4.0"},
                    {"minimum_supported_version", "1.0.0"},
                    {"releases_url", "https://docs.example.invalid/vardelo_releases.html"},
                    {"versions", {{"1.4.0", record}}}}
            .dump();
    };
    versions.fetch = [] {
        return outcome<VersionInfoUnavailable, VersionInfoFormatError>(
            [] { return fetchVardeloVersionInfo().get(kCeilingMs).latestVersion; });
    };
    versions.reads = QStringLiteral("1.4.0");
    versions.refusalPrefix = QString();

    Reader servers;
    servers.name = "server list";
    servers.path = ServerInfoMgr::kDocumentPath.toStdString();
    servers.document = [](const QString& baseUrl) {
        return Json{{"server_addresses", {{"Tessmoor", {{"kaplet_url", baseUrl.toStdString()}}}}}}.dump();
    };
    servers.fetch = [] {
        return outcome<ServerListUnavailable, ServerListFormatError>([] {
            const auto configs = ServerInfoMgr::getConfigs().get(kCeilingMs);
            QStringList names;
            for (const ServerConfig& config : configs) names << config.name;
            return names.join(u',');
        });
    };
    servers.reads = QStringLiteral("Tessmoor");
    servers.refusalPrefix = QStringLiteral("server list: ");
    return {versions, servers};
}

class TrustedDocumentFetch : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // A session holding tokens: none of them may travel with these documents.
        signInWithIssuedToken(3600);
        SessionSettings::setServerListHost(server->baseUrl());
    }
    void TearDown() override {
        SessionSettings::setServerListHost({});
        SessionTest::TearDown();
    }
    void serveText(const std::string& path, const std::string& text) {
        server->control("set_document", {{"path", path}, {"text", text}, {"content_type", "application/json"}});
    }
};

TEST_F(TrustedDocumentFetch, EachAnswerThroughEachReader) {
    const QString tooLarge = QStringLiteral("The answer is too large: more than %1 bytes").arg(kTrustedDocumentMaxBytes);
    const QString untrustedHost = QStringLiteral("http://downloads.example.org");
    struct Row {
        const char* label;
        // Puts the answer in place for the reader.
        std::function<void(const Reader&)> serve;
        std::function<QString(const Reader&)> expected;
        std::size_t requests;
    };
    const auto readWhat = [](const Reader& r) { return QStringLiteral("read ") + r.reads; };
    // The document, then white space up to the given length: still the same JSON.
    const auto padded = [this](const Reader& r, qint64 length) {
        std::string text = r.document(server->baseUrl());
        text.resize(static_cast<std::size_t>(length), ' ');
        return text;
    };
    const Row rows[] = {
        {"200", [&](const Reader& r) { serveText(r.path, r.document(server->baseUrl())); }, readWhat, 1},
        {"404", [&](const Reader& r) { server->control("remove_document", {{"path", r.path}}); },
         [](const Reader&) { return QStringLiteral("unavailable"); }, 1},
        {"exactly the largest size", [&](const Reader& r) { serveText(r.path, padded(r, kTrustedDocumentMaxBytes)); },
         readWhat, 1},
        {"one byte more than the largest size",
         [&](const Reader& r) { serveText(r.path, padded(r, kTrustedDocumentMaxBytes + 1)); },
         [&](const Reader&) { return tooLarge; }, 1},
        {"an answer that never ends",
         [&](const Reader& r) {
             serveText(r.path, r.document(server->baseUrl()));
             server->addFault({{"method", "GET"}, {"path", r.path}, {"action", "endless"}, {"times", 1}});
         },
         [&](const Reader&) { return tooLarge; }, 1},
        {"a host outside https and this machine",
         [&](const Reader& r) {
             serveText(r.path, r.document(server->baseUrl()));
             SessionSettings::setServerListHost(untrustedHost);
         },
         [&](const Reader& r) {
             return QStringLiteral("format: ") + r.refusalPrefix + untrustedHost +
                    QStringLiteral(": only https, or http to this machine, is accepted");
         },
         0},
    };
    for (const Reader& reader : readers()) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(reader.name) + ", " + row.label);
            SessionSettings::setServerListHost(server->baseUrl());
            server->clearFaults();
            server->clearRequests();
            row.serve(reader);
            EXPECT_EQ(reader.fetch(), row.expected(reader));
            const auto gets = requestsTo("GET", reader.path);
            ASSERT_EQ(gets.size(), row.requests);
            for (const auto& get : gets) {
                EXPECT_FALSE(get.hasHeader("Authorization"));
                EXPECT_FALSE(get.hasHeader("Cookie"));
            }
        }
    }
}

TEST(TrustedDocumentUrl, TheHostLosesItsTrailingSlashes) {
    EXPECT_EQ(trustedDocumentUrl("https://host.example", "/a.json"), "https://host.example/a.json");
    EXPECT_EQ(trustedDocumentUrl("https://host.example///", "/a.json"), "https://host.example/a.json");
    EXPECT_EQ(trustedDocumentUrl("http://127.0.0.1:9/", "/b.json"), "http://127.0.0.1:9/b.json");
}

}  // namespace
}  // namespace vardelo::testing
