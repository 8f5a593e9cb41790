// The configured agents: the record and the stored text of the list (the settings store
// that keeps it is tested with the application's settings).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sync_client/sync_agent_config.hpp"

using namespace sync_client;
using json = nlohmann::ordered_json;

namespace {

// Checks the agent record and the text codec of the agent list without any network or shared
// state. Records built by the helper go through toJson and fromJson, or through encodeSyncAgents
// and decodeSyncAgents, and are compared as whole records, as ids or as exact text. The two
// readers treat bad input differently: fromJson throws std::invalid_argument, while
// decodeSyncAgents drops the bad entry and still gives a list that has a "local" agent.
SyncAgentConfig agent(const char* id, const char* url = "http://agent.example:10410/") {
    return SyncAgentConfig(QString::fromLatin1(id), QStringLiteral("Agent ") + id, QString::fromLatin1(url));
}

// Reduces a list to its ids in order, so one comparison covers membership, position and
// duplicates. Names, addresses and flags are not covered by it and need their own checks.
std::vector<QString> ids(const std::vector<SyncAgentConfig>& agents) {
    std::vector<QString> out;
    for (const auto& a : agents) out.push_back(a.id());
    return out;
}

}  // namespace

TEST(SyncAgentConfigTest, BuiltinAgent) {
    const auto& local = SyncAgentConfig::builtinAgent();
    EXPECT_EQ(local.id(), "local");
    EXPECT_EQ(local.name(), "Local");
    EXPECT_EQ(local.url(), "http://127.0.0.1:10410/");
    EXPECT_TRUE(local.builtin());
    EXPECT_TRUE(local.isLoopback());
}

TEST(SyncAgentConfigTest, JsonFormHasFourKeysInOrder) {
    const auto a = agent("lab");
    // Compared as text, so a changed key order or added white space fails here even though the
    // JSON would mean the same.
    EXPECT_EQ(a.toJson().dump(), R"({"id":"lab","name":"Agent lab","url":"http://agent.example:10410/","builtin":false})");
    EXPECT_EQ(SyncAgentConfig::fromJson(a.toJson()), a);
}

TEST(SyncAgentConfigTest, FromJsonChecksTypes) {
    // The flag is the one optional key: missing and null both read as false.
    EXPECT_FALSE(SyncAgentConfig::fromJson(json::parse(R"({"id": "a", "name": "n", "url": "u"})")).builtin());
    EXPECT_FALSE(SyncAgentConfig::fromJson(json::parse(R"({"id": "a", "name": "n", "url": "u", "builtin": null})")).builtin());
    EXPECT_TRUE(SyncAgentConfig::fromJson(json::parse(R"({"id": "a", "name": "n", "url": "u", "builtin": true})")).builtin());
    // In order: id missing, id null, name a number, url missing, flag a string, and an array in
    // place of the object. A null id is refused although a null flag is accepted.
    for (const char* bad : {R"({"name": "n", "url": "u"})", R"({"id": null, "name": "n", "url": "u"})",
                            R"({"id": "a", "name": 3, "url": "u"})", R"({"id": "a", "name": "n"})",
                            R"({"id": "a", "name": "n", "url": "u", "builtin": "yes"})", R"([1])"})
        EXPECT_THROW(SyncAgentConfig::fromJson(json::parse(bad)), std::invalid_argument) << bad;
}

TEST(SyncAgentConfigTest, CopyWithKeepsIdAndFlag) {
    const auto& local = SyncAgentConfig::builtinAgent();
    // With the address argument left out, the copy keeps the old address.
    const auto renamed = local.copyWith(QStringLiteral("Mine"));
    EXPECT_EQ(renamed.id(), "local");
    EXPECT_TRUE(renamed.builtin());
    EXPECT_EQ(renamed.name(), "Mine");
    EXPECT_EQ(renamed.url(), local.url());
    const auto moved = local.copyWith(QStringLiteral("Mine"), QStringLiteral("http://localhost:9/"));
    EXPECT_EQ(moved.url(), "http://localhost:9/");
    EXPECT_EQ(moved.id(), "local");
}

TEST(SyncAgentConfigTest, LoopbackHosts) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"http://127.0.0.1:10410/", true},   {"http://localhost:1/", true},       {"http://LOCALHOST:1/", true},
        {"http://[::1]:10410/", true},       {"http://agent.example:10410/", false},   {"http://agent.lab:10410/", false},
        {"http://127.0.0.2:10410/", false},  {"not an address", false},         {"", false},
        {"http://[::1:10410/", false},       {"/just/a/path", false}};
    for (const auto& [url, loopback] : cases)
        EXPECT_EQ(SyncAgentConfig(QStringLiteral("x"), QStringLiteral("x"), QString::fromLatin1(url)).isLoopback(), loopback)
            << url;
}

