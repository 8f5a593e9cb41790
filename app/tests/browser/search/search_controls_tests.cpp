// The search bar, its attribute chips and the scope drop-down over fake requests.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QCalendarWidget>
#include <QDir>
#include <QAbstractItemView>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>
#include <nlohmann/json.hpp>

#include "kaplet_client/records/serializers.hpp"
#include "models/query_selection.h"
#include "rest/request_error.h"
#include "screens/browser/search/day_picker.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/browser/search/search_bar.h"
#include "test_support.h"
#include <QKeySequence>
#include <QListWidget>
#include <QTextDocument>
#include <QTableView>
#include "settings/theme_notifier.h"
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

using namespace vardelo;
using kaplet_client::ScopeReadV3;
using nlohmann::ordered_json;

namespace {

// Runs a small JSON object through the client's own decoder, so a test names only the uid and the
// name. Both times are fixed because no test here looks at them.
ScopeReadV3 scope(const std::string& uid, const std::string& name) {
    ordered_json j = {{"name", name}, {"uid", uid}, {"created", "2024-01-01T00:00:00Z"},
                      {"modified", "2024-01-01T00:00:00Z"}};
    return kaplet_client::standardSerializers().decodeAs<ScopeReadV3>(j);
}

// Answers each scope request with the next promise the test resolves.
struct FakeScopes {
    // Holds one promise per request in the order asked, so its size equals calls and request n
    // sits at index n - 1.
    std::vector<rest::Promise<std::vector<ScopeReadV3>>> pending;
    bool connected = true;
    int calls = 0;
    ScopeDropdownSources sources() {
        // The lambdas hold this, so the fake has to outlive the state or widget that uses them;
        // the tests declare it first for that reason.
        return {[this] {
                    ++calls;
                    pending.emplace_back();
                    return pending.back().future();
                },
                [this] { return connected; }};
    }
    // Settles the most recent request. If nothing was asked yet, calls - 1 is -1, which at() turns
    // into an out_of_range exception instead of a stray access.
    void answer(std::vector<ScopeReadV3> scopes) { pending.at(calls - 1).resolve(std::move(scopes)); }
};

// notifications_ counts how often the selection as a whole told its listeners. Tests set it back
// to 0 after their own preparation, so the number belongs to the step under test alone.
class SearchControls : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        // Written silently and before the listener is added, so the count starts at 0 with no
        // stored record.
        selection_.scopeRecordNotifier().setValueSilently(std::nullopt);
        notifications_ = 0;
        selection_.addListener([this] { ++notifications_; });
    }
    QuerySelectionNotifier selection_;
    int notifications_ = 0;
};

// The scope tests build on this difference: they seed a record silently, or expect the drop-down
// to store one, without a notification being counted.
TEST(ValueNotifierSilent, ASilentWriteTellsNoListener) {
    ValueNotifier<int> value(1);
    int told = 0;
    value.addListener([&] { ++told; });
    value.setValueSilently(5);
    EXPECT_EQ(value.value(), 5);
    EXPECT_EQ(told, 0);
    value.setValue(6);
    EXPECT_EQ(told, 1);
}

// The constructor sends the first request, so the loading text stands until that is answered. An
// empty list counts as an answer and gives another text, still without the drop-down.
TEST_F(SearchControls, ScopeTextsBeforeAndAfterTheFirstFetch) {
    FakeScopes fake;
    ScopeDropdown dropdown(fake.sources(), selection_);
    EXPECT_EQ(dropdown.statusLabel()->text(), " Loading scopes..");
    EXPECT_FALSE(dropdown.state().showsDropdown());
    fake.answer({});
    EXPECT_EQ(dropdown.statusLabel()->text(), " No scopes assigned yet");
    fake.answer({});
    // A new list needs a new request: this raises calls from 1 to 2, and the next answer goes to
    // the second promise.
    dropdown.state().fetchScopes();
    fake.answer({scope("s1", "Physics Lab")});
    EXPECT_TRUE(dropdown.state().showsDropdown());
    EXPECT_EQ(dropdown.button()->text(), "Physics Lab");
}

// The uuid and the record of "s1" are both set, yet listeners hear of it once: the choice has to
// reach the selection as one change.
TEST_F(SearchControls, WithoutAStoredScopeTheFirstIsSelectedAndTheListRestarts) {
    FakeScopes fake;
    ScopeDropdownState state(fake.sources(), selection_);
    ASSERT_EQ(fake.calls, 1);
    fake.answer({scope("s1", "Physics Lab"), scope("s2", "Archive")});
    EXPECT_EQ(selection_.scopeUuid(), QString("s1"));
    ASSERT_TRUE(selection_.scopeRecord());
    EXPECT_EQ(selection_.scopeRecord()->uid(), "s1");
    EXPECT_EQ(notifications_, 1);
    EXPECT_TRUE(state.loaded());
}

TEST_F(SearchControls, AStillListedScopeIsKeptWithoutTellingAnyone) {
    selection_.updateScope(QString("s2"));
    selection_.updateDate(QDateTime::currentDateTime());
    // The scope and the day set above have already been counted, so the counter is cleared before
    // the state gets its list.
    notifications_ = 0;
    int recordTold = 0;
    const auto id = selection_.scopeRecordNotifier().addListener([&] { ++recordTold; });
    int scopeTold = 0;
    selection_.scopeUuidNotifier().addListener([&] { ++scopeTold; });
    FakeScopes fake;
    ScopeDropdownState state(fake.sources(), selection_);
    fake.answer({scope("s1", "Physics Lab"), scope("s2", "Archive")});
    EXPECT_EQ(selection_.scopeUuid(), QString("s2"));
    EXPECT_EQ(state.selectedName(), "Archive");
    // The record is filled in from the list although recordTold stays 0, so it was written
    // silently. Other parts of the program need not reload for a scope that did not change.
    ASSERT_TRUE(selection_.scopeRecord());
    EXPECT_EQ(selection_.scopeRecord()->uid(), "s2");
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(recordTold, 0);
    EXPECT_EQ(scopeTold, 0);
    // A change of scope clears the day, as the next test shows, so a day still set proves that
    // "s2" was not selected anew.
    EXPECT_TRUE(selection_.selectedDay().has_value());
    selection_.scopeRecordNotifier().removeListener(id);
}

