// The browser's models: search selection, dataset list and opened tabs.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "models/dataset_db.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/query_selection.h"
#include "record_fixtures.h"
#include "test_support.h"
#include "kaplet_client/records/serializers.hpp"
#include "test_program.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;

// Turns a record into JSON with the client's standard serializers, so the tests look at field
// names and left-out fields instead of at the C++ members.
template <class Record>
Json encoded(const Record& r) {
    return kaplet_client::standardSerializers().encodeAs<Record>(r);
}

// ---- search selection ----

class Selection : public ::testing::Test {
protected:
    // The selection belongs to the test program and is shared by all tests here, so it is emptied
    // before and after each one. The listener is added last, which leaves told_ at zero when the
    // test body starts.
    void SetUp() override {
        ensureApp();  // the test time zone: UTC+1
        sel().resetAll();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
        id_ = sel().addListener([this] { ++told_; });
    }
    void TearDown() override {
        // The listener writes to this fixture, which is destroyed after the test while the
        // selection lives on. It is removed before the reset, which would notify it.
        sel().removeListener(id_);
        sel().resetAll();
        testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
    }
    // Static, so that the lambdas in the setter table can use it without capturing anything.
    static QuerySelectionNotifier& sel() { return testProgram().selection(); }
    int told_ = 0;
    int id_ = 0;
};

// Listeners of the whole selection hear of every call to a setter, not of every change. Code that
// listens must therefore expect notices that bring nothing new.
TEST_F(Selection, EverySetterNotifiesAlsoWithoutAChange) {
    // Apart from the two that write attributes, the calls pass what a reset selection already
    // holds, or remove a key that is not there.
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        {"updateSearchQuery", [] { sel().updateSearchQuery(""); }},
        {"updateScope", [] { sel().updateScope(std::nullopt); }},
        {"updateDate", [] { sel().updateDate(std::nullopt); }},
        {"updateRanking", [] { sel().updateRanking(std::nullopt); }},
        {"setAttributes", [] { sel().setAttributes("k", {}); }},
        {"removeAttributeKey", [] { sel().removeAttributeKey("absent"); }},
        {"resetAll", [] { sel().resetAll(); }},
        {"addAttribute", [] { sel().addAttribute("k", "v"); }},
    };
    for (const auto& [name, call] : setters) {
        const int before = told_;
        call();
        // The second call repeats the first, so an implementation that compared old and new values
        // would come out one short.
        call();
        EXPECT_EQ(told_, before + 2) << name;
    }
    sel().updateSearchQuery("");
    EXPECT_EQ(sel().searchText(), QString(""));  // an empty text stays a text
}

// Setting a scope clears the day even when the scope is the same as before. The scope's record is
// replaced only when a new one is passed along.
TEST_F(Selection, ScopeChangesClearTheDayAndKeepTheRecordUnlessGiven) {
    const Json scope{{"name", "Physics"}, {"uid", "s1"}, {"created", "2024-01-01T00:00:00Z"},
                     {"modified", "2024-01-01T00:00:00Z"}};
    const auto record = kaplet_client::standardSerializers().decodeAs<kaplet_client::ScopeReadV3>(scope);
    sel().updateScope(QString("s1"), record);
    ASSERT_TRUE(testProgram().selection().scopeRecord().has_value());
    // The time of day is dropped: 15:30 on 7 March becomes 0:00 of that day.
    sel().updateDate(QDateTime(QDate(2024, 3, 7), QTime(15, 30)));
    EXPECT_EQ(sel().selectedDay(), QDateTime(QDate(2024, 3, 7), QTime(0, 0)));

    int dayTold = 0;
    const int dayId = sel().dateSelectionNotifier().addListener([&] { ++dayTold; });
    const int before = told_;
    sel().updateScope(QString("s1"));  // the same scope again
    EXPECT_FALSE(sel().selectedDay().has_value());
    // Scope and day both take part in this one call, yet the whole selection tells once, and so
    // does the day's own notifier.
    EXPECT_EQ(told_, before + 1);
    EXPECT_EQ(dayTold, 1);
    EXPECT_TRUE(testProgram().selection().scopeRecord().has_value());  // no record given: kept
    // The listener refers to a local counter, so it has to go before the test returns.
    sel().dateSelectionNotifier().removeListener(dayId);
}

// Zero is stored as no ranking at all, while 1 and -1 are kept as they are.
TEST_F(Selection, RankingZeroMeansNone) {
    sel().updateRanking(0);
    EXPECT_FALSE(sel().ranking().has_value());
    sel().updateRanking(1);
    EXPECT_EQ(sel().ranking(), 1);
    sel().updateRanking(std::nullopt);
    EXPECT_FALSE(sel().ranking().has_value());
    sel().updateRanking(-1);
    EXPECT_EQ(sel().ranking(), -1);
}

