// The searchable drop-downs and the attribute filter list over fake requests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "models/query_selection.h"
#include "rest/request_error.h"
#include "screens/browser/search/attributes_filter.h"
#include "ui_common/outside_text.h"
#include "widgets/searchable_dropdown.h"
#include "test_support.h"

using namespace vardelo;

namespace {

// Fixture of the drop-down tests. It keeps no data between them; its one task is to have the
// application object ready before a test builds a state or a widget. Some tests drive the state
// objects alone and call their handlers directly, others put the real controls into a Window and
// work them with mouse and key events.
class Dropdowns : public ::testing::Test {
protected:
    void SetUp() override { vardelo::testing::ensureApp(); }
};

// Both state classes run over the same table, so a change to the matching of one alone fails here.
// The match is by containment, not by prefix: "SURE" finds "pressure". An empty search lists every
// option.
TEST_F(Dropdowns, TheFilterIgnoresLetterCaseAndKeepsTheOrder) {
    const QStringList options = {"temperature", "pressure", "Tempo", "humidity"};
    const struct {
        const char* search;
        QStringList expected;
    } cases[] = {{"TEMP", {"temperature", "Tempo"}},
                 {"temp", {"temperature", "Tempo"}},
                 {"", options},
                 {"SURE", {"pressure"}},
                 {"xyz", {}}};
    for (const auto& c : cases) {
        // The states are made anew for each case, so no search text carries over from the case
        // before.
        SearchableSingleDropdownState single(options, {});
        single.setSearchText(c.search);
        EXPECT_EQ(single._filteredOptions(), c.expected) << c.search;
        SearchableMultiDropdownState multi(options, {});
        multi.setSearchText(c.search);
        EXPECT_EQ(multi._filteredOptions(), c.expected) << c.search;
    }
}

// The listing is the options followed by the selected values that are not among them: options a,
// b, c with "gone" and "b" selected give a, b, c, gone. "b" is offered, so it is neither repeated
// nor stale.
TEST_F(Dropdowns, ASelectedValueTheOptionsNoLongerOfferIsListedLastStruckAndCanBeUnticked) {
    auto selection = std::make_shared<QStringList>(QStringList{"gone", "b"});
    QList<QStringList> told;
    // The last argument is shared with the test, not handed over: the state edits this very list,
    // and the callback tells of each change besides.
    SearchableMultiDropdownState state({"a", "b", "c"}, [&](const QStringList& s) { told.append(s); }, {}, selection);
    EXPECT_EQ(state._filteredOptions(), (QStringList{"a", "b", "c", "gone"}));
    EXPECT_TRUE(state.isStale("gone"));
    EXPECT_FALSE(state.isStale("b"));
    // The search covers stale values too: "GO" matches "gone" and none of a, b, c.
    state.setSearchText("GO");
    EXPECT_EQ(state._filteredOptions(), QStringList{"gone"});
    state._toggleItem("gone");
    // The owner's list itself changed.
    EXPECT_EQ(*selection, QStringList{"b"});
    // One toggle makes one call, and the call carries the whole remaining selection, not the value
    // that changed.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringList{"b"});
    // The search is still "GO". Once unticked, "gone" is neither offered nor selected, so it drops
    // out of the listing and cannot be ticked again from there.
    EXPECT_TRUE(state._filteredOptions().isEmpty());
    // The toggle goes by value, not by row, so it works on "a" although the search hides it. New
    // ticks are appended, which makes the order that of ticking: b, then a.
    state._toggleItem("a");
    EXPECT_EQ(*selection, (QStringList{"b", "a"}));
}

// "AL" matches "alpha" and "alps" only. "gamma" is ticked but hidden, so it has to survive both
// the ticking and the unticking of all matches.
TEST_F(Dropdowns, SelectAllMatchesTicksAndUnticksOnlyTheVisibleEntries) {
    QList<QStringList> told;
    SearchableMultiDropdownState state({"alpha", "beta", "alps", "gamma"}, [&](const QStringList& s) { told.append(s); },
                                       {}, std::make_shared<QStringList>(QStringList{"gamma"}));
    state.setSearchText("AL");
    EXPECT_EQ(state.toggleAllText(), "Select All Matches");
    state._toggleAllVisible();
    // What was ticked before keeps its place, and the matches follow in the order of the options.
    EXPECT_EQ(state.selection(), (QStringList{"gamma", "alpha", "alps"}));
    EXPECT_EQ(state.toggleAllText(), "Deselect All Matches");
    state._toggleAllVisible();
    EXPECT_EQ(state.selection(), QStringList{"gamma"});
    // Each press of the button is told once, although it changed two entries.
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told.last(), QStringList{"gamma"});
    // Partly ticked matches: the button ticks the rest.
    state._toggleItem("alps");
    // The text turns to "Deselect" only when every visible entry is ticked; here "alpha" is still
    // open.
    EXPECT_EQ(state.toggleAllText(), "Select All Matches");
    state._toggleAllVisible();
    // "alps" keeps its place and only the missing "alpha" is appended; unticking all first and
    // ticking again would have given alpha, alps.
    EXPECT_EQ(state.selection(), (QStringList{"gamma", "alps", "alpha"}));
}