// The scope "s2" is in the first list and missing from the second, which holds "s1" and "s3". The
// choice falls back to "s1", the first entry, and the day goes with the old scope.
TEST_F(SearchControls, AVanishedScopeGivesWayToTheFirstAndClearsTheDay) {
    FakeScopes fake;
    ScopeDropdownState state(fake.sources(), selection_);
    fake.answer({scope("s1", "A"), scope("s2", "B")});
    state.onScopeSelected(scope("s2", "B"));
    selection_.updateDate(QDateTime::currentDateTime());
    // Leaves out the notifications of the first choice, the change to "s2" and the day. The 1
    // expected below means that the new scope and the cleared day are told together.
    notifications_ = 0;
    state.fetchScopes();
    fake.answer({scope("s1", "A"), scope("s3", "C")});
    EXPECT_EQ(selection_.scopeUuid(), QString("s1"));
    EXPECT_FALSE(selection_.selectedDay().has_value());
    EXPECT_EQ(notifications_, 1);
}

// Each empty answer notifies, even when the scope is already none: the count is 1 after the first
// and 2 after the second. The old record stays, so a filled scopeRecord() does not prove that a
// scope is chosen; scopeUuid() decides that.
TEST_F(SearchControls, NoScopesSetsTheScopeToNoneAtEveryTickAndKeepsTheRecord) {
    selection_.scopeRecordNotifier().setValueSilently(scope("old", "Old"));
    FakeScopes fake;
    ScopeDropdownState state(fake.sources(), selection_);
    fake.answer({});
    EXPECT_FALSE(selection_.scopeUuid());
    EXPECT_EQ(notifications_, 1);
    state.fetchScopes();
    fake.answer({});
    EXPECT_EQ(notifications_, 2);
    ASSERT_TRUE(selection_.scopeRecord());
    EXPECT_EQ(selection_.scopeRecord()->uid(), "old");
}

TEST_F(SearchControls, OfflineTicksAskNothingAndAFailureChangesNothing) {
    FakeScopes fake;
    fake.connected = false;
    ScopeDropdownState state(fake.sources(), selection_);
    // Offline, the constructor asks nothing but the timer already runs, so a later tick can ask
    // once the connection is there. The interval is in milliseconds, 15 seconds.
    EXPECT_EQ(fake.calls, 0);
    EXPECT_EQ(state.refreshTimer()->interval(), 15000);
    EXPECT_TRUE(state.refreshTimer()->isActive());
    // The source reads this field at each call, so the state sees the change without being told.
    fake.connected = true;
    state.fetchScopes();
    // A plain runtime_error is no connection failure, so the state does not fall back on a stored
    // record as in the next test: it stays unloaded with the loading text.
    fake.pending.back().reject(std::runtime_error("boom"));
    EXPECT_FALSE(state.loaded());
    EXPECT_EQ(state.statusText(), " Loading scopes..");
    EXPECT_EQ(notifications_, 0);
}

// When the server cannot be reached and a record is stored, the state shows a list of that one
// record, so the user still sees the chosen scope. The selection is left as it is.
TEST_F(SearchControls, AnUnreachableServerKeepsTheChosenScopeShownUntilItsListComes) {
    selection_.updateScope(QString("s2"));
    // This record is the only source of the name "Archive" while the server is unreachable.
    selection_.scopeRecordNotifier().setValueSilently(scope("s2", "Archive"));
    notifications_ = 0;
    FakeScopes fake;
    ScopeDropdownState state(fake.sources(), selection_);
    const rest::RequestError refused(rest::RequestError::Kind::ConnectionError, rest::RequestOptions{},
                                     QStringLiteral("Connection refused"));
    fake.pending.back().reject(std::make_exception_ptr(refused));
    EXPECT_TRUE(state.loaded());
    EXPECT_TRUE(state.showsDropdown());
    EXPECT_EQ(state.selectedName(), "Archive");
    ASSERT_TRUE(state.scopes());
    EXPECT_EQ(state.scopes()->size(), 1u);
    EXPECT_EQ(notifications_, 0) << "the selection is not touched";

    state.fetchScopes();
    // The real list replaces the one-entry list. It still holds "s2", so the choice stays.
    fake.answer({scope("s1", "Physics Lab"), scope("s2", "Archive")});
    EXPECT_EQ(state.scopes()->size(), 2u);
    EXPECT_EQ(selection_.scopeUuid(), QString("s2"));
}

// The state is destroyed while its request is open, and the promise in the fake outlives it. The
// answer must then neither reach the dead state nor choose "s1" in the selection, which is still
// alive.
TEST_F(SearchControls, ALateAnswerAfterTheControlIsGoneIsIgnored) {
    FakeScopes fake;
    auto state = std::make_unique<ScopeDropdownState>(fake.sources(), selection_);
    state.reset();
    fake.answer({scope("s1", "A")});
    EXPECT_FALSE(selection_.scopeUuid());
}