// Attribute values form a list per key, not a set. Each change is announced, and a key with an
// empty list exists in the selection but is not sent.
TEST_F(Selection, AttributeChangesInstallNewMapsAndEmptyListsStayLocal) {
    int attrTold = 0;
    const int attrId = sel().attributesSelectionNotifier().addListener([&] { ++attrTold; });
    sel().updateScope(QString("s1"));
    sel().addAttribute("sample", "A");
    sel().addAttribute("sample", "A");  // appended again
    EXPECT_EQ(sel().attributes(), (QuerySelectionNotifier::AttributeFilters{{"sample", {"A", "A"}}}));
    // Removes one of the two equal values. The other remains, so containsAttribute still says yes.
    sel().removeAttribute("sample", "A");
    EXPECT_TRUE(sel().containsAttribute("sample", "A"));
    sel().removeAttribute("sample", "A");
    EXPECT_TRUE(sel().attributes().isEmpty());  // the last value took its key along
    EXPECT_EQ(encoded(sel().getDatsetSearch())["attributes"], Json::object());

    sel().setAttributes("instrument", {});
    // This part tells even when the map equals the old one, unlike the text part tested further
    // down, which stays silent for an equal value.
    sel().setAttributes("instrument", {});  // equal maps, still a new one
    EXPECT_EQ(sel().attributes().size(), 1);
    // The selection holds the key instrument with no values. Both encoded bodies leave it out and
    // carry an empty object.
    EXPECT_EQ(encoded(sel().getDatsetSearch())["attributes"], Json::object());
    EXPECT_EQ(encoded(sel().getDatsetSelection())["attributes"], Json::object());
    // Two additions, two removals and two calls of setAttributes make six. The change of scope
    // before them does not count here.
    EXPECT_EQ(attrTold, 6);
    EXPECT_FALSE(sel().containsAttribute("absent", "x"));
    sel().attributesSelectionNotifier().removeListener(attrId);
}

