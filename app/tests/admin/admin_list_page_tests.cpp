/*
 * Drives the admin list state, its page and its row delegate and reads back what a user would see.
 * Fixture gives AdminListState a fetch whose promises the test keeps, so the test decides when, in
 * what order and how a load ends. The state tests read phase and records right after an answer,
 * with no event loop run between, so the state has to react inside resolve or reject. The page
 * test sends mouse and key events and checks page and state together. The delegate tests paint a
 * row into an image and look at its pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

#include "screens/admin_kit/admin_list_page.h"
#include "test_support.h"
#include "widgets/toggle_switch.h"

namespace vardelo::admin {
namespace {

struct Item {
    QString name;
    std::optional<QString> note;
    wire::DateTime created;
};

// A list state whose loads the test answers one by one.
struct Fixture {
    // One promise per fetch, in call order, so at(1) answers the second load. A new fetch may
    // reallocate the vector, so tests reach a promise by index each time and keep no reference
    // across a reload.
    std::vector<rest::Promise<std::vector<Item>>> loads;
    // Declared after loads, so it is destroyed first, while the vector its fetch appends to still
    // exists.
    std::unique_ptr<AdminListState<Item>> state;
    Fixture() {
        AdminListConfig<Item> config;
        // The lambda holds this, so a Fixture must stay where it was built; a moved one would
        // still append to the old object.
        config.fetch = [this] {
            loads.emplace_back();
            return loads.back().future();
        };
        config.created = [](const Item& i) { return i.created; };
        // An absent note adds no field, so such an item is searched by its name alone.
        config.searchFields = [](const Item& i) {
            QStringList f{i.name};
            if (i.note) f.append(*i.note);
            return f;
        };
        // A missing note becomes an empty text rather than a missing cell, which keeps the date in
        // the third column.
        config.cells = [](const Item& i) { return QStringList{i.name, i.note.value_or(QString()), formatAdminDate(i.created)}; };
        config.failurePrefix = QStringLiteral("Error while loading items. ");
        config.logPrefix = QStringLiteral("Error fetching items: ");
        state = std::make_unique<AdminListState<Item>>(config);
    }
};

// Only the day differs between items, so the day alone decides their order.
Item item(const QString& name, int day, std::optional<QString> note = std::nullopt) {
    return Item{name, std::move(note), wire::DateTime::utc(2024, 5, day, 8, 30, 5)};
}

// Keeps the order of filtered(), so comparing the result checks sorting and filtering at once.
std::vector<QString> names(const AdminListState<Item>& s) {
    std::vector<QString> out;
    for (const auto& i : s.filtered()) out.push_back(i.name);
    return out;
}

TEST(AdminListState, SortsNewestFirstAndFiltersCaseBlindOnEveryChange) {
    vardelo::testing::ensureApp();
    Fixture f;
    f.state->load();
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::loading);
    // The days arrive as 3, 9, 5 and have to come out as 9, 5, 3: beta, Gamma, Alpha.
    f.loads.at(0).resolve({item("Alpha", 3), item("beta", 9, QStringLiteral("Keeps LASERS")), item("Gamma", 5)});
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::ready);
    EXPECT_EQ(names(*f.state), (std::vector<QString>{"beta", "Gamma", "Alpha"}));
    EXPECT_EQ(f.state->model().cellsAt(0), (QStringList{"beta", "Keeps LASERS", "2024-05-09 08:30:05"}));

    // The cases run in turn on one state. "zzz" empties the list and the empty text after it
    // brings all three back, which works only if each search starts from the full records and not
    // from the previous result.
    const struct {
        QString search;
        std::vector<QString> expected;
    } cases[] = {
        {"A", {"beta", "Gamma", "Alpha"}},  // every name holds an a
        {"LAS", {"beta"}},                   // the note, in another case
        {"alp", {"Alpha"}},
        {"zzz", {}},
        {"", {"beta", "Gamma", "Alpha"}},
    };
    for (const auto& c : cases) {
        f.state->setSearchText(c.search);
        EXPECT_EQ(names(*f.state), c.expected) << c.search.toStdString();
        EXPECT_EQ(f.state->rowCount(), static_cast<int>(c.expected.size()));
    }
}

TEST(AdminListState, AFailedReloadShowsTheErrorUntilALaterOneSucceedsAndKeepsTheSearch) {
    vardelo::testing::ensureApp();
    Fixture f;
    f.state->load();
    f.loads.at(0).resolve({item("Alpha", 3), item("Beta", 4)});
    // Set before the reloads and not touched again, so the last check shows that the search is
    // applied to newly loaded records too.
    f.state->setSearchText(QStringLiteral("alp"));

    f.state->reload();
    // The failure text is failurePrefix followed by the exception's what(); logPrefix has no part
    // in it.
    f.loads.at(1).reject(std::runtime_error("server gone"));
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::failed);
    EXPECT_EQ(f.state->failureText(), QStringLiteral("Error while loading items. server gone"));
    EXPECT_EQ(f.state->searchText(), QStringLiteral("alp"));

    f.state->reload();
    // Both records are new to the state, but "alp" lets only Alpine through.
    f.loads.at(2).resolve({item("Alpine", 8), item("Beta", 4)});
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::ready);
    EXPECT_EQ(names(*f.state), (std::vector<QString>{"Alpine"}));
}

TEST(AdminListState, TheNewestLoadDecidesTheStateAndTheRecords) {
    vardelo::testing::ensureApp();
    Fixture f;
    f.state->load();
    f.state->reload();  // replaces the first as the pending load
    // The answer to the replaced load neither ends the loading phase nor brings in its records,
    // because load 1 is still pending.
    f.loads.at(0).resolve({item("Old", 1)});
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::loading);
    EXPECT_TRUE(names(*f.state).empty());
    f.loads.at(1).reject(std::runtime_error("refused"));
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::failed);

    // Two loads answered in reverse order: the newer answer stays.
    f.state->reload();
    // These two reloads are loads 2 and 3. The later request wins, not the later answer.
    f.state->reload();
    f.loads.at(3).resolve({item("Newer", 3)});
    f.loads.at(2).resolve({item("Older", 2)});
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::ready);
    EXPECT_EQ(names(*f.state), (std::vector<QString>{"Newer"}));

    // An older load failing after a newer one succeeded leaves the newer state.
    f.state->reload();
    // Loads 4 and 5. The error of load 4 must not turn the ready state into a failed one.
    f.state->reload();
    f.loads.at(5).resolve({item("New", 2)});
    f.loads.at(4).reject(std::runtime_error("late"));
    EXPECT_EQ(f.state->phase(), AdminListStatus::Phase::ready);
    EXPECT_EQ(names(*f.state), (std::vector<QString>{"New"}));
}

TEST(AdminListPage, ShowsTheStatesAndRoutesTheToolbarAndClicks) {
    vardelo::testing::ensureApp();
    Fixture f;
    f.state->load();
    // The load began before the page existed, so the page has to take its first body from the
    // state's current phase and can't wait for a change to be announced.
    AdminListPage page(*f.state, {{"Name", 120, 2}, {"Note", 200}, {"Created", 150}}, {"Refresh the list", "Add a new item"});
    page.resize(700, 400);
    page.show();
    EXPECT_EQ(page.currentBody(), page.progressView());
    EXPECT_LE(page.searchField()->maximumWidth(), 300);
    EXPECT_EQ(page.addButton()->toolTip(), QStringLiteral("Add a new item"));

    f.loads.at(0).reject(std::runtime_error("no answer"));
    EXPECT_EQ(page.currentBody(), page.errorView());
    // isVisible needs every parent shown as well, so this check depends on the page.show() above.
    EXPECT_TRUE(page.errorView()->isVisible());

    // The refresh button retries.
    QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
    // The click must have caused exactly one more fetch; without it at(1) below would throw.
    ASSERT_EQ(f.loads.size(), 2u);
    // Sorted newest first, Beta (day 2) is row 0 and Alpha (day 1) is row 1, which the click at
    // the end relies on.
    f.loads.at(1).resolve({item("Alpha", 1), item("Beta", 2)});
    EXPECT_EQ(page.currentBody(), page.listView());

    QTest::keyClicks(page.searchField(), "alp");
    EXPECT_EQ(f.state->searchText(), QStringLiteral("alp"));
    EXPECT_EQ(page.listView()->model()->rowCount(), 1);
    // Brings both rows back; under "alp" there would be no row 1 to click.
    page.searchField()->clear();

    QSignalSpy added(&page, &AdminListPage::addRequested);
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    EXPECT_EQ(added.count(), 1);

    QSignalSpy rows(&page, &AdminListPage::rowActivated);
    // visualRect is in viewport coordinates and item views take their mouse events there, so the
    // click goes to the viewport and not to the view.
    const QRect second = page.listView()->visualRect(page.listView()->model()->index(1, 0));
    QTest::mouseClick(page.listView()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(rows.count(), 1);
    // The signal carries the row in the filtered, sorted list, so filteredAt turns it back into
    // the item.
    EXPECT_EQ(rows.at(0).at(0).toInt(), 1);
    EXPECT_EQ(f.state->filteredAt(1).name, QStringLiteral("Alpha"));
}

TEST(AdminRowDelegate, CellsStartWhereTheHeaderColumnsStartAndStayInsideTheirWidths) {
    vardelo::testing::ensureApp();
    const std::vector<AdminColumn> columns{{"A", 100}, {"B", 40}, {"C", 150}};
    // With widths 100, 40 and 150 the second cell starts 100 after the first, and the third 40
    // after that.
    const auto cells = AdminRowGeometry::cells(QRect(0, 0, 600, 56), columns);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1].left() - cells[0].left(), 100);
    EXPECT_EQ(cells[2].left() - cells[1].left(), 40);
    EXPECT_LE(cells[0].right(), cells[1].left());

    // A long text in a narrow column is cut: nothing is painted past the column.
    AdminRowDelegate delegate(columns);
    QImage image(600, 56, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    {
        QPainter painter(&image);
        // The outer cells are empty, so dark pixels can come only from the middle text.
        delegate.paintRow(painter, image.rect(), {QString(), QStringLiteral("WWWWWWWWWWWWWWWW"), QString()}, palette, false);
    }
    // Looks for near-black pixels in columns x0 up to but not including x1. The rows 8 to 47 leave
    // out the top and bottom edges of the 56 pixel row.
    auto darkIn = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = 8; y < 48; ++y)
                if (qGray(image.pixel(x, y)) < 100) return true;
        return false;
    };
    // Shows that the text was painted at all; on a blank image the next check would pass for
    // nothing.
    EXPECT_TRUE(darkIn(cells[1].left(), cells[1].right()));
    EXPECT_FALSE(darkIn(cells[2].left(), 600));
}

// A date stands on one line whatever the column asked for: its column is as wide as a date.
TEST(AdminRowDelegate, ADateColumnShowsTheDateOnOneLine) {
    vardelo::testing::ensureApp();
    const QFont font = QApplication::font();
    const auto columns = AdminListPage::fittedColumns({{"Name", 100}, dateColumn("Created")}, font);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].maxLines, 1);
    const QString date = QStringLiteral("2024-03-07 10:00:00");
    // The column width includes the padding on both sides, so the text has the width minus twice
    // kCellPadding, and that must hold the whole date.
    EXPECT_GE(columns[1].width - 2 * AdminRowGeometry::kCellPadding, QFontMetrics(font).horizontalAdvance(date));
    AdminRowDelegate delegate(columns);
    QImage image(400, 56, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    {
        QPainter painter(&image);
        // The font that is painted has to be the one the columns were fitted to, or the width
        // check would say nothing about the picture.
        painter.setFont(font);
        delegate.paintRow(painter, image.rect(), {QStringLiteral("a"), date}, palette, false);
    }
    // The rows the date's dark pixels fall on: one line's height, not two.
    const auto cells = AdminRowGeometry::cells(image.rect(), columns);
    // Starting values that cross: if no dark pixel is found, bottom stays below top and the
    // ASSERT_GE reports it.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = cells[1].left(); x <= std::min(cells[1].right(), image.width() - 1); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top);
    // Two lines of text would span more than one line spacing; the 2 leaves room for rounding.
    EXPECT_LE(bottom - top + 1, QFontMetrics(font).lineSpacing() + 2);
}

TEST(AdminRowDelegate, AFlagColumnShowsASwitchNotTheWordTrueOrFalse) {
    vardelo::testing::ensureApp();
    const std::vector<AdminColumn> columns{{"Username", 100}, {"Enabled", 40, 2, true}, {"Note", 100}};
    AdminRowDelegate delegate(columns);
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x60, 0xc0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, Qt::gray);
    const QRect flagBox = AdminRowGeometry::cells(QRect(0, 0, 600, 56), columns)[1];
    // Paints the row with the given flag text and cuts out the flag cell, so only that cell is
    // compared.
    auto row = [&](const QString& enabled) {
        QImage image(600, 56, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paintRow(painter, image.rect(), {QStringLiteral("alice"), enabled, QString()}, palette, false);
        painter.end();
        return image.copy(flagBox);
    };
    // What the switch alone paints over the card.
    auto switchAlone = [&](bool on) {
        // The same row is painted first with an empty flag text, so the background under the
        // switch matches the one in row().
        QImage image(600, 56, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paintRow(painter, image.rect(), {QStringLiteral("alice"), QString(), QString()}, palette, false);
        // The scale is 0.6 unless the cell is too narrow for that; then the track shrinks to the
        // cell's width. A track 50 wide in a cell 24 wide would give 0.48.
        const double scale = std::min(0.6, flagBox.width() / double(ToggleSwitch::kTrackWidth));
        // Puts the switch at the cell's left edge and halves the spare height above and below it.
        painter.translate(flagBox.left(), flagBox.top() + (flagBox.height() - ToggleSwitch::kTrackHeight * scale) / 2);
        ToggleSwitch::paintSwitch(painter, palette, on, true, scale);
        painter.end();
        return image.copy(flagBox);
    };
    // Images are compared pixel by pixel, so a change to the delegate's scale or placement of the
    // switch has to be made in switchAlone too.
    EXPECT_EQ(row("true"), switchAlone(true));
    EXPECT_EQ(row("false"), switchAlone(false));
    EXPECT_NE(row("true"), row("false"));
    // The switch's track colour is there when on.
    const QImage on = row("true");
    // One pixel of exactly the highlight colour is enough, since smoothed edges are blends; both
    // loops stop at the first hit.
    bool highlight = false;
    for (int x = 0; x < on.width() && !highlight; ++x)
        for (int y = 0; y < on.height() && !highlight; ++y) highlight = on.pixelColor(x, y) == palette.color(QPalette::Highlight);
    EXPECT_TRUE(highlight);
}

}  // namespace
}  // namespace vardelo::admin