// The result holds positions in the given list, not records: "PHYS" gives 0 and 2, the first and
// the third scope. An empty text matches all three, and a text without a match gives an empty
// result.
TEST_F(SearchControls, TheScopeSearchIgnoresLetterCase) {
    const std::vector<ScopeReadV3> scopes = {scope("1", "Physics Lab"), scope("2", "Archive"), scope("3", "physics old")};
    const struct {
        const char* text;
        std::vector<int> expected;
    } cases[] = {{"PHYS", {0, 2}}, {"phys", {0, 2}}, {"", {0, 1, 2}}, {"ARCH", {1}}, {"xyz", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(ScopeDropdownState::matchingScopes(scopes, c.text), c.expected) << c.text;
}

TEST_F(SearchControls, TheMenuFiltersChoosesAndForgetsItsSearchText) {
    FakeScopes fake;
    ScopeDropdown dropdown(fake.sources(), selection_);
    fake.answer({scope("s1", "Physics Lab"), scope("s2", "Archive")});
    dropdown.openMenu();
    ASSERT_TRUE(dropdown.menu());
    EXPECT_EQ(dropdown.searchField()->placeholderText(), "Search scope...");
    EXPECT_EQ(dropdown.menuList()->count(), 2);
    dropdown.searchField()->setText("ARC");
    ASSERT_EQ(dropdown.menuList()->count(), 1);
    // After the filter, row 0 is "Archive", which is at index 1 of the full list. Getting "s2"
    // below shows that the row is traced back to its scope; using the row number as the index
    // would choose "s1".
    emit dropdown.menuList()->itemClicked(dropdown.menuList()->item(0));
    EXPECT_FALSE(dropdown.menu());
    EXPECT_EQ(selection_.scopeUuid(), QString("s2"));
    EXPECT_EQ(selection_.scopeRecord()->uid(), "s2");
    EXPECT_EQ(dropdown.button()->text(), "Archive");
    // The menu is gone once a choice is made, so its field and list are fetched again after
    // reopening. The text "ARC" must not survive, or only one of the two rows would show.
    dropdown.openMenu();
    EXPECT_TRUE(dropdown.searchField()->text().isEmpty());
    EXPECT_EQ(dropdown.menuList()->count(), 2);
    dropdown.closeMenu();
}

TEST_F(SearchControls, TheScopeMenuOpensFiltersAndChoosesByKeyboard) {
    FakeScopes fake;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* dropdown = new ScopeDropdown(fake.sources(), selection_, &window);
    column->addWidget(before);
    column->addWidget(dropdown);
    window.resize(300, 120);
    window.show();
    // Keyboard focus is given only within an active window, so the test cannot send keys before
    // the window is active.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Answered before the Tab below, because the button takes the place of the loading text only
    // when there is a list.
    fake.answer({scope("s1", "Physics Lab"), scope("s2", "Archive"), scope("s3", "Arctic")});
    before->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(dropdown->button()->hasFocus());
    // Down, Enter and Space each open it; Escape closes it and the button keeps the focus.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Space}) {
        // Opening, focusing the search field and giving the focus back can each need a turn of the
        // event loop, so each is waited for. The limit of 30 seconds matters only on failure.
        QTest::keyClick(dropdown->button(), key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->menu() != nullptr; }, 30000)) << key;
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->searchField() && dropdown->searchField()->hasFocus(); }, 30000));
        QTest::keyClick(dropdown->searchField(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->menu() == nullptr; }, 30000)) << key;
        EXPECT_TRUE(QTest::qWaitFor([&] { return dropdown->button()->hasFocus(); }, 30000)) << key;
    }
    // Typed text narrows the rows, Down goes into them, Enter chooses.
    QTest::keyClick(dropdown->button(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->searchField() && dropdown->searchField()->hasFocus(); }, 30000));
    // "ARC" leaves "Archive" and "Arctic". The first Down moves from the field to row 0 and the
    // second to row 1, so Return chooses "Arctic", which is "s3".
    QTest::keyClicks(dropdown->searchField(), "ARC");
    ASSERT_EQ(dropdown->menuList()->count(), 2);
    QTest::keyClick(dropdown->searchField(), Qt::Key_Down);
    EXPECT_TRUE(dropdown->menuList()->hasFocus());
    EXPECT_EQ(dropdown->menuList()->currentRow(), 0);
    QTest::keyClick(dropdown->menuList(), Qt::Key_Down);
    EXPECT_EQ(dropdown->menuList()->currentRow(), 1);
    QTest::keyClick(dropdown->menuList(), Qt::Key_Return);
    EXPECT_FALSE(dropdown->menu());
    EXPECT_EQ(selection_.scopeUuid(), QString("s3"));
    EXPECT_EQ(dropdown->button()->text(), "Arctic");
    // Enter in the search box takes the first match.
    QTest::keyClick(dropdown->button(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->searchField() && dropdown->searchField()->hasFocus(); }, 30000));
    QTest::keyClicks(dropdown->searchField(), "phys");
    // Key_Enter is the key of the number pad, Key_Return the main one used above; the control has
    // to take both. No row was marked here, so the first match is chosen.
    QTest::keyClick(dropdown->searchField(), Qt::Key_Enter);
    EXPECT_FALSE(dropdown->menu());
    EXPECT_EQ(selection_.scopeUuid(), QString("s1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropdown->button()->hasFocus(); }, 30000));
}

TEST_F(SearchControls, AScopeNameWithMarkupOrAnAmpersandShowsLiterallyOnTheButtonAndItsTooltip) {
    FakeScopes fake;
    ScopeDropdown dropdown(fake.sources(), selection_);
    dropdown.resize(400, 40);
    dropdown.show();
    // Qt shows a tooltip that looks like HTML as rich text, so an unescaped name of this kind
    // would load an image and draw a bold x instead of the name itself.
    const QString markup = QStringLiteral("<img src=\"/dev/zero\"><b>x</b>");
    fake.answer({scope("s1", "R&D rig"), scope("s2", markup.toStdString())});
    QCoreApplication::processEvents();
    // Chosen by the mouse from the menu.
    QTest::mouseClick(dropdown.button(), Qt::LeftButton);
    ASSERT_TRUE(dropdown.menu());
    for (const QString& wanted : {QStringLiteral("R&D rig"), markup}) {
        // In the first round the menu is still open from the click above; the choice closes it, so
        // the second round has to open it again.
        if (!dropdown.menu()) QTest::mouseClick(dropdown.button(), Qt::LeftButton);
        ASSERT_TRUE(dropdown.menu());
        // Found by the exact name, so the list rows hold the names unescaped. value(0) gives null
        // instead of failing when nothing matches.
        QListWidgetItem* item = dropdown.menuList()->findItems(wanted, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << wanted.toStdString();
        // The click goes to the viewport because visualItemRect() is given in the viewport's
        // coordinates.
        QTest::mouseClick(dropdown.menuList()->viewport(), Qt::LeftButton, {},
                          dropdown.menuList()->visualItemRect(item).center());
        EXPECT_FALSE(dropdown.menu());
        // "&&" draws one ampersand and leaves no Alt mnemonic.
        EXPECT_EQ(dropdown.button()->text(), QString(wanted).replace(u'&', QStringLiteral("&&")));
        // A single ampersand in "R&D rig" would turn D into an Alt shortcut; as "R&&D rig" it is
        // plain text.
        EXPECT_TRUE(QKeySequence::mnemonic(dropdown.button()->text()).isEmpty());
        QTextDocument shown;
        // The tooltip is read as HTML, the way Qt would show it. Its plain text has to be the
        // whole name, and an image element would come out of toHtml() as a real tag, whereas an
        // escaped one does not.
        shown.setHtml(dropdown.button()->toolTip());
        EXPECT_EQ(shown.toPlainText(), wanted);
        EXPECT_FALSE(shown.toHtml().contains(QStringLiteral("<img")));
    }
}

TEST_F(SearchControls, TheScopeButtonFollowsAThemeSwitch) {
    // The palette belongs to the whole application, so it is kept here and put back at the end.
    // The checks in the loop are EXPECTs, which do not leave the test, so the last line is reached
    // even when one fails.
    const QPalette before = QApplication::palette();
    FakeScopes fake;
    ScopeDropdown dropdown(fake.sources(), selection_);
    dropdown.show();
    fake.answer({scope("s1", "Physics Lab")});
    // Dark and then light, so at least one round changes the colours, whichever theme was set
    // before.
    for (const bool dark : {true, false}) {
        QApplication::setPalette(buildTheme(dark).palette());
        // The button may take the new palette only after events have been handled, hence the wait.
        // rgb() leaves transparency out of the comparison.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return dropdown.button()->palette().color(QPalette::ButtonText).rgb() == QApplication::palette().color(QPalette::ButtonText).rgb(); },
            30000));
        for (const auto role : {QPalette::Button, QPalette::ButtonText})
            EXPECT_EQ(dropdown.button()->palette().color(role).rgb(), QApplication::palette().color(role).rgb()) << dark;
    }
    QApplication::setPalette(before);
}

