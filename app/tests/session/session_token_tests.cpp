/*
 * Checks how sign-in tokens turn into stored JSON text and back, and how a provider's answer gets
 * its expiry. The TokenText tests work on objects in memory and compare exact strings, so key
 * order and number format count as much as values. The StoredTokensRow tests run against the
 * session fixture, writing a row through the DAO, loading or storing through the client's tokens,
 * then checking the row, the console lines and the request headers. Within a test the steps build
 * on each other, since one token object carries its state from check to check.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "session/openid_client.h"
#include "session/token_storage.h"
#include "session_test_support.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Builds tokens with no database behind them: the DAO getter throws std::logic_error when called,
// so a text test that strayed into storage would fail instead of touching a row. Both callbacks
// discard their text.
StoredTokens detachedTokens() {
    return StoredTokens([]() -> fenlow::UserSettingsDao& { throw std::logic_error("no database"); },
                        [](const QString&) {}, [](const QString&) {});
}

TEST(TokenText, PasswordSignInWriterShowsAFraction) {
    // Expiry is held in milliseconds but written as seconds with a fraction. 1700000000000 gives
    // 1700000000.0, keeping the ".0" on a whole second, and 1700000000123 gives 1700000000.123.
    StoredTokens tokens = detachedTokens();
    tokens.accessToken = "kat_a";
    tokens.refreshToken = "krt_r";
    tokens.expiresAt = QDateTime::fromMSecsSinceEpoch(1700000000000);
    EXPECT_EQ(passwordSignInTokenText(tokens),
              R"({"access_token":"kat_a","refresh_token":"krt_r","expires_at":1700000000.0})");
    tokens.expiresAt = QDateTime::fromMSecsSinceEpoch(1700000000123);
    tokens.idToken = "not written by this writer";
    EXPECT_EQ(passwordSignInTokenText(tokens),
              R"({"access_token":"kat_a","refresh_token":"krt_r","expires_at":1700000000.123})");
    // A missing expiry is an error here, not a null in the text.
    tokens.expiresAt.reset();
    EXPECT_THROW(passwordSignInTokenText(tokens), TokenFormatError);
}

TEST(TokenText, LaterStoresRewriteInPlace) {
    StoredTokens tokens = detachedTokens();
    tokens.accessToken = "new";
    tokens.expiresAt = QDateTime::fromMSecsSinceEpoch(1700000300000);
    // An OpenID sign-in's text: expiry first, then the provider's keys.
    const std::string stored =
        R"({"expires_at":1700000000,"access_token":"old","token_type":"Bearer","refresh_token":"r0","scope":"openid"})";
    // Keys already in the text keep their position and unknown ones such as scope survive. The
    // unset refresh token overwrites "r0" with null, while the unset identity token adds no key.
    EXPECT_EQ(mergedTokenText(stored, tokens),
              R"({"expires_at":1700000300.0,"access_token":"new","token_type":"Bearer","refresh_token":null,"scope":"openid"})");
    tokens.refreshToken = "r1";
    tokens.idToken = "id1";
    // Text that parses but isn't an object counts as nothing stored, so the keys come out in the
    // writer's own order, with id_token last because it is set this time.
    EXPECT_EQ(mergedTokenText(std::string("[]"), tokens),
              R"({"access_token":"new","refresh_token":"r1","expires_at":1700000300.0,"id_token":"id1"})");
    EXPECT_EQ(mergedTokenText(std::nullopt, tokens), mergedTokenText(std::string("[]"), tokens));
    // Text that doesn't parse throws instead of being replaced by a fresh object.
    EXPECT_THROW(mergedTokenText(std::string("{broken"), tokens), TokenFormatError);
}

TEST(TokenText, ReadingTheObject) {
    StoredTokens tokens = detachedTokens();
    // A null refresh token and an absent identity token both read as unset, and the unknown key x
    // is ignored. The half second in 1700000000.5 becomes 500 ms.
    tokens.loadFromMap(Json::parse(R"({"access_token":"a","refresh_token":null,"expires_at":1700000000.5,"x":1})"));
    EXPECT_EQ(tokens.accessToken, "a");
    EXPECT_FALSE(tokens.refreshToken.has_value());
    EXPECT_FALSE(tokens.idToken.has_value());
    EXPECT_EQ(tokens.expiresAt->toMSecsSinceEpoch(), 1700000000500);
    tokens.loadFromMap(Json::parse(R"({"access_token":"b","expires_at":null})"));
    EXPECT_EQ(tokens.accessToken, "b");
    EXPECT_EQ(tokens.expiresAt->toMSecsSinceEpoch(), 1700000000500);  // kept
    // 0.9999 s is 999.9 ms, and rounding would give the next full second, 1700000002000.
    tokens.loadFromMap(Json::parse(R"({"access_token":"c","expires_at":1700000001.9999})"));
    EXPECT_EQ(tokens.expiresAt->toMSecsSinceEpoch(), 1700000001999);  // cut towards zero
    EXPECT_THROW(tokens.loadFromMap(Json::parse(R"({"access_token":5})")), TokenFormatError);
    EXPECT_THROW(tokens.loadFromMap(Json::parse(R"({"expires_at":"soon"})")), TokenFormatError);
    EXPECT_EQ(tokens.accessToken, "c");  // a failed read changes nothing
}

TEST(TokenText, TypeFromTheRow) {
    StoredTokens tokens = detachedTokens();
    // The type stays unset until there is both an access token and an OpenID configuration value;
    // either check before line of assignment below lacks one of them.
    EXPECT_FALSE(tokens.deriveTokenType().has_value());
    tokens.accessToken = "a";
    EXPECT_FALSE(tokens.deriveTokenType().has_value());
    tokens.openIdConfig = QString("");
    EXPECT_EQ(tokens.deriveTokenType(), TokenType::kapletToken);
    tokens.clientId = QString("");
    EXPECT_EQ(tokens.deriveTokenType(), TokenType::kapletToken);
    // Only the client id changes from the check before, so it alone moves the result from
    // kapletToken to oidcToken.
    tokens.clientId = QString("vardelo-desktop");
    EXPECT_EQ(tokens.deriveTokenType(), TokenType::oidcToken);
    EXPECT_EQ(tokenTypeText(TokenType::oidcToken), "TokenType.oidcToken");
    EXPECT_EQ(tokenTypeText(std::nullopt), "null");
}

TEST(TokenText, OpenIdAnswerGetsItsExpiryFirst) {
    const Json answer = Json::parse(R"({"access_token":"a","expires_in":300,"token_type":"Bearer"})");
    // The expiry is the given time plus the lifetime, 1000 + 300 = 1300, placed ahead of the
    // provider's keys, which keep their order. A lifetime sent as a string of digits is accepted
    // too.
    EXPECT_EQ(OpenIdClient::normalizeTokenAnswer(answer, 1000).dump(),
              R"({"expires_at":1300,"access_token":"a","expires_in":300,"token_type":"Bearer"})");
    EXPECT_EQ(OpenIdClient::normalizeTokenAnswer(Json::parse(R"({"expires_in":"60"})"), 1000).dump(),
              R"({"expires_at":1060,"expires_in":"60"})");
    // Lifetimes a provider means as "never": ten years, not an overflow.
    for (const char* never : {R"({"expires_in":9223372036854775807})", R"({"expires_in":18446744073709551615})",
                              R"({"expires_in":1e300})", R"({"expires_in":"9223372036854775807"})",
                              R"({"expires_in":"1e300"})"}) {
        SCOPED_TRACE(never);
        // The cap has to apply before the sum: adding 1000 to 9223372036854775807 would not fit a
        // signed 64-bit integer.
        EXPECT_EQ(OpenIdClient::normalizeTokenAnswer(Json::parse(never), 1000)["expires_at"].get<std::int64_t>(),
                  1000 + kLongestTokenLifetimeSeconds);
    }
    // A negative lifetime counts as zero, so the expiry is 1000 and not 995.
    EXPECT_EQ(OpenIdClient::normalizeTokenAnswer(Json::parse(R"({"expires_in":-5})"), 1000)["expires_at"], 1000);
    EXPECT_THROW(OpenIdClient::normalizeTokenAnswer(Json::parse(R"({"expires_in":"soon"})"), 1000), OpenIdException);
    // An expiry the provider sent itself wins, even one long past: 5 stays and is not recomputed
    // to 1300.
    const Json withExpiry = Json::parse(R"({"expires_in":300,"expires_at":5})");
    EXPECT_EQ(OpenIdClient::normalizeTokenAnswer(withExpiry, 1000), withExpiry);
}

class StoredTokensRow : public SessionTest {};

// What a server or a provider said reaches the console as it reaches the log: no signature,
// no password, no raw control character.
TEST_F(StoredTokensRow, ConsoleLinesAreMadeSafeAsLogLinesAre) {
    console_.clear();
    // U+202E reverses the display direction of the text after it, so it is spelled out visibly.
    // The address loses its user, password and query but keeps scheme, host and path.
    client_->console(QString::fromUtf8("error: \u202Edenied at https://alice:pw@sso.example/cb?code=secret1"));
    ASSERT_EQ(console_.size(), 1);
    EXPECT_EQ(console_.front(), QString::fromUtf8("error: <U+202E>denied at https://sso.example/cb"));
}

TEST_F(StoredTokensRow, LoadingTheRow) {
    StoredTokens& tokens = client_->tokens();
    await(tokens.loadFromStorage());
    EXPECT_TRUE(console_.contains("No token found in user_settings"));
    EXPECT_FALSE(tokens.accessToken.has_value());

    // Waiting on get() makes sure the row is written before the load reads it. A token that is
    // valid JSON but no object only produces a console line, whereas the broken text further down
    // throws.
    dao().updateAuth(std::string(), std::string(), server->baseUrl().toStdString(), std::string("[]"), std::nullopt).get();
    console_.clear();
    await(tokens.loadFromStorage());
    EXPECT_EQ(console_, QStringList{"Token in DB is not a valid JSON object"});
    EXPECT_FALSE(tokens.accessToken.has_value());

    dao().updateAuth(std::string(), std::string(), std::nullopt, std::string("{no json"), std::nullopt).get();
    EXPECT_THROW(await(tokens.loadFromStorage()), TokenFormatError);

    dao().updateAuth(std::string(), std::string(), std::nullopt,
                     std::string(R"({"access_token":"a","refresh_token":"r","expires_at":1700000000.0})"), std::nullopt)
        .get();
    console_.clear();
    await(tokens.loadFromStorage());
    EXPECT_EQ(tokens.accessToken, "a");
    EXPECT_EQ(tokens.tokenType, TokenType::kapletToken);
    EXPECT_EQ(console_, QStringList{"loaded token type: TokenType.kapletToken"});

    // With the first two values now null the type can't be derived, yet the load still succeeds
    // and reports it as null.
    dao().updateAuth(std::nullopt, std::nullopt, std::nullopt, std::string(R"({"access_token":"a","id_token":"i"})"),
                     std::nullopt)
        .get();
    console_.clear();
    await(tokens.loadFromStorage());
    EXPECT_FALSE(tokens.tokenType.has_value());
    EXPECT_EQ(console_, QStringList{"loaded token type: null"});
    // A known identity token goes with every request of the session.
    EXPECT_EQ(client_->authHttpClient()->options().headers.value("X-ID-Token"), QString("i"));
}

TEST_F(StoredTokensRow, StoringNeedsAnExpiryAndKeepsOtherKeys) {
    StoredTokens& tokens = client_->tokens();
    tokens.accessToken = "a";
    // No expiry has been set yet, so the text can't be built and no row is created.
    EXPECT_THROW(await(tokens.toStorage()), TokenFormatError);
    EXPECT_FALSE(row().has_value());  // failed before writing anything
    dao().updateAuth(std::string("cid"), std::string("{}"), std::nullopt,
                     std::string(R"({"scope":"openid","access_token":"x"})"), std::string("alice"))
        .get();
    tokens.expiresAt = QDateTime::fromSecsSinceEpoch(1700000000);
    await(tokens.toStorage());
    // The stored text is merged, not replaced: scope and access_token keep their places, and the
    // two missing keys are appended.
    EXPECT_EQ(*row()->token, R"({"scope":"openid","access_token":"a","refresh_token":null,"expires_at":1700000000.0})");
    EXPECT_EQ(row()->userSub, "alice");
    // Discarding clears the token and the user's sub in the row as well as the values in memory,
    // but leaves the client id in place.
    await(tokens.discard());
    EXPECT_FALSE(row()->token.has_value());
    EXPECT_FALSE(row()->userSub.has_value());
    EXPECT_EQ(row()->clientId, "cid");
    EXPECT_FALSE(tokens.accessToken.has_value());
    EXPECT_FALSE(tokens.expiresAt.has_value());
}

}  // namespace
}  // namespace vardelo::testing
