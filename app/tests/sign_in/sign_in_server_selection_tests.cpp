#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "session/session_settings.h"
#include "screens/sign_in/server_selection_page.h"
#include "sign_in_test_support.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
using State = ServerSelectionWidget::State;

class ServerSelection : public SignInTest {
protected:
    // A list with look-alike names, a development server and one in capitals.
    void publishSampleList() {
        const std::string base = server->baseUrl().toStdString();
        Json list = {{"server_addresses",
                      {{"Tessla Labs", {{"kaplet_url", base + "/tessla"}}},
                       {"Mesa Research", {{"kaplet_url", base + "/mesa"}}},
                       {"Ridge Dev", {{"kaplet_url", base + "/ridge"}, {"is_development", true}}},
                       {"ESSEX", {{"kaplet_url", base + "/essex"}}},
                       {"Tessmoor", {{"kaplet_url", base}}}}}};
        server->setDocument("/server_addresses_1.1.json", list);
    }

    // The page's fetches of the list, kept as it starts them: once each has ended, the server
    // has seen every request the page sent, also one started on an answer or a failure.
    struct Fetches {
        std::vector<rest::Future<std::vector<ServerConfig>>> started;
        bool allEnded() const {
            return std::all_of(started.begin(), started.end(), [](const auto& f) { return f.isFinished(); });
        }
    };
    SignInContext countingContext(const std::shared_ptr<Fetches>& fetches) {
        SignInContext c = context();
        c.serverList = [fetches] {
            auto fetch = ServerInfoMgr::getConfigs();
            fetches->started.push_back(fetch);
            return fetch;
        };
        return c;
    }
    // What the page's handling of an answer queued has run, and every fetch it started ended.
    static bool fetchesSettled(const Fetches& fetches) {
        QCoreApplication::processEvents();
        return waitUntil([&] { return fetches.allEnded(); });
    }

    std::unique_ptr<ServerSelectionWidget> readyPage() {
        auto page = std::make_unique<ServerSelectionWidget>(context());
        EXPECT_TRUE(waitUntil([&] { return page->state() != State::loading; }));
        EXPECT_EQ(page->state(), State::ready);
        return page;
    }

    static std::vector<ServerConfig> sampleServers() {
        std::vector<ServerConfig> servers;
        for (const auto& [name, dev] : std::vector<std::pair<QString, bool>>{
                 {"Tessmoor", false}, {"ESSEX", false}, {"Mesa Research", false}, {"Ridge Dev", true},
                 {"Tessla Labs", false}}) {
            ServerConfig s;
            s.name = name;
            s.kapletUrl = "http://127.0.0.1:1/" + name;
            s.isDevelopment = dev;
            servers.push_back(s);
        }
        return servers;
    }
};

TEST_F(ServerSelection, AServerLeftOutAsUntrustedIsNamedWithItsAddress) {
    const std::string base = server->baseUrl().toStdString();
    server->setDocument("/server_addresses_1.1.json",
                        Json{{"server_addresses",
                              {{"Field Station", {{"kaplet_url", "http://10.20.30.40:8000"}}},
                               {"Tessmoor", {{"kaplet_url", base}}}}}});
    auto page = readyPage();
    page->show();
    ASSERT_EQ(page->servers().size(), 1u);
    EXPECT_FALSE(page->leftOutNotice()->isVisibleTo(page.get()));
    QTest::keyClicks(page->nameField(), "field sta");
    EXPECT_TRUE(page->suggestions().isEmpty());
    ASSERT_TRUE(page->leftOutNotice()->isVisibleTo(page.get()));
    EXPECT_EQ(page->leftOutNotice()->text(),
              QString::fromUtf8("The server \u201cField Station\u201d is not offered: http://10.20.30.40:8000: only "
                                "https, or http to this machine, is accepted"));
    EXPECT_EQ(page->leftOutNotice()->textFormat(), Qt::PlainText);
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    EXPECT_FALSE(page->chosenServer().has_value());
    EXPECT_TRUE(navigator_.routes.isEmpty());
    // A listed server's name hides it again.
    page->nameField()->clear();
    QTest::keyClicks(page->nameField(), "Tessmoor");
    EXPECT_FALSE(page->leftOutNotice()->isVisibleTo(page.get()));
    EXPECT_EQ(page->suggestions(), QStringList{"Tessmoor"});
    // Typed with a space after it, as its suggestion shows: the exact choice all the same.
    QTest::keyClick(page->nameField(), Qt::Key_Space);
    ASSERT_TRUE(page->chosenServer().has_value());
    EXPECT_EQ(page->chosenServer()->name, "Tessmoor");
}