// An outside click does not close the list itself, it begins a wait. At the end of the wait the
// state looks at the focus last reported to it: with the focus it stays open, without it the list
// closes and the owner is told.
TEST_F(Dropdowns, TheCloseCheckWaitsAndAsksTheFieldsFocus) {
    int finished = 0;
    SearchableSingleDropdownState state({"a"}, {}, [&] { ++finished; });
    int focusReleases = 0;
    // The request to release the focus is a signal of its own beside the finished callback, so the
    // two are counted apart.
    QObject::connect(&state, &SearchableDropdownState::focusReleaseRequested, [&] { ++focusReleases; });
    // There is no widget here; the test reports the focus in place of the field. Gaining the focus
    // is what opens the list.
    state._onFocusChanged(true);
    ASSERT_TRUE(state.isOpen());
    // A click on the field: the focus is back when the check runs.
    state.onOutsideClick();
    // The list is open before the check and after it, so the test has to wait until the check has
    // run; otherwise the next line would pass without proving anything. The 30000 ms are an upper
    // limit, as qWaitFor returns once the condition holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.closeCheckPending(); }, 30000));
    EXPECT_TRUE(state.isOpen());
    EXPECT_EQ(finished, 0);
    // Moving the focus away by keyboard closes nothing.
    state._onFocusChanged(false);
    // The loss of the focus is only noted. It takes effect at the next close check.
    EXPECT_TRUE(state.isOpen());
    // A click elsewhere, twice within the wait: closed once, told once.
    state.onOutsideClick();
    EXPECT_TRUE(state.closeCheckPending());
    EXPECT_TRUE(state.isOpen());
    // This second click comes while the first check is still pending and must not lead to a second
    // closing.
    state.onOutsideClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.isOpen(); }, 30000));
    // The list may be closed while a check is still due. Waiting for that one too lets a second
    // closing show up in the counts below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.closeCheckPending(); }, 30000));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(focusReleases, 1);
}

// A close check begun now, on a control of its own, run to its end: a check begun earlier
// with the same wait has had its turn by then.
void awaitALaterCloseCheck() {
    // A failed ASSERT leaves only this function, not the test that called it.
    int closed = 0;
    // No focus is ever reported to this state, so its check finds the field without focus and
    // closes the list, which makes the count exactly one.
    SearchableMultiDropdownState later(QStringList{"a"}, nullptr, [&] { ++closed; });
    later._showOverlay();
    later.onOutsideClick();
    ASSERT_TRUE(later.closeCheckPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.closeCheckPending(); }, 30000));
    ASSERT_EQ(closed, 1);
}

TEST_F(Dropdowns, AControlRemovedDuringTheWaitCallsNothing) {
    int finished = 0;
    // Held by pointer so that the state can be destroyed in the middle of the test, while its
    // callback and the counter live on.
    auto state = std::make_unique<SearchableMultiDropdownState>(QStringList{"a"}, nullptr, [&] { ++finished; });
    state->_showOverlay();
    state->onOutsideClick();
    ASSERT_TRUE(state->closeCheckPending());
    // The state goes with its check still pending. If the check ran all the same, it would work on
    // a destroyed object and raise the count.
    state.reset();
    // The destroyed control has nothing left to wait on, so the end of a later check serves as the
    // sign that its time has passed.
    awaitALaterCloseCheck();
    EXPECT_EQ(finished, 0);
}

// A window holding a control, shown and active so the field can take the focus.
struct Window {
    // Must stay the first member: the layout and the label are built with its address, and members
    // are initialised in the order of their declaration. As their parent it also deletes them.
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    // The target for clicks that have to land outside a control.
    QLabel* elsewhere = new QLabel(QStringLiteral("elsewhere"), &window);
    Window() {
        window.resize(360, 500);
        column->addWidget(elsewhere);
    }
    // Call it after the controls are added, since the stretch has to come last to take the free
    // height and leave the controls at the top.
    void show() {
        column->addStretch(1);
        window.show();
        QApplication::setActiveWindow(&window);
        // Without an active window no field reports the focus, and the lists would not open by
        // themselves. A failure here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// The way of a choice: the focus opens the list, typing narrows it, a click on a row tells the
// owner, fills the field, closes the list and gives up the focus.
TEST_F(Dropdowns, ChoosingInTheSingleControlFillsTheFieldAndClosesTheList) {
    Window w;
    QStringList chosen;
    // The window is the parent and deletes the control, so the test never does.
    auto* dropdown = new SearchableSingleDropdown({"sample", "device", "operator"}, [&](const QString& k) { chosen.append(k); },
                                                  300, "Search keys..", {}, &w.window);
    w.column->addWidget(dropdown);
    w.show();
    EXPECT_EQ(dropdown->field()->placeholderText(), "Search keys..");
    // Shown: the field takes the focus, which opens the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->state().isOpen(); }, 30000));
    EXPECT_TRUE(dropdown->field()->hasFocus());
    ASSERT_TRUE(dropdown->panel());
    EXPECT_EQ(dropdown->panel()->width(), dropdown->field()->width());
    // The panel begins right below the field, at the field's height, and is as wide as the field.
    // The positions are compared on the screen because the two widgets need not have the same
    // parent.
    EXPECT_EQ(dropdown->panel()->mapToGlobal(QPoint(0, 0)), dropdown->field()->mapToGlobal(QPoint(0, dropdown->field()->height())));
    EXPECT_LE(dropdown->panel()->height(), 300);
    QTest::keyClicks(dropdown->field(), "DEV");
    ASSERT_EQ(dropdown->entriesModel()->rowCount(), 1);
    QListView* list = dropdown->listView();
    // The row counts within the filtered list, so row 0 is "device" here although it is the second
    // option. visualRect gives viewport coordinates, which is why the click goes to the viewport
    // and not to the list.
    const QRect row = list->visualRect(dropdown->entriesModel()->index(0, 0));
    EXPECT_GE(row.height(), SearchableDropdownBase::kMinRowHeight);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen.isEmpty(); }, 30000));
    EXPECT_EQ(chosen, QStringList{"device"});
    EXPECT_EQ(dropdown->field()->text(), "device");
    EXPECT_FALSE(dropdown->state().isOpen());
    EXPECT_FALSE(dropdown->field()->hasFocus());
    // Opened again, the chosen option is marked.
    dropdown->field()->setFocus();
    // No wait is needed: in an active window setFocus delivers the focus at once, and the list
    // opens with it.
    ASSERT_TRUE(dropdown->state().isOpen());
    // An empty search lists all three options whatever the search was before, so "device" stands
    // at its own index 1.
    dropdown->state().setSearchText("");
    const auto& entries = dropdown->entriesModel()->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[1].chosen);
    EXPECT_FALSE(entries[0].chosen);
}

