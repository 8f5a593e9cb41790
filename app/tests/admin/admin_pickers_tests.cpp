/*
 * Checks the pickers of the admin dialogs: the drop-downs that tick scopes and groups, and the two
 * member search bars with their suggestion and chosen lists. Small factories build the records,
 * and a control gets a shared list that it edits in place, so the tests act by mouse and keys and
 * then read that list. Fetches answer at once, except where the order of answers is the subject
 * and promises are kept back. Other tests grab or render rows and measure their colours. Group
 * members are told apart by sub, scope users by username.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "screens/admin_kit/group_multi_selection.h"
#include "screens/scope_mgmt/user_selection_search_bar.h"
#include "screens/admin_kit/member_search_frame.h"
#include "screens/user_and_groups_mgmt/scope_multi_selection.h"
#include "screens/user_and_groups_mgmt/user_selection_search_bar.h"
#include "settings/theme_notifier.h"
#include "test_support.h"
#include "contrast_test_support.h"

namespace vardelo {
namespace {

namespace kc = kaplet_client;

// The dates are fixed and there is no description, so groups differ only by the arguments;
// external is what brings the "(federated)" mark and the lock into play.
kc::UserGroupRead group(const std::string& uid, const std::string& name, bool external) {
    return kc::UserGroupRead::make([&](kc::UserGroupReadBuilder& b) {
        b.uid(uid).name(name).description(std::nullopt).isExternal(external).created(wire::DateTime::utc(2024, 1, 1))
            .modified(wire::DateTime::utc(2024, 1, 1));
    });
}

kc::ScopeReadV3 scope(const std::string& uid, const std::string& name) {
    return kc::ScopeReadV3::make([&](kc::ScopeReadV3Builder& b) {
        b.uid(uid).name(name).created(wire::DateTime::utc(2024, 1, 1)).modified(wire::DateTime::utc(2024, 1, 1));
    });
}

// The first argument is the sub, which the group search uses as identity. A nullopt e-mail and an
// empty one are different inputs, and both occur below.
kc::UserReadV3 user(const std::string& sub, const std::string& first, const std::string& last,
                    std::optional<std::string> email) {
    return kc::UserReadV3::make([&](kc::UserReadV3Builder& b) {
        b.sub(sub).firstname(first).lastname(last).email(email).isEnabled(true).created(wire::DateTime::utc(2024, 1, 1))
            .modified(wire::DateTime::utc(2024, 1, 1));
    });
}

// The record of the scope search: its first argument is the username, which identifies the user
// there.
kc::UserRead userV2(const std::string& name, const std::string& first, const std::string& last,
                    std::optional<std::string> email) {
    return kc::UserRead::make([&](kc::UserReadBuilder& b) {
        b.username(name).firstname(first).lastname(last).email(email).created(wire::DateTime::utc(2024, 1, 1))
            .modified(wire::DateTime::utc(2024, 1, 1)).userType(kc::UserType::standardUser).active(true);
    });
}

// Reads the first label inside a chip, in chip order. A chip without a label would make findChild
// return null and crash here.
QStringList chipTexts(const admin::NamedMultiSelection& control) {
    QStringList out;
    for (QWidget* chip : control.chips()) out.append(chip->findChild<QLabel*>()->text());
    return out;
}

// Clicks a row in its middle, or at an offset from its top left corner. QPoint(0, 0) counts as
// null and so means the middle; the corner pixel itself can't be asked for.
void clickRow(QListView* view, int row, QPoint offset = {}) {
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, offset.isNull() ? r.center() : r.topLeft() + offset);
}

// Shows the member search bar at `width` and clicks into its search field, as a user does.
template <class Bar>
void openSearch(Bar& bar, int width) {
    bar.resize(width, 400);
    bar.show();
    // A fatal assertion leaves only this helper, not the test, which is why callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // The click focuses the field and opens the suggestions, which makes the first fetch; a ready
    // future fills the list before the click returns.
    QTest::mouseClick(bar.frame()->searchBar(), Qt::LeftButton);
}

// The same, then its suggestion list, which holds the two users every such test offers.
template <class Bar>
void openSuggestions(Bar& bar, int width, QListView*& view) {
    ASSERT_NO_FATAL_FAILURE(openSearch(bar, width));
    // Handed out before the count is checked. The view belongs to the bar, so it is valid only as
    // long as the bar is.
    view = bar.frame()->suggestionView();
    ASSERT_EQ(view->model()->rowCount(), 2);
}

TEST(ScopeMultiSelection, TicksInTheMenuEditTheOwnersListAndTheSearchNarrowsUntilClosed) {
    testing::ensureApp();
    // Shared with the control, so each edit is visible here without asking the control for a
    // result.
    auto selected = std::make_shared<QStringList>(QStringList{"s2"});
    // The menu rows follow this order: row 0 is s1, row 1 is s2, row 2 is s3.
    ScopeMultiSelection control(selected, {scope("s1", "Physics Lab"), scope("s2", "Archive"), scope("s3", "Optics")});
    control.resize(400, 200);
    control.show();
    EXPECT_EQ(control.button()->text(), QStringLiteral("Scopes selection"));
    EXPECT_EQ(chipTexts(control), QStringList{"Archive"});

    QTest::mouseClick(control.button(), Qt::LeftButton);
    ASSERT_TRUE(control.menu());
    QListView* list = control.menuList();
    ASSERT_EQ(list->model()->rowCount(), 3);
    clickRow(list, 0);  // ticks Physics Lab: appended at the end
    EXPECT_EQ(*selected, (QStringList{"s2", "s1"}));
    EXPECT_TRUE(control.menu()->isVisible());  // the menu stays open
    clickRow(list, 0);  // and unticked: as before
    EXPECT_EQ(*selected, QStringList{"s2"});

    // The chip's address is compared and not its text, because a rebuilt chip would read the same.
    QWidget* chipBefore = control.chips().at(0);
    QTest::keyClicks(control.menuSearch(), "OPT");
    EXPECT_EQ(control.chips().at(0), chipBefore);  // typing leaves the chips alone
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Optics"));
    control.menu()->close();
    // Closing the menu clears the search, so the next opening starts with all three scopes again.
    EXPECT_EQ(control.state().searchText(), QString());
    QTest::mouseClick(control.button(), Qt::LeftButton);
    // The list is asked for anew, so nothing depends on the old pointer outliving the closed menu.
    EXPECT_EQ(control.menuList()->model()->rowCount(), 3);
    control.menu()->close();

    // A chip's close button removes its scope.
    QTest::mouseClick(control.chips().at(0)->findChild<QToolButton*>("removeChip"), Qt::LeftButton);
    EXPECT_TRUE(selected->isEmpty());
}

TEST(ScopeMultiSelection, AnIdentifierWithoutAScopeShowsItselfAndLeavesTheRestEditable) {
    testing::ensureApp();
    // "gone" matches no scope on offer. Its chip falls back to the identifier, and it keeps its
    // place in front of s1.
    auto selected = std::make_shared<QStringList>(QStringList{"gone", "s1"});
    ScopeMultiSelection control(selected, {scope("s1", "Physics Lab")});
    EXPECT_EQ(chipTexts(control), (QStringList{"gone", "Physics Lab"}));
    // Removal goes by identifier, not by the chip's text, so it works for an unknown entry as
    // well.
    control.state().removeChip("gone");
    EXPECT_EQ(*selected, QStringList{"s1"});
}

TEST(GroupMultiSelectionDropdown, TheFederatedLockDecidesWhetherImportedGroupsCanChange) {
    testing::ensureApp();
    const std::vector<kc::UserGroupRead> groups{group("g1", "physicists", false), group("g2", "staff", true)};
    // Each pass gets its own list and control, so what was clicked under one lock value can't leak
    // into the other.
    for (const bool lock : {false, true}) {
        SCOPED_TRACE(lock);
        auto selected = std::make_shared<QStringList>(QStringList{"g2"});
        GroupMultiSelectionDropdown control(selected, groups, lock);
        control.resize(400, 200);
        control.show();
        EXPECT_EQ(control.button()->text(), QStringLiteral("Groups selection"));
        EXPECT_EQ(chipTexts(control), QStringList{"staff (federated)"});
        // The remove button is missing exactly when the lock is on: a null pointer is expected for
        // true, a button for false.
        EXPECT_EQ(control.chips().at(0)->findChild<QToolButton*>("removeChip") == nullptr, lock);

        QTest::mouseClick(control.button(), Qt::LeftButton);
        ASSERT_TRUE(control.menu());
        EXPECT_EQ(control.menuList()->model()->index(1, 0).data().toString(), QStringLiteral("staff (federated)"));
        clickRow(control.menuList(), 1);  // the external group
        // g2 was ticked, so without the lock the click unticks it and the list is empty; with the
        // lock the click does nothing.
        EXPECT_EQ(*selected, lock ? QStringList{"g2"} : QStringList{});
        clickRow(control.menuList(), 0);
        // A local group can be ticked under both lock values, so the lock covers imported groups
        // and not the whole control.
        EXPECT_TRUE(selected->contains("g1"));
        // The search looks in the name, not in the " (federated)" mark.
        QTest::keyClicks(control.menuSearch(), "federated");
        EXPECT_EQ(control.menuList()->model()->rowCount(), 0);
        control.menu()->close();
    }
}

TEST(GroupMemberSearch, ResultsAreSortedByFirstNameAndMatchAnyOfTheFourFields) {
    testing::ensureApp();
    groups::MemberSearchState state([] {
        return rest::Future<groups::Members>::ready({user("zed", "zoe", "Adams", "zoe@lab.org"),
                                                     user("al", "Alan", "Turing", std::nullopt),
                                                     user("bo", "bob", "Marley", "b.m@music.example")});
    }, nullptr);
    // Fetches the users that getSearchResults later looks through, so it has to come before the
    // cases below.
    state.buildSuggestions(QString());
    auto subs = [](const groups::Members& m) {
        QStringList out;
        for (const auto& u : m) out.append(QString::fromStdString(u.sub()));
        return out;
    };
    // Fetched as zed, al, bo; by first name that becomes Alan, bob, zoe.
    EXPECT_EQ(subs(state.suggestions()), (QStringList{"al", "bo", "zed"}));
    // Each case hits a different field: MUSIC and lab an e-mail, tur a last name, ZE a sub. The
    // single a is found in all three, in Marley and Adams among others, and the result is still in
    // first name order.
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {{"MUSIC", {"bo"}}, {"tur", {"al"}}, {"ZE", {"zed"}}, {"lab", {"zed"}}, {"a", {"al", "bo", "zed"}}};
    for (const auto& c : cases) EXPECT_EQ(subs(state.getSearchResults(c.text)), c.expected) << c.text.toStdString();
    // An empty first name adds nothing to the initials, so only the A of Adams remains.
    EXPECT_EQ(groups::memberInitials(user("x", "", "Adams", std::nullopt)), QStringLiteral("A"));
    // An empty e-mail is treated like a missing one: the line is the sub alone, without the
    // separator.
    EXPECT_EQ(groups::memberDetailLine(user("x", "a", "b", "")), QStringLiteral("x"));
    EXPECT_EQ(groups::memberDetailLine(user("x", "a", "b", "x@y.z")), QStringLiteral("x@y.z  -  x"));
}

TEST(GroupMemberSearch, EveryKeystrokeFetchesAndTapsChooseOnceWhileRemoveTakesOut) {
    testing::ensureApp();
    int fetches = 0;
    const auto alice = user("alice", "Alice", "Liddell", "alice@lab.org");
    const auto bob = user("bob", "Bob", "Builder", std::nullopt);
    // Bob is chosen from the start, so his suggestion row has a remove button before anything is
    // clicked.
    auto selected = std::make_shared<groups::Members>(groups::Members{bob});
    groups::UserSelectionSearchBar bar([&] {
        ++fetches;
        return rest::Future<groups::Members>::ready({bob, alice});
    }, selected);
    ASSERT_NO_FATAL_FAILURE(openSearch(bar, 500));
    EXPECT_TRUE(bar.frame()->isViewOpen());
    EXPECT_EQ(fetches, 1);
    QListView* view = bar.frame()->suggestionView();
    ASSERT_EQ(view->model()->rowCount(), 2);
    // The fetch returns Bob first; the suggestions are sorted by first name, so Alice is row 0 and
    // Bob row 1.
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("Alice Liddell"));

    clickRow(view, 0);  // chooses Alice
    // The tap on the row is no toggle, unlike in the drop-down menus; taking a user out needs the
    // remove button.
    clickRow(view, 0);  // a tap on a chosen user changes nothing
    ASSERT_EQ(selected->size(), 2u);
    EXPECT_EQ(bar.chosenModel()->rowCount(), 2);

    // Bob is chosen already: his row carries the remove button, which takes him out.
    const QRect bobRow = view->visualRect(view->model()->index(1, 0));
    // removeButtonRect derives the button from the row's rectangle, so given a viewport rectangle
    // it yields a point to click in the viewport.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, groups::UserTileV3::removeButtonRect(bobRow).center());
    ASSERT_EQ(selected->size(), 1u);
    EXPECT_EQ(selected->at(0).sub(), "alice");

    QTest::keyClicks(bar.frame()->searchBar(), "li");
    // One fetch for opening and one for each of the two letters make 3, so the taps and the
    // removal in between fetched nothing. "li" fits Liddell and neither of Bob's names.
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(view->model()->rowCount(), 1);
    QTest::keyClick(bar.frame()->searchBar(), Qt::Key_Escape);
    EXPECT_FALSE(bar.frame()->isViewOpen());

    // The chosen list's remove button.
    QListView* chosen = bar.frame()->chosenView();
    // Only Alice is left in the chosen list, so row 0 is hers and removing it empties the
    // selection.
    const QRect first = chosen->visualRect(chosen->model()->index(0, 0));
    QTest::mouseClick(chosen->viewport(), Qt::LeftButton, {}, groups::UserTileV3::removeButtonRect(first).center());
    EXPECT_TRUE(selected->empty());
}

TEST(GroupMemberSearch, AChosenUsersSuggestionStandsOutInTheHighlightColour) {
    testing::ensureApp();
    const auto alice = user("alice", "Alice", "Liddell", "alice@lab.org");
    const auto bob = user("bob", "Bob", "Builder", std::nullopt);
    auto selected = std::make_shared<groups::Members>(groups::Members{bob});
    groups::UserSelectionSearchBar bar([&] { return rest::Future<groups::Members>::ready({bob, alice}); }, selected);
    QListView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSuggestions(bar, 500, view));
    const QImage shot = view->grab().toImage();
    // A spot of each row with nothing painted on it but the row's background.
    const auto spot = [&](int row) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        // The picture shows the whole view, frame included, so the viewport's position is added to
        // the row's coordinates.
        const QPoint at = view->viewport()->pos() + QPoint(groups::UserTileV3::removeButtonRect(r).left() - 24, r.top() + 4);
        // A grab holds device pixels; the logical point is scaled by the ratio to hit the same
        // spot on a high density screen.
        return shot.pixelColor(at * shot.devicePixelRatio());
    };
    const QColor free = spot(0), chosen = spot(1);  // Alice, Bob
    // Adds the differences of the three channels, from 0 to 765. Two greys 16 apart give 48, which
    // is not yet enough.
    const int difference = std::abs(free.red() - chosen.red()) + std::abs(free.green() - chosen.green()) +
                           std::abs(free.blue() - chosen.blue());
    EXPECT_GT(difference, 48) << free.name().toStdString() << " " << chosen.name().toStdString();
}

TEST(ScopeMemberSearch, FindsByAnyFieldInServerOrderAndRemovesByTheUserName) {
    testing::ensureApp();
    const auto ann = userV2("ann", "Ann", "Lee", "ann@chem.example");
    const auto ben = userV2("ben", "Ben", "Hur", std::nullopt);
    auto selected = std::make_shared<scopes::ScopeUsers>(scopes::ScopeUsers{ben});
    scopes::UserSelectionSearchBar bar([&] { return rest::Future<scopes::ScopeUsers>::ready({ben, ann}); }, selected);
    QListView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSuggestions(bar, 600, view));
    // Sorting by name would put ann first, so ben in row 0 shows that the fetched order is kept.
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("ben"));  // the server's order
    EXPECT_TRUE(view->model()->index(0, 0).data(scopes::ScopeUserRowsModel::ChosenRole).toBool());

    // "chem" occurs only in Ann's e-mail address, so one row is left and clickRow(view, 0) below
    // means her.
    QTest::keyClicks(bar.frame()->searchBar(), "chem");
    ASSERT_EQ(view->model()->rowCount(), 1);
    clickRow(view, 0);
    // The second click must not add her again; the size stays 2.
    clickRow(view, 0);
    ASSERT_EQ(selected->size(), 2u);

    QListView* chosen = bar.frame()->chosenView();
    // Ben was chosen before Ann and new users go to the end, so row 0 of the chosen list is his.
    const QRect first = chosen->visualRect(chosen->model()->index(0, 0));
    QTest::mouseClick(chosen->viewport(), Qt::LeftButton, {}, scopes::ScopeUserRow::removeButtonRect(first).center());
    ASSERT_EQ(selected->size(), 1u);
    EXPECT_EQ(selected->at(0).username(), "ann");
}

// The server renamed a chosen member since the dialog read him: his suggestion row (the newer
// record) shows him chosen, and its remove button takes him out of the chosen list.
TEST(ScopeMemberSearch, AChosenMemberTheServerRenamedIsRemovedFromHisNewRow) {
    testing::ensureApp();
    const auto ann = userV2("ann", "Ann", "Lee", "ann@chem.example");
    const auto ben = userV2("ben", "Ben", "Hur", std::nullopt);
    // A copy of ben with another first name and e-mail but the same username. Comparing whole
    // records would take it for a different user.
    const auto renamed = ben.rebuild([](kc::UserReadBuilder& b) { b.firstname("Benjamin").email(std::string("ben@chem.example")); });
    auto selected = std::make_shared<scopes::ScopeUsers>(scopes::ScopeUsers{ben, ann});
    scopes::UserSelectionSearchBar bar([&] { return rest::Future<scopes::ScopeUsers>::ready({renamed, ann}); }, selected);
    QListView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSuggestions(bar, 600, view));
    // Without the chosen mark the row would have no remove button, and the click below would test
    // something else.
    ASSERT_TRUE(view->model()->index(0, 0).data(scopes::ScopeUserRowsModel::ChosenRole).toBool());
    const QRect row = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, scopes::ScopeUserRow::removeButtonRect(row).center());
    // The click was on the new record, yet the old one has left the list: the match is made by
    // username.
    ASSERT_EQ(selected->size(), 1u);
    EXPECT_EQ(selected->at(0).username(), "ann");
    EXPECT_EQ(bar.chosenModel()->rowCount(), 1);
}

// Contrast of two colours as the accessibility guidelines reckon it (1 to 21).
double contrast(const QColor& a, const QColor& b) {
    // Turns each channel from its stored value into linear light, then weighs green most and blue
    // least. A channel of 0.5 becomes about 0.21.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. White on black
    // gives 1.05 / 0.05 = 21; the grey of 0.5 on white gives about 1.05 / 0.26 = 4.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A row's bin: its strongest contrast against the row's own background, and the colour of
// that pixel (the ink the bin is drawn in).
struct Bin {
    // The lowest contrast there is. If no pixel differs from the background, it stays 1 and ink
    // stays an invalid colour, which fails the 3:1 check.
    double contrast = 1;
    QColor ink;
};
Bin binOf(QListView* view, int row) {
    const QImage shot = view->grab().toImage();
    // Moved from viewport to view coordinates, because the grab includes the view's frame.
    const QRect r = view->visualRect(view->model()->index(row, 0)).translated(view->viewport()->pos());
    // Takes 5 pixels off each side, so that only the inside of the button is searched.
    const QRect bin = scopes::ScopeUserRow::removeButtonRect(r).adjusted(5, 5, -5, -5);
    const qreal ratio = shot.devicePixelRatio();
    // Taken from the row itself, 12 left of the searched area and 2 below the row's top, so a
    // highlighted row is measured against its highlight.
    const QColor background = shot.pixelColor(QPoint(bin.left() - 12, r.top() + 2) * ratio);
    Bin out;
    // Steps in logical pixels, so at ratio 2 it reads one device pixel in four. The bounds are
    // inclusive because bottom() and right() of a QRect name its last pixels.
    for (int y = bin.top(); y <= bin.bottom(); ++y)
        for (int x = bin.left(); x <= bin.right(); ++x) {
            const QColor c = shot.pixelColor(QPoint(x, y) * ratio);
            if (contrast(c, background) > out.contrast) out = {contrast(c, background), c};
        }
    return out;
}

// The three differences together may be 24, be it 8 in each channel or 24 in one. This leaves room
// for strokes that are slightly blended with the background.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 24;
}

// The second line of a group member row (e-mail and user name) reads at 4.5:1 on its row in
// both themes, a chosen one's highlight included, drawn at device ratio 1 and 3.
TEST(GroupMemberSearch, TheSecondLineOfARowReadsInBothThemesAtRatioOneAndThree) {
    testing::ensureApp();
    const auto alice = user("alice", "Alice", "Liddell", "alice@lab.org");
    const auto bob = user("bob", "Bob", "Builder", "bob@lab.org");
    auto selected = std::make_shared<groups::Members>(groups::Members{bob});
    groups::UserSelectionSearchBar bar([&] { return rest::Future<groups::Members>::ready({bob, alice}); }, selected);
    QListView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSuggestions(bar, 500, view));
    for (const bool dark : {false, true}) {
        // The palette changes on the bar already on screen, so the rows have to pick it up without
        // being built again.
        bar.setPalette(buildTheme(dark).palette());
        // The rows are laid out and the palette taken before anything is drawn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->visualRect(view->model()->index(1, 0)).isEmpty(); }, 30000));
        QApplication::processEvents();
        for (const qreal ratio : {1.0, 3.0}) {
            QWidget* port = view->viewport();
            // The image has ratio times the viewport's pixels, and with the ratio set on it the
            // painting still uses logical coordinates. This tests ratio 3 on any screen.
            QImage shot(port->size() * ratio, QImage::Format_ARGB32);
            shot.setDevicePixelRatio(ratio);
            shot.fill(Qt::transparent);
            port->render(&shot);
            for (int row = 0; row < 2; ++row) {  // Alice free, Bob chosen
                SCOPED_TRACE(::testing::Message() << (dark ? "dark" : "light") << " ratio " << ratio << " row " << row);
                const QRect r = view->visualRect(view->model()->index(row, 0));
                // The lower half of the row, from 66 right of its left edge. For a row 64 high at
                // the origin, bottom() is 63 and the centre 31, so the area starts at y 31 and is
                // 63 - 12 - 31 = 20 high.
                const QRect line(r.left() + 12 + 40 + 14, r.center().y(), 200, r.bottom() - 12 - r.center().y());
                // Pixel access ignores the ratio, so the area is scaled by hand: at ratio 3 the
                // 200 wide strip becomes 600 pixels.
                const QRect px(line.topLeft() * ratio, line.size() * ratio);
                // Text covers less of the strip than the row does, so the most frequent colour is
                // the background, highlighted or not.
                const QColor background = testing::dominantColorIn(shot, px);
                EXPECT_GE(testing::bestContrastIn(shot, px, background), 4.5) << background.name().toStdString();
            }
        }
    }
}

TEST(ScopeMemberSearch, TheBinsOfChosenUsersStandOutInBothThemesAndFollowAPaletteChange) {
    testing::ensureApp();
    const auto ann = userV2("ann", "Ann", "Lee", "ann@chem.example");
    const auto ben = userV2("ben", "Ben", "Hur", std::nullopt);
    auto selected = std::make_shared<scopes::ScopeUsers>(scopes::ScopeUsers{ben});
    scopes::UserSelectionSearchBar bar([&] { return rest::Future<scopes::ScopeUsers>::ready({ben, ann}); }, selected);
    ASSERT_NO_FATAL_FAILURE(openSearch(bar, 600));
    QListView* suggestions = bar.frame()->suggestionView();
    QListView* chosen = bar.frame()->chosenView();
    ASSERT_EQ(suggestions->model()->rowCount(), 2);
    ASSERT_EQ(chosen->model()->rowCount(), 1);
    // The same bar, its palette changed while it is shown: light, dark and back.
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark);
        const QPalette palette = buildTheme(dark).palette();
        bar.setPalette(palette);
        // Ben is chosen: his suggestion carries the bin in the theme's highlight, his chosen row in
        // the text colour, each at least 3:1 against its row as graphics want.
        const Bin suggested = binOf(suggestions, 0), listed = binOf(chosen, 0);
        EXPECT_GE(suggested.contrast, 3.0);
        EXPECT_GE(listed.contrast, 3.0);
        // Contrast alone would accept any strong colour, so the ink is also compared with the
        // theme's own.
        EXPECT_TRUE(near(suggested.ink, palette.color(QPalette::Highlight))) << suggested.ink.name().toStdString();
        EXPECT_TRUE(near(listed.ink, palette.color(QPalette::Text))) << listed.ink.name().toStdString();
    }
}

// Both member searches: answers may come back out of order; each is kept as the users, but
// only the answer to the newest keystroke replaces the suggestions, and a failed fetch
// changes nothing.
template <class State, class User>
void checkNewestAnswerWins(const User& first, const User& second) {
    // Collects the promises in request order, so an index says how old a request is.
    std::vector<rest::Promise<std::vector<User>>> pending;
    State state([&] {
        pending.emplace_back();
        return pending.back().future();
    }, nullptr);
    // Counts the signal, which tells a replacement by equal suggestions apart from no change at
    // all.
    int shown = 0;
    QObject::connect(&state, &State::suggestionsChanged, [&] { ++shown; });
    // Both requests have the same empty text, so only their order can decide which answer counts.
    state.buildSuggestions(QString());
    state.buildSuggestions(QString());
    ASSERT_EQ(pending.size(), 2u);
    pending[1].resolve({second});
    ASSERT_EQ(state.suggestions().size(), 1u);
    EXPECT_EQ(state.suggestions()[0], second);
    // The late answer still becomes the known users, now two, while suggestions and signal count
    // stay as they were.
    pending[0].resolve({first, second});  // the older answer, late
    EXPECT_EQ(state.users().size(), 2u);
    ASSERT_EQ(state.suggestions().size(), 1u);
    EXPECT_EQ(state.suggestions()[0], second);
    EXPECT_EQ(shown, 1);
    state.buildSuggestions(QString());
    // This is the newest request, yet its failure neither clears the suggestions nor emits the
    // signal.
    pending[2].reject(std::make_exception_ptr(std::runtime_error("offline")));
    ASSERT_EQ(state.suggestions().size(), 1u);
    EXPECT_EQ(shown, 1);
}

TEST(MemberSearch, OnlyTheNewestRequestReplacesTheSuggestions) {
    testing::ensureApp();
    // Both states go through the same steps, so they must keep the same member names, and their
    // user records must be comparable with ==.
    checkNewestAnswerWins<groups::MemberSearchState>(user("al", "Alan", "Turing", std::nullopt),
                                                     user("bo", "Bob", "Marley", std::nullopt));
    checkNewestAnswerWins<scopes::ScopeMemberSearchState>(userV2("ann", "Ann", "Lee", std::nullopt),
                                                          userV2("ben", "Ben", "Hur", std::nullopt));
}

}  // namespace
}  // namespace vardelo