// A name with a line break and an override is one suggestion row, the break and the override
// as codes; chosen by a click, the field shows it as the row did.
TEST_F(ServerSelection, ANameWithALineBreakIsOneCodedSuggestion) {
    const std::string base = server->baseUrl().toStdString();
    server->setDocument("/server_addresses_1.1.json",
                        Json{{"server_addresses", {{"Tess\nmoor\u202E", {{"kaplet_url", base}}}}}});
    auto page = readyPage();
    page->show();
    ASSERT_EQ(page->servers().size(), 1u);
    QTest::keyClicks(page->nameField(), "tess");
    const QString coded = QString::fromUtf8("Tess<U+000A>moor<U+202E>");
    EXPECT_EQ(page->suggestions(), QStringList{coded});
    ASSERT_EQ(page->suggestionList()->count(), 1);
    QListWidgetItem* item = page->suggestionList()->item(0);
    EXPECT_EQ(item->text(), coded);
    const QRect rect = page->suggestionList()->visualItemRect(item);
    QTest::mouseClick(page->suggestionList()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->chosenServer().has_value(); }, 30000));
    EXPECT_EQ(page->nameField()->text(), coded);
    EXPECT_EQ(page->chosenServer()->name, "Tess\nmoor\u202E");
}

// Among left-out servers whose names differ only in letter case, the notice names the one the
// user typed; a part of a name names the first that holds it.
TEST_F(ServerSelection, TheLeftOutNoticeNamesTheServerTheUserTyped) {
    const std::string base = server->baseUrl().toStdString();
    server->setDocument("/server_addresses_1.1.json",
                        Json{{"server_addresses",
                              {{"TESSMOOR", {{"kaplet_url", "http://10.20.30.40:8000"}}},
                               {"Tessmoor", {{"kaplet_url", "http://10.20.30.41:8000"}}},
                               {"Mesa", {{"kaplet_url", base}}}}}});
    auto page = readyPage();
    page->show();
    const struct {
        const char* typed;
        const char* named;
        const char* address;
    } cases[] = {
        {"Tessmoor", "Tessmoor", "http://10.20.30.41:8000"},
        {"TESSMOOR", "TESSMOOR", "http://10.20.30.40:8000"},
        {"tessmoor", "TESSMOOR", "http://10.20.30.40:8000"},
        {"essm", "TESSMOOR", "http://10.20.30.40:8000"},
    };
    for (const auto& c : cases) {
        page->nameField()->clear();
        QTest::keyClicks(page->nameField(), c.typed);
        ASSERT_TRUE(page->leftOutNotice()->isVisibleTo(page.get())) << c.typed;
        EXPECT_TRUE(page->leftOutNotice()->text().startsWith(
            QString::fromUtf8("The server \u201c%1\u201d is not offered: %2").arg(c.named, c.address)))
            << c.typed << ": " << page->leftOutNotice()->text().toStdString();
    }
}