// A key with a line break shows as one row: the break and its override as codes.
TEST_F(Dropdowns, AnOptionWithALineBreakIsOneCodedRow) {
    Window w;
    // U+202E is the right-to-left override: shown raw, it would turn round the text that follows
    // it. The line break would split the row.
    const QString broken = QString::fromUtf8("Beam\nline\u202E");
    auto* dropdown = new SearchableSingleDropdown({"plain", broken}, [](const QString&) {}, 300, "Search keys..", {},
                                                  &w.window);
    w.column->addWidget(dropdown);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->state().isOpen(); }, 30000));
    const QModelIndex row = dropdown->entriesModel()->index(1, 0);
    // Only the text for display is coded. TextRole keeps the option as it came, because the choice
    // has to hand back the real key.
    EXPECT_EQ(row.data().toString(), QString::fromUtf8("Beam<U+000A>line<U+202E>"));
    EXPECT_EQ(row.data(DropdownEntriesModel::TextRole).toString(), broken);
}

// Keys and values come from the server: a megabyte option lays out a bounded row with its
// reordering characters as codes, and a click on it still chooses the whole text.
TEST_F(Dropdowns, AMegabyteOptionIsABoundedCodedRowAndChosenWhole) {
    Window w;
    QStringList chosen;
    // Four letters, the override and 1,048,576 times "m".
    const QString mega = QString::fromUtf8("Beam\u202E") + QString(1 << 20, 'm');
    auto* dropdown = new SearchableSingleDropdown({"plain", mega}, [&](const QString& k) { chosen.append(k); }, 300,
                                                  "Search keys..", {}, &w.window);
    w.column->addWidget(dropdown);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->state().isOpen(); }, 30000));
    const QModelIndex row = dropdown->entriesModel()->index(1, 0);
    const QString shown = row.data().toString();
    // The code stands where the character stood, so the cut text still reads from the start of the
    // option.
    EXPECT_TRUE(shown.startsWith("Beam<U+202E>mmm"));
    // At most one character more than the limit, against over a million in the option, so the cost
    // of laying out the row does not grow with the option.
    EXPECT_LE(shown.size(), ui::kShownNameLimit + 1);
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    EXPECT_EQ(row.data(DropdownEntriesModel::TextRole).toString(), mega);
    QListView* list = dropdown->listView();
    const QRect rect = list->visualRect(row);
    EXPECT_LE(rect.height(), 300);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen.isEmpty(); }, 30000));
    // The choice must come from the option itself; taken from the shown row it would be cut and
    // coded.
    EXPECT_EQ(chosen, QStringList{mega});
}

TEST_F(Dropdowns, ClicksInTheListKeepTheFocusAndOnlyClicksElsewhereCloseIt) {
    Window w;
    QList<QStringList> told;
    int finished = 0;
    auto* dropdown = new SearchableMultiDropdown({"a", "b"}, [&](const QStringList& s) { told.append(s); }, 300,
                                                 "Search values..", [&] { ++finished; }, nullptr, &w.window);
    w.column->addWidget(dropdown);
    w.show();
    // Both conditions matter: the clicks below are to show that the focus stays, so it must be
    // there first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->state().isOpen() && dropdown->field()->hasFocus(); }, 30000));
    QListView* list = dropdown->listView();
    ASSERT_TRUE(list);
    // A click on a list that took the focus would take it from the field, and the close check
    // would then shut the list after every tick.
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(dropdown->entriesModel()->index(1, 0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, 30000));
    EXPECT_EQ(told[0], QStringList{"b"});
    EXPECT_TRUE(dropdown->field()->hasFocus());
    EXPECT_TRUE(dropdown->entriesModel()->entries()[1].checked);
    QToolButton* all = dropdown->toggleAllButton();
    ASSERT_TRUE(all);
    // One of the two entries is ticked, so the button offers to tick the rest. With no search text
    // every entry counts as a match.
    EXPECT_EQ(all->text(), "Select All Matches");
    EXPECT_EQ(all->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 30000));
    // "b" was ticked first and stays first, although "a" comes before it in the options.
    EXPECT_EQ(told[1], (QStringList{"b", "a"}));
    EXPECT_EQ(all->text(), "Deselect All Matches");
    EXPECT_TRUE(dropdown->field()->hasFocus());
    // A click on the field keeps the list open.
    QTest::mouseClick(dropdown->field(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dropdown->state().closeCheckPending(); }, 30000));
    // The list outlives a click on its own field because the field has the focus when the check is
    // made.
    EXPECT_TRUE(dropdown->state().isOpen());
    EXPECT_EQ(finished, 0);
    // A click elsewhere closes it after the wait and tells the owner once.
    QTest::mouseClick(w.elsewhere, Qt::LeftButton);
    // Right after the click the list is still open; only the check at the end of the wait closes
    // it.
    EXPECT_TRUE(dropdown->state().isOpen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dropdown->state().isOpen(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dropdown->state().closeCheckPending(); }, 30000));
    EXPECT_EQ(finished, 1);
    // The panel exists only while the list is open. Code that holds its pointer must ask for it
    // again after each opening.
    EXPECT_FALSE(dropdown->panel());
    EXPECT_FALSE(dropdown->field()->hasFocus());
}