// A missing value under a known key and a missing key fail in the same way, with an exception that
// names both. The check comes before any change, so listeners hear nothing.
TEST_F(Selection, RemovingWhatIsNotThereFailsAndChangesNothing) {
    sel().addAttribute("sample", "A");
    const int before = told_;
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"sample", "B", "Trying to remove item B that does not exist in category sample in the attributesSelection."},
        {"other", "A", "Trying to remove item A that does not exist in category other in the attributesSelection."},
    };
    for (const auto& c : cases) {
        try {
            sel().removeAttribute(c.key, c.value);
            // Reached only when nothing was thrown; without it a removal that silently did nothing
            // would pass.
            ADD_FAILURE() << "no failure for " << c.key;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(told_, before);
    EXPECT_EQ(sel().attributes(), (QuerySelectionNotifier::AttributeFilters{{"sample", {"A"}}}));
}

// Three things set clear apart from resetAll: it tells no listener, neither of the whole nor of
// the attributes, and it leaves the ranking. Whoever calls it has to see to any refresh.
TEST_F(Selection, ClearIsSilentAndKeepsTheRanking) {
    sel().updateScope(QString("s1"));
    sel().updateSearchQuery("laser");
    sel().addAttribute("sample", "A");
    sel().updateRanking(1);
    int attrTold = 0;
    const int attrId = sel().attributesSelectionNotifier().addListener([&] { ++attrTold; });
    const int before = told_;
    sel().clear();
    EXPECT_EQ(told_, before);
    EXPECT_EQ(attrTold, 0);
    EXPECT_TRUE(sel().attributes().isEmpty());
    // Each of the three is optional, so one that still holds a value, even an empty text, makes
    // this fail.
    EXPECT_FALSE(sel().scopeUuid() || sel().searchText() || sel().selectedDay());
    EXPECT_EQ(sel().ranking(), 1);
    sel().attributesSelectionNotifier().removeListener(attrId);

    sel().resetAll();
    EXPECT_FALSE(sel().ranking().has_value());
}

// What is not selected is left out of the search body instead of being sent as null. The time zone
// is there even for an empty selection.
TEST_F(Selection, SearchBodyAndTimeZoneText) {
    Json body = encoded(sel().getDatsetSearch());
    EXPECT_FALSE(body.contains("scope_uuids"));
    // Comes from the test time zone that SetUp puts in place through ensureApp, so the result does
    // not depend on the machine.
    EXPECT_EQ(body["time_zone"], "UTC+01:00");
    EXPECT_FALSE(body.contains("start_date") || body.contains("end_date") || body.contains("has_notes"));
    sel().updateScope(QString("s1"));
    sel().updateSearchQuery("laser");
    sel().updateRanking(-1);
    sel().addAttribute("sample", "A");
    body = encoded(sel().getDatsetSearch());
    // The one selected scope is sent as an array with a single element.
    EXPECT_EQ(body["scope_uuids"], Json::array({"s1"}));
    EXPECT_EQ(body["search_query"], "laser");
    EXPECT_EQ(body["ranking"], -1);
    EXPECT_EQ(body["attributes"], Json({{"sample", {"A"}}}));
    const Json selection = encoded(sel().getDatsetSelection());
    // The selection body holds the scope and the attributes alone, although a search text and a
    // ranking are set as well. As the JSON type keeps its keys in order, their order is compared
    // too.
    EXPECT_EQ(selection, Json({{"scope_uuids", {"s1"}}, {"attributes", {{"sample", {"A"}}}}}));

    // Hours and minutes are taken from the size of the offset and the sign is put in front. For
    // -12,600 seconds that is 3 hours and 30 minutes, so UTC-03:30; rounding down instead would
    // give -4 hours.
    const std::pair<int, const char*> offsets[] = {
        {3600, "UTC+01:00"}, {-5 * 3600, "UTC-05:00"}, {5 * 3600 + 1800, "UTC+05:30"},
        {0, "UTC+00:00"},    {-(3 * 3600 + 1800), "UTC-03:30"}, {14 * 3600, "UTC+14:00"},
    };
    for (const auto& [seconds, text] : offsets) EXPECT_EQ(utcOffsetText(seconds), text) << seconds;
}

// Listeners of a single part hear of that part alone, and here only when its value really changes.
// The whole selection behaves differently and tells on every call.
TEST_F(Selection, PartsTellOnlyTheirOwnListeners) {
    int scopeTold = 0, textTold = 0, rankTold = 0;
    auto& s = sel();
    const int a = s.scopeUuidNotifier().addListener([&] { ++scopeTold; });
    const int b = s.searchQueryNotifier().addListener([&] { ++textTold; });
    const int c = s.rankingNotifier().addListener([&] { ++rankTold; });
    s.updateSearchQuery("x");
    s.updateSearchQuery("x");  // unchanged part: silent
    s.updateRanking(1);
    s.updateScope(QString("s"));
    EXPECT_EQ(textTold, 1);
    EXPECT_EQ(rankTold, 1);
    EXPECT_EQ(scopeTold, 1);
    s.scopeUuidNotifier().removeListener(a);
    s.searchQueryNotifier().removeListener(b);
    s.rankingNotifier().removeListener(c);
}

// ---- dataset list ----

fenlow::DateTime minutesAgo(int minutes, fenlow::DateTime now) { return now - std::chrono::minutes(minutes); }

// A record with one source only, local or server, and the same time in all three date fields. A
// test that needs different times changes them afterwards.
DatasetDBPtr record(const std::string& uuid, fenlow::DateTime collected, bool local = true) {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuid;
    d->collected = collected;
    d->modified = collected;
    d->created = collected;
    d->hasLocal = local;
    d->hasRemote = !local;
    return d;
}

// Keeps the order of the list, so comparing the result checks the order as well as the content.
QStringList uuids(const std::vector<DatasetDBPtr>& list) {
    QStringList out;
    for (const auto& d : list) out << QString::fromStdString(d->uuid);
    return out;
}

// A QSet has no fixed order, so its content is sorted to make it comparable.
QStringList sorted(QSet<QString> set) {
    QStringList l(set.begin(), set.end());
    l.sort();
    return l;
}

// A fixed moment instead of the current time, so the results do not depend on when the tests run.
const fenlow::DateTime kDay = fenlow::DateTime(std::chrono::hours(24 * 19800));

// Six records a (newest) .. f (oldest), one hour apart.
std::vector<DatasetDBPtr> sixRecords() {
    std::vector<DatasetDBPtr> out;
    // Record a is collected at kDay itself and f five hours before it.
    for (int i = 0; i < 6; ++i) out.push_back(record(std::string(1, char('a' + i)), kDay - std::chrono::hours(i)));
    return out;
}

// Records with the same UUID become one entry that carries both sources, whichever of them came
// first into the list.
TEST(DsList, MergesALocalAndAServerRecordOfOneDataset) {
    ensureApp();
    fenlow::DatasetScopeFileAttr local;
    local.dataset.uuid = kDataset;
    local.dataset.name = "local name";
    local.dataset.collected = kDay;
    local.dataset.modified = kDay;
    local.scope.uuid = kScope;
    const auto remote = decodeDataset(datasetJson());

    DsListNotifier list;
    int told = 0;
    list.addListener([&] { ++told; });
    list.addDatasets({DatasetDB::fromLocalDataset(local)});
    list.addDatasets({DatasetDB::fromRemoteDataset(remote)});
    ASSERT_EQ(list.listedDatasets().size(), 1u);
    EXPECT_TRUE(list.listedDatasets()[0]->hasLocal);
    EXPECT_TRUE(list.listedDatasets()[0]->hasRemote);
    // The merged entry counts on both sides, so the local and server lists together can be longer
    // than the list itself.
    EXPECT_EQ(list.getLocalDs().size(), 1u);
    EXPECT_EQ(list.getRemoteDs().size(), 1u);
    // One notice for each call of addDatasets, also for the one that only merged.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(list.getDataset(QString::fromStdString(kDataset)), list.listedDatasets()[0]);
    EXPECT_EQ(list.getDataset("nothing"), nullptr);
}

TEST(DsList, APageAddedTwiceStaysOnePageNewestFirst) {
    DsListNotifier list;
    auto page = sixRecords();
    // Added oldest first, so the order found below is the list's own work and not that of the
    // input.
    std::reverse(page.begin(), page.end());
    list.addDatasets(page);
    list.addDatasets(page);
    EXPECT_EQ(uuids(list.listedDatasets()), QStringList({"a", "b", "c", "d", "e", "f"}));
    // The number limits the result to the newest entries unless the second argument is true. A
    // limit beyond the end, such as 40 for six entries, gives them all.
    EXPECT_EQ(uuids(list.getDatasetsToDisplay(4, false)), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(list.getDatasetsToDisplay(4, true).size(), 6u);
    EXPECT_EQ(list.getDatasetsToDisplay(40, false).size(), 6u);
}

// A page added to a listed part orders and merges exactly as listing everything at once:
// equal dates keep the first-seen entry first, a listed dataset merges with its new record,
// and a merged entry that moved in time is put back in order.
TEST(DsList, APageAddedLaterEndsAsTheWholeListAddedAtOnce) {
    ensureApp();
    // A larger number means an older record.
    auto at = [](int hour) { return kDay - std::chrono::hours(hour); };
    // Merging may reuse and change a record: each list gets records of its own.
    auto listed = [&] {
        // b and c share one time on purpose, to bring out how ties are ordered.
        return std::vector<DatasetDBPtr>{record("a", at(0)), record("b", at(1)), record("c", at(1)),
                                         record("d", at(3)), record("e", at(5))};
    };
    // The first page holds n1 twice, once from each source, so it has to merge within the page. By
    // the rule above, the list then reads a, b, c, n1, d, n2, e, n3: n1 ties with b and c but was
    // seen after them.
    const std::vector<std::function<std::vector<DatasetDBPtr>()>> pages = {
        [&] { return std::vector<DatasetDBPtr>{record("n1", at(1)), record("n2", at(4)), record("n1", at(1), false),
                                               record("n3", at(9))}; },
        [&] { return std::vector<DatasetDBPtr>{record("c", at(1), false), record("x", at(1))}; },
        // A newer server record moves d up.
        [&] { return std::vector<DatasetDBPtr>{record("d", at(0), false), record("y", at(2))}; },
    };
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        DsListNotifier stepwise;
        stepwise.addDatasets(listed());
        stepwise.addDatasets(pages[p]());
        DsListNotifier atOnce;
        std::vector<DatasetDBPtr> all = listed();
        const auto page = pages[p]();
        // The same records in the same sequence as the two separate calls, so the first-seen order
        // is equal for both lists.
        all.insert(all.end(), page.begin(), page.end());
        atOnce.addDatasets(all);
        EXPECT_EQ(uuids(stepwise.listedDatasets()), uuids(atOnce.listedDatasets()));
        // Equal order alone would not show a merge that lost a source or kept the wrong date, so
        // these are compared entry by entry.
        for (std::size_t i = 0; i < atOnce.listedDatasets().size(); ++i) {
            EXPECT_EQ(stepwise.listedDatasets()[i]->hasLocal, atOnce.listedDatasets()[i]->hasLocal);
            EXPECT_EQ(stepwise.listedDatasets()[i]->hasRemote, atOnce.listedDatasets()[i]->hasRemote);
            EXPECT_EQ(stepwise.listedDatasets()[i]->collected, atOnce.listedDatasets()[i]->collected);
        }
    }
}

// The last date is the newest one of its source, and nothing while there is none. The server
// record at one hour back is newer than both local ones, yet the local answer stays at two hours
// back.
TEST(DsList, LastDatesPerSource) {
    DsListNotifier list;
    EXPECT_FALSE(list.getLastDateLocal().has_value());
    list.addDatasets({record("l1", kDay - std::chrono::hours(2)), record("l2", kDay - std::chrono::hours(5)),
                      record("r1", kDay - std::chrono::hours(1), false)});
    EXPECT_EQ(list.getLastDateLocal(), kDay - std::chrono::hours(2));
    EXPECT_EQ(list.getLastDateRemote(), kDay - std::chrono::hours(1));
    EXPECT_EQ(uuids(list.getLocalDs()), QStringList({"l1", "l2"}));
    EXPECT_EQ(uuids(list.getRemoteDs()), QStringList({"r1"}));
}

// Each case plays its clicks on a fresh list of a to f and then looks at the selection, the anchor
// for shift ranges and the number of notices.
TEST(DsList, SelectionRules) {
    struct Click {
        const char* uuid;
        bool ctrl;
        bool shift;
    };
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        // Written in alphabetical order, because the actual set is sorted before it is compared.
        QStringList selected;
        const char* anchor;
    };
    // The first click sets the anchor, and later plain or ctrl clicks leave it, even when they
    // deselect it. In the upward case e becomes the anchor, a is added, and shift on c adds c to
    // e, which gives a, c, d, e. Where anchor or target is not listed there is no range, so the
    // target is selected alone and becomes the anchor.
    const Case cases[] = {
        {"shift without anchor selects one", {{"b", false, true}}, {"b"}, "b"},
        {"shift range, both ends", {{"b", false, true}, {"e", false, true}}, {"b", "c", "d", "e"}, "b"},
        {"shift range upwards keeps earlier", {{"e", true, false}, {"a", true, false}, {"c", false, true}},
         {"a", "c", "d", "e"}, "e"},
        {"ctrl toggles, anchor stays", {{"b", true, false}, {"c", true, false}, {"b", true, false}}, {"c"}, "b"},
        {"shift wins over ctrl", {{"a", false, false}, {"c", true, true}}, {"a", "b", "c"}, "a"},
        {"plain click selects one", {{"a", true, false}, {"b", true, false}, {"d", false, false}}, {"d"}, "a"},
        {"unknown anchor restarts", {{"zz", true, false}, {"c", false, true}}, {"c"}, "c"},
        {"unknown target alone", {{"a", false, false}, {"zz", false, true}}, {"zz"}, "zz"},
    };
    for (const auto& c : cases) {
        DsListNotifier list;
        list.addDatasets(sixRecords());
        int told = 0;
        list.addListener([&] { ++told; });
        for (const auto& click : c.clicks) list.toggleDatasetSelection(click.uuid, click.ctrl, click.shift);
        EXPECT_EQ(sorted(list.selectedUuids()), c.selected) << c.name;
        EXPECT_EQ(list.shiftAnchor(), QString(c.anchor)) << c.name;
        // One notice for each click, whatever the click changed.
        EXPECT_EQ(told, int(c.clicks.size())) << c.name;
    }
}