// A left-out server and an offered one whose names differ only in letter case: the notice
// speaks of the left-out one only when the text names it more closely than the offered one; a
// part of both names speaks of it as before.
TEST_F(ServerSelection, TheLeftOutNoticeStaysAwayWhileTheTextNamesAnOfferedServer) {
    const std::string base = server->baseUrl().toStdString();
    server->setDocument("/server_addresses_1.1.json",
                        Json{{"server_addresses",
                              {{"TESSMOOR", {{"kaplet_url", "http://10.20.30.40:8000"}}},
                               {"Tessmoor", {{"kaplet_url", base}}}}}});
    auto page = readyPage();
    page->show();
    ASSERT_EQ(page->servers().size(), 1u);
    const struct {
        const char* typed;
        bool notice;
    } cases[] = {{"Tessmoor", false}, {"tessmoor", false}, {"Tess", true}, {"TESSMOOR", true}};
    for (const auto& c : cases) {
        page->nameField()->clear();
        QTest::keyClicks(page->nameField(), c.typed);
        EXPECT_EQ(page->leftOutNotice()->isVisibleTo(page.get()), c.notice) << c.typed;
        if (c.notice) {
            EXPECT_TRUE(page->leftOutNotice()->text().startsWith(
                QString::fromUtf8("The server \u201cTESSMOOR\u201d is not offered: http://10.20.30.40:8000")))
                << page->leftOutNotice()->text().toStdString();
        }
    }
}

// Return with one suggestion shown and no name chosen takes that suggestion and connects; with
// two it stays with the word that no server has the name.
TEST_F(ServerSelection, ReturnTakesTheOnlySuggestion) {
    publishSampleList();
    auto page = readyPage();
    page->show();
    page->activateWindow();
    page->nameField()->setFocus();
    QTest::keyClicks(page->nameField(), "Tes");
    ASSERT_EQ(page->suggestions(), QStringList({"Tessmoor", "Tessla Labs"}));
    QTest::keyClick(page->nameField(), Qt::Key_Return);
    EXPECT_TRUE(page->noServerLabel()->isVisible());
    EXPECT_TRUE(navigator_.routes.isEmpty());

    QTest::keyClicks(page->nameField(), "sm");
    ASSERT_EQ(page->suggestions(), QStringList({"Tessmoor"}));
    ASSERT_FALSE(page->chosenServer().has_value());
    QTest::keyClick(page->nameField(), Qt::Key_Return);
    EXPECT_FALSE(page->noServerLabel()->isVisible());
    ASSERT_TRUE(page->chosenServer().has_value());
    EXPECT_EQ(page->chosenServer()->name, "Tessmoor");
    EXPECT_EQ(page->nameField()->text(), "Tessmoor");
    EXPECT_EQ(navigator_.routes, QStringList({kRouteLogin}));
    EXPECT_EQ(storedServerNames_, QStringList({"Tessmoor"}));
}