// The whole way by keyboard: the marked row is an index kept beside the focus, which stays in the
// field until a row is chosen.
TEST_F(Dropdowns, TheSingleControlIsWorkedByKeyboardAndHandsTheFocusOn) {
    Window w;
    QStringList chosen;
    auto* dropdown = new SearchableSingleDropdown({"sample", "device", "operator"}, [&](const QString& k) { chosen.append(k); },
                                                  300, "Search keys..", {}, &w.window);
    // Made after the drop-down, so it follows it in Qt's default tab order. That makes it the
    // widget the focus moves on to after a choice.
    auto* after = new QPushButton(QStringLiteral("after"), &w.window);
    w.column->addWidget(dropdown);
    w.column->addWidget(after);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->state().isOpen() && dropdown->field()->hasFocus(); }, 30000));
    // -1 stands for no marked row; the keys then belong to the field alone.
    EXPECT_EQ(dropdown->keyboardRow(), -1);
    // Down moves through the rows and stops at the last; Up goes back.
    const struct {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
    // The steps build on each other, from -1 to 0, 1, 2, again 2, then 1, so their order cannot be
    // changed without new expected rows.
    for (const auto& step : steps) {
        QTest::keyClick(dropdown->field(), step.key);
        EXPECT_EQ(dropdown->keyboardRow(), step.row);
        const auto& entries = dropdown->entriesModel()->entries();
        // One row at most carries the mark: moving it has to clear the row it left.
        for (int r = 0; r < 3; ++r) EXPECT_EQ(entries[static_cast<std::size_t>(r)].keyboard, r == step.row);
    }
    // The marked row is painted apart from the others.
    QListView* list = dropdown->listView();
    // After the last step row 1 is marked and row 2 is not. Both pixels lie 4 px inside the right
    // edge, to the right of these short texts, so the comparison is between the row backgrounds.
    const QImage rows = list->viewport()->grab().toImage();
    const QRect marked = list->visualRect(dropdown->entriesModel()->index(1, 0));
    const QRect plain = list->visualRect(dropdown->entriesModel()->index(2, 0));
    EXPECT_NE(rows.pixelColor(marked.right() - 4, marked.center().y()), rows.pixelColor(plain.right() - 4, plain.center().y()));
    // Typing starts again from the field.
    QTest::keyClicks(dropdown->field(), "o");
    // Row 1 was marked before the typing. The search changed the rows, so an old mark could point
    // at another option.
    EXPECT_EQ(dropdown->keyboardRow(), -1);
    // With no row marked Return chooses nothing, even though a single match is listed.
    QTest::keyClick(dropdown->field(), Qt::Key_Return);
    EXPECT_TRUE(chosen.isEmpty());
    // "o" leaves only "operator", so the second Down stays on row 0.
    QTest::keyClick(dropdown->field(), Qt::Key_Down);
    QTest::keyClick(dropdown->field(), Qt::Key_Down);
    // Qt reports the Enter of the number pad as a key of its own, apart from Return; both have to
    // choose.
    QTest::keyClick(dropdown->field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(chosen, QStringList{"operator"});
    EXPECT_EQ(dropdown->field()->text(), "operator");
    EXPECT_FALSE(dropdown->state().isOpen());
    // A choice by keyboard passes the focus on to the next widget, so the user can go on without
    // the mouse.
    EXPECT_TRUE(after->hasFocus());
    // Back by Shift+Tab the list opens again; Escape closes it and keeps the focus.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(dropdown->field()->hasFocus());
    EXPECT_TRUE(dropdown->state().isOpen());
    QTest::keyClick(dropdown->field(), Qt::Key_Escape);
    EXPECT_FALSE(dropdown->state().isOpen());
    EXPECT_FALSE(dropdown->panel());
    EXPECT_TRUE(dropdown->field()->hasFocus());
    // After Escape the field still has the focus, so no focus change can open the list again; Down
    // does it instead. This first Down only opens the list and marks no row.
    QTest::keyClick(dropdown->field(), Qt::Key_Down);
    EXPECT_TRUE(dropdown->state().isOpen());
    EXPECT_EQ(dropdown->keyboardRow(), -1);
}

// Enter on a marked row toggles that row. Unlike the single control, the list stays open and keeps
// both the focus and the mark, so several rows can be ticked in one go.
TEST_F(Dropdowns, EnterTicksTheMarkedRowOfTheMultipleControlAndKeepsItOpen) {
    Window w;
    QList<QStringList> told;
    auto* dropdown = new SearchableMultiDropdown({"a", "b", "c"}, [&](const QStringList& s) { told.append(s); }, 300,
                                                 "Search values..", {}, nullptr, &w.window);
    w.column->addWidget(dropdown);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->state().isOpen() && dropdown->field()->hasFocus(); }, 30000));
    QTest::keyClick(dropdown->field(), Qt::Key_Up);  // from the field, Up goes to the last row
    // Three options, so the last row is 2.
    EXPECT_EQ(dropdown->keyboardRow(), 2);
    QTest::keyClick(dropdown->field(), Qt::Key_Return);
    QTest::keyClick(dropdown->field(), Qt::Key_Up);
    QTest::keyClick(dropdown->field(), Qt::Key_Return);
    ASSERT_EQ(told.size(), 2);
    // Row 2 was ticked before row 1, and the selection keeps that order.
    EXPECT_EQ(told[1], (QStringList{"c", "b"}));
    EXPECT_TRUE(dropdown->state().isOpen());
    EXPECT_TRUE(dropdown->field()->hasFocus());
    // The mark stays on row 1 after the tick, so the next Return unticks the same "b" and leaves
    // "c".
    EXPECT_EQ(dropdown->keyboardRow(), 1);
    QTest::keyClick(dropdown->field(), Qt::Key_Return);
    EXPECT_EQ(told.last(), QStringList{"c"});
    EXPECT_TRUE(dropdown->entriesModel()->entries()[2].checked);
    EXPECT_FALSE(dropdown->entriesModel()->entries()[1].checked);
}

TEST_F(Dropdowns, NoOptionsAndNoSelectionShowNoValuesAndNoButton) {
    Window w;
    // The control has to work with no options, no callbacks and no selection of the owner's.
    auto* dropdown = new SearchableMultiDropdown({}, nullptr, 300, "Search values..", {}, nullptr, &w.window);
    w.column->addWidget(dropdown);
    w.show();
    // The panel opens even with nothing to list, and the label then takes the place of the hidden
    // list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->panel() != nullptr; }, 30000));
    ASSERT_TRUE(dropdown->emptyLabel());
    EXPECT_FALSE(dropdown->emptyLabel()->isHidden());
    EXPECT_EQ(dropdown->emptyLabel()->text(), "No values available");
    EXPECT_EQ(dropdown->emptyLabel()->height(), 50);
    EXPECT_TRUE(dropdown->listView()->isHidden());
    ASSERT_TRUE(dropdown->toggleAllButton());
    // isVisibleTo asks whether the button would be seen if the panel were shown, so the result
    // does not depend on the panel being on the screen.
    EXPECT_FALSE(dropdown->toggleAllButton()->isVisibleTo(dropdown->panel()));
    // A stale selection alone is a visible entry, struck through.
    auto* stale = new SearchableMultiDropdown({"a"}, nullptr, 300, "Search values..", {},
                                              std::make_shared<QStringList>(QStringList{"old"}), &w.window);
    // Index 1 puts the control between the label and the first drop-down. The window is already
    // shown, so the new child is shown by its own call.
    w.column->insertWidget(1, stale);
    stale->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stale->panel() != nullptr; }, 30000));
    const auto& entries = stale->entriesModel()->entries();
    // The offered "a" comes first and the stale "old" last. A stale entry is always a ticked one,
    // since only its place in the selection gets it listed.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].text, "old");
    EXPECT_TRUE(entries[1].stale && entries[1].checked);
    EXPECT_FALSE(entries[0].stale || entries[0].checked);
}

}  // namespace

