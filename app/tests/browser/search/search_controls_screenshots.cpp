// The browser page's left-panel search controls in a real window under a virtual X server:
// the chips view open over the panel, the unfolded calendar with two filter lines, and one
// of them edited with its values list open. Writes the PNGs into the screenshot folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "kaplet_client/records/serializers.hpp"
#include "models/query_selection.h"
#include "screens/browser/search/attributes_filter.h"
#include "screens/browser/search/day_picker.h"
#include "screens/browser/search/scope_dropdown.h"
#include "screens/browser/search/search_bar.h"
#include "widgets/searchable_dropdown.h"
#include "test_support.h"
#include "ui_common/keyboard_focus.h"

using namespace vardelo;

namespace {

AttributeValues offered() {
    return {{"sample", {"quartz", "calcite", "olivine", "garnet"}},
            {"instrument", {"XRD", "SEM"}},
            {"operator", {"kim", "ana", "lee"}},
            {"temperature", {"20 K", "77 K", "300 K"}}};
}

kaplet_client::ScopeReadV3 physics() {
    nlohmann::ordered_json j = {{"name", "Physics Lab"}, {"uid", "5e7c1a00-0000-4000-8000-000000000010"},
                                {"created", "2024-01-01T00:00:00Z"}, {"modified", "2024-01-01T00:00:00Z"}};
    return kaplet_client::standardSerializers().decodeAs<kaplet_client::ScopeReadV3>(j);
}

struct LeftPanel {
    QWidget window;
    SearchBarApp* bar;
    DatePickerMeasurement* days;
    AttributesFilterWidget2* filters;

    explicit LeftPanel(QuerySelectionNotifier& selection) {
        const DistinctAttributesFetch fetch = [](kaplet_client::DatasetSelection) {
            return rest::Future<AttributeValues>::ready(offered());
        };
        window.setObjectName(QStringLiteral("leftPanelShot"));
        window.resize(320, 640);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(5);
        bar = new SearchBarApp(fetch, selection, &window);
        column->addWidget(bar);
        auto* scopeRow = new QHBoxLayout;
        scopeRow->addWidget(new QLabel(QStringLiteral("Scope:"), &window));
        scopeRow->addWidget(new ScopeDropdown({[] { return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::ready({physics()}); },
                                               [] { return true; }},
                                              selection, &window),
                            1);
        column->addLayout(scopeRow);
        const QDate base(2026, 12, 1);
        days = new DatePickerMeasurement(
            {[base] {
                 return rest::Future<QList<QDateTime>>::ready(
                     {QDateTime(base.addDays(2), QTime()), QDateTime(base.addDays(9), QTime()), QDateTime(base.addDays(13), QTime())});
             },
             [base] { return rest::Future<QList<QDateTime>>::ready({QDateTime(base.addDays(15), QTime())}); }},
            selection, &window);
        column->addWidget(days);
        filters = new AttributesFilterWidget2(fetch, selection, &window);
        column->addWidget(filters);
        column->addStretch(1);
    }

    void show() {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);  // lets the screen paint before its picture
    }

    // The screen area of the window, floating windows over it included.
    void save(const char* name) {
        QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        const QPixmap shot = window.screen()->grabWindow(0, origin.x(), origin.y(), window.width(), window.height());
        EXPECT_TRUE(shot.save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    }
};

}  // namespace

TEST(SearchControlsScreenshots, ChipsViewCalendarWithTwoFiltersAndAnOpenValuesList) {
    vardelo::testing::ensureApp();
    QuerySelectionNotifier selection;
    selection.updateScope(QStringLiteral("5e7c1a00-0000-4000-8000-000000000010"), physics());
    selection.setAttributes(QStringLiteral("sample"), {"quartz", "calcite"});
    selection.setAttributes(QStringLiteral("instrument"), {"XRD"});
    LeftPanel panel(selection);
    panel.show();

    panel.bar->openAttributeView();
    ASSERT_TRUE(panel.bar->attributeView());
    QTest::qWait(400);
    panel.save("search_left_panel_chips.png");
    // The chips view is in the picture: shown, and within the window's area that it shows.
    {
        QWidget* chips = panel.bar->attributeView();
        EXPECT_TRUE(chips->isVisible());
        const QRect area(panel.window.mapToGlobal(QPoint(0, 0)), panel.window.size());
        EXPECT_TRUE(area.contains(QRect(chips->mapToGlobal(QPoint(0, 0)), chips->size())));
    }
    panel.bar->closeAttributeView();
    QTest::qWait(200);

    panel.days->state().onDateSelected(QDateTime(QDate(2026, 12, 10), QTime()));
    panel.days->state().toggleCalendar();
    QTest::qWait(300);  // lets the screen paint before its picture
    ASSERT_EQ(panel.filters->filterTexts().size(), 2);
    panel.save("search_left_panel_filters.png");

    // The instrument filter edited in its line; "TEM" is no longer offered and is struck through.
    selection.setAttributes(QStringLiteral("instrument"), {"XRD", "TEM"});
    QCoreApplication::processEvents();
    panel.filters->state().startEditing(QStringLiteral("instrument"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.filters->valuesDropdown() != nullptr; }, 30000));
    SearchableMultiDropdown* values = panel.filters->valuesDropdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return values->panel() != nullptr; }, 30000));
    QTest::qWait(400);
    EXPECT_EQ(values->entriesModel()->rowCount(), 3);
    panel.save("search_left_panel_values.png");
}

// Tab through the left panel as a keyboard user: every stop shows the ring; the scope menu
// opened with Down shows its current row, the key list its marked row.
TEST(SearchControlsScreenshots, KeyboardFocusOnEveryStopOfTheLeftPanel) {
    vardelo::testing::ensureApp();
    ui::installKeyboardFocusRing(qApp);
    QuerySelectionNotifier selection;
    selection.updateScope(QStringLiteral("5e7c1a00-0000-4000-8000-000000000010"), physics());
    selection.setAttributes(QStringLiteral("sample"), {"quartz"});
    LeftPanel panel(selection);
    panel.show();
    // No window manager here: the window asks for the keyboard itself.
    panel.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel.window));
    QWidget* start = QApplication::focusWidget() ? QApplication::focusWidget() : &panel.window;
    QList<QWidget*> seen;
    QWidget* scopeButton = panel.window.findChild<QPushButton*>(QStringLiteral("scopeButton"));
    ASSERT_TRUE(scopeButton);
    for (int i = 0; i < 16; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : start, Qt::Key_Tab);
        QTest::qWait(120);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || seen.contains(focus)) break;
        seen.append(focus);
        EXPECT_TRUE(ui::keyboardFocusRingOf(focus)) << focus->metaObject()->className() << " "
                                                    << focus->objectName().toStdString();
        panel.save(QStringLiteral("keyboard_focus_stop_%1.png").arg(i + 1, 2, 10, QLatin1Char('0')).toLatin1().constData());
    }
    EXPECT_TRUE(seen.contains(scopeButton));

    // The scope menu by keyboard: Down opens it, Down again goes to the first row.
    scopeButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(scopeButton, Qt::Key_Down);
    auto* dropdown = panel.window.findChild<ScopeDropdown*>();
    ASSERT_TRUE(dropdown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->searchField() && dropdown->searchField()->hasFocus(); }, 30000));
    QTest::keyClick(dropdown->searchField(), Qt::Key_Down);
    QTest::qWait(200);
    EXPECT_EQ(dropdown->menuList()->currentRow(), 0);
    panel.save("keyboard_focus_scope_menu.png");
    QTest::keyClick(dropdown->menuList(), Qt::Key_Escape);
    QTest::qWait(200);
}