// Names that reverse or disguise text: a right-to-left override, a soft hyphen and spaces
// at either end. Every suggestion reads differently and without the control, and the notice
// of a left-out server keeps its address in order after a name ending in an override.
TEST_F(ServerSelection, LookAlikeAndReversingNamesAreShownApartAndInOrder) {
    const std::string base = server->baseUrl().toStdString();
    Json list = {{"server_addresses",
                  {{"Tessmoor", {{"kaplet_url", base}}},
                   {"Tess\u00ADmoor", {{"kaplet_url", base + "/soft"}}},
                   {" Tessmoor", {{"kaplet_url", base + "/lead"}}},
                   {"Tessmoor ", {{"kaplet_url", base + "/trail"}}},
                   {"Tessmoor\u202E", {{"kaplet_url", base + "/rlo"}}},
                   {"Tess Field\u202E", {{"kaplet_url", "http://10.20.30.40:8000/moc.live"}}}}}};
    server->setDocument("/server_addresses_1.1.json", list);
    auto page = readyPage();
    page->show();
    ASSERT_EQ(page->servers().size(), 5u);
    QTest::keyClicks(page->nameField(), "tess");
    const QStringList shown = page->suggestions();
    ASSERT_EQ(shown.size(), 5);
    QStringList rows;
    for (int i = 0; i < page->suggestionList()->count(); ++i) rows << page->suggestionList()->item(i)->text();
    EXPECT_EQ(rows, shown);
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), 5);
    for (const QString& row : rows) {
        EXPECT_FALSE(row.contains(QChar(0x202E))) << row.toStdString();
        EXPECT_FALSE(row.contains(QChar(0x00AD))) << row.toStdString();
        EXPECT_EQ(row, row.trimmed()) << row.toStdString();
        EXPECT_TRUE(row.contains("Tess")) << row.toStdString();
    }
    EXPECT_TRUE(rows.contains(QString::fromUtf8("Tess<U+00AD>moor")));
    EXPECT_TRUE(rows.contains(QString::fromUtf8("\u2423Tessmoor")));
    EXPECT_TRUE(rows.contains(QString::fromUtf8("Tessmoor\u2423")));
    EXPECT_TRUE(rows.contains(QString::fromUtf8("Tessmoor<U+202E>")));

    // The left-out server's notice: the name's override shown, the address as sent.
    const QString notice = page->leftOutNotice()->text();
    ASSERT_TRUE(page->leftOutNotice()->isVisibleTo(page.get()));
    EXPECT_FALSE(notice.contains(QChar(0x202E)));
    EXPECT_EQ(notice, QString::fromUtf8("The server \u201cTess Field<U+202E>\u201d is not offered: "
                                        "http://10.20.30.40:8000/moc.live: only https, or http to this machine, "
                                        "is accepted"));

    // A tapped look-alike is that server, and the field shows it as the list did.
    const int soft = static_cast<int>(rows.indexOf(QString::fromUtf8("Tess<U+00AD>moor")));
    const QRect row = page->suggestionList()->visualItemRect(page->suggestionList()->item(soft));
    QTest::mouseClick(page->suggestionList()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitUntil([&] { return page->chosenServer().has_value(); }));
    EXPECT_EQ(page->chosenServer()->kapletUrl.toStdString(), base + "/soft");
    EXPECT_EQ(page->nameField()->text(), QString::fromUtf8("Tess<U+00AD>moor"));
    // Typing the plain name chooses the plain server, not a look-alike.
    page->nameField()->clear();
    QTest::keyClicks(page->nameField(), "Tessmoor");
    ASSERT_TRUE(page->chosenServer().has_value());
    EXPECT_EQ(page->chosenServer()->kapletUrl.toStdString(), base);
}

TEST_F(ServerSelection, ShowsTheFormOnceTheListHasComeAndAsksForItOnce) {
    const auto fetches = std::make_shared<Fetches>();
    auto page = std::make_unique<ServerSelectionWidget>(countingContext(fetches));
    EXPECT_EQ(page->state(), State::loading);
    ASSERT_TRUE(waitUntil([&] { return page->state() == State::ready; }));
    EXPECT_EQ(page->headingLabel()->text(), "Welcome to Vardelo.");
    EXPECT_EQ(page->introLabel()->text(), "First, let us know to which server you would like to connect:");
    EXPECT_EQ(page->nameField()->placeholderText(), "Enter server name");
    EXPECT_EQ(page->connectButton()->text(), "Connect to this server");
    EXPECT_TRUE(page->connectButton()->isEnabled());
    ASSERT_EQ(page->servers().size(), 2u);
    EXPECT_EQ(page->servers()[0].name, "Tessmoor");
    ASSERT_TRUE(fetchesSettled(*fetches));
    EXPECT_EQ(fetches->started.size(), 1u);
    EXPECT_EQ(requestsTo("GET", "/server_addresses_1.1.json").size(), 1u);
}

TEST_F(ServerSelection, AFailedListShowsOnlyTheFixedTextAndLogsTheFailure) {
    server->addFault({{"method", "GET"}, {"path", "/server_addresses_1.1.json"}, {"action", "status"}, {"status", 503}});
    const auto fetches = std::make_shared<Fetches>();
    ServerSelectionWidget page(countingContext(fetches));
    ASSERT_TRUE(waitUntil([&] { return page.state() != State::loading; }));
    EXPECT_EQ(page.state(), State::failed);
    EXPECT_EQ(page.failureLabel()->text(), "Error while fetching server addresses");
    EXPECT_FALSE(page.nameField()->isVisibleTo(&page));
    const QStringList errors = log_.messages(applog::Level::error);
    ASSERT_EQ(errors.size(), 1);
    // The message alone: the logger adds the stack it is logged from.
    EXPECT_EQ(errors[0], "Error while fetching server addresses: Exception: Failed to load server addresses");
    // No retry of its own: the page started no other fetch, on the failure or queued by it.
    ASSERT_TRUE(fetchesSettled(*fetches));
    EXPECT_EQ(fetches->started.size(), 1u);
    EXPECT_EQ(requestsTo("GET", "/server_addresses_1.1.json").size(), 1u);
}

