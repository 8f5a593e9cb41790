// The file strip of an opened dataset: entries, version menus, taps, context menus,
// ranking toggles and the selection that follows a hide.

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>
#include <QPointer>
#include <QVBoxLayout>
#include <QPushButton>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <chrono>

#include "ui_common/plain_text.h"
#include "screens/browser/file_selection_widget.h"
#include "screens/browser/file_strip_model.h"
#include "test_support.h"
#include "contrast_test_support.h"
#include "settings/theme_notifier.h"

#include <QApplication>

namespace vardelo {
namespace {

using namespace std::chrono_literals;
using file_strip::FileEntryModel;
using file_strip::FileList;
using file_strip::MenuItem;

// Times are plain offsets from the clock's epoch, so at(10, 30) is ten and a half hours. The tests
// depend on their order and equality, not on a date.
fenlow::DateTime at(int hour, int minute = 0) {
    return fenlow::DateTime(std::chrono::hours(hour) + std::chrono::minutes(minute));
}

// The modification time starts equal to the collection time, and name equal to filename. Tests
// that need them to differ change the returned object before handing it to a model.
FileDBPtr version(const std::string& uuid, std::int64_t id, const std::string& filename, std::int64_t ranking = 0,
                  fenlow::DateTime collected = at(10)) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = id;
    f->collected = collected;
    f->modified = collected;
    f->filename = filename;
    f->name = filename;
    f->type = FileDBType::TEXT;
    f->ranking = ranking;
    return f;
}

// One recorded ranking write. The key joins uuid and version id, so version 1 of file "b" is
// "b_1", and whole vectors can be compared in order.
struct Write {
    std::string key;
    std::int64_t ranking;
    bool operator==(const Write&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints "a_1=0"
// instead of raw bytes.
void PrintTo(const Write& w, std::ostream* os) { *os << w.key << "=" << w.ranking; }

// Stands in for the strip around a single entry model. The inputs hold a pointer to selected and
// lambdas that capture this, so a harness must outlive its models and stay at the same address;
// the tests declare it first.
struct Harness {
    ValueNotifier<FileDBPtr> selected;
    std::vector<Write> writes;
    std::vector<std::string> nextVisibleCalls;
    int filesChanged = 0;

    FileEntryModel::Inputs inputs(FileList versions, bool showHidden = false) {
        FileEntryModel::Inputs in;
        in.versions = std::move(versions);
        in.selectedFile = &selected;
        in.showHidden = showHidden;
        in.onFilesChanged = [this] { ++filesChanged; };
        // Records the request and leaves the selection alone, so a test can tell a hand-over to
        // the strip from a selection made by the model itself.
        in.selectNextVisibleFile = [this](const std::string& uuid) { nextVisibleCalls.push_back(uuid); };
        // Records the write without touching the version's ranking. A second toggle on the same
        // model therefore still starts from the old ranking, which several expectations below rely
        // on.
        in.writeRanking = [this](const FileDBPtr& v, std::int64_t r) { writes.push_back({v->uuidAndVersionId(), r}); };
        return in;
    }
};

QStringList labelsOf(const std::vector<MenuItem>& items) {
    QStringList out;
    for (const auto& i : items) out << i.label;
    return out;
}

TEST(FileEntryModel, LabelAndVersionMenu) {
    Harness h;
    FileEntryModel one(h.inputs({version("a", 1, "one.txt")}));
    EXPECT_EQ(one.label(), QStringLiteral("one.txt"));
    EXPECT_FALSE(one.hasVersionMenu());

    FileEntryModel three(h.inputs({version("b", 1, "first.txt"), version("b", 2, "second.txt"), version("b", 3, "third.txt")}));
    // With several versions the label takes the name of version 1, not of the shown version 3, and
    // gets a trailing hyphen that leads into the version value.
    EXPECT_EQ(three.label(), QStringLiteral("first.txt-"));
    // Version labels count from zero and run newest first: ids 3, 2 and 1 become V2, V1 and V0, so
    // the newest sits at menu index 0.
    EXPECT_EQ(three.versionLabels(), (QStringList{"V2", "V1", "V0"}));
    EXPECT_EQ(three.shown()->versionId, 3);
    EXPECT_EQ(three.shownVersionMenuIndex(), 0);

    // The argument is a menu index, not a version id: index 2 is V0, the version with id 1.
    // Choosing it also moves the shared selection.
    three.chooseVersion(2);
    EXPECT_EQ(three.shown()->versionId, 1);
    ASSERT_TRUE(h.selected.value());
    EXPECT_EQ(h.selected.value()->uuidAndVersionId(), "b_1");
    EXPECT_EQ(three.shownVersionMenuIndex(), 2);
}

TEST(FileEntryModel, MarksFollowAllListedVersions) {
    Harness h;
    // The star comes from version 1 and the hidden mark from version 2, so neither mark can be
    // read from the shown version alone.
    FileEntryModel m(h.inputs({version("a", 1, "a.txt", 1), version("a", 2, "a.txt", -1)}, true));
    EXPECT_TRUE(m.hasStar());
    EXPECT_TRUE(m.hasHidden());
    FileEntryModel plain(h.inputs({version("c", 1, "c.txt")}));
    EXPECT_FALSE(plain.hasStar());
    EXPECT_FALSE(plain.hasHidden());
}

TEST(FileEntryModel, ShownVersionFollowsTheSelection) {
    Harness h;
    auto v1 = version("a", 1, "a.txt"), v2 = version("a", 2, "a.txt");
    // The selection is set before the model is built, so the constructor must pick v1 from it
    // instead of defaulting to the newest.
    h.selected.setValue(v1);
    FileEntryModel m(h.inputs({v1, v2}));
    EXPECT_EQ(m.shown(), v1);
    // Another file's selection changes nothing.
    h.selected.setValue(version("z", 9, "z.txt"));
    EXPECT_FALSE(m.onSelectedFileChanged());
    EXPECT_EQ(m.shown(), v1);
    // An unknown version of this file shows the newest.
    h.selected.setValue(version("a", 77, "a.txt"));
    EXPECT_TRUE(m.onSelectedFileChanged());
    EXPECT_EQ(m.shown(), v2);
}

TEST(FileEntryModel, InconsistentUuidsFail) {
    Harness h;
    try {
        // The check runs in the constructor. An exception of another type would pass this catch
        // and still fail the test.
        FileEntryModel m(h.inputs({version("a", 1, "a.txt"), version("b", 2, "b.txt")}));
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Inconsistent UUIDs in fileList");
    }
}

TEST(FileEntryModel, TapBoundaryAt300ms) {
    Harness h;
    auto v = version("a", 1, "a.txt");
    FileEntryModel m(h.inputs({v}));
    // Taps carry their own time points, so the boundary is tested exactly, without sleeping or
    // depending on the machine's speed.
    const auto t0 = file_strip::Clock::time_point(10s);
    EXPECT_EQ(m.tap(t0), FileEntryModel::TapResult::selected);
    EXPECT_EQ(h.selected.value(), v);
    // The limit is inclusive: a gap of exactly 300 ms still counts as the second tap of a pair.
    EXPECT_EQ(m.tap(t0 + 300ms), FileEntryModel::TapResult::openExternally);
    // Every tap records its time: 301 ms after the second one selects again.
    EXPECT_EQ(m.tap(t0 + 601ms), FileEntryModel::TapResult::selected);
    // With the selection cleared, a tap 1399 ms after the last one (2000 - 601) must put the same
    // version back.
    h.selected.setValue(nullptr);
    EXPECT_EQ(m.tap(t0 + 2s), FileEntryModel::TapResult::selected);
    EXPECT_EQ(h.selected.value(), v);
}

TEST(FileEntryModel, MenuItemsByKindOfFile) {
    auto image = version("i", 1, "photo.png");
    // For a thumbnail the ranking decides the item offered: -1 gives "Remove from thumbnails", -2
    // gives "Use as thumbnail" again. Both are negative, so both files also offer "Show file".
    auto thumb = version("t", 1, "__thumbnail_0.jpg", -1);
    // The name is cut back to the form without extension, while filename keeps ".jpg".
    thumb->name = "__thumbnail_0";
    auto removed = version("r", 1, "__thumbnail_1.jpg", -2);
    removed->name = "__thumbnail_1";
    // Ranking 2 shows that a star is a positive ranking, not just the value 1.
    auto starredText = version("s", 1, "notes.txt", 2);
    const QString open = "Open file externally", save = "Save to Downloads";
    struct Case {
        const char* what;
        FileList versions;
        QStringList labels;
    };
    // The items for a single version appear only in the case with two versions; with one, they
    // would do the same as the file-wide items. Order matters, since the lists are compared whole.
    const Case cases[] = {
        {"one version", {version("a", 1, "a.txt")}, {open, "Star file", "Hide file", save}},
        {"starred one version", {starredText}, {open, "Un-star file", "Hide file", save}},
        {"versioned",
         {version("v", 1, "v.txt"), version("v", 2, "v.txt")},
         {open, "Star file", "Star this file version", "Hide file", "Hide this version", save}},
        {"image", {image}, {open, "Star file", "Hide file", "Use as thumbnail", save}},
        {"thumbnail", {thumb}, {open, "Star file", "Show file", "Remove from thumbnails", save}},
        {"removed thumbnail", {removed}, {open, "Star file", "Show file", "Use as thumbnail", save}},
    };
    for (const auto& c : cases) {
        Harness h;
        FileEntryModel m(h.inputs(c.versions, true));
        EXPECT_EQ(labelsOf(m.menuItems()), c.labels) << c.what;
    }
    Harness h;
    FileEntryModel m(h.inputs({version("v", 1, "v.txt"), version("v", 2, "v.txt")}));
    QStringList values;
    // The values are the keys by which a menu choice is carried out, so they are checked apart
    // from the labels. Their order matches the labels of the "versioned" case above.
    for (const auto& i : m.menuItems()) values << i.value;
    EXPECT_EQ(values, (QStringList{"open", "toggleFavorite", "toggleFavoriteVersion", "toggleVisibility",
                                   "toggleVisibilityVersion", "saveAs"}));
}

TEST(FileEntryModel, FavoriteToggles) {
    {
        // An older starred version: the menu (testing the shown one) offers "Star file",
        // the file-wide toggle (testing all) un-stars every version.
        Harness h;
        FileEntryModel m(h.inputs({version("a", 1, "a.txt", 1), version("a", 2, "a.txt", 0)}));
        EXPECT_EQ(m.menuItems()[1].label, QStringLiteral("Star file"));
        m.toggleFavoriteForAllVersions();
        // Version 2 already has ranking 0 and is written all the same: the file-wide toggle writes
        // one value to both versions without skipping those that have it.
        EXPECT_EQ(h.writes, (std::vector<Write>{{"a_1", 0}, {"a_2", 0}}));
        EXPECT_EQ(h.filesChanged, 1);
        // The versions themselves stay as they were until the panel hands in new ones.
        EXPECT_EQ(m.versions()[0]->ranking, 1);
    }
    {
        Harness h;
        FileEntryModel m(h.inputs({version("a", 1, "a.txt", -1), version("a", 2, "a.txt", 0)}, true));
        m.toggleFavoriteForAllVersions();
        // No version is starred, so the toggle stars both. The hidden version goes from -1
        // straight to 1, which also makes it visible, because one number holds both states.
        EXPECT_EQ(h.writes, (std::vector<Write>{{"a_1", 1}, {"a_2", 1}}));
        h.writes.clear();
        // The toggle above was only recorded, so the shown version 2 still has ranking 0 and is
        // starred here, not un-starred.
        m.toggleFavoriteForVersion();
        EXPECT_EQ(h.writes, (std::vector<Write>{{"a_2", 1}}));
    }
    {
        Harness h;
        FileEntryModel m(h.inputs({version("a", 1, "a.txt", 3)}));
        m.toggleFavoriteForVersion();
        // Un-starring writes 0 whatever the star's ranking was: 3 becomes 0, not 2.
        EXPECT_EQ(h.writes, (std::vector<Write>{{"a_1", 0}}));
    }
}

TEST(FileEntryModel, HidingSelectsTheNextVisible) {
    {
        // Hiding the shown version selects the newest other visible version of the file.
        Harness h;
        auto v1 = version("a", 1, "a.txt"), v2 = version("a", 2, "a.txt"), v3 = version("a", 3, "a.txt", -1);
        h.selected.setValue(v2);
        FileEntryModel m(h.inputs({v1, v2}));
        // The shown version is v2, taken from the selection. Version 1 is still visible, so the
        // model selects it itself and does not ask the strip.
        m.toggleVisibilityForVersion();
        EXPECT_EQ(h.writes, (std::vector<Write>{{"a_2", -1}}));
        EXPECT_EQ(h.selected.value(), v1);
        EXPECT_TRUE(h.nextVisibleCalls.empty());
    }
    {
        // None left: the next file of the strip.
        Harness h;
        // Version 1 is already hidden, so hiding the shown version 2 leaves nothing visible in
        // this file. The model then passes its own uuid to the strip, which knows the neighbours.
        auto v1 = version("a", 1, "a.txt", -1), v2 = version("a", 2, "a.txt");
        FileEntryModel m(h.inputs({v1, v2}));
        m.toggleVisibilityForVersion();
        EXPECT_EQ(h.nextVisibleCalls, (std::vector<std::string>{"a"}));
    }
    {
        // While hidden files are shown, hiding changes no selection.
        Harness h;
        auto v1 = version("a", 1, "a.txt"), v2 = version("a", 2, "a.txt");
        h.selected.setValue(v2);
        FileEntryModel m(h.inputs({v1, v2}, true));
        m.toggleVisibilityForVersion();
        m.toggleVisibilityForAllVersions();
        EXPECT_EQ(h.selected.value(), v2);
        EXPECT_TRUE(h.nextVisibleCalls.empty());
        // The first write comes from the version toggle and the other two from the file-wide one.
        // The recorded -1 never reached the objects, so the second toggle still sees a visible
        // file and hides it.
        EXPECT_EQ(h.writes, (std::vector<Write>{{"a_2", -1}, {"a_1", -1}, {"a_2", -1}}));
    }
    {
        // Showing a whole hidden file again: every version 0, no selection change.
        Harness h;
        // Ranking -2 counts as hidden just as -1 does, and both go back to 0, so the earlier
        // difference between them is not kept.
        FileEntryModel m(h.inputs({version("a", 1, "a.txt", -1), version("a", 2, "a.txt", -2)}, true));
        m.toggleVisibilityForAllVersions();
        EXPECT_EQ(h.writes, (std::vector<Write>{{"a_1", 0}, {"a_2", 0}}));
        EXPECT_EQ(h.filesChanged, 1);
    }
}

TEST(FileEntryModel, NewVersionListFollowsTheNewest) {
    {
        Harness h;
        auto v1 = version("a", 1, "a.txt"), v2 = version("a", 2, "a.txt");
        h.selected.setValue(v2);
        FileEntryModel m(h.inputs({v1, v2}));
        auto v3 = version("a", 3, "a.txt");
        // The entry was showing its newest version, so it moves on to the new one. As that version
        // was also the selected one, the model holds v3 as a pending selection for its caller to
        // take.
        EXPECT_TRUE(m.setVersions({v1, v2, v3}, false));
        EXPECT_EQ(m.shown(), v3);
        EXPECT_EQ(m.takePendingSelection(), v3);
    }
    {
        Harness h;
        auto v1 = version("a", 1, "a.txt"), v2 = version("a", 2, "a.txt");
        h.selected.setValue(v1);
        FileEntryModel m(h.inputs({v1, v2}));
        // The user had gone back to an older version, so a new arrival must not pull them away: v1
        // stays shown and nothing is pending. The result is true even so.
        EXPECT_TRUE(m.setVersions({v1, v2, version("a", 3, "a.txt")}, false));
        EXPECT_EQ(m.shown(), v1);
        EXPECT_FALSE(m.takePendingSelection());
    }
    {
        // Not the selected file: follows, but the selection stays.
        Harness h;
        auto v1 = version("a", 1, "a.txt");
        // Nothing is selected here, so the model starts on its newest version, v1.
        FileEntryModel m(h.inputs({v1}));
        auto v2 = version("a", 2, "a.txt");
        EXPECT_TRUE(m.setVersions({v1, v2}, false));
        EXPECT_EQ(m.shown(), v2);
        EXPECT_FALSE(m.takePendingSelection());
    }
}

TEST(FileEntryModel, ThumbnailRankingSetsEveryVersionAtOnce) {
    Harness h;
    auto t1 = version("t", 1, "__thumbnail_0.jpg", -1), t2 = version("t", 2, "__thumbnail_0.jpg", -1);
    FileEntryModel m(h.inputs({t1, t2}, false));
    // Unlike the toggles, this changes the version objects themselves as well as writing the
    // rankings, and it does not report changed files. Hidden files are not shown, so the strip is
    // also asked for the next visible file.
    m.setThumbnailRanking(-2);
    EXPECT_EQ(h.writes, (std::vector<Write>{{"t_1", -2}, {"t_2", -2}}));
    EXPECT_EQ(t1->ranking, -2);
    EXPECT_EQ(t2->ranking, -2);
    EXPECT_EQ(h.nextVisibleCalls, (std::vector<std::string>{"t"}));
    EXPECT_EQ(h.filesChanged, 0);
    EXPECT_TRUE(m.shownIsRemovedThumbnail());
}

TEST(FileStripModel, RegroupsOnlyWhenOutOfDate) {
    ValueNotifier<FileDBPtr> selected;
    auto a = version("a", 1, "a.txt"), b = version("b", 1, "b.txt", 0, at(11));
    file_strip::FileStripModel strip(selected, {a, b}, false);
    ASSERT_EQ(strip.fileEtnries().size(), 2u);
    // Same keys and times: kept, even with another ranking in a fresh object.
    auto bCopy = version("b", 1, "b.txt", -1, at(11));
    // A false result means the groups were kept. The ranking is not part of that comparison, so b
    // stays in the strip although it is now hidden and hidden files are off.
    EXPECT_FALSE(strip.setFiles({a, bCopy}, false));
    EXPECT_EQ(strip.fileEtnries().size(), 2u);
    // ... holding the fresh object, whose marks the entry shows.
    for (const auto& [uuid, versions] : strip.fileEtnries())
        if (uuid == "b") {
            EXPECT_EQ(versions.front(), bCopy);
        }
    // The switch asks for a regroup.
    EXPECT_TRUE(strip.setFiles({a, bCopy}, true));
    // A changed modification time too.
    auto bHidden = version("b", 1, "b.txt", -1, at(11));
    bHidden->modified = at(12);
    EXPECT_TRUE(strip.setFiles({a, bHidden}, false));
    // Regrouping applies the ranking of -1: with hidden files switched off, b drops out and a
    // alone remains.
    EXPECT_EQ(strip.fileEtnries().size(), 1u);
}

TEST(FileStripModel, NextVisibleAfterHidingTheLast) {
    ValueNotifier<FileDBPtr> selected;
    auto a = version("a", 1, "a.txt", 0, at(10)), b = version("b", 1, "b.txt", 0, at(11));
    file_strip::FileStripModel strip(selected, {a, b}, false);
    // b was collected last, so there is no later file to move to and the choice falls back to the
    // one before it.
    strip.selectNextVisibleFile("b");
    EXPECT_EQ(selected.value(), a);
    ValueNotifier<FileDBPtr> alone;
    file_strip::FileStripModel only(alone, {a}, false);
    // With no other file to go to, the selection is left empty and the hidden file is not
    // selected.
    only.selectNextVisibleFile("a");
    EXPECT_FALSE(alone.value());
}

// The widgets, offscreen.

struct StripHarness {
    // The strip keeps a pointer to this notifier and lambdas that capture the harness, so the
    // tests declare the harness before the strip.
    ValueNotifier<FileDBPtr> selected;
    std::vector<Write> writes;
    std::vector<std::string> opened;
    int filesChanged = 0;

    // No callback for the next visible file is passed here: the strip finds it on its own, and
    // tests read the outcome from selected.
    FileSelectionWidget::Inputs inputs(FileList files, bool showHidden = false) {
        FileSelectionWidget::Inputs in;
        in.files = std::move(files);
        in.selectedFile = &selected;
        in.showHidden = showHidden;
        in.onFilesChanged = [this] { ++filesChanged; };
        in.datasetName = "My data";
        in.datasetUuid = "d-1";
        in.writeRanking = [this](const FileDBPtr& v, std::int64_t r) { writes.push_back({v->uuidAndVersionId(), r}); };
        // Opening is replaced by a record, so a double tap in a test starts no outside program.
        in.actions.openExternally = [this](const FileDBPtr& v, QWidget*) { opened.push_back(v->uuidAndVersionId()); };
        return in;
    }
};

TEST(FileSelectionWidget, EntriesInOrderWithTheirLabels) {
    testing::ensureApp();
    StripHarness h;
    // The files are handed in with b first, but a was collected an hour earlier and must come out
    // first. Its two versions share one entry.
    FileSelectionWidget strip(h.inputs({version("b", 1, "b.txt", 0, at(11)), version("a", 1, "a.txt", 0, at(10)),
                                        version("a", 2, "a.txt", 1, at(10, 30))}));
    strip.resize(500, 100);
    strip.show();
    ASSERT_EQ(strip.entries().size(), 2u);
    EXPECT_EQ(strip.entries()[0]->label()->text(), QStringLiteral("a.txt-"));
    EXPECT_FALSE(strip.entries()[0]->versionButton()->isHidden());
    // The button shows the version on display, here the newer of two, which is V1 when counting
    // from zero.
    EXPECT_EQ(strip.entries()[0]->versionButton()->text(), QStringLiteral("V1"));
    EXPECT_EQ(strip.entries()[1]->label()->text(), QStringLiteral("b.txt"));
    EXPECT_TRUE(strip.entries()[1]->versionButton()->isHidden());
    // The star sits on version 2 only. The mark is a child label found by its object name, so
    // renaming it in the widget breaks this lookup.
    EXPECT_FALSE(strip.entries()[0]->findChild<QLabel*>("starMark")->isHidden());
    EXPECT_TRUE(strip.entries()[1]->findChild<QLabel*>("starMark")->isHidden());
    EXPECT_LE(strip.maximumHeight(), 150);
    EXPECT_EQ(strip.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The version menu, newest first; choosing one selects it.
    QMenu* menu = strip.entries()[0]->versionButton()->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("V0"));
    // Triggering the action runs the choice without opening the menu. Index 1 of two is the older
    // version, V0, with id 1.
    menu->actions()[1]->trigger();
    ASSERT_TRUE(h.selected.value());
    EXPECT_EQ(h.selected.value()->uuidAndVersionId(), "a_1");
    EXPECT_EQ(strip.entries()[0]->versionButton()->text(), QStringLiteral("V0"));
}

TEST(FileSelectionWidget, ALongNameIsCutWithAnEllipsisAndWhollyInTheTooltip) {
    testing::ensureApp();
    StripHarness h;
    // The demo's file whose name takes 304 bytes, beside a short one.
    const std::string longName = std::string(300, 'r') + ".txt";
    FileSelectionWidget strip(h.inputs({version("l", 1, longName, 0, at(10)), version("s", 1, "s.txt", 0, at(11))}));
    strip.resize(900, 120);
    strip.show();
    ASSERT_EQ(strip.entries().size(), 2u);
    FileWithVersionsWidget* entry = strip.entries()[0];
    // Pending layout and resize events are handled first, so that the text read next is the one
    // the entry settles on.
    QApplication::processEvents();
    const QString shown = entry->label()->text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("rrrr")));
    // The limit is a width in pixels, measured with the label's own font, so the number of letters
    // kept varies with the font.
    EXPECT_LE(entry->label()->fontMetrics().horizontalAdvance(shown), FileWithVersionsWidget::kMaxNameWidth);
    EXPECT_EQ(entry->toolTip(), ui::plainToolTip(QString::fromStdString(longName)));
    // A short name stays whole, without a tooltip.
    EXPECT_EQ(strip.entries()[1]->label()->text(), QStringLiteral("s.txt"));
    EXPECT_TRUE(strip.entries()[1]->toolTip().isEmpty());

