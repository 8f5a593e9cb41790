// An opened dataset in a real window under a virtual X server: the file strip with a
// versioned, starred file, its version menu and its context menu; the pictures go to the
// build folder's screenshots.

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/browser/file_selection_widget.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "gateway/dataset_refresh.h"
#include "test_program.h"

namespace vardelo {
namespace {

// Builds one version of a file, with both times set to 10 hours plus the given minute, so versions
// listed with rising minutes are in time order.
FileDBPtr version(const DatasetDBPtr& d, const std::string& uuid, std::int64_t id, const std::string& filename,
                  int minute, std::int64_t ranking = 0) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = id;
    f->filename = filename;
    f->name = filename;
    f->type = FileDBType::TEXT;
    f->collected = fenlow::DateTime(std::chrono::hours(10) + std::chrono::minutes(minute));
    f->modified = f->collected;
    f->ranking = ranking;
    f->dataset = d;
    return f;
}

TEST(FileStripScreenshot, AnOpenedDatasetWithAVersionedFile) {
    testing::ensureApp();
    auto d = std::make_shared<DatasetDB>();
    d->uuid = "5e7c1a00-0000-4000-8000-000000000101";
    d->name = "Sample A diffraction";
    // The list is filled once d exists, because each version takes d as its dataset. The three
    // versions with uuid "b" make one entry with a version menu, and ranking 1 on the second gives
    // it the star.
    d->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{
        version(d, "a", 1, "scan_overview.png", 0),
        version(d, "b", 1, "diffraction_pattern.h5", 1),
        version(d, "b", 2, "diffraction_pattern.h5", 2, 1),
        version(d, "b", 3, "diffraction_pattern.h5", 3),
        version(d, "c", 1, "notes.md", 4),
        version(d, "e", 1, "instrument_settings.json", 5),
        version(d, "f", 1, "run_log.txt", 6),
        // Cut with "…", whole in the tooltip.
        version(d, "g", 1, std::string(300, 'r') + ".txt", 7),
    });
    // Both notifiers are declared before the window, so they outlive the panel, which the window
    // deletes as its child.
    OpenedDatasetsNotifier opened;
    DsListNotifier list;
    PanelDescription description;
    description.dataset = d;
    description.focusNode = std::make_shared<FocusNode>();
    OpenedDatasetsPanel::Deps deps;
    deps.refreshingThrough(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb));
    // These assignments follow refreshingThrough, so they hold whatever it set. The panel is told
    // it is offline, and both refreshes return futures that are already complete.
    deps.isConnected = [] { return false; };
    deps.refreshLocal = [](const DatasetDBPtr&) { return rest::Future<rest::Unit>::ready({}); };
    deps.refreshRemote = [](const DatasetDBPtr&) { return rest::Future<rest::Unit>::ready({}); };
    deps.fileStrip = CompositionRoot(testProgram().services()).datasetPanel().fileStrip;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new OpenedDatasetsPanel(description, opened, &list, deps, &window);
    layout->addWidget(panel);
    window.resize(900, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* strip = window.findChild<FileSelectionWidget*>();
    ASSERT_NE(strip, nullptr);
    FileWithVersionsWidget* versioned = nullptr;
    for (auto* e : strip->entries())
        if (e->model().fileUuid() == "b") versioned = e;
    ASSERT_NE(versioned, nullptr);
    // A single first tap selects the file; a second one close behind would open it externally. The
    // wait afterwards runs the event loop before the picture is taken.
    versioned->tapAt(file_strip::Clock::now());
    QTest::qWait(200);
    // QPixmap::save does not create missing folders, so the folder must exist before the first
    // save.
    QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
    ASSERT_TRUE(window.grab().save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/file_strip_versions.png")));
    // The versioned file's entry is in the picture, wholly inside the window.
    EXPECT_TRUE(versioned->isVisible());
    EXPECT_TRUE(window.rect().contains(QRect(versioned->mapTo(&window, QPoint(0, 0)), versioned->size())));

    // The context menu of the versioned file, over the window.
    QTest::mouseClick(versioned, Qt::RightButton, {}, QPoint(10, 10));
    QTest::qWait(300);  // lets the screen paint before its picture
    QMenu* menu = versioned->contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    // Six is the count for a file with several versions: open, star file, star version, hide file,
    // hide version and save.
    EXPECT_EQ(menu->actions().size(), 6);
    // Grabbing the window leaves out the menu, which is a top-level popup, so its picture is
    // painted on top.
    QPixmap shot = window.grab();
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // pixmap is saved.
        QPainter p(&shot);
        // A popup's pos() is in screen coordinates and has to be mapped into the window to land
        // where the user sees it.
        p.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
    }
    ASSERT_TRUE(shot.save(QStringLiteral(VARDELO_SCREENSHOT_DIR "/file_strip_menu.png")));
    menu->close();
}

}  // namespace
}  // namespace vardelo