TEST_F(ServerSelection, SuggestionRules) {
    const auto servers = sampleServers();
    struct Case {
        QString typed;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"Te", {}},                                   // two characters never suggest
        {"es", {}},
        {"Tes", {"Tessmoor", "Tessla Labs"}},         // in the list's order
        {"ess", {"Tessmoor", "ESSEX", "Tessla Labs"}},  // any letter case
        {"  tes  ", {"Tessmoor", "Tessla Labs"}},     // blanks around are dropped
        {" a ", {}},
        {"Ridge", {}},                                // development servers are never suggested
        {"ridge dev", {}},
        {"research", {"Mesa Research"}},
        {"xyz", {}},
    };
    for (const Case& c : cases) {
        QStringList names;
        for (const auto& s : ServerSelectionWidget::suggestionsFor(servers, c.typed)) names << s.name;
        EXPECT_EQ(names, c.expected) << "typed \"" << c.typed.toStdString() << "\"";
    }
}

TEST_F(ServerSelection, TypingChoosesByTheExactNameOnlyWithoutTheSpacesAroundIt) {
    const auto servers = sampleServers();
    struct Case {
        QString typed;
        std::optional<QString> chosen;
    };
    const std::vector<Case> cases = {
        {"tessmoor", "Tessmoor"}, {"TESSMOOR", "Tessmoor"}, {"ridge dev", "Ridge Dev"},  // development included
        // Spaces around the name do not count, as for the suggestions.
        {"Tessmoor ", "Tessmoor"}, {" Tessmoor", "Tessmoor"}, {"\tTESSMOOR  ", "Tessmoor"},
        {"Tess", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"Tess moor", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chosen = ServerSelectionWidget::exactChoice(servers, c.typed);
        EXPECT_EQ(chosen ? std::optional<QString>(chosen->name) : std::nullopt, c.chosen)
            << "typed \"" << c.typed.toStdString() << "\"";
    }
}

TEST_F(ServerSelection, SuggestionsFollowTheTypedText) {
    publishSampleList();
    auto page = readyPage();
    page->show();
    QTest::keyClicks(page->nameField(), "te");
    EXPECT_TRUE(page->suggestions().isEmpty());
    EXPECT_FALSE(page->suggestionList()->isVisible());
    QTest::keyClicks(page->nameField(), "s");
    EXPECT_EQ(page->suggestions(), QStringList({"Tessmoor", "Tessla Labs"}));
    EXPECT_TRUE(page->suggestionList()->isVisible());
    EXPECT_EQ(page->suggestionList()->count(), 2);
    EXPECT_EQ(page->suggestionList()->item(0)->text(), "Tessmoor");
    EXPECT_LE(page->suggestionList()->height(), 200);
    EXPECT_FALSE(page->chosenServer().has_value());
}

TEST_F(ServerSelection, TheSuggestionListStaysWithin200PixelsAndScrolls) {
    Json addresses = Json::object();
    for (int i = 0; i < 40; ++i)
        addresses["Station " + std::to_string(100 + i)] = {{"kaplet_url", server->baseUrl().toStdString()}};
    server->setDocument("/server_addresses_1.1.json", {{"server_addresses", addresses}});
    auto page = readyPage();
    page->resize(800, 900);
    page->show();
    QTest::keyClicks(page->nameField(), "station");
    EXPECT_EQ(page->suggestions().size(), 40);
    EXPECT_EQ(page->suggestionList()->height(), 200);
    EXPECT_TRUE(page->suggestionList()->verticalScrollBar()->isVisible() ||
                page->suggestionList()->verticalScrollBar()->maximum() > 0);
}

TEST_F(ServerSelection, ATappedSuggestionIsChosenUntilTheTextIsEdited) {
    publishSampleList();
    auto page = readyPage();
    page->show();
    QTest::keyClicks(page->nameField(), " tes");
    ASSERT_EQ(page->suggestions(), QStringList({"Tessmoor", "Tessla Labs"}));
    // A leading blank chooses nothing by typing: the button does nothing.
    EXPECT_FALSE(page->chosenServer().has_value());
    page->connectButton()->click();
    EXPECT_TRUE(navigator_.routes.isEmpty());

    const QRect row = page->suggestionList()->visualItemRect(page->suggestionList()->item(1));
    QTest::mouseClick(page->suggestionList()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitUntil([&] { return page->chosenServer().has_value(); }));
    EXPECT_EQ(page->chosenServer()->name, "Tessla Labs");
    EXPECT_EQ(page->nameField()->text(), "Tessla Labs");

    // Editing the text goes back to the exact-name rule.
    QTest::keyClick(page->nameField(), Qt::Key_Backspace);
    EXPECT_FALSE(page->chosenServer().has_value());
    QTest::keyClicks(page->nameField(), "S");
    ASSERT_TRUE(page->chosenServer().has_value());
    EXPECT_EQ(page->chosenServer()->name, "Tessla Labs");
}

TEST_F(ServerSelection, ByKeyboardDownWalksIntoTheSuggestionsAndEnterOrSpaceChooses) {
    publishSampleList();
    auto page = readyPage();
    page->show();
    page->activateWindow();
    page->nameField()->setFocus();
    QTest::keyClicks(page->nameField(), "tes");
    ASSERT_EQ(page->suggestions(), QStringList({"Tessmoor", "Tessla Labs"}));
    QTest::keyClick(page->nameField(), Qt::Key_Down);
    ASSERT_EQ(page->focusWidget(), page->suggestionList());
    EXPECT_EQ(page->suggestionList()->currentRow(), 0);
    QTest::keyClick(page->suggestionList(), Qt::Key_Down);
    QTest::keyClick(page->suggestionList(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->chosenServer().has_value(); }));
    EXPECT_EQ(page->chosenServer()->name, "Tessla Labs");
    EXPECT_EQ(page->nameField()->text(), "Tessla Labs");
    EXPECT_EQ(page->focusWidget(), page->nameField());
    EXPECT_TRUE(navigator_.routes.isEmpty());

    // Space chooses as well; Up from the first row goes back to the field.
    page->nameField()->clear();
    QTest::keyClicks(page->nameField(), "ess");
    QTest::keyClick(page->nameField(), Qt::Key_Down);
    QTest::keyClick(page->suggestionList(), Qt::Key_Up);
    EXPECT_EQ(page->focusWidget(), page->nameField());
    EXPECT_FALSE(page->chosenServer().has_value());
    QTest::keyClick(page->nameField(), Qt::Key_Down);
    QTest::keyClick(page->suggestionList(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page->chosenServer().has_value(); }));
    EXPECT_EQ(page->chosenServer()->name, "Tessmoor");

    // Enter in the field connects to the chosen server.
    QTest::keyClick(page->nameField(), Qt::Key_Return);
    EXPECT_EQ(navigator_.routes, QStringList({kRouteLogin}));
    EXPECT_EQ(storedServerNames_, QStringList({"Tessmoor"}));
}