    // Painted, the whole shown name fits its label and the entry fits the strip.
    EXPECT_LE(entry->label()->fontMetrics().horizontalAdvance(shown), entry->label()->width());
    EXPECT_LE(entry->width(), strip.viewport()->width());
    QImage image(entry->size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels; without this fill, leftovers could count as ink wherever
    // the entry paints nothing.
    image.fill(Qt::transparent);
    entry->render(&image);
    const QRect labelRect = entry->label()->geometry();
    // Ink of the name reaches the label's right part: the ellipsis, drawn, not cut away.
    int rightmostInk = -1;
    // The background is sampled one pixel inside the label's corner, where no letter is expected,
    // and a pixel of another colour counts as ink, soft glyph edges included.
    const QColor background = image.pixelColor(labelRect.left() + 1, labelRect.top() + 1);
    for (int x = labelRect.left(); x <= labelRect.right(); ++x)
        for (int y = labelRect.top(); y <= labelRect.bottom(); ++y)
            if (image.pixelColor(x, y) != background) rightmostInk = std::max(rightmostInk, x);
    // Ink must pass the middle of the label: with left 10 and width 200 it has to go beyond 110.
    // With no ink at all the value stays -1 and this fails.
    EXPECT_GT(rightmostInk, labelRect.left() + labelRect.width() / 2);
    EXPECT_LE(rightmostInk, labelRect.right());
}

TEST(FileSelectionWidget, TapsSelectThenOpen) {
    testing::ensureApp();
    StripHarness h;
    FileSelectionWidget strip(h.inputs({version("a", 1, "a.txt")}));
    auto* entry = strip.entries().at(0);
    const auto t0 = file_strip::Clock::time_point(100s);
    entry->tapAt(t0);
    EXPECT_EQ(h.selected.value()->uuidAndVersionId(), "a_1");
    EXPECT_TRUE(h.opened.empty());
    // Full opacity marks the entry of the selected file; an unselected one is drawn fainter.
    EXPECT_EQ(entry->entryColor().alpha(), 255);
    entry->tapAt(t0 + 200ms);
    EXPECT_EQ(h.opened, (std::vector<std::string>{"a_1"}));
}

TEST(FileSelectionWidget, TabReachesEachEntryWhichEnterSelectsAndTheMenuKeyOpens) {
    testing::ensureApp();
    StripHarness h;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* strip = new FileSelectionWidget(h.inputs({version("a", 1, "a.txt", 0, at(10)), version("b", 1, "b.txt", 0, at(11))}),
                                          &window);
    column->addWidget(before);
    column->addWidget(strip);
    window.resize(500, 200);
    window.show();
    // A widget reports focus only while its window is active, so the window is activated and
    // waited for before any focus check.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus starts on the button ahead of the strip, so that the first Tab has to enter the strip
    // at its first entry.
    before->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(strip->entries().size(), 2u);
    auto* first = strip->entries()[0];
    auto* second = strip->entries()[1];
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    // Moving the focus is not a choice: two Tabs have passed over the entries and nothing is
    // selected.
    EXPECT_FALSE(h.selected.value());
    // Return and the keypad's Enter are separate keys in Qt, and the keypad one arrives with its
    // own modifier, so both are tried.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } openers[] = {{Qt::Key_Return, {}}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, {}}};
    for (const auto& o : openers) {
        // Cleared on each round, so that a key cannot pass on the selection left by the one before
        // it.
        h.selected.setValue(nullptr);
        QTest::keyClick(second, o.key, o.modifiers);
        ASSERT_TRUE(h.selected.value()) << o.key;
        EXPECT_EQ(h.selected.value()->uuidAndVersionId(), "b_1");
    }
    // Keys never open the file outside, however quick.
    EXPECT_TRUE(h.opened.empty());
    for (const auto& menuKey : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers{}}, std::pair{Qt::Key_F10, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
        QTest::keyClick(second, menuKey.first, menuKey.second);
        // The guarded pointer turns null if the menu is deleted, so the waits below can test it
        // without touching freed memory.
        QPointer<QMenu> menu = second->contextMenu();
        ASSERT_TRUE(menu);
        // The 30 seconds are an upper limit; the wait ends as soon as the menu is visible.
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu && menu->isVisible(); }, 30000));
        EXPECT_FALSE(menu->actions().isEmpty());
        menu->close();
        // The next menu opens over a strip whose last one has gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu || !menu->isVisible(); }, 30000));
    }
}