TEST_F(SearchControls, ThreeQuickLettersGiveOneSearchChangeAndAnEmptiedFieldTheEmptyText) {
    SearchBarApp bar([](kaplet_client::DatasetSelection) { return rest::Future<AttributeValues>::ready({}); }, selection_);
    EXPECT_EQ(bar.searchField()->placeholderText(), "Dataset search");
    EXPECT_EQ(bar.attributesButton()->toolTip(), "Attribute selection");
    int textChanges = 0;
    selection_.searchQueryNotifier().addListener([&] { ++textChanges; });
    // The three keys are sent one right after another, without a wait between them, so the
    // debounce has no time to run out and no change may be reported yet.
    QTest::keyClicks(bar.searchField(), "abc");
    EXPECT_EQ(textChanges, 0);
    // The letters restarted one wait of the debounce; only its end reports the text.
    auto* debounce = bar.findChild<QTimer*>("searchDebounce");
    ASSERT_NE(debounce, nullptr);
    EXPECT_TRUE(debounce->isActive());
    EXPECT_EQ(debounce->interval(), SearchBarApp::kDebounceMs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return textChanges > 0; }, 30000));
    EXPECT_FALSE(debounce->isActive());
    EXPECT_EQ(textChanges, 1);
    EXPECT_EQ(selection_.searchText(), QString("abc"));
    // Emptying the field goes through the debounce too and is reported as the second change.
    bar.searchField()->clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return textChanges == 2; }, 30000));
    // An empty text is a value of its own: after clearing, the selection holds "" and not "nothing
    // set".
    ASSERT_TRUE(selection_.searchText().has_value());
    EXPECT_EQ(*selection_.searchText(), "");
}

// The attribute with three values stands before the one with a single value, so sorting by the
// number of values has to swap them.
AttributeValues sampleAttributes() {
    return {{"sample", {"a", "b", "c"}}, {"device", {"x"}}};
}