// e is clicked before b, but the result follows the list and not the clicks.
TEST(DsList, SelectedDatasetsInListOrderAndClearing) {
    DsListNotifier list;
    list.addDatasets(sixRecords());
    list.toggleDatasetSelection("e", true, false);
    list.toggleDatasetSelection("b", true, false);
    EXPECT_EQ(uuids(list.getSelectedDatasets()), QStringList({"b", "e"}));
    // The anchor goes with the selection. If it stayed, the next shift click would open a range
    // from a row that no longer looks selected.
    list.clearSelection();
    EXPECT_TRUE(list.selectedUuids().isEmpty());
    EXPECT_FALSE(list.shiftAnchor().has_value());
    list.toggleDatasetSelection("a", false, false);
    // Emptying the list must take the selection along, or it would name datasets that are not
    // listed.
    list.clear();
    EXPECT_TRUE(list.listedDatasets().empty());
    EXPECT_TRUE(list.selectedUuids().isEmpty());
    EXPECT_FALSE(list.shiftAnchor().has_value());
}

// The two calls differ for an unlisted dataset: updateDataset passes over it and still tells,
// while replaceDataset throws and tells nobody.
TEST(DsList, UpdateVersusReplace) {
    DsListNotifier list;
    list.addDatasets(sixRecords());
    int told = 0;
    list.addListener([&] { ++told; });
    auto newer = record("c", kDay - std::chrono::hours(2));
    newer->name = "renamed";
    list.updateDataset(newer);
    EXPECT_EQ(list.getDataset("c")->name, "renamed");
    list.updateDataset(record("zz", kDay));  // unlisted: ignored, still told
    EXPECT_EQ(list.listedDatasets().size(), 6u);
    EXPECT_EQ(told, 2);

    auto again = record("d", kDay - std::chrono::hours(3));
    list.replaceDataset(again);
    // Compares pointers: the list now holds the very record that was handed in.
    EXPECT_EQ(list.getDataset("d"), again);
    EXPECT_EQ(told, 3);
    try {
        list.replaceDataset(record("zz", kDay));
        ADD_FAILURE() << "replaced an unlisted dataset";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cannot replace dataset bc uuid is not in list: zz");
    }
    // Still three, so the exception came before any notice.
    EXPECT_EQ(told, 3);
    EXPECT_EQ(list.listedDatasets().size(), 6u);
}