namespace {

// "a" is given twice under "sample" to test that repeated values are dropped. The order of the
// keys matters as well: several tests reach "device" as the second row.
AttributeValues offered() { return {{"sample", {"a", "b", "a"}}, {"device", {"x", "y"}}, {"operator", {"kim"}}}; }

// Records each request body and answers from the table (or fails).
struct FakeAttributes {
    // One entry for each fetch, so the size is also the number of requests made.
    std::vector<kaplet_client::DatasetSelection> bodies;
    // Read when a fetch runs, not when it is made, so a test can change the answer or the failure
    // after the state has been built.
    AttributeValues answer = offered();
    bool fail = false;
    DistinctAttributesFetch fetch() {
        // The function holds the address of this object, so the object must neither move nor go
        // while a fetch can still be made.
        return [this](kaplet_client::DatasetSelection s) {
            bodies.push_back(s);
            // Both futures are already complete when they are returned, which lets the tests of
            // the bare state check the result without waiting.
            if (fail) return rest::Future<AttributeValues>::failed(std::runtime_error("attributes down"));
            return rest::Future<AttributeValues>::ready(answer);
        };
    }
    QStringList lastKeys() const {
        QStringList keys;
        // No request and a request without attributes both give an empty list; where the
        // difference matters, check the number of bodies as well.
        if (bodies.empty() || !bodies.back().attributes()) return keys;
        for (const auto& [k, v] : bodies.back().attributes()->entries()) keys.append(QString::fromStdString(k));
        return keys;
    }
};

class AttributeFilters : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        // Counts the notifications of the selection. Filling the selection counts too, so tests
        // set the counter back to zero before the step they measure.
        selection_.addListener([this] { ++restarts_; });
    }
    QuerySelectionNotifier selection_;
    int restarts_ = 0;
};

TEST_F(AttributeFilters, ANewFilterOffersOnlyKeysNotYetFiltered) {
    selection_.addAttribute("sample", "a");
    FakeAttributes fake;
    AttributesFilterState state(fake.fetch(), selection_);
    // Building the state already sends the first request.
    ASSERT_EQ(fake.bodies.size(), 1u);
    // "sample" has a filter, so it is not offered again; its values are changed by editing its
    // line.
    EXPECT_EQ(state.keyOptions(), (QStringList{"device", "operator"}));
    // Repeated values come once, first occurrence kept.
    EXPECT_EQ(state.available()[0].second, (QStringList{"a", "b"}));
    state.addFilter();
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::AddingWithoutKey);
    // Nothing is removed from the body for a new filter.
    EXPECT_EQ(fake.lastKeys(), QStringList{"sample"});
    // No second filter can be begun while one is being added.
    EXPECT_FALSE(state.showsAddButton());
}

// A request that carried the edited key's own values would narrow the answer to them, and no
// further value could be ticked. The fake answers the same to every request, so the body is what
// the test looks at.
TEST_F(AttributeFilters, EditingAFilterAsksWithoutItsOwnValuesAndOffersThemAll) {
    selection_.updateScope(QString("s1"));
    selection_.addAttribute("sample", "a");
    selection_.addAttribute("device", "x");
    FakeAttributes fake;
    AttributesFilterState state(fake.fetch(), selection_);
    state.startEditing("sample");
    // The first request came from the constructor, the second from startEditing.
    ASSERT_EQ(fake.bodies.size(), 2u);
    EXPECT_EQ(fake.lastKeys(), QStringList{"device"});
    // Only the edited key is left out of the body; the scope and the other filters stay in it.
    ASSERT_TRUE(fake.bodies.back().scopeUuids());
    EXPECT_EQ(fake.bodies.back().scopeUuids()->size(), 1u);
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::Editing);
    EXPECT_EQ(state.valueOptions(), (QStringList{"a", "b"}));
    EXPECT_EQ(state.currentValues("sample"), QStringList{"a"});
    const auto lines = state.lines();
    // The editor takes the place of the line it edits, so the order of the filters does not
    // change.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].kind, AttributesFilterState::Line::InlineEditor);
    EXPECT_EQ(lines[1].kind, AttributesFilterState::Line::Filter);
}

// A new key is written to the selection with its first tick, not when the editor closes, and each
// tick notifies the listeners once.
TEST_F(AttributeFilters, EveryTickOfANewKeyIsWrittenAndRestartsTheList) {
    FakeAttributes fake;
    AttributesFilterState state(fake.fetch(), selection_);
    state.addFilter();
    state._handleKeySelect("device");
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::AddingWithKey);
    EXPECT_EQ(state.valueOptions(), (QStringList{"x", "y"}));
    // The drop-down state is joined to the filter state by this callback alone, and each change
    // passes the whole list of ticked values.
    SearchableMultiDropdownState values(state.valueOptions(), [&](const QStringList& v) { state.onValuesChanged(v); });
    restarts_ = 0;
    values._toggleItem("x");
    values._toggleItem("y");
    EXPECT_EQ(restarts_, 2);
    ASSERT_EQ(selection_.attributes().size(), 1);
    EXPECT_EQ(selection_.attributes()[0].second, (QStringList{"x", "y"}));
    // While adding, the new key's filter shows in the editor, not as a line.
    EXPECT_TRUE(state.lines().isEmpty());
    // Unticking all keeps an empty filter that no request carries.
    values._toggleAllVisible();
    // Both values were ticked, so the toggle unticked both. The key stays with an empty list,
    // which keeps the editor open, and nonEmptyAttributes leaves it out.
    ASSERT_EQ(selection_.attributes().size(), 1);
    EXPECT_TRUE(selection_.attributes()[0].second.isEmpty());
    EXPECT_TRUE(selection_.nonEmptyAttributes().isEmpty());
    state._finishedEditingFilter();
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::Idle);
    // The key had been written, so closing the editor turns it into a line even without values.
    ASSERT_EQ(state.lines().size(), 1);
    EXPECT_EQ(state.lines()[0].key, "device");
}