TEST_F(SearchControls, TheOpenAttributeViewPutsThePlainBarInTheFieldsPlaceAndIsOnlyAsTallAsItsChips) {
    int values = 2;
    // The source reads values by reference at each request, so the same bar gets 2 chips at the
    // first opening and 400 at the second.
    SearchBarApp bar(
        [&](kaplet_client::DatasetSelection) {
            AttributeValues entries;
            QStringList list;
            for (int i = 0; i < values; ++i) list << QStringLiteral("R&D %1").arg(i);
            entries.append({QStringLiteral("sample"), list});
            return rest::Future<AttributeValues>::ready(entries);
        },
        selection_);
    bar.resize(300, 60);
    bar.show();
    // Typed before the view opens; the same text has to be back in the field once the view is
    // closed.
    QTest::keyClicks(bar.searchField(), "run");
    QTest::mouseClick(bar.attributesButton(), Qt::LeftButton);
    ASSERT_NE(bar.attributeView(), nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(bar.searchField()->isVisible());
    ASSERT_TRUE(bar.plainSearchBar()->isVisible());
    EXPECT_EQ(bar.plainSearchBar()->height(), SearchBarApp::kPlainBarHeight);
    // The height is measured on the window that holds the view, since that is what the user sees
    // growing. Two chips must leave it below the limit.
    QWidget* view = bar.attributeView()->window();
    EXPECT_LT(view->height(), SearchBarApp::kMaxViewHeight);
    // The chip shows its ampersand.
    QToolButton* chip = bar.attributeView()->chip("sample", "R&D 0");
    // A chip is looked up by the raw value "R&D 0", while its text has to be escaped so that the
    // ampersand makes no shortcut.
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(QKeySequence::mnemonic(chip->text()).isEmpty());
    // Typing into the plain bar is typing into the view.
    QTest::keyClicks(bar.plainSearchBar(), "1");
    EXPECT_EQ(bar.attributeView()->searchField()->text(), "1");
    bar.closeAttributeView();
    // The two fields change places back only after some events, so both conditions are awaited
    // together.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.searchField()->isVisible() && !bar.plainSearchBar()->isVisible(); }, 30000));
    EXPECT_TRUE(bar.searchField()->isVisible());
    EXPECT_FALSE(bar.plainSearchBar()->isVisible());
    EXPECT_EQ(bar.searchField()->text(), "run");
    // Many chips: the view stops at its largest height.
    values = 400;
    QTest::mouseClick(bar.attributesButton(), Qt::LeftButton);
    ASSERT_NE(bar.attributeView(), nullptr);
    // With 400 chips the content is taller than allowed, and the window has to reach the limit
    // exactly and stay there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.attributeView()->window()->height() == SearchBarApp::kMaxViewHeight; }, 30000));
    EXPECT_EQ(bar.attributeView()->window()->height(), SearchBarApp::kMaxViewHeight);
    bar.closeAttributeView();
    QTest::qWait(20);
}

// Fewest values first: "device" has one and "sample" three. Filtering by "B" ignores letter case,
// keeps only the matching value b under "sample" and drops "device", which has no match. An empty
// text keeps both.
TEST_F(SearchControls, AttributesAreSortedByValueCountAndFilteredByTheTypedText) {
    const auto sorted = AttributeSelectionState::sortedByValueCount(sampleAttributes());
    ASSERT_EQ(sorted.size(), 2);
    EXPECT_EQ(sorted[0].first, "device");
    const auto shown = AttributeSelectionState::filtered(sorted, "B");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].first, "sample");
    EXPECT_EQ(shown[0].second, QStringList{"b"});
    EXPECT_EQ(AttributeSelectionState::filtered(sorted, "").size(), 2);
}

// Each request is recorded, so the size of asked tells when the view reloads: 1 on construction, 2
// after a chip is chosen, 3 after it is released. Typing adds none.
TEST_F(SearchControls, ChipsShowHeadingsAndSelectingClearsTheTextAndReloads) {
    std::vector<kaplet_client::DatasetSelection> asked;
    AttributeSelectionWidget view(
        [&](kaplet_client::DatasetSelection s) {
            asked.push_back(s);
            return rest::Future<AttributeValues>::ready(sampleAttributes());
        },
        selection_);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(view.state().shownEntries()[0].first, "device");
    QStringList headings;
    // The headings are plain labels with the attribute name in capitals and a colon, so "device"
    // is looked for as "DEVICE:".
    for (auto* l : view.findChildren<QLabel*>()) headings.append(l->text());
    EXPECT_TRUE(headings.contains("DEVICE:"));
    EXPECT_TRUE(headings.contains("SAMPLE:"));
    view.searchField()->setText("B");
    // The entries follow the typed text only after a moment, so the test waits until "sample"
    // alone is left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.state().shownEntries().size() == 1; }, 30000));
    view.state().toggleChip("sample", "b");
    EXPECT_TRUE(selection_.containsAttribute("sample", "b"));
    EXPECT_TRUE(view.searchField()->text().isEmpty());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(view.state().shownEntries().size(), 2);
    // Looked up after the reload, not before, since a reload may replace the chips.
    ASSERT_TRUE(view.chip("sample", "b"));
    EXPECT_TRUE(view.chip("sample", "b")->isChecked());
    // Deselecting reloads without touching the text.
    view.searchField()->setText("c");
    view.state().toggleChip("sample", "b");
    EXPECT_FALSE(selection_.containsAttribute("sample", "b"));
    EXPECT_EQ(view.searchField()->text(), "c");
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(SearchControls, AFailedAttributeLoadKeepsThePreviousEntries) {
    // Read by the source at each call, so the first load succeeds and the second fails on the same
    // state.
    bool fail = false;
    AttributeSelectionState state(
        [&](kaplet_client::DatasetSelection) {
            if (fail) return rest::Future<AttributeValues>::failed(std::runtime_error("down"));
            return rest::Future<AttributeValues>::ready(sampleAttributes());
        },
        selection_);
    state.fetchAttributes();
    // The entries must be there before the failure; without this check an always empty list could
    // not be told from one that was lost.
    ASSERT_EQ(state.loadedEntries().size(), 2);
    fail = true;
    state.fetchAttributes();
    EXPECT_EQ(state.loadedEntries().size(), 2);
}

}  // namespace

