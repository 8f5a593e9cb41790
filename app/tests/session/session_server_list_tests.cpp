/*
 * Checks how the JSON document that lists the servers is fetched, validated and turned into a
 * sorted list of ServerConfig. The ServerList tests pass hand-made documents straight to the
 * parser, or check the JSON forms and the host setting, and need no server. The ServerListFetch
 * tests go the whole way: they point the host setting at an address, fetch the document and look
 * at the result or the exception. That host is static state shared by all tests of the process, so
 * whoever changes it must set it back to empty.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "session/session_settings.h"
#include "session/server_config.h"
#include "session_test_support.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

Json document(const Json& servers) { return Json{{"server_addresses", servers}, {"version", "1.1"}}; }

// Keeps the order of the list, so comparing its result checks the sorting as well as which servers
// are present.
QStringList names(const std::vector<ServerConfig>& configs) {
    QStringList out;
    for (const auto& c : configs) out.append(c.name);
    return out;
}

// A complete, valid provider; tests that need a broken one copy it and spoil a single field. The
// inner braces of the scopes become a JSON array, since nlohmann makes an object only of pairs
// that start with a string.
Json provider(const char* url = "https://id.example/.well-known/openid-configuration") {
    return Json{{"config_url", url}, {"client_id", "vardelo"}, {"audience", "kaplet"}, {"scopes", {"openid", "email"}}};
}

TEST(ServerList, MakerServerFirstThenByCodeUnits) {
    // The input order differs from the expected one. By code units capitals come before small
    // letters, giving A, B, a, b, where an order that ignores case would mix them.
    const Json doc = document({{"b", {{"kaplet_url", "https://u1"}}},
                               {"Tessmoor", {{"kaplet_url", "https://u2"}}},
                               {"A", {{"kaplet_url", "https://u3"}}},
                               {"B", {{"kaplet_url", "https://u4"}}},
                               {"a", {{"kaplet_url", "https://u5"}}}});
    EXPECT_EQ(names(ServerInfoMgr::configsFromDocument(doc)),
              (QStringList{"Tessmoor", "A", "B", "a", "b"}));

    ServerConfig maker;
    maker.name = "Tessmoor";
    // The rule that puts this name first must not make it less than itself, since std::sort
    // requires a strict ordering.
    EXPECT_FALSE(serverConfigLess(maker, maker));  // a proper less-than
    ServerConfig other;
    // By its letters "AAA" would come before "Tessmoor", so the next two checks can pass only
    // through the special rule.
    other.name = "AAA";
    EXPECT_TRUE(serverConfigLess(maker, other));
    EXPECT_FALSE(serverConfigLess(other, maker));
}

TEST(ServerList, ServersOutsideHttpsOrThisMachineAreLeftOut) {
    // An unacceptable address drops that server and keeps the rest. Plain http passes for the
    // loopback address but not for one in the local network, and an address without a scheme is
    // dropped too.
    const Json doc = document({{"Clear", {{"kaplet_url", "http://kaplet.example.org/"}}},
                               {"Secure", {{"kaplet_url", "https://kaplet.example.org/"}}},
                               {"Local", {{"kaplet_url", "http://127.0.0.1:8000/"}}},
                               {"Lan", {{"kaplet_url", "http://10.1.2.3/"}}},
                               {"Odd", {{"kaplet_url", "kaplet.example.org"}}}});
    EXPECT_EQ(names(ServerInfoMgr::configsFromDocument(doc)), (QStringList{"Local", "Secure"}));
}

TEST(ServerList, DefaultsAndProviders) {
    const Json doc = document(
        {{"plain", {{"kaplet_url", "https://plain"}}},
         {"nopw", {{"kaplet_url", "https://nopw"}, {"allow_password_flow", false}, {"is_development", true}}},
         {"nulls", {{"kaplet_url", "https://n"}, {"is_development", nullptr}, {"openid_providers", nullptr}}},
         {"empty", {{"kaplet_url", "https://e"}, {"openid_providers", Json::object()}}},
         {"sso",
          {{"kaplet_url", "https://s"},
           {"ignored", 5},
           {"openid_providers", {{"Zed", provider()}, {"Alpha", provider("https://b/cfg")}}}}}});
    const auto configs = ServerInfoMgr::configsFromDocument(doc);
    ASSERT_EQ(configs.size(), 5u);
    // Returns a copy. An unknown name is recorded as a failure and gives a default config, so the
    // checks after it still run.
    auto find = [&](const QString& name) {
        for (const auto& c : configs)
            if (c.name == name) return c;
        ADD_FAILURE() << name.toStdString();
        return ServerConfig{};
    };
    EXPECT_FALSE(find("plain").isDevelopment);
    EXPECT_TRUE(find("plain").allowPasswordFlow);
    // A missing or null provider entry gives no value, while an empty object gives a list that is
    // present but empty; the two must stay distinct.
    EXPECT_FALSE(find("plain").openIdProviders.has_value());
    EXPECT_FALSE(find("nopw").allowPasswordFlow);
    EXPECT_TRUE(find("nopw").isDevelopment);
    EXPECT_FALSE(find("nulls").isDevelopment);
    EXPECT_FALSE(find("nulls").openIdProviders.has_value());
    ASSERT_TRUE(find("empty").openIdProviders.has_value());
    EXPECT_TRUE(find("empty").openIdProviders->isEmpty());
    const auto sso = find("sso");
    ASSERT_TRUE(sso.openIdProviders.has_value());
    ASSERT_EQ(sso.openIdProviders->size(), 2);
    // Unlike servers, providers are not sorted. This works only with ordered_json, because the
    // plain nlohmann::json would put "Alpha" first.
    EXPECT_EQ(sso.openIdProviders->at(0).name, "Zed");  // the document's order
    EXPECT_EQ(sso.openIdProviders->at(1).configUrl, "https://b/cfg");
    EXPECT_EQ(sso.openIdProviders->at(0).scopes, (QStringList{"openid", "email"}));
    // Parsing chooses no provider, even when the document offers some.
    EXPECT_FALSE(sso.selectedOpenIdConfig.has_value());
    EXPECT_EQ(sso.findProvider("Alpha")->configUrl, "https://b/cfg");
}

TEST(ServerList, WrongShapesFailTheWholeList) {
    Json noAudience = provider();
    noAudience.erase("audience");
    Json badScope = provider();
    badScope["scopes"] = {"openid", 3};
    // Each entry breaks one rule of shape, and the first also has a well-formed server beside the
    // bad one. An address such as "u" would merely drop its server, so the exceptions come from
    // the shape.
    const std::vector<Json> documents{
        document({{"ok", {{"kaplet_url", "u"}}}, {"bad", {{"kaplet_url", "u"}, {"openid_providers", {{"P", noAudience}}}}}}),
        document({{"bad", {{"kaplet_url", "u"}, {"openid_providers", {{"P", badScope}}}}}}),
        document({{"bad", {{"kaplet_url", 5}}}}),
        document({{"bad", {{"is_development", false}}}}),
        document({{"bad", {{"kaplet_url", "u"}, {"is_development", "yes"}}}}),
        document({{"bad", {{"kaplet_url", "u"}, {"openid_providers", {"P"}}}}}),
        document({{"bad", "u"}}),
        Json{{"servers", Json::object()}},
        Json::array(),
    };
    for (const Json& doc : documents)
        EXPECT_THROW(ServerInfoMgr::configsFromDocument(doc), ServerListFormatError) << doc.dump();
    // No servers at all is a valid document, not a format error.
    EXPECT_TRUE(ServerInfoMgr::configsFromDocument(document(Json::object())).empty());
}

TEST(ServerList, JsonForms) {
    ServerConfig server;
    server.name = "Tessmoor";
    server.kapletUrl = "https://k";
    // Compared as text, so the order of the keys counts. The server's name and its password
    // setting are not part of this form.
    EXPECT_EQ(server.toJson().dump(), R"({"kaplet_url":"https://k","is_development":false,"openid_providers":null})");
    // Once a provider is selected, "openid_providers" holds that single provider as an object,
    // with "url" in place of the document's "config_url".
    server.selectedOpenIdConfig = OpenIdConfig::fromJson("P", provider("https://id/cfg"));
    EXPECT_EQ(server.toJson().dump(),
              R"({"kaplet_url":"https://k","is_development":false,"openid_providers":)"
              R"({"url":"https://id/cfg","client_id":"vardelo","audience":"kaplet","scopes":["openid","email"]}})");
}

TEST(ServerList, HostIsASettingWithThePublishedDefault) {
    // An empty host means the published default.
    SessionSettings::setServerListHost({});
    EXPECT_EQ(SessionSettings::serverListHost(), SessionSettings::publishedServerListHost());
    EXPECT_TRUE(SessionSettings::publishedServerListHost().startsWith("https://"));
    EXPECT_EQ(ServerInfoMgr::documentUrl(), SessionSettings::publishedServerListHost() + "/server_addresses_1.1.json");
    // The slash at the end must not be doubled when the file name is added.
    SessionSettings::setServerListHost("http://127.0.0.1:9/");
    EXPECT_EQ(ServerInfoMgr::documentUrl(), "http://127.0.0.1:9/server_addresses_1.1.json");
    SessionSettings::setServerListHost({});
}

class ServerListFetch : public SessionTest {
protected:
    // Runs even when a failed ASSERT leaves the test early, so the changed host never reaches the
    // next test.
    void TearDown() override {
        SessionSettings::setServerListHost({});
        SessionTest::TearDown();
    }
};

TEST_F(ServerListFetch, ReadsThePublishedDocument) {
    SessionSettings::setServerListHost(server->baseUrl());
    const auto configs = await(ServerInfoMgr::getConfigs());
    ASSERT_EQ(names(configs), (QStringList{"Tessmoor", "Loopback Development"}));
    EXPECT_EQ(configs[0].kapletUrl, server->baseUrl());
    ASSERT_TRUE(configs[0].openIdProviders.has_value());
    EXPECT_EQ(configs[0].openIdProviders->at(0).name, "Loopback ID");
    EXPECT_EQ(configs[0].openIdProviders->at(0).clientId, "vardelo-desktop");
    EXPECT_TRUE(configs[1].isDevelopment);
    const auto gets = requestsTo("GET", "/server_addresses_1.1.json");
    ASSERT_EQ(gets.size(), 1u);
    // The list is read before any sign-in is needed, so the request carries no token.
    EXPECT_FALSE(gets[0].hasHeader("Authorization"));
}

TEST_F(ServerListFetch, StatusOtherThan200Fails) {
    SessionSettings::setServerListHost(server->baseUrl());
    server->control("remove_document", {{"path", "/server_addresses_1.1.json"}});
    // Written as try and catch because the message is checked along with the type; FAIL reports
    // the case where nothing is thrown.
    try {
        await(ServerInfoMgr::getConfigs());
        FAIL() << "no failure";
    } catch (const ServerListUnavailable& e) {
        EXPECT_STREQ(e.what(), "Exception: Failed to load server addresses");
    }
    // The document can be fetched again but is not JSON, which has to give the format error and
    // not the one for an unavailable list.
    server->control("set_document", {{"path", "/server_addresses_1.1.json"}, {"text", "not json"},
                                     {"content_type", "application/json"}});
    EXPECT_THROW(await(ServerInfoMgr::getConfigs()), ServerListFormatError);
}

TEST_F(ServerListFetch, AListHostOutsideHttpsOrThisMachineIsRefusedBeforeAnyRequest) {
    // The address rule for servers holds for the list's own host too. The refusal is a format
    // error that names the host, though nothing has been downloaded.
    SessionSettings::setServerListHost("http://downloads.example.org");
    try {
        await(ServerInfoMgr::getConfigs());
        FAIL() << "no failure";
    } catch (const ServerListFormatError& e) {
        EXPECT_STREQ(e.what(), "server list: http://downloads.example.org: only https, or http to this machine, is accepted");
    }
}

}  // namespace
}  // namespace vardelo::testing