TEST(FileSelectionWidget, MenuValuesReachTheRankingWrites) {
    testing::ensureApp();
    StripHarness h;
    auto a = version("a", 1, "a.txt", 0, at(10)), b1 = version("b", 1, "b.txt", 0, at(11)),
         b2 = version("b", 2, "b.txt", 0, at(11));
    h.selected.setValue(b2);
    FileSelectionWidget strip(h.inputs({a, b1, b2}));
    auto* entryB = strip.entries().at(1);
    // Both toggles start from ranking 0, because the writes are only recorded. That is why the
    // second writes -1 and does not undo the star.
    entryB->runMenuValue("toggleFavorite");
    entryB->runMenuValue("toggleVisibility");
    EXPECT_EQ(h.writes, (std::vector<Write>{{"b_1", 1}, {"b_2", 1}, {"b_1", -1}, {"b_2", -1}}));
    // The change is reported once per toggle, not once per version written: four writes, two
    // reports.
    EXPECT_EQ(h.filesChanged, 2);
    // Hiding the whole last file selects the nearest earlier one.
    EXPECT_EQ(h.selected.value(), a);
    // An unselected entry shows the faded colour.
    EXPECT_EQ(entryB->entryColor().alpha(), 170);
}

TEST(FileSelectionWidget, KeepsEntriesUnlessOutOfDate) {
    testing::ensureApp();
    StripHarness h;
    auto a = version("a", 1, "a.txt", 0, at(10));
    FileSelectionWidget strip(h.inputs({a}));
    auto* first = strip.entries().at(0);
    // This is a fresh object with the same uuid, version id and times. The same entry widget must
    // survive, since a rebuild would lose state such as keyboard focus.
    strip.setFiles({version("a", 1, "a.txt", 0, at(10))}, false);
    EXPECT_EQ(strip.entries().at(0), first);
    auto a2 = version("a", 2, "a.txt", 0, at(10, 5));
    strip.setFiles({a, a2}, false);
    ASSERT_EQ(strip.entries().size(), 1u);
    EXPECT_EQ(strip.entries().at(0), first);  // same file: kept, with its new versions
    // The kept entry was showing its newest version, so it moves on to the added one.
    EXPECT_EQ(first->model().shown(), a2);
    // File a is gone from the list, so its entry leaves the strip, and first must not be used
    // after this call.
    strip.setFiles({version("c", 1, "c.txt")}, false);
    ASSERT_EQ(strip.entries().size(), 1u);
    EXPECT_EQ(strip.entries().at(0)->label()->text(), QStringLiteral("c.txt"));
}