namespace {

// Midnight local time of a day in December 2026; d has to be from 1 to 31, or the date is invalid.
QDateTime day(int d) { return QDateTime(QDate(2026, 12, d), QTime(0, 0)); }

// Server and local day requests answered by the test, in order.
struct FakeDays {
    // The nth request of each kind is at index n - 1. The local days are asked for only after a
    // server answer was accepted, so the size of local also shows whether an answer was used or
    // dropped.
    std::vector<rest::Promise<QList<QDateTime>>> server, local;
    DayPickerSources sources() {
        // Both lambdas hold this, so the fake has to live longer than the picker that uses them.
        return {[this] {
                    server.emplace_back();
                    return server.back().future();
                },
                [this] {
                    local.emplace_back();
                    return local.back().future();
                }};
    }
};

// Adds nothing to its base; it gives the day tests a suite name of their own with the same fresh
// selection.
class DayPicker : public SearchControls {};

// Days belong to a scope, so without one the picker sends no request on construction and has
// nothing to step to. The refresh interval is 60 seconds.
TEST_F(DayPicker, WithoutAScopeNoDayIsLoadedAndBothStepsAreDisabled) {
    FakeDays fake;
    DatePickerMeasurement picker(fake.sources(), selection_);
    EXPECT_TRUE(fake.server.empty());
    EXPECT_FALSE(picker.previousButton()->isEnabled());
    EXPECT_FALSE(picker.nextButton()->isEnabled());
    EXPECT_EQ(picker.labelButton()->text(), "Select a date..");
    EXPECT_EQ(picker.labelButton()->toolTip(), "Show calendar");
    EXPECT_EQ(picker.state().refreshTimer()->interval(), 60000);
}

TEST_F(DayPicker, ServerAndLocalDaysAreJoinedOnceAndSorted) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    DatePickerState state(fake.sources(), selection_);
    ASSERT_EQ(fake.server.size(), 1u);
    fake.server[0].resolve({day(15), day(10)});
    // The second request exists only now: the local days are asked for after the server's have
    // come.
    ASSERT_EQ(fake.local.size(), 1u);
    // The second entry is the 10th at one o'clock, while the server sent the 10th at midnight.
    // Days are compared by date alone, so 15, 10, 12 and 10 become 10, 12, 15.
    fake.local[0].resolve({day(12), day(10).addSecs(3600)});
    ASSERT_EQ(state.availableDays().size(), 3);
    EXPECT_TRUE(DatePickerState::areDatesSame(state.availableDays()[0], day(10)));
    EXPECT_TRUE(DatePickerState::areDatesSame(state.availableDays()[2], day(15)));
    EXPECT_TRUE(state.isSelectable(QDate(2026, 12, 12)));
    EXPECT_FALSE(state.isSelectable(QDate(2026, 12, 11)));
}

TEST_F(DayPicker, SteppingFollowsTheAvailableDays) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    DatePickerMeasurement picker(fake.sources(), selection_);
    auto& state = picker.state();
    // Promise 0 already exists because the scope was set before the picker was built.
    fake.server[0].resolve({day(10), day(12), day(15)});
    fake.local[0].resolve({});
    // No day selected: both chevrons take the newest.
    state.getPreviousDate();
    EXPECT_TRUE(DatePickerState::areDatesSame(*selection_.selectedDay(), day(15)));
    // Takes the choice away again, so the step to the next day also starts with none selected.
    state.resetDates();
    EXPECT_FALSE(selection_.selectedDay());
    state.getNextDate();
    EXPECT_TRUE(DatePickerState::areDatesSame(*selection_.selectedDay(), day(15)));
    // The 15th is the newest day, so there is nothing after it; likewise the 10th, the oldest,
    // turns the previous button off.
    EXPECT_FALSE(picker.nextButton()->isEnabled());
    state.onDateSelected(day(10));
    EXPECT_FALSE(picker.previousButton()->isEnabled());
    EXPECT_TRUE(picker.nextButton()->isEnabled());
    // The label reads weekday, day, month and two-digit year: the 10th of December 2026 is a
    // Thursday.
    EXPECT_EQ(picker.labelButton()->text(), "Thu, 10-12-26");
    // From the 10th the next step lands on the 12th, since the 11th is not available.
    state.getNextDate();
    EXPECT_TRUE(DatePickerState::areDatesSame(*selection_.selectedDay(), day(12)));
    // A day outside the list: both enabled, both go to the oldest.
    state.onDateSelected(day(11));
    EXPECT_TRUE(picker.previousButton()->isEnabled());
    EXPECT_TRUE(picker.nextButton()->isEnabled());
    // From the 11th, which is not in the list, even the step forward goes to the 10th and not to
    // the 12th.
    state.getNextDate();
    EXPECT_TRUE(DatePickerState::areDatesSame(*selection_.selectedDay(), day(10)));
    state.onDateSelected(day(11));
    state.getPreviousDate();
    EXPECT_TRUE(DatePickerState::areDatesSame(*selection_.selectedDay(), day(10)));
}