// Escape closes the suggestions, from the field or from the list, and leaves the text, the
// choice and the focus in the field; the next change of the text shows them again.
TEST_F(ServerSelection, EscapeClosesTheSuggestionsUntilTheTextChanges) {
    publishSampleList();
    auto page = readyPage();
    page->show();
    page->activateWindow();
    page->nameField()->setFocus();
    for (const bool fromList : {false, true}) {
        SCOPED_TRACE(fromList ? "from the list" : "from the field");
        page->nameField()->clear();
        QTest::keyClicks(page->nameField(), "Tessmoor");
        ASSERT_TRUE(page->suggestionList()->isVisible());
        ASSERT_TRUE(page->chosenServer().has_value());
        if (fromList) {
            QTest::keyClick(page->nameField(), Qt::Key_Down);
            ASSERT_EQ(page->focusWidget(), page->suggestionList());
        }
        QTest::keyClick(fromList ? static_cast<QWidget*>(page->suggestionList()) : page->nameField(), Qt::Key_Escape);
        EXPECT_FALSE(page->suggestionList()->isVisible());
        EXPECT_EQ(page->nameField()->text(), "Tessmoor");
        EXPECT_EQ(page->focusWidget(), page->nameField());
        ASSERT_TRUE(page->chosenServer().has_value());
        EXPECT_EQ(page->chosenServer()->name, "Tessmoor");
        EXPECT_TRUE(navigator_.routes.isEmpty());
        QTest::keyClick(page->nameField(), Qt::Key_Backspace);
        EXPECT_TRUE(page->suggestionList()->isVisible());
    }
}