// The filter is left twice, once before a key is chosen and once with a key but no tick. Choosing
// a key alone writes nothing to the selection, so nothing has to be undone and no listener is
// told.
TEST_F(AttributeFilters, LeavingANewFilterWithoutValuesLeavesNothing) {
    selection_.addAttribute("sample", "a");
    FakeAttributes fake;
    AttributesFilterState state(fake.fetch(), selection_);
    restarts_ = 0;
    state.addFilter();
    state._finishedEditingFilter();
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::Idle);
    state.addFilter();
    state._handleKeySelect("device");
    state._finishedEditingFilter();
    EXPECT_EQ(restarts_, 0);
    ASSERT_EQ(selection_.attributes().size(), 1);
    EXPECT_EQ(selection_.attributes()[0].first, "sample");
    EXPECT_TRUE(state.showsAddButton());
}

TEST_F(AttributeFilters, FailedLoadsOpenNoEditorButAClickedLineStaysChosen) {
    selection_.addAttribute("sample", "a");
    FakeAttributes fake;
    AttributesFilterState state(fake.fetch(), selection_);
    int changes = 0;
    QObject::connect(&state, &AttributesFilterState::changed, [&] { ++changes; });
    // Set after the state is built: the first load succeeded, and only the later ones fail.
    fake.fail = true;
    state.addFilter();
    // Adding begins only when its load succeeds, so the state stays idle and the user can press
    // the button again.
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::Idle);
    state.startEditing("sample");
    // For a clicked line the key is kept despite the failed load, since the editor can do with the
    // values of the first load.
    EXPECT_EQ(state.editedKey(), QString("sample"));
    EXPECT_EQ(changes, 0);
    // The values loaded earlier serve the editor.
    EXPECT_EQ(state.valueOptions(), (QStringList{"a", "b"}));
}

// A fetch the sign-out cancelled is no error: the log gets nothing; a fetch that failed
// otherwise is logged as one warning with its reason, never as an uncaught error with a stack.
TEST_F(AttributeFilters, ACancelledFetchIsNoUncaughtErrorAndAFailedOneIs) {
    struct Case {
        const char* what;
        rest::RequestError::Kind kind;
        // Whether the message of this case is expected in the log.
        bool logged;
    };
    const Case cases[] = {
        {"cancelled as the session ended", rest::RequestError::Kind::Cancel, false},
        {"refused by the server", rest::RequestError::Kind::BadResponse, true},
        {"no connection", rest::RequestError::Kind::ConnectionError, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text differs in each case, because the search below goes through the whole log and
        // must not find the message of an earlier case.
        const QString message = QString("attributes fetch: ") + c.what;
        auto fetch = [&](kaplet_client::DatasetSelection) {
            return rest::Future<AttributeValues>::failed(rest::RequestError(c.kind, rest::RequestOptions{}, message));
        };
        // The log may already hold such lines from earlier tests, so the counts before and after
        // are compared instead of asking for none.
        const auto before = vardelo::testing::appLogText().count("Uncaught error from the event loop");
        AttributesFilterState state(fetch, selection_);
        state.addFilter();
        // An error nobody handled would come up from the event loop, so the events have to run
        // before the log is read.
        QApplication::processEvents();
        const QString log = vardelo::testing::appLogText();
        EXPECT_EQ(log.count("Uncaught error from the event loop"), before);
        EXPECT_EQ(log.contains(message), c.logged);
    }
}

TEST_F(AttributeFilters, AnEditedFilterRemovedElsewhereEndsTheEditing) {
    selection_.addAttribute("sample", "a");
    FakeAttributes fake;
    AttributesFilterState state(fake.fetch(), selection_);
    state.startEditing("sample");
    // Taking away the last value this way removes the key as well, unlike unticking everything in
    // the editor. The edited filter is gone, and the state has to leave the editing with it.
    selection_.removeAttribute("sample", "a");
    EXPECT_EQ(state.mode(), AttributesFilterState::Mode::Idle);
    EXPECT_FALSE(state.chosenKey());
    EXPECT_TRUE(state.filters().isEmpty());
}

// The selection and the offer are separate: the keys to choose from follow the latest answer, the
// lines follow the selection. A filter on a key the new scope does not have stays visible and can
// be removed.
TEST_F(AttributeFilters, AScopeChangeReloadsAndKeepsFiltersTheNewScopeLacks) {
    selection_.addAttribute("sample", "a");
    FakeAttributes fake;
    AttributesFilterState state(fake.fetch(), selection_);
    fake.answer = {{"colour", {"red"}}};
    selection_.updateScope(QString("s2"));
    // The state listens to the selection itself; the changed scope alone caused this second
    // request.
    EXPECT_EQ(fake.bodies.size(), 2u);
    EXPECT_EQ(state.keyOptions(), QStringList{"colour"});
    ASSERT_EQ(state.lines().size(), 1);
    EXPECT_EQ(state.lines()[0].key, "sample");
    // Another notification without a scope change loads nothing.
    selection_.updateSearchQuery("x");
    EXPECT_EQ(fake.bodies.size(), 2u);
}

TEST_F(AttributeFilters, AListThatIsGoneFollowsNothing) {
    FakeAttributes fake;
    auto state = std::make_unique<AttributesFilterState>(fake.fetch(), selection_);
    // The selection outlives the state here. If the state still listened, the scope change below
    // would call into a destroyed object and send a second request.
    state.reset();
    selection_.addAttribute("sample", "a");
    selection_.updateScope(QString("s9"));
    EXPECT_EQ(fake.bodies.size(), 1u);
    EXPECT_EQ(selection_.attributes().size(), 1);
}

TEST_F(AttributeFilters, TextsOfALine) {
    EXPECT_EQ(AttributesFilterState::lineValuesText({"a", "b", "c"}), "a, b, c");
    // Each value has its own line with two spaces before it, and no line break follows the last
    // one.
    EXPECT_EQ(AttributesFilterState::toolTipBody({"a", "b"}), "  a\n  b");
    EXPECT_EQ(AttributesFilterState::toolTipBody({}), "");
}

// The list as a widget in an active window.
class AttributeFilterList : public AttributeFilters {
protected:
    // Takes a list without a parent; adding it to the layout gives it to the window, which deletes
    // it. A failed ASSERT in here does not end the calling test.
    void show(AttributesFilterWidget2* list) {
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 500);
        auto* column = new QVBoxLayout(window_.get());
        elsewhere_ = new QLabel(QStringLiteral("elsewhere"), window_.get());
        column->addWidget(list);
        column->addWidget(elsewhere_);
        column->addStretch(1);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        settle();
    }
    // Handling an event can post further ones, so a redraw may need more than one pass. It does
    // not wait for timers: the close check still needs qWaitFor.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Made after the application object; the list inside goes with it.
    std::unique_ptr<QWidget> window_;
    // Belongs to the window and is set by show(), so it must not be clicked before that.
    QLabel* elsewhere_ = nullptr;
};