// A neighbour is null at either end of the list, for an unknown UUID and in an empty list, so
// callers have to check before they use it.
TEST(DsList, Neighbours) {
    DsListNotifier list;
    EXPECT_EQ(list.getMostRecentOtherDataset(*record("a", kDay)), nullptr);
    list.addDatasets(sixRecords());
    EXPECT_EQ(list.getNextNewerDataset("a"), nullptr);
    EXPECT_EQ(list.getNextOlderDataset("f"), nullptr);
    EXPECT_EQ(list.getNextOlderDataset("zz"), nullptr);
    EXPECT_EQ(list.getNextNewerDataset("zz"), nullptr);
    EXPECT_EQ(list.getNextOlderDataset("b")->uuid, "c");
    EXPECT_EQ(list.getNextNewerDataset("b")->uuid, "a");
    EXPECT_EQ(list.getMostRecentOtherDataset(*record("a", kDay))->uuid, "b");
    // The record passed in is a new object, so the list leaves it out by UUID and not by pointer.
    // For c that gives a, the newest of the others; for a it gives b.
    EXPECT_EQ(list.getMostRecentOtherDataset(*record("c", kDay))->uuid, "a");
}

// The depth says how far down the list refreshing has to reach: the position, counted from one, of
// the last recently modified entry among the first ten, or 0 when there is none.
TEST(DsList, RefreshCandidateDepth) {
    const fenlow::DateTime now = kDay + std::chrono::hours(5);
    DsListNotifier list;
    EXPECT_EQ(list.refreshCandidateDepth(now), 0);
    std::vector<DatasetDBPtr> twelve;
    for (int i = 0; i < 12; ++i) {
        // Each record is an hour older than the one before, so the index in the list is the same
        // as i.
        auto d = record(QString("r%1").arg(100 + i).toStdString(), kDay - std::chrono::hours(i));
        // An hour before now and thus outside the ten minutes, so the depth starts at 0.
        d->modified = minutesAgo(60, now);
        twelve.push_back(d);
    }
    list.addDatasets(twelve);
    EXPECT_EQ(list.refreshCandidateDepth(now), 0);
    // The records are changed through the list's own pointers, without adding them again. The
    // depth follows, as it is worked out from the dates at the time of the call.
    list.listedDatasets()[0]->modified = minutesAgo(1, now);
    list.listedDatasets()[2]->modified = minutesAgo(9, now);
    // Entries 0 and 2 are active, so the depth is 2 + 1 = 3; the quiet entry 1 between them does
    // not cut it short.
    EXPECT_EQ(list.refreshCandidateDepth(now), 3);
    list.listedDatasets()[11]->modified = now;  // beyond the first ten: never counted
    EXPECT_EQ(list.refreshCandidateDepth(now), 3);
    list.listedDatasets()[2]->modified = minutesAgo(10, now);  // exactly 600 s: not active
    // Entry 2 has just dropped out, which leaves entry 0 alone and a depth of 1.
    EXPECT_EQ(list.refreshCandidateDepth(now), 1);
}