TEST(AgentList, DefaultsWithoutText) {
    // No text, a null string, an empty list, JSON that is no list and text that is no JSON all end
    // in the same one-entry default.
    for (const std::optional<QString>& text :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("[]")),
          std::optional<QString>(QStringLiteral("{}")), std::optional<QString>(QStringLiteral("null")),
          std::optional<QString>(QStringLiteral("not json"))}) {
        const auto agents = decodeSyncAgents(text);
        // Must stop the test on failure, since the next line indexes the list.
        ASSERT_EQ(agents.size(), 1u);
        EXPECT_EQ(agents[0], SyncAgentConfig::builtinAgent());
    }
}

TEST(AgentList, BuiltinIsPrependedWhenNoAgentIsLocal) {
    // Two agents are written and three come back: neither has the id "local", so decoding puts the
    // built-in one in front.
    const auto agents = decodeSyncAgents(encodeSyncAgents({agent("a"), agent("b")}));
    EXPECT_EQ(ids(agents), (std::vector<QString>{"local", "a", "b"}));
    EXPECT_EQ(agents[1], agent("a"));
}

TEST(AgentList, NonObjectElementsAreSkipped) {
    // Five elements, of which the first four are a number, a string, null and an array. The last
    // alone is an object, and it is kept.
    const QString text = QStringLiteral("[5, \"x\", null, [], ") + QString::fromStdString(agent("a").toJson().dump()) + "]";
    EXPECT_EQ(ids(decodeSyncAgents(text)), (std::vector<QString>{"local", "a"}));
}

TEST(AgentList, OneBadEntryIsSkippedAndTheOthersSurvive) {
    // The middle entry is an object but has no url, so it fails as a record rather than by its
    // JSON type. The entries on both sides must keep their order.
    const QString text = QStringLiteral("[") + QString::fromStdString(agent("a").toJson().dump()) +
                         R"(, {"id": "broken", "name": "no url"}, )" +
                         QString::fromStdString(agent("b").toJson().dump()) + "]";
    EXPECT_EQ(ids(decodeSyncAgents(text)), (std::vector<QString>{"local", "a", "b"}));
    // Only bad entries: the built-in agent alone.
    EXPECT_EQ(ids(decodeSyncAgents(QStringLiteral(R"([{"id": "x"}])"))), (std::vector<QString>{"local"}));
}

TEST(AgentList, StoredLocalEntryIsTakenAsStored) {
    // The id alone decides whether a local agent is present. This one has another name and address
    // and a false flag, yet no built-in agent is added; it stays in second place and its flag is
    // not raised.
    const SyncAgentConfig mine(QStringLiteral("local"), QStringLiteral("My local"), QStringLiteral("http://127.0.0.1:9999/"));
    const auto agents = decodeSyncAgents(encodeSyncAgents({agent("a"), mine}));
    EXPECT_EQ(ids(agents), (std::vector<QString>{"a", "local"}));
    EXPECT_EQ(agents[1], mine);
    EXPECT_FALSE(agents[1].builtin());
}

TEST(AgentList, EncodedWithoutSpaces) {
    // Fixes the stored form byte for byte, including a true flag for the built-in agent.
    EXPECT_EQ(encodeSyncAgents({SyncAgentConfig::builtinAgent()}),
              R"([{"id":"local","name":"Local","url":"http://127.0.0.1:10410/","builtin":true}])");
}