TEST_F(ServerSelection, ANameMatchingNoServerSaysSo) {
    publishSampleList();
    auto page = readyPage();
    page->show();
    // An empty field stays quiet.
    QTest::keyClick(page->nameField(), Qt::Key_Return);
    EXPECT_FALSE(page->noServerLabel()->isVisible());

    QTest::keyClicks(page->nameField(), "Nowhere <b>Lab</b>");
    QTest::keyClick(page->nameField(), Qt::Key_Return);
    EXPECT_TRUE(page->noServerLabel()->isVisible());
    EXPECT_EQ(page->noServerLabel()->text(), "No server named \"Nowhere <b>Lab</b>\"");
    EXPECT_EQ(page->noServerLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(navigator_.routes.isEmpty());
    // Typing on takes the notice away; the button says it again.
    QTest::keyClick(page->nameField(), Qt::Key_Backspace);
    EXPECT_FALSE(page->noServerLabel()->isVisible());
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    EXPECT_TRUE(page->noServerLabel()->isVisible());
    EXPECT_EQ(page->noServerLabel()->text(), "No server named \"Nowhere <b>Lab</b\"");
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_TRUE(storedServerNames_.isEmpty());
}

TEST_F(ServerSelection, ConnectStoresTheNamePointsTheSessionAndOpensTheLogin) {
    publishSampleList();
    client_->server().reset();
    client_->updateKapletUrl(QString());
    auto page = readyPage();
    page->show();
    // A development server is never suggested but its full name in any case chooses it.
    QTest::keyClicks(page->nameField(), "RIDGE dev");
    EXPECT_TRUE(page->suggestions().isEmpty());
    ASSERT_TRUE(page->chosenServer().has_value());
    page->connectButton()->click();
    EXPECT_EQ(storedServerNames_, QStringList({"Ridge Dev"}));
    EXPECT_EQ(client_->authHttpClient()->options().baseUrl, server->baseUrl() + "/ridge");
    ASSERT_TRUE(client_->server().has_value());
    EXPECT_EQ(client_->server()->name, "Ridge Dev");
    EXPECT_TRUE(client_->server()->isDevelopment);
    EXPECT_FALSE(client_->server()->selectedOpenIdConfig.has_value());
    EXPECT_EQ(navigator_.routes, QStringList({"/login"}));
}

TEST_F(ServerSelection, ConnectWithoutAChoiceDoesNothing) {
    auto page = readyPage();
    const QString before = client_->authHttpClient()->options().baseUrl;
    const auto serverBefore = client_->server();
    page->connectButton()->click();
    QTest::keyClicks(page->nameField(), "Tessmoo");
    page->connectButton()->click();
    EXPECT_TRUE(navigator_.routes.isEmpty());
    EXPECT_TRUE(storedServerNames_.isEmpty());
    EXPECT_EQ(client_->authHttpClient()->options().baseUrl, before);
    EXPECT_EQ(client_->server(), serverBefore);
}

}  // namespace
}  // namespace vardelo::testing