// ---- opened tabs ----

struct CountingFactory {
    // Panels made so far, including those of tabs that are then dropped.
    int made = 0;
    // The returned function points back to this object, so the object has to outlive every model
    // that uses it.
    DatasetPanelFactory factory() {
        return [this](PanelDescription d) {
            ++made;
            return std::make_shared<DatasetPanel>(std::move(d));
        };
    }
};

class Tabs : public ::testing::Test {
protected:
    // panels_ is declared before model_ and therefore exists when its factory is taken, and it is
    // destroyed after the model.
    Tabs() : model_(panels_.factory()) {
        // The setting is read through a function, so a test can change showLive_ in between and
        // the next call of the model sees it.
        model_.setShowLivePlotSource([this] { return showLive_; });
        model_.addListener([this] { ++told_; });
    }
    // Making a tab does not list it; addNewDataset does that and selects it. For a dataset that is
    // already open the returned tab is not the listed one.
    OpenedDatasetPtr open(const std::string& uuid) {
        auto tab = model_.makeOpenedDataset(record(uuid, kDay));
        model_.addNewDataset(tab);
        return tab;
    }
    CountingFactory panels_;
    OpenedDatasetsNotifier model_;
    bool showLive_ = true;
    int told_ = 0;
};

// At most 20 tabs stay open, and the new tab is added before the oldest is closed. Listeners can
// thus see 21 tabs for a moment.
TEST_F(Tabs, OpeningNotifiesTwiceAndTheTwentyFirstClosesTheFirst) {
    EXPECT_TRUE(model_.isLiveTabSelected());
    std::vector<int> tabCountsSeen;
    model_.addListener([&] { tabCountsSeen.push_back(int(model_.openedDatasets().size())); });
    for (int i = 0; i < 20; ++i) open(QString("t%1").arg(i).toStdString());
    // Two notices for each of the 20 tabs, also where nothing had to be closed.
    EXPECT_EQ(told_, 40);
    EXPECT_FALSE(model_.isLiveTabSelected());
    tabCountsSeen.clear();
    const auto last = open("t20");
    EXPECT_EQ(tabCountsSeen, (std::vector<int>{21, 20}));  // first before the trim, then after
    EXPECT_EQ(model_.openedDatasets().size(), 20u);
    // t0 was the first in the row and is gone; the other tabs keep their order.
    EXPECT_EQ(model_.getUUIDS().front(), "t1");
    EXPECT_EQ(model_.getUUIDS().back(), "t20");
    EXPECT_EQ(model_.currentViewDataset(), last);
    // The new tab asked for the focus exactly once, despite the two notices.
    EXPECT_EQ(last->focusNode()->requestCount(), 1);
}