TEST_F(AttributeFilterList, RemovingAFilterRestartsTheListAndDropsItsLineAtOnce) {
    selection_.addAttribute("sample", "a");
    selection_.addAttribute("device", "x");
    FakeAttributes fake;
    auto* list = new AttributesFilterWidget2(fake.fetch(), selection_);
    show(list);
    ASSERT_EQ(list->filterTexts().size(), 2);
    ASSERT_TRUE(list->addButton());
    EXPECT_EQ(list->addButton()->text(), "Add Filter");
    EXPECT_TRUE(list->addButton()->isVisible());
    QToolButton* remove = list->removeButton("sample");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip(), "Remove filter");
    restarts_ = 0;
    QTest::mouseClick(remove, Qt::LeftButton);
    // The selection changes within the click itself; only the redraw of the lines needs the events
    // below.
    EXPECT_EQ(restarts_, 1);
    settle();
    ASSERT_EQ(list->filterTexts().size(), 1);
    EXPECT_EQ(list->filterTexts()[0]->key(), "device");
    EXPECT_FALSE(selection_.containsAttribute("sample", "a"));
}

TEST_F(AttributeFilterList, ALineShowsItsValuesCutAndEveryValueOnHover) {
    // Eight values are too many for one line in a window 300 px wide, so the text has to be cut.
    selection_.setAttributes("sample", {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"});
    FakeAttributes fake;
    auto* list = new AttributesFilterWidget2(fake.fetch(), selection_);
    show(list);
    ASSERT_EQ(list->filterTexts().size(), 1);
    FilterLineText* text = list->filterTexts()[0];
    EXPECT_TRUE(text->shownValues().startsWith("alpha, beta"));
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(text->shownValues().endsWith(QChar(0x2026)));
    // The tooltip event is sent by hand, so the test does not depend on the hover delay or on
    // where the mouse is.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), text->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(text, &hover);
    ASSERT_TRUE(text->toolTipCard());
    // The labels are found by their object names, which therefore have to stay as they are.
    auto* key = text->toolTipCard()->findChild<QLabel*>("filterToolTipKey");
    auto* body = text->toolTipCard()->findChild<QLabel*>("filterToolTipValues");
    ASSERT_TRUE(key && body);
    EXPECT_EQ(key->text(), "sample: ");
    EXPECT_TRUE(key->font().bold());
    // The key is text from outside. Left to detect the format itself, a QLabel would render a key
    // that looks like markup.
    EXPECT_EQ(key->textFormat(), Qt::PlainText);
    EXPECT_TRUE(body->text().startsWith("  alpha\n  beta\n"));
}

TEST_F(AttributeFilterList, TappingOutsideTheKeyDropdownClosesTheEditorAndChangesNoFilter) {
    selection_.addAttribute("sample", "a");
    FakeAttributes fake;
    auto* list = new AttributesFilterWidget2(fake.fetch(), selection_);
    show(list);
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(list->keyDropdown());
    // The button is hidden, not deleted: the same accessor is still used on it while the editor is
    // open.
    EXPECT_FALSE(list->addButton()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->keyDropdown()->state().isOpen(); }, 30000));
    EXPECT_EQ(list->keyDropdown()->state().options(), (QStringList{"device", "operator"}));
    restarts_ = 0;
    QTest::mouseClick(elsewhere_, Qt::LeftButton);
    // The click begins the close wait; when the list closes, the owner is told, the state goes
    // idle and the drop-down is removed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->keyDropdown(); }, 30000));
    EXPECT_EQ(list->state().mode(), AttributesFilterState::Mode::Idle);
    EXPECT_TRUE(list->addButton()->isVisible());
    EXPECT_EQ(restarts_, 0);
    ASSERT_EQ(selection_.attributes().size(), 1);
}