// The calendar closed by a click while it holds the focus: no ring on the control after it.
TEST_F(DayPicker, ClosingTheCalendarByMouseRingsNoOtherControl) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* picker = new DatePickerMeasurement(fake.sources(), selection_, &window);
    column->addWidget(picker);
    // The control next in the tab order. When a focused widget is hidden, Qt hands the focus on,
    // and this button would be the one to get it.
    auto* addFilter = new QPushButton(QStringLiteral("Add Filter"), &window);
    column->addWidget(addFilter);
    fake.server[0].resolve({day(10)});
    fake.local[0].resolve({});
    window.resize(340, 360);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(picker->labelButton(), Qt::LeftButton);
    auto* calendar = picker->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    ASSERT_TRUE(calendar->isVisible());
    // A click into the month gives the calendar the focus, as the mouse does.
    auto* cells = calendar->findChild<QAbstractItemView*>();
    ASSERT_NE(cells, nullptr);
    // The point lies in the corner of the grid, over the row of weekday names, so the click gives
    // focus without choosing a day.
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // The focus may sit on the calendar itself or on one of its inner widgets; both count.
    ASSERT_TRUE(QApplication::focusWidget() == calendar || calendar->isAncestorOf(QApplication::focusWidget()));
    QTest::mouseClick(picker->labelButton(), Qt::LeftButton);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_NE(QApplication::focusWidget(), addFilter);
    // Qt sets this attribute on a window when the focus is moved by keyboard; a calendar closed by
    // mouse must leave it unset.
    EXPECT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
}

// Escape closes the open calendar, from its month grid and from the date button; with the
// calendar closed, Escape goes on to the window.
TEST_F(DayPicker, EscapeClosesTheOpenCalendar) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* picker = new DatePickerMeasurement(fake.sources(), selection_, &window);
    column->addWidget(picker);
    fake.server[0].resolve({day(10)});
    fake.local[0].resolve({});
    window.resize(340, 360);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* calendar = picker->calendar();
    auto* cells = calendar->findChild<QAbstractItemView*>();
    ASSERT_NE(cells, nullptr);
    // The calendar is opened anew in each round, so Escape is tried once with the focus in the
    // grid and once with it left where the click on the button put it.
    for (const bool fromGrid : {true, false}) {
        SCOPED_TRACE(fromGrid ? "from the month grid" : "from the date button");
        QTest::mouseClick(picker->labelButton(), Qt::LeftButton);
        ASSERT_TRUE(calendar->isVisible());
        if (fromGrid) QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        // The key goes to whichever widget really has the focus, as it would from a keyboard.
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(!fromGrid || calendar->isAncestorOf(target) || target == calendar);
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(calendar->isVisible());
        // The widget and the state's flag have to agree; if the flag stayed true, the next click
        // on the button would close instead of open.
        EXPECT_FALSE(picker->state().calendarShown());
    }
    // Closed already: the key is not taken.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A key event counts as accepted until a widget ignores it, so the check below fails if the
    // picker swallows Escape with nothing to close.
    QApplication::sendEvent(picker, &escape);
    EXPECT_FALSE(escape.isAccepted());
}

// Opened by a click while the keyboard is in a field beside it (the search field), the calendar
// closes on Escape: the key went to the field and the calendar stayed open.
TEST_F(DayPicker, ACalendarOpenedByTheMouseClosesOnEscape) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* search = new QLineEdit(&window);
    column->addWidget(search);
    auto* picker = new DatePickerMeasurement(fake.sources(), selection_, &window);
    column->addWidget(picker);
    fake.server[0].resolve({day(10)});
    fake.local[0].resolve({});
    window.resize(340, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The keyboard is in the search field before the click, and the picker has to deal with Escape
    // although the user has not tabbed into it.
    search->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(search, "beam");
    QToolButton* button = picker->labelButton();
    // The click is sent to the window at the button's centre, so Qt itself works out which widget
    // is under it, as for a real mouse.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(&window, button->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->calendar()->isVisible(); }, 30000));
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(picker->calendar()->isVisible());
    EXPECT_FALSE(picker->state().calendarShown());
    // Neither the click nor Escape may change what was typed.
    EXPECT_EQ(search->text(), "beam");
}

TEST_F(DayPicker, TheCalendarOffersOnlyAvailableDays) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    DatePickerMeasurement picker(fake.sources(), selection_);
    fake.server[0].resolve({day(10)});
    fake.local[0].resolve({});
    picker.resize(340, 260);
    picker.show();
    QTest::mouseClick(picker.labelButton(), Qt::LeftButton);
    EXPECT_EQ(picker.labelButton()->toolTip(), "Hide calendar");
    EXPECT_FALSE(picker.calendar()->isHidden());
    // The calendar might otherwise show another month, and the cells looked for below would be on
    // a different page.
    picker.calendar()->setCurrentPage(2026, 12);
    QApplication::processEvents();
    // The first cell of the month grid showing that day number: December's own.
    auto clickDay = [&](int dayNumber) {
        // The name is the one Qt gives the month table inside QCalendarWidget; the null check
        // reports it should Qt use another.
        auto* grid = picker.calendar()->findChild<QTableView*>("qt_calendar_calendarview");
        ASSERT_NE(grid, nullptr);
        auto* model = grid->model();
        // Row 0 holds the weekday names, so the search starts at 1. It goes from the top, which
        // suits numbers such as 10 and 11; a call for 30 would meet the 30th of November in the
        // first row.
        for (int row = 1; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex cell = model->index(row, column);
                if (model->data(cell).toInt() != dayNumber) continue;
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
                return;
            }
        ADD_FAILURE() << "no cell for " << dayNumber;
    };
    // The 11th is not among the available days, so the click must leave the selection empty.
    clickDay(11);
    EXPECT_FALSE(selection_.selectedDay());
    clickDay(10);
    ASSERT_TRUE(selection_.selectedDay());
    EXPECT_EQ(selection_.selectedDay()->date(), QDate(2026, 12, 10));
    // The highlight in the calendar is kept apart from the selection, so both are checked.
    EXPECT_EQ(picker.calendar()->selectedDate(), QDate(2026, 12, 10));
    // An unavailable day takes no highlight from the selected one.
    clickDay(11);
    EXPECT_EQ(selection_.selectedDay()->date(), QDate(2026, 12, 10));
    EXPECT_EQ(picker.calendar()->selectedDate(), QDate(2026, 12, 10));

    // After the reset button the old day is painted as any other, without the highlight.
    auto* grid = picker.calendar()->findChild<QTableView*>("qt_calendar_calendarview");
    ASSERT_NE(grid, nullptr);
    // Stays null until the cell is found: the outer loop stops on that, as the break leaves only
    // the inner one.
    QRect cell10;
    for (int row = 1; row < grid->model()->rowCount() && cell10.isNull(); ++row)
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            if (grid->model()->data(grid->model()->index(row, column)).toInt() == 10) {
                cell10 = grid->visualRect(grid->model()->index(row, column));
                break;
            }
    ASSERT_FALSE(cell10.isNull());
    const QColor base = picker.calendar()->palette().color(QPalette::Base);
    // Takes a pixel two steps inside the corner of the cell, clear of the digits, so it shows the
    // background alone.
    auto cornerOf10 = [&] { return grid->viewport()->grab().toImage().pixelColor(cell10.topLeft() + QPoint(2, 2)); };
    EXPECT_NE(cornerOf10(), base);  // highlighted while chosen
    QTest::mouseClick(picker.resetButton(), Qt::LeftButton);
    EXPECT_FALSE(selection_.selectedDay());
    // Repaints caused by the reset are carried out before the next picture is taken.
    QApplication::processEvents();
    EXPECT_EQ(cornerOf10(), base);
}