// A second tab for the same dataset is thrown away and the first one selected. It keeps its panel
// and also its old record, so new data has to come in through updateDatasetDb.
TEST_F(Tabs, OpeningAnOpenDatasetSelectsItsTab) {
    const auto first = open("a");
    open("b");
    const auto panel = first->tabContent();
    const int made = panels_.made;
    auto newer = model_.makeOpenedDataset(record("a", kDay));
    newer->dataset()->name = "newer";
    // Puts the live tab in front, so that the add below has to bring the dataset tab back.
    model_.selectLiveTab();
    model_.addNewDataset(newer);
    EXPECT_EQ(model_.openedDatasets().size(), 2u);
    EXPECT_EQ(model_.currentViewDataset(), first);
    EXPECT_EQ(first->tabContent(), panel);
    EXPECT_NE(first->dataset()->name, "newer");
    EXPECT_FALSE(model_.isLiveTabSelected());
    EXPECT_EQ(panels_.made, made + 1);  // only the dropped tab's own
}

// With null there is no current tab, and the live tab is not chosen in its place, so neither is
// selected. As nobody is told, the caller has to see to any redraw.
TEST_F(Tabs, ClearingTheCurrentTabIsSilent) {
    open("a");
    const int before = told_;
    model_.setCurrentViewDataset(nullptr);
    EXPECT_EQ(model_.currentViewDataset(), nullptr);
    EXPECT_EQ(told_, before);
    EXPECT_FALSE(model_.isLiveTabSelected());
}

// Without a current tab the dataset is opened as a new one. Otherwise the current tab stays where
// it is, with its focus node, and gets a new record and a new panel.
TEST_F(Tabs, ReplacingTheCurrentlyViewedDataset) {
    model_.replaceCurrentlyViewedDataset(record("a", kDay));
    ASSERT_NE(model_.currentViewDataset(), nullptr);
    EXPECT_EQ(model_.getUUIDS(), QStringList({"a"}));
    EXPECT_EQ(told_, 3);  // two of the opening, one of its own

    open("b");
    const auto current = model_.currentViewDataset();
    const auto focus = current->focusNode();
    const auto key = current->tabContent()->description().key;
    model_.setIsLiveTabSelected(true);
    model_.replaceCurrentlyViewedDataset(record("a", kDay));  // shown by another tab too
    // Unlike addNewDataset, this does not look for another tab with the same dataset, so one UUID
    // can stand in the row twice.
    EXPECT_EQ(model_.getUUIDS(), QStringList({"a", "a"}));
    EXPECT_EQ(model_.currentViewDataset(), current);
    EXPECT_EQ(current->focusNode(), focus);
    // A new key means a new panel, so nothing shown for the old dataset is carried over.
    EXPECT_NE(current->tabContent()->description().key, key);
    EXPECT_TRUE(model_.isLiveTabSelected());  // left as it was
}

