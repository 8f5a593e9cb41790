// The viewer in a real window under a virtual X server: a searched tree with its hits
// marked and the counter, written as a PNG for a person to look at.

#include "json_data_explorer/json_data_explorer.h"
#include "json_data_explorer/json_explorer_model.h"
#include "json_data_explorer/json_explorer_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <utility>

using namespace vardelo::json_explorer;

namespace {

// Creates the application on the first call and hands out the same object afterwards, so either
// test can run alone or after the other. QApplication keeps references to argc and argv for its
// whole life, which is why they are static and not locals.
QApplication& app() {
    static int argc = 1;
    static char name[] = "json_explorer_screenshots";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        auto* a = new QApplication(argc, argv);
        // The application's light colours: grey window, white on-inverse surface.
        QPalette palette = a->palette();
        palette.setColor(QPalette::Window, QColor(0xF3, 0xF2, 0xF1));
        palette.setColor(QPalette::WindowText, QColor(0x1D, 0x1B, 0x20));
        palette.setColor(QPalette::ToolTipText, Qt::white);
        palette.setColor(QPalette::Base, Qt::white);
        // Set for the whole application before any widget exists, so the viewers built later start
        // with these colours.
        QApplication::setPalette(palette);
        return a;
    }();
    return *instance;
}

// Looks for one pixel of exactly this colour, alpha included, and stops at the first. One blended
// pixel does not count, so the marks must be painted as a flat fill.
bool containsColour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

}  // namespace

TEST(JsonExplorerScreenshot, SearchedTreeWithHitsAndCounter) {
    app();
    // The term "calib" occurs five times here: in the values of name, notes, the first label and
    // the second tag, and in the key "calibrated". That satisfies the lower bound of more than
    // three below.
    const Json doc = Json::parse(R"({
      "experiment": {"name": "calibration run", "operator": "K. Sample", "started": "2026-12-01T08:30:00Z",
                     "link": "https://example.org/datasets/run-17"},
      "detector": {"gain": 2.5, "channels": 64, "calibrated": true, "offset": null,
                   "thresholds": [0.25, 0.5, 0.75], "notes": "gain set after the second calibration pass; see the log for the full history of adjustments"},
      "samples": [{"id": 1, "label": "calibration A"}, {"id": 2, "label": "reference"}],
      "empty": [],
      "tags": ["x", "calibration", "detector"]
    })");
    JsonExplorerWidget widget(doc);
    widget.resize(760, 620);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);

    QTest::keyClicks(widget.searchField(), "calib");
    // Typing only schedules the search, so the test waits for its end. The 30 s are an upper limit
    // and not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget.model()->searchPending(); }, 30000));
    // The first hit has the focus once the search ends; Return moves it to the second, hence "2
    // of" in the counter.
    QTest::keyClick(widget.searchField(), Qt::Key_Return);
    // Rows come 100 ms after they appear, the scroll takes 300 ms.
    QTest::qWait(700);

    // Read from the store and not written as a number, so the counter text is checked against the
    // hits themselves.
    const int hits = static_cast<int>(widget.model()->store()->searchResults().size());
    ASSERT_GT(hits, 3);
    EXPECT_EQ(widget.searchCounter()->text(), QStringLiteral("2 of %1").arg(hits));
    EXPECT_TRUE(widget.searchCounter()->isVisible());

    // A fixed 32-bit format, so the colours below can be compared as plain ARGB values.
    const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(containsColour(shot, 0xFFFFEDAD));  // other hits
    EXPECT_TRUE(containsColour(shot, 0xFFF29D0B));  // the focused hit

    const QString dir = QStringLiteral(VARDELO_SCREENSHOT_DIR);
    // Saving an image does not create missing directories.
    QDir().mkpath(dir);
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/json_explorer_search.png")));

    // The same tree without a search, expanded, with the pointer over a row.
    widget.searchField()->clear();
    // Clearing the field starts a search for the empty term, which collapses the tree when it
    // ends. Expanding before that would be undone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget.model()->searchPending(); }, 30000));
    widget.model()->expandAll();
    QTest::qWait(300);
    auto* view = widget.explorer();
    // With the tree expanded, row 5 is "detector": "experiment" and its four children take rows 0
    // to 4.
    QTest::mouseMove(view->viewport(), view->visualRect(view->listModel()->index(5)).center());
    QTest::qWait(200);
    ASSERT_TRUE(widget.grab().save(dir + QStringLiteral("/json_explorer_expanded.png")));
}

// Changes the palette under an open viewer, to dark and back, and checks after each change that
// the theme and the painted search bar have followed.
TEST(JsonExplorerScreenshot, ThemeSwitchBothWaysWithTheViewerOpen) {
    app();
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x14, 0x12, 0x18));
    dark.setColor(QPalette::WindowText, QColor(0xE6, 0xE0, 0xE9));
    dark.setColor(QPalette::Text, QColor(0xE6, 0xE0, 0xE9));
    dark.setColor(QPalette::ButtonText, QColor(0xE6, 0xE0, 0xE9));
    dark.setColor(QPalette::ToolTipText, QColor(0x32, 0x2F, 0x35));
    dark.setColor(QPalette::Base, QColor(0x1D, 0x1B, 0x20));
    const Json doc = Json::parse(R"({"experiment": {"name": "calibration run", "operator": "K. Sample"},
                                     "detector": {"gain": 2.5, "channels": 64, "tags": ["x", "y"]}})");
    JsonExplorerWidget widget(doc);
    widget.resize(760, 420);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Collapsed, this document has two rows, so row 3 exists only after the viewer has expanded
    // the tree by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.explorer()->isRowBuilt(3); }, 10000));
    const QString dir = QStringLiteral(VARDELO_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // Light comes last, which also puts back the palette that was in force at the start.
    for (const auto& [palette, name] : {std::pair{dark, "dark"}, std::pair{light, "light"}}) {
        QApplication::setPalette(palette);
        // The viewer takes over the new palette later than the call that sets it. The key colour
        // shows when its theme has been rebuilt.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return widget.explorer()->theme().objectKeyStyle.color == palette.color(QPalette::WindowText); },
            10000));
        QTest::qWait(50);  // the repaint after the new layout
        const QImage shot = widget.grab().toImage();
        // The pill's fill follows the new palette.
        QWidget* bar = widget.searchField()->parentWidget();
        // A point near the right end of the empty field's bar, where no text covers the fill,
        // mapped to the widget because the picture has its coordinates.
        const QColor pill = shot.pixelColor(bar->mapTo(&widget, QPoint(bar->width() - 24, bar->height() / 2)));
        EXPECT_EQ(pill.rgb(), palette.color(QPalette::ToolTipText).rgb()) << name;
        ASSERT_TRUE(shot.save(dir + QStringLiteral("/json_explorer_switched_%1.png").arg(QLatin1String(name))));
    }
}
