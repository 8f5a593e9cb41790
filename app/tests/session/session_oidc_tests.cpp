/*
 * Tests of how a session works with an OpenID provider, played by the same loopback server that
 * serves the API. The fixture runs a real authorization-code exchange over HTTP, then plants the
 * resulting tokens in the client's memory and in its stored row, so a test starts from a signed-in
 * state with a chosen time to expiry. From there the tests drive discovery, refresh and sign-out,
 * and judge them by the requests the server recorded, the stored row, the opened URLs and the
 * routes. Server faults are added after the sign-in, because the sign-in uses the token endpoint
 * too.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QUrlQuery>

#include "session/openid_client.h"
#include "session_test_support.h"
#include "vardelo_testing/recording_proxy.hpp"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

class OpenId : public SessionTest {
protected:
    QString configUrl() const { return server->url("/oidc/.well-known/openid-configuration"); }

    // The client id here must equal the one that providerTokens() sends by hand: the refresh token
    // is issued to that id, and the session's own client later presents it under this one.
    OpenIdConfig provider() const {
        OpenIdConfig p;
        p.name = "Loopback ID";
        p.configUrl = configUrl();
        p.clientId = "vardelo-desktop";
        p.audience = "kaplet";
        p.scopes = {"openid", "profile", "email", "offline_access"};
        return p;
    }

    // The provider's token answer of an authorization-code sign-in, as the client holds it.
    Json providerTokens() {
        rest::HttpClient http;
        rest::RequestOptions authorize = http.prepare("GET", server->url("/oidc/authorize"));
        authorize.query.set("client_id", QString("vardelo-desktop"));
        authorize.query.set("redirect_uri", QString("http://127.0.0.1:1/"));
        authorize.query.set("response_type", QString("code"));
        authorize.query.set("scope", QString("openid profile"));
        // The code is read from the redirect's Location header, so the redirect itself must come
        // back as the answer instead of being followed to the redirect address.
        authorize.followRedirects = false;
        // Accepts whatever status arrives, so the 3xx answer is returned and not raised as an
        // error.
        authorize.validateStatus = [](int) { return true; };
        const rest::Response redirect = await(http.fetch(authorize));
        const QUrl location(*redirect.headers.value("Location"));
        const QString code = QUrlQuery(location).queryItemValue("code");
        rest::RequestOptions exchange = http.prepare("POST", server->url("/oidc/token"));
        // The redirect_uri repeats the one of the authorize request; OAuth ties a code to it, so
        // the two strings must change together.
        exchange.body = rest::RequestBody::form({{"grant_type", "authorization_code"},
                                                 {"code", code},
                                                 {"redirect_uri", "http://127.0.0.1:1/"},
                                                 {"client_id", "vardelo-desktop"}});
        const rest::Response answer = await(http.fetch(exchange));
        return OpenIdClient::normalizeTokenAnswer(answer.data.json(), QDateTime::currentSecsSinceEpoch());
    }

    // A session signed in through the provider, as the single sign-on leaves it.
    Json signInThroughProvider(qint64 secondsLeft) {
        const Json token = providerTokens();
        const auto client = await(client_->getOidcClientWithMetadata(provider()));
        // Marks the session as the provider's. Sign-out works from this config, so a test can swap
        // it after the sign-in to change which provider is asked.
        client_->server()->selectedOpenIdConfig = provider();
        StoredTokens& held = client_->tokens();
        held.accessToken = QString::fromStdString(token["access_token"].get<std::string>());
        held.refreshToken = QString::fromStdString(token["refresh_token"].get<std::string>());
        held.idToken = QString::fromStdString(token["id_token"].get<std::string>());
        held.expiresAt = QDateTime::currentDateTime().addSecs(secondsLeft);
        held.tokenType = TokenType::oidcToken;
        client_->setIdToken(*held.idToken);
        client_->setOAuthToken(*held.accessToken);
        // The row must hold the same tokens as the memory, since the tests later read it back to
        // see what a refresh or sign-out did. The get() waits for the write to finish, so no later
        // read can come before it.
        dao().updateAuth(std::string("vardelo-desktop"), client->metadata().dump(), server->baseUrl().toStdString(),
                         openIdSignInTokenText(token), std::string("alice"))
            .get();
        return token;
    }
};

// The issuer has to fit the address the metadata came from: a config under /oidc names /oidc and
// passes, while the one under /other that also names /oidc is refused with invalid_issuer.
TEST_F(OpenId, DiscoveryChecksTheIssuer) {
    const auto client = await(client_->getOidcClient(provider()));
    EXPECT_EQ(client->issuer(), server->url("/oidc"));
    EXPECT_EQ(client->tokenEndpoint(), server->url("/oidc/token"));
    EXPECT_EQ(client->endSessionEndpoint(), server->url("/oidc/logout"));
    EXPECT_EQ(client->clientId(), "vardelo-desktop");
    ASSERT_EQ(requestsTo("GET", "/oidc/.well-known/openid-configuration").size(), 1u);
    EXPECT_FALSE(requestsTo("GET", "/oidc/.well-known/openid-configuration")[0].hasHeader("Authorization"));

    // A document served for one issuer that names another is refused.
    server->setDocument("/other/.well-known/openid-configuration",
                        {{"issuer", server->url("/oidc").toStdString()},
                         {"token_endpoint", server->url("/oidc/token").toStdString()}});
    OpenIdConfig other = provider();
    other.configUrl = server->url("/other/.well-known/openid-configuration");
    try {
        await(client_->getOidcClient(other));
        FAIL();
    } catch (const OpenIdException& e) {
        EXPECT_EQ(e.code(), "invalid_issuer");
    }
    // Fetching a client for a config does not make that provider the session's own. None was
    // selected in this test, so asking for the current one is a state error.
    EXPECT_THROW(await(client_->getCurrentOidcClient()), SessionStateError);
}

// The provider's answers go through the plain client, which has no idle wait of its own: a
// pause in them shorter than the session's idle wait (here 15 s, longer than the rate floor's
// window) ends neither the metadata's read nor the token request's.
TEST_F(OpenId, APauseInTheProvidersAnswersEndsNoRead) {
    rest::ClientOptions plain;
    plain.connectTimeout = rest::Milliseconds(15000);
    plain.receiveTimeout.reset();  // as the program's plain client
    auto http = std::make_shared<rest::HttpClient>(plain);
    // The pause hits one request and lasts 15 s; the 60000 ms given to await leaves room for it,
    // so a failure here comes from the client and not from the test's own limit.
    server->addFault({{"method", "GET"}, {"path", "/oidc/.well-known/openid-configuration"}, {"action", "pause"},
                      {"after", 100}, {"seconds", 15}, {"times", 1}});
    const auto client =
        await(OpenIdClient::discover(http, provider().configUrl, QStringLiteral("vardelo-desktop")), 60000);
    EXPECT_EQ(client->tokenEndpoint(), server->url("/oidc/token"));

    // Taken before the next fault is set, because this exchange also posts to /oidc/token and
    // would use up the single pause meant for the refresh.
    const Json token = providerTokens();
    server->addFault({{"method", "POST"}, {"path", "/oidc/token"}, {"action", "pause"}, {"after", 100},
                      {"seconds", 15}, {"times", 1}});
    const Json fresh =
        await(client->refreshTokens(QString::fromStdString(token["refresh_token"].get<std::string>())), 60000);
    EXPECT_TRUE(fresh.contains("access_token"));
}

TEST_F(OpenId, AProviderOffThisMachineInTheClearIsRefusedBeforeAnyRequest) {
    vardelo_testing::RecordingProxy outside;
    vardelo_testing::OutsideRouting routing(outside);
    auto refusal = [this](const OpenIdConfig& config) -> OpenIdException {
        try {
            await(client_->getOidcClient(config));
        } catch (const OpenIdException& e) {
            return e;
        }
        return OpenIdException("none", "no refusal");
    };
    OpenIdConfig outsideProvider = provider();
    outsideProvider.configUrl = "http://10.9.9.9:47200/realms/lab/.well-known/openid-configuration";
    const OpenIdException first = refusal(outsideProvider);
    EXPECT_EQ(first.code(), "untrusted_address");
    EXPECT_NE(std::string(first.what()).find("http://10.9.9.9:47200/realms/lab"), std::string::npos) << first.what();

    // A document fetched from a trusted address whose endpoints send the secrets in the clear.
    for (const char* key : {"token_endpoint", "authorization_endpoint", "end_session_endpoint"}) {
        // Everything but the endpoint under test is acceptable, and the issuer matches the /plain
        // address, so the refusal can come from that endpoint alone. For end_session_endpoint the
        // assignment below adds a key the document did not have.
        Json document{{"issuer", server->url("/plain").toStdString()},
                      {"token_endpoint", server->url("/oidc/token").toStdString()},
                      {"authorization_endpoint", server->url("/oidc/authorize").toStdString()}};
        document[key] = "http://10.9.9.9:47200/oidc/x";
        server->setDocument("/plain/.well-known/openid-configuration", document);
        OpenIdConfig plain = provider();
        plain.configUrl = server->url("/plain/.well-known/openid-configuration");
        const OpenIdException e = refusal(plain);
        EXPECT_EQ(e.code(), "untrusted_address") << key << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("10.9.9.9:47200"), std::string::npos) << e.what();
    }
    // Checked last, so it covers all four refusals: the config address and the three endpoints.
    EXPECT_EQ(outside.connections(), 0);
    EXPECT_TRUE(outside.received().isEmpty());
}

TEST_F(OpenId, ATokenRequestFollowsNoRedirect) {
    vardelo_testing::RecordingProxy outside;
    vardelo_testing::OutsideRouting routing(outside);
    const Json first = signInThroughProvider(3600);
    // A 307 keeps the method and body, so following it would post the refresh token to the other
    // host. Set after the sign-in, whose own exchange would otherwise take the single redirect.
    server->addFault({{"method", "POST"}, {"path", "/oidc/token"}, {"action", "redirect"}, {"status", 307},
                      {"location", "http://10.9.9.9:47200/oidc/token"}, {"times", 1}});
    const auto client = await(client_->getOidcClient(provider()));
    const auto refreshed = client->refreshTokens(QString::fromStdString(first["refresh_token"].get<std::string>()));
    // Waits without await, which would rethrow the failure; the error is needed for its text,
    // which must name the refused target.
    ASSERT_TRUE(refreshed.wait(30000));
    ASSERT_TRUE(refreshed.hasError());
    EXPECT_NE(rest::errorText(refreshed.error()).indexOf("10.9.9.9:47200"), -1) << rest::errorText(refreshed.error()).toStdString();
    EXPECT_EQ(outside.connections(), 0);
}

TEST_F(OpenId, RefreshKeepsTheProvidersKeys) {
    // With 30 s left the token has not run out, yet it is near enough to its end that getUserMe()
    // refreshes before sending.
    const Json first = signInThroughProvider(30);
    await(client_->getUserMe());
    const auto refreshes = requestsTo("POST", "/oidc/token");
    ASSERT_EQ(refreshes.size(), 2u);  // the sign-in's exchange, then the refresh
    const std::string body = refreshes[1].bodyText();
    EXPECT_NE(body.find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(body.find("refresh_token=" + first["refresh_token"].get<std::string>()), std::string::npos);
    EXPECT_NE(body.find("client_id=vardelo-desktop"), std::string::npos);
    EXPECT_NE(client_->tokens().accessToken->toStdString(), first["access_token"].get<std::string>());

    const Json stored = Json::parse(*row()->token);
    // The ordered Json keeps the keys as they stand in the stored text, so this compares their
    // order as well as their names.
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"expires_at", "access_token", "token_type", "expires_in",
                                              "refresh_token", "id_token", "scope"}));
    // The number must be written with a fraction: 1500000000.0 parses as a float, 1500000000 as an
    // integer and would fail.
    EXPECT_TRUE(stored["expires_at"].is_number_float());
    EXPECT_EQ(stored["access_token"].get<std::string>(), client_->tokens().accessToken->toStdString());
    const auto me = requestsTo("GET", "/api/v3/me");
    // A single request with the new token shows that the refresh came first, not after a rejected
    // try with the old one.
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(bearerOf(me[0]), client_->tokens().accessToken->toStdString());
    EXPECT_EQ(me[0].header("X-ID-Token"), stored["id_token"].get<std::string>());
}

TEST_F(OpenId, InvalidGrantSignsOutThroughTheProvider) {
    const Json first = signInThroughProvider(-5);
    // The refresh token was spent elsewhere.
    rest::HttpClient http;
    // Sent by a separate client, so the session does not learn of it and still holds the spent
    // refresh token. It must complete before getUserMe(), whose refresh is then answered with an
    // invalid grant.
    rest::RequestOptions spend = http.prepare("POST", server->url("/oidc/token"));
    spend.body = rest::RequestBody::form({{"grant_type", "refresh_token"},
                                          {"refresh_token", QString::fromStdString(first["refresh_token"].get<std::string>())},
                                          {"client_id", "vardelo-desktop"}});
    await(http.fetch(spend));

    const auto done = client_->getUserMe();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(done.hasError());
    EXPECT_TRUE(log_.contains("Invalid grant, logging out"));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_EQ(opened_[0].toString(QUrl::RemoveQuery), server->url("/oidc/logout"));
    EXPECT_EQ(QUrlQuery(opened_[0]).queryItemValue("id_token_hint"),
              QString::fromStdString(first["id_token"].get<std::string>()));
    EXPECT_TRUE(console_.contains("logging out oidc"));
    EXPECT_EQ(navigator_.routes, QStringList{"/login"});
    EXPECT_FALSE(client_->server()->selectedOpenIdConfig.has_value());
    // Sign-out empties the token but leaves the row in place, with its client id.
    EXPECT_FALSE(row()->token.has_value());
    EXPECT_EQ(row()->clientId, "vardelo-desktop");  // kept for the other programs
}

TEST_F(OpenId, SignOutWithoutTheBrowserStillReadsTheMetadata) {
    signInThroughProvider(3600);
    // Drops the requests of the sign-in, so the one metadata read counted below belongs to the
    // sign-out.
    server->clearRequests();
    await(client_->logOut(false, false));
    EXPECT_EQ(requestsTo("GET", "/oidc/.well-known/openid-configuration").size(), 1u);
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_FALSE(client_->tokens().accessToken.has_value());
}

TEST_F(OpenId, SignOutSurvivesAProviderThatCannotBeReached) {
    signInThroughProvider(3600);
    OpenIdConfig gone = provider();
    gone.configUrl = "http://127.0.0.1:9/.well-known/openid-configuration";
    // Swapped after the sign-in, which needed a provider that answers. The sign-out's metadata
    // read now fails; that is logged and not thrown, and the token is still cleared and the login
    // page still shown.
    client_->server()->selectedOpenIdConfig = gone;
    await(client_->logOut());
    EXPECT_TRUE(log_.contains("Error logging out oidc: "));
    EXPECT_FALSE(row()->token.has_value());
    EXPECT_EQ(navigator_.routes, QStringList{"/login"});
}

}  // namespace
}  // namespace vardelo::testing
