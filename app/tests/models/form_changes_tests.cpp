// What a save sends: the form compared with the record it was filled from, entry by entry
// under a key, and the changes laid over the record as read again.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/form_changes.h"

namespace vardelo::testing {
namespace {

using Entry = std::pair<std::string, std::string>;
using Entries = std::vector<Entry>;
// Covers the steps from a filled form to what is sent: changed() for one field, diffByKey() and
// diffIds() for lists, and applyOnto() to lay a diff over the record as read again. The diff is
// taken between the loaded entries and the form, so another writer's work comes into play only in
// the last step. This lambda gives an entry its identity: the first text is the key, the second
// the value.
const auto key = [](const Entry& e) { return e.first; };

TEST(FormChanges, AFieldIsSentOnlyWhenTheFormDiffers) {
    EXPECT_EQ(changes::changed(std::string("a"), std::string("a")), std::nullopt);
    EXPECT_EQ(changes::changed(std::string("a"), std::string("b")), std::optional<std::string>("b"));
    // An emptied text is a change: the result holds an empty text, whereas nullopt would mean
    // nothing to send.
    EXPECT_EQ(changes::changed(std::string("a"), std::string()), std::optional<std::string>(""));
    EXPECT_EQ(changes::changed(true, true), std::nullopt);
    // The field is optional itself, so the outer level says whether to send and the inner one is
    // the value.
    EXPECT_EQ(changes::changed(std::optional<int>(), std::optional<int>(1)), std::optional<std::optional<int>>(1));
}

// Each case: as loaded, the form, the record as read at the save, and what is sent.
TEST(FormChanges, ChangedEntriesGoOverTheRecordOfNowAndTheOthersStay) {
    struct Case {
        const char* what;
        Entries loaded, form, fresh, sent;
        std::size_t added, removed, altered;
    };
    // Traced for the third case: a is missing from the form and goes, d is new and is added, and
    // c, known only to the fresh record, stays. That gives b, c, d.
    const std::vector<Case> cases = {
        {"nothing changed", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}, {{"a", "9"}, {"c", "3"}},
         {{"a", "9"}, {"c", "3"}}, 0, 0, 0},
        {"one value changed, another writer's kept", {{"a", "1"}, {"b", "2"}}, {{"a", "5"}, {"b", "2"}},
         {{"a", "1"}, {"b", "8"}, {"c", "3"}}, {{"a", "5"}, {"b", "8"}, {"c", "3"}}, 0, 0, 1},
        {"one removed, one added at the end", {{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"d", "4"}},
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"b", "2"}, {"c", "3"}, {"d", "4"}}, 1, 1, 0},
        {"an entry another writer removed comes back when ours changed it", {{"a", "1"}}, {{"a", "2"}}, {},
         {{"a", "2"}}, 0, 0, 1},
        {"an entry another writer removed stays removed when ours left it", {{"a", "1"}, {"b", "2"}},
         {{"a", "1"}, {"b", "3"}}, {{"b", "2"}}, {{"b", "3"}}, 0, 0, 1},
        {"a repeated key in the form counts once, its first entry", {{"a", "1"}}, {{"a", "1"}, {"a", "2"}},
         {{"a", "1"}}, {{"a", "1"}}, 0, 0, 0},
        {"the same key added by both writers: ours wins", {}, {{"x", "ours"}}, {{"x", "theirs"}}, {{"x", "ours"}},
         1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto diff = changes::diffByKey(c.loaded, c.form, key);
        EXPECT_EQ(diff.added.size(), c.added);
        EXPECT_EQ(diff.removed.size(), c.removed);
        EXPECT_EQ(diff.altered.size(), c.altered);
        EXPECT_EQ(diff.empty(), c.added + c.removed + c.altered == 0);
        // With an empty diff the fresh entries must come back untouched, even where they differ
        // from both the loaded ones and the form.
        EXPECT_EQ(changes::applyOnto(c.fresh, diff, key), c.sent);
    }
}

// Members are their user ids: a record that changed elsewhere is the same member.
TEST(FormChanges, MembersCompareByTheirIdNotTheirWholeRecord) {
    struct Member {
        std::string id;
        std::string firstName;
        bool operator==(const Member&) const = default;
    };
    const std::vector<Member> loaded = {{"alice", "Alice"}, {"bob", "Bob"}};
    const std::vector<Member> selected = {{"alice", "Alice"}, {"bob", "Robert"}, {"carol", "Carol"}};
    // Only the id decides who is added or removed, so bob with another firstName is neither.
    const auto diff = changes::diffByKey(loaded, selected, [](const Member& m) { return m.id; });
    ASSERT_EQ(diff.added.size(), 1u);
    EXPECT_EQ(diff.added[0].id, "carol");
    EXPECT_TRUE(diff.removed.empty());
    // Position does not count: s1 moved from first to last and appears in neither list.
    const auto ids = changes::diffIds({"s1", "s2", "s3"}, {"s3", "s4", "s1"});
    EXPECT_EQ(changes::asList(ids.added), QStringList{"s4"});
    EXPECT_EQ(changes::asList(ids.removed), QStringList{"s2"});
}

}  // namespace
}  // namespace vardelo::testing