// The version value and its arrow stay readable in either theme and after a switch.
TEST(FileSelectionWidget, TheVersionValueAndArrowFollowTheTheme) {
    testing::ensureApp();
    // The palette belongs to the whole application, so it is saved here and put back at the end;
    // otherwise later tests in the same process would run with the wrong colours.
    const QPalette before = QApplication::palette();
    StripHarness h;
    QApplication::setPalette(buildTheme(true).palette());
    FileSelectionWidget strip(h.inputs({version("a", 1, "a.txt", 0, at(10)), version("a", 2, "a.txt", 0, at(10, 30))}));
    strip.resize(500, 100);
    strip.show();
    QToolButton* button = strip.entries().at(0)->versionButton();
    ASSERT_FALSE(button->isHidden());
    // The first round keeps the theme the strip was built under; the others switch in both
    // directions, which catches an icon or colour set once at construction.
    for (const bool dark : {true, false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(buildTheme(dark).palette());
        // Lets the widgets handle the palette change before the strip is grabbed, as the picture
        // could otherwise mix old and new colours.
        QCoreApplication::processEvents();
        // The whole strip, so that the button's pixels lie on the background drawn under them.
        const QImage shot = strip.grab().toImage();
        const QRect at(button->mapTo(&strip, QPoint(0, 0)), button->size());
        const QColor under = vardelo::testing::dominantColorIn(shot, at);
        // The arrow sits after the value, at the button's right end.
        const int arrowWidth = button->iconSize().width() + 4;
        // QRect::right() is the last pixel inside, hence the + 1. A button at x 100, 60 wide, with
        // a 12 pixel icon gives an arrow strip of 16 from x 144 to 159, and the value keeps 100 to
        // 143.
        const QRect arrow(at.right() + 1 - arrowWidth, at.top(), arrowWidth, at.height());
        const QRect value(at.left(), at.top(), at.width() - arrowWidth, at.height());
        const QColor expectedUnder = buildTheme(dark).palette().color(QPalette::Window);
        // The commonest colour under the button must be the theme's window colour. This shows that
        // the switch took effect and that the contrast is measured against the right background.
        EXPECT_EQ(under, expectedUnder) << under.name().toStdString();
        // Value and arrow are measured apart, so that a readable value cannot make up for a faint
        // arrow.
        EXPECT_GE(vardelo::testing::bestContrastIn(shot, value, under), 4.5);
        EXPECT_GE(vardelo::testing::bestContrastIn(shot, arrow, under), 4.5);
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace vardelo