TEST_F(AttributeFilterList, AKeyThenTwoValuesThroughTheListsThenAClickElsewhere) {
    FakeAttributes fake;
    auto* list = new AttributesFilterWidget2(fake.fetch(), selection_);
    show(list);
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(list->keyDropdown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->keyDropdown()->listView() != nullptr; }, 30000));
    QListView* keys = list->keyDropdown()->listView();
    // Row 1 is "device", the second key of the answer.
    QTest::mouseClick(keys->viewport(), Qt::LeftButton, {}, keys->visualRect(list->keyDropdown()->entriesModel()->index(1, 0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->valuesDropdown() != nullptr; }, 30000));
    EXPECT_EQ(list->state().chosenKey(), QString("device"));
    EXPECT_FALSE(list->keyDropdown());
    SearchableMultiDropdown* values = list->valuesDropdown();
    EXPECT_EQ(values->field()->placeholderText(), "Search values..");
    // The new values control takes the focus by itself, and the focus opens its list, so no
    // further click is needed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return values->listView() != nullptr && values->field()->hasFocus(); }, 30000));
    restarts_ = 0;
    for (int row : {0, 1}) {
        QListView* view = values->listView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(values->entriesModel()->index(row, 0)).center());
        // Each tick has to reach the selection once: one notification after row 0, two after row
        // 1.
        ASSERT_TRUE(QTest::qWaitFor([&, row] { return restarts_ == row + 1; }, 30000));
        settle();
        // The same editor stays open through the redraw its tick caused.
        ASSERT_EQ(list->valuesDropdown(), values);
        // Each tick notifies the list, which redraws. If the redraw made a new editor, the open
        // panel, the search and the focus would be lost after every tick.
        EXPECT_TRUE(values->state().isOpen());
    }
    ASSERT_EQ(selection_.attributes().size(), 1);
    EXPECT_EQ(selection_.attributes()[0].second, (QStringList{"x", "y"}));
    QTest::mouseClick(elsewhere_, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->valuesDropdown(); }, 30000));
    EXPECT_EQ(list->state().mode(), AttributesFilterState::Mode::Idle);
    ASSERT_EQ(list->filterTexts().size(), 1);
    EXPECT_EQ(list->filterTexts()[0]->key(), "device");
    EXPECT_EQ(selection_.attributes()[0].second, (QStringList{"x", "y"}));
}

// A filter chosen by the keyboard alone: the key and its value by Down and Enter; then Escape,
// Tab, or Enter with no row marked make it its filter line ("device: x" with "Remove filter")
// and the keyboard goes on. The editor stood open until a click elsewhere.
TEST_F(AttributeFilterList, AFilterChosenByTheKeyboardBecomesItsLineOnEscapeTabOrEnter) {
    FakeAttributes fake;
    auto* list = new AttributesFilterWidget2(fake.fetch(), selection_);
    show(list);
    // A field after the list, where Tab goes on to.
    auto* after = new QLineEdit(window_.get());
    window_->layout()->addWidget(after);
    after->show();
    struct Case {
        const char* what;
        std::vector<int> keys;  // pressed in the values field once "x" is ticked
    };
    const std::vector<Case> cases = {
        {"Escape", {Qt::Key_Escape}},
        {"Tab", {Qt::Key_Tab}},
        {"Enter with no row marked", {Qt::Key_Backspace, Qt::Key_Return}},
    };
    // The key goes to whatever has the focus, as on a real keyboard, so a step that loses the
    // focus fails here. The ASSERT leaves only the lambda.
    auto press = [](int key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, static_cast<Qt::Key>(key));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the filter left by the previous case, so that each round starts with "device"
        // on offer and the add button visible.
        selection_.removeAttributeKey("device");
        settle();
        ASSERT_TRUE(list->addButton() && list->addButton()->isVisible());
        list->addButton()->setFocus(Qt::TabFocusReason);
        // Space presses a focused button.
        press(Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->keyDropdown() && list->keyDropdown()->field()->hasFocus(); }, 30000));
        // "sample", "device", "operator": the second key.
        press(Qt::Key_Down);
        // From no marked row, two presses of Down lead to row 0 and then row 1.
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->valuesDropdown() && list->valuesDropdown()->field()->hasFocus(); }, 30000));
        EXPECT_EQ(list->state().chosenKey(), QString("device"));
        // One Down marks row 0, which is "x".
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selection_.attributes().size() == 1u; }, 30000));
        EXPECT_EQ(selection_.attributes()[0].second, QStringList{"x"});
        settle();
        // Backspace needs something to delete. Typing "q" and taking it back clears the row mark
        // left by the tick, so the Return that follows finds no row marked and finishes the filter
        // instead of unticking "x".
        if (c.keys.front() == Qt::Key_Backspace) QTest::keyClicks(QApplication::focusWidget(), "q");
        for (int key : c.keys) press(key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->valuesDropdown(); }, 30000));
        EXPECT_EQ(list->state().mode(), AttributesFilterState::Mode::Idle);
        ASSERT_EQ(list->filterTexts().size(), 1);
        EXPECT_EQ(list->filterTexts()[0]->key(), "device");
        QToolButton* remove = list->removeButton("device");
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->toolTip(), "Remove filter");
        EXPECT_EQ(selection_.attributes()[0].second, QStringList{"x"});
        // The keyboard is still in the window, on a control that is there.
        QWidget* focus = QApplication::focusWidget();
        // The editor that had the focus is gone. If the focus went with it, the next key press
        // would reach nothing.
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->window(), window_.get());
        EXPECT_TRUE(focus->isVisible());
    }
}

// The editor is removed between the outside click and its close check. The check must go with it;
// run late, it would end an editing that is already over and signal a change.
TEST_F(AttributeFilterList, AnEditorRemovedDuringTheCloseWaitEndsNothing) {
    selection_.addAttribute("sample", "a");
    FakeAttributes fake;
    auto* list = new AttributesFilterWidget2(fake.fetch(), selection_);
    show(list);
    // A click on a filter's line opens its editor, with the present values ticked and all values
    // offered.
    QTest::mouseClick(list->filterTexts()[0], Qt::LeftButton);
    settle();
    ASSERT_TRUE(list->valuesDropdown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->valuesDropdown()->state().isOpen(); }, 30000));
    EXPECT_EQ(list->valuesDropdown()->state().selection(), QStringList{"a"});
    EXPECT_EQ(list->valuesDropdown()->state().options(), (QStringList{"a", "b"}));
    int changes = 0;
    QObject::connect(&list->state(), &AttributesFilterState::changed, [&] { ++changes; });
    QTest::mouseClick(elsewhere_, Qt::LeftButton);
    ASSERT_TRUE(list->valuesDropdown()->state().closeCheckPending());
    // The chips remove the filter meanwhile: the editor goes before its wait is over.
    selection_.removeAttribute("sample", "a");
    settle();
    EXPECT_FALSE(list->valuesDropdown());
    // The removal above has its own effects on the state; from here on only a late close check
    // could still add to the count.
    changes = 0;
    awaitALaterCloseCheck();
    EXPECT_EQ(changes, 0);
}

}  // namespace