// A new live dataset brings its tab to the front only while the setting is on. With it off the
// dataset is still taken over, but the selected tab stays.
TEST_F(Tabs, LiveDatasetFollowsTheShowLivePlotSetting) {
    open("a");
    showLive_ = false;
    const int before = told_;
    model_.updateLiveDataset(record("live", kDay));
    ASSERT_NE(model_.liveDataset(), nullptr);
    EXPECT_TRUE(model_.liveDataset()->tabContent()->description().isLive);
    EXPECT_FALSE(model_.isLiveTabSelected());
    const auto firstKey = model_.liveDataset()->tabContent()->description().key;
    showLive_ = true;
    model_.updateLiveDataset(model_.liveDataset()->dataset());  // the same dataset: a new panel
    EXPECT_TRUE(model_.isLiveTabSelected());
    EXPECT_NE(model_.liveDataset()->tabContent()->description().key, firstKey);
    model_.updateLiveDataset(nullptr);
    EXPECT_EQ(model_.liveDataset(), nullptr);
    // Three updates, three notices: a new dataset, the same one again, and null.
    EXPECT_EQ(told_, before + 3);
}

TEST_F(Tabs, UpdateDatasetDbKeepsThePanel) {
    const auto tab = open("a");
    const auto panel = tab->tabContent();
    const int before = told_;
    model_.updateDatasetDb(record("zz", kDay));
    // An unknown UUID causes no notice here, whereas the dataset list tells its listeners even
    // then.
    EXPECT_EQ(told_, before);
    auto fresh = record("a", kDay);
    model_.updateDatasetDb(fresh);
    EXPECT_EQ(told_, before + 1);
    EXPECT_EQ(tab->dataset(), fresh);
    // The tab takes the new record while the same panel object stays, so fresh data does not
    // rebuild what is on screen.
    EXPECT_EQ(tab->tabContent(), panel);
}

// Moving or closing other tabs leaves the current one alone. Closing all of them falls back to the
// live tab.
TEST_F(Tabs, LiveTabFocusAndRemovals) {
    model_.updateLiveDataset(record("live", kDay));
    const auto liveFocus = model_.liveDataset()->focusNode();
    open("a");
    open("b");
    open("c");
    const auto current = model_.currentViewDataset();
    model_.reorderDataset(0, 2);
    // The second index is the place the tab ends up at: a moves from 0 to 2, and b and c move up.
    EXPECT_EQ(model_.getUUIDS(), QStringList({"b", "c", "a"}));
    model_.removeDatasetAtIndex(0);
    EXPECT_EQ(model_.getUUIDS(), QStringList({"c", "a"}));
    EXPECT_EQ(model_.currentViewDataset(), current);

    model_.removeAllDatasets();
    EXPECT_TRUE(model_.openedDatasets().empty());
    EXPECT_EQ(model_.currentViewDataset(), nullptr);
    EXPECT_TRUE(model_.isLiveTabSelected());
    // Falling back to the live tab does not ask for the focus; the explicit selectLiveTab below
    // does.
    EXPECT_EQ(liveFocus->requestCount(), 0);
    model_.selectLiveTab();
    EXPECT_EQ(liveFocus->requestCount(), 1);

    bool focused = false;
    // A request made while no handler is set is kept and handed over as soon as one comes, so a
    // panel built later still gets its focus.
    liveFocus->setHandler([&] { focused = true; });  // the pending request arrives
    EXPECT_TRUE(focused);
    EXPECT_FALSE(liveFocus->hasPendingRequest());
}

// isWriting comes from the status of the dataset's files. The record is built anew for each check,
// since the value is read from what the record holds when LiveDataset is made.
TEST(LiveDatasetRecord, IsWritingFromTheFiles) {
    fenlow::DatasetScopeFileAttr local;
    local.dataset.uuid = kDataset;
    local.scope.uuid = kScope;
    fenlow::File row;
    row.uuid = kFile;
    row.versionId = 1;
    row.filename = "a.h5";
    row.status = fenlow::LocalFileStatus::writing;
    local.files.push_back(row);
    EXPECT_TRUE(LiveDataset(DatasetDB::fromLocalDataset(local)).isWriting);
    local.files[0].status = fenlow::LocalFileStatus::complete;
    EXPECT_FALSE(LiveDataset(DatasetDB::fromLocalDataset(local)).isWriting);
}

}  // namespace
}  // namespace vardelo::testing