// The month bar is grabbed: the theme's surface and text, not the widget's own blue, also
// after a theme switch while it is open.
TEST_F(DayPicker, TheMonthBarTakesTheThemesColoursInBothThemes) {
    // The palette is shared by the whole application, so the old one is kept and put back at the
    // end for the tests that follow.
    const QPalette before = QApplication::palette();
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    DatePickerMeasurement picker(fake.sources(), selection_);
    fake.server[0].resolve({day(10)});
    fake.local[0].resolve({});
    picker.resize(340, 260);
    picker.show();
    QTest::mouseClick(picker.labelButton(), Qt::LeftButton);
    auto* calendar = picker.calendar();
    ASSERT_FALSE(calendar->isHidden());
    QWidget* bar = calendar->navigationBar();
    ASSERT_NE(bar, nullptr);
    // Light, dark and light again, so the open calendar goes through a switch in each direction.
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette theme = buildTheme(dark).palette();
        QApplication::setPalette(theme);
        const QColor surface = theme.color(QPalette::Button);
        const QColor text = theme.color(QPalette::ButtonText);
        // A point of the bar left of the month name and right of the arrow.
        auto barColour = [&] { return bar->grab().toImage().pixelColor(bar->width() / 2 - 60, 3).rgb(); };
        // The new colours may arrive only after some events, so the bar is grabbed again and again
        // until it matches.
        ASSERT_TRUE(QTest::qWaitFor([&] { return barColour() == surface.rgb(); }, 30000))
            << QColor(barColour()).name().toStdString() << " not " << surface.name().toStdString();
        EXPECT_NE(QColor(barColour()), QColor(0x30, 0x8c, 0xc6));
        // The month name and the arrows are drawn in the theme's text colour.
        const QImage shot = bar->grab().toImage();
        int textPixels = 0;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y) {
                const QColor c = shot.pixelColor(x, y);
                // The differences of the three channels are added up: 10 + 10 + 10 = 30 still
                // counts as the text colour, 20 + 10 + 10 = 40 does not. The margin allows for
                // smoothed edges of the letters.
                if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) + std::abs(c.blue() - text.blue()) < 40)
                    ++textPixels;
            }
        EXPECT_GT(textPixels, 20);
        // Does nothing if the folder is there already. The light picture is written twice, and the
        // one from the third round stays.
        QDir().mkpath(QStringLiteral(VARDELO_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(picker.grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/day_picker_calendar_%1.png")
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }
    QApplication::setPalette(before);
}

// Each scope change sends a new request, and only the answer to the latest may be used: days of
// "s1" shown under "s2" would offer dates that have no data there.
TEST_F(DayPicker, AScopeChangeClearsTheDayAndDropsTheOlderAnswer) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    DatePickerState state(fake.sources(), selection_);
    selection_.updateDate(day(3));
    EXPECT_EQ(state.selectedDays().size(), 1);
    selection_.updateScope(QString("s2"));
    EXPECT_TRUE(state.selectedDays().isEmpty());
    ASSERT_EQ(fake.server.size(), 2u);
    // The answer for the first scope arrives late and is dropped.
    fake.server[0].resolve({day(1)});
    // No local request was made, so the late answer was dropped before its second step and not
    // merely overwritten later.
    EXPECT_EQ(fake.local.size(), 0u);
    fake.server[1].resolve({day(20)});
    // The first local request of the test belongs to the second scope, hence index 0 here beside
    // server index 1.
    fake.local.at(0).resolve({});
    ASSERT_EQ(state.availableDays().size(), 1);
    EXPECT_EQ(state.availableDays()[0].date(), QDate(2026, 12, 20));
}

TEST_F(DayPicker, ADayChangeAloneLoadsNothing) {
    selection_.updateScope(QString("s1"));
    FakeDays fake;
    DatePickerState state(fake.sources(), selection_);
    selection_.updateDate(day(4));
    // Only the request from construction is counted: the choice of a day does not change which
    // days are available.
    EXPECT_EQ(fake.server.size(), 1u);
    selection_.updateSearchQuery("x");
    selection_.updateRanking(1);
    selection_.addAttribute("k", "v");
    // The search text, the ranking and the attribute each cause one request more, so 1 + 3 = 4.
    EXPECT_EQ(fake.server.size(), 4u);
}

}  // namespace
