// The settings dialog offscreen over a real per-user preference store: the checks on
// "Save", what each control stores and when, the reset and the clearing of the last
// viewed files, and the panel's use of the last viewed file following the switch.

#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <sys/stat.h>

#include "models/query_selection.h"
#include "settings/globals.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "prefs_store/storage_service.h"
#include "models/tile_layout.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/browser/file_viewers/file_visualizer.h"
#include "session/session_settings.h"
#include "screens/home/title_bar.h"
#include "screens/periphery/bug_dialog.h"
#include "screens/periphery/settings_dialog_widget.h"
#include "ui_common/url_launcher.h"
#include "settings/settings_manager.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "widgets/info_button_with_overlay.h"
#include "widgets/thumbnail_tile_settings.h"
#include "widgets/toggle_switch.h"
#include "gateway/dataset_refresh.h"
#include "startup/session_wiring.h"
#include "focus_window_keys.h"
#include "test_program.h"
#include "timer_waits.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using vardelo::prefs::StorageService;

namespace {

// Drives the settings dialog through its own fields, switches and buttons, then reads the outcome
// back from SettingsManager, the process-wide notifiers and the storage service. The base fixture
// loads a preference record keyed by the running test's name, in one temporary folder that lasts
// until the program exits, and a test builds the dialog only after storing what it should start
// from. A derived fixture adds an opened dataset with three files, so the effect of the tracking
// switch can be seen in a panel. The last tests go through the menu action or the report form
// instead, with dialogs found as children of a host window.
QString nosqlDir() {
    static QTemporaryDir dir;
    return dir.path();
}

// Storage and notifiers belong to the whole process, so a value left by one test would be seen by
// the next. SetUp therefore puts both into a known state, and TearDown leaves no user loaded. The
// search selection is the exception: it is a member, new for each test.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        vardelo::testing::useProgramPreferences();
        testProgram().services().storage.initialize(nosqlDir());
        testProgram().services().storage.clearCurrentUserPrefs();
        // The test's name makes the key, for example "Tessmoor::TheWidthFieldTakesDigitsOnly", so
        // two tests with different names work on different records although they share the folder.
        // Derived fixtures use the same scheme without the suite name, so test names have to stay
        // distinct across them.
        const QString key = QStringLiteral("Tessmoor::%1").arg(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        testProgram().services().storage.loadUserPrefs(key);
        // Reset and clear act on the current user, so they come after the load. They also make a
        // repeated run in the same process start from defaults, when the record of that name is
        // already there.
        testProgram().services().storage.resetUserPrefs();
        testProgram().services().storage.clearLastViewed();
        // These two notifiers hold their values outside the record. The test of the switches, for
        // one, ends with the gallery value at true, so both are put back by hand.
        maxTabWidthNotifier().setValue(std::nullopt);
        galleryImageFitContainNotifier().setValue(false);
    }
    void TearDown() override {
        // Lets posted events and deferred deletions run while the user's record is still loaded.
        // With the two lines swapped, work left over from a test would run with no user.
        QTest::qWait(0);
        testProgram().services().storage.clearCurrentUserPrefs();
    }
    // Shows the widget before handing it over, because isVisible() on an error label or the
    // thumbnail panel is false as long as its window is hidden. Storage and selection are lent by
    // pointer, so the returned dialog must be destroyed before the fixture. Each call makes a new
    // dialog that reads the preferences afresh.
    std::unique_ptr<SettingsDialogWidget> dialog() {
        SettingsDialogDeps deps;
        deps.storage = &testProgram().services().storage;
        deps.selection = &selection_;
        auto w = std::make_unique<SettingsDialogWidget>(deps);
        w->resize(700, 500);
        w->show();
        return w;
    }
    QuerySelectionNotifier selection_;
    // Replaces the text with key events rather than setText(), since only typed input passes
    // through a line edit's validator. Delete removes the selected old text first, so an empty
    // string leaves the field empty: keyClicks() then sends nothing.
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
};

TEST(SettingsDialogRules, ChecksOfTheTwoValidatedFields) {
    struct Case {
        QString width;
        bool valid;
    };
    // Both limits are inside the range: 100 and 1000 pass, 99 and 1001 fail. Empty text is valid
    // because it means "not set", whereas "0" is an ordinary number below the range. The thirty
    // digits exceed a 64-bit integer and must give the same error rather than wrap into a number
    // that might pass.
    for (const Case& c : {Case{"", true}, Case{"99", false}, Case{"100", true}, Case{"1000", true},
                          Case{"1001", false}, Case{"0", false}, Case{"123456789012345678901234567890", false}}) {
        const auto error = SettingsDialogModel::validateMaxTabWidth(c.width);
        EXPECT_EQ(!error.has_value(), c.valid) << c.width.toStdString();
        if (error) {
            EXPECT_EQ(*error, "Width must be between 100 and 1000");
        }
    }
    EXPECT_EQ(SettingsDialogModel::validateGlob(""), std::nullopt);
    EXPECT_EQ(SettingsDialogModel::validateGlob("*.hdf5"), std::nullopt);
    EXPECT_EQ(SettingsDialogModel::validateGlob("{*.hdf5,*.png}"), std::nullopt);
    // Three ways to leave a pattern unfinished: a character class without its bracket, a group
    // without its brace, and a final backslash with nothing left to escape.
    for (const char* broken : {"[abc", "{a,b", "trailing\\"})
        EXPECT_EQ(SettingsDialogModel::validateGlob(broken), QString("Invalid glob pattern")) << broken;
}

TEST(SettingsDialogRules, PriorityTextIsSplitTrimmedAndKeepsOrderAndRepeats) {
    // The first text splits at its commas into " Sample ", " ", " UserName " and "Sample ".
    // Trimming empties the second piece, which is dropped, and the other three stay in order with
    // "Sample" twice. Text made only of blanks and commas gives an empty list, not a list of empty
    // names.
    const std::vector<std::pair<QString, QStringList>> cases{
        {" Sample , , UserName ,Sample ", {"Sample", "UserName", "Sample"}},
        {"", {}},
        {" , ,", {}},
        {"Temperature", {"Temperature"}},
    };
    for (const auto& [text, list] : cases) EXPECT_EQ(SettingsDialogModel::parsePriorityAttributes(text), list);
}

TEST_F(SettingsDialogTest, FieldsStartFromTheStoredPreferences) {
    // Stored before the dialog is built, since the fields are filled from the record at that
    // point. The list comes back as one text joined by a comma and a blank, a form that
    // parsePriorityAttributes() splits into the same list.
    SettingsManager::setFirstFileGlobPattern(QString("*.h5"));
    SettingsManager::setMaxTabWidth(420);
    SettingsManager::setPriorityAttributes({"Sample", "UserName"});
    auto w = dialog();
    EXPECT_EQ(w->globField()->text(), "*.h5");
    EXPECT_EQ(w->maxTabWidthField()->text(), "420");
    EXPECT_EQ(w->priorityField()->text(), "Sample, UserName");
    EXPECT_EQ(w->globField()->placeholderText(), "Glob pattern, for example:  *.hdf5");
    EXPECT_EQ(w->maxTabWidthField()->placeholderText(), "Max tab width in pixels, default is 300");
    EXPECT_EQ(w->priorityField()->placeholderText(), "e.g. UserName, Sample, Temperature");
    // Defaults of the switches: attributes and thumbnails on, the rest off except tracking.
    EXPECT_TRUE(w->attributesSwitch()->isChecked());
    EXPECT_FALSE(w->descriptionSwitch()->isChecked());
    EXPECT_TRUE(w->thumbnailsSwitch()->isChecked());
    EXPECT_TRUE(w->trackSwitch()->isChecked());
    EXPECT_FALSE(w->gallerySwitch()->isChecked());
    EXPECT_DOUBLE_EQ(w->attributesSwitch()->scale(), 0.75);
}

TEST_F(SettingsDialogTest, AnOutOfRangeWidthKeepsTheDialogOpenAndStoresNothing) {
    auto w = dialog();
    // The widget only asks to be closed, and here nobody answers the signal, so it stays usable
    // after a save or a cancel. Counting the signal is how these tests tell whether the dialog
    // would have closed.
    QSignalSpy closes(w.get(), &SettingsDialogWidget::closeRequested);
    // A valid pattern goes with the bad widths on purpose: saving is all or nothing, so a failed
    // width must also keep this pattern out of the store.
    type(w->globField(), "*.png");
    for (const char* width : {"99", "1001"}) {
        type(w->maxTabWidthField(), width);
        w->saveButton()->click();
        EXPECT_TRUE(w->widthError()->isVisible()) << width;
        EXPECT_EQ(w->widthError()->text(), "Width must be between 100 and 1000");
        EXPECT_FALSE(w->globError()->isVisible());
    }
    // The width still reads 1001 here, so both fields are wrong at once and the pattern's own
    // error has to appear as well.
    type(w->globField(), "[oops");
    w->saveButton()->click();
    EXPECT_EQ(w->globError()->text(), "Invalid glob pattern");
    EXPECT_TRUE(w->globError()->isVisible());
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(SettingsManager::getFirstFileGlobPattern(), std::nullopt);
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), std::nullopt);
}

TEST_F(SettingsDialogTest, TheWidthFieldTakesDigitsOnly) {
    auto w = dialog();
    // The letter and the minus sign are refused one key at a time while the digits around them are
    // kept, which leaves 3, 0 and 0. The field starts empty because the fixture has reset the
    // width.
    QTest::keyClicks(w->maxTabWidthField(), "3a0-0");
    EXPECT_EQ(w->maxTabWidthField()->text(), "300");
}

TEST_F(SettingsDialogTest, SaveStoresTheThreeFieldsAndCloses) {
    auto w = dialog();
    QSignalSpy closes(w.get(), &SettingsDialogWidget::closeRequested);
    // The order notifier is a running count shared by the whole process, so only its growth can be
    // checked. Two saves raise it by two although the second stores the same attribute list, so a
    // save announces the order without comparing it to the old one.
    const int order = attributeOrderNotifier().value();
    for (const char* width : {"100", "1000"}) {
        type(w->globField(), "  data_*.hdf5 ");
        type(w->maxTabWidthField(), width);
        type(w->priorityField(), " Sample , , UserName ,Sample ");
        w->saveButton()->click();
        EXPECT_FALSE(w->widthError()->isVisible());
        // The width goes to two places, the record and the notifier that carries it to listeners.
        // Checking both inside the loop catches a save that updates just one of them.
        EXPECT_EQ(SettingsManager::getMaxTabWidth(), QString(width).toLongLong());
        EXPECT_EQ(maxTabWidthNotifier().value(), QString(width).toLongLong());
    }
    EXPECT_EQ(closes.count(), 2);
    EXPECT_EQ(SettingsManager::getFirstFileGlobPattern(), QString("data_*.hdf5"));
    EXPECT_EQ(SettingsManager::getPriorityAttributes(), (QStringList{"Sample", "UserName", "Sample"}));
    EXPECT_EQ(attributeOrderNotifier().value(), order + 2);

    // Empty fields store unset.
    type(w->globField(), "   ");
    type(w->maxTabWidthField(), "");
    type(w->priorityField(), "");
    w->saveButton()->click();
    EXPECT_EQ(SettingsManager::getFirstFileGlobPattern(), std::nullopt);
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), std::nullopt);
    EXPECT_EQ(maxTabWidthNotifier().value(), std::nullopt);
    EXPECT_TRUE(SettingsManager::getPriorityAttributes().isEmpty());
}

TEST_F(SettingsDialogTest, SwitchesAreStoredAtOnceAndCancelKeepsThem) {
    auto w = dialog();
    QSignalSpy closes(w.get(), &SettingsDialogWidget::closeRequested);
    // An unsaved text edit is left pending beside the switch clicks, so that the cancel below has
    // something to drop.
    type(w->globField(), "*.txt");
    w->descriptionSwitch()->click();
    EXPECT_TRUE(SettingsManager::getIsDescriptionShownInDatasetTile());
    // Attributes are on by default, so with the description also on the height is 73 + 15 = 88.
    // Switching the attributes off then takes 15 away and leaves 58 + 15 = 73. The notifier has
    // the new height as soon as the click returns, with no save in between.
    EXPECT_DOUBLE_EQ(datasetTileHeightNotifier().value(), 73 + 15);
    w->attributesSwitch()->click();
    EXPECT_FALSE(SettingsManager::getIsAttributesShownInDatasetTile());
    EXPECT_DOUBLE_EQ(datasetTileHeightNotifier().value(), 58 + 15);
    w->gallerySwitch()->click();
    EXPECT_TRUE(SettingsManager::getGalleryImageFitContain());
    EXPECT_TRUE(galleryImageFitContainNotifier().value());
    w->cancelButton()->click();
    EXPECT_EQ(closes.count(), 1);
    // The toggles stay; the text edit is dropped.
    EXPECT_TRUE(SettingsManager::getIsDescriptionShownInDatasetTile());
    EXPECT_TRUE(SettingsManager::getGalleryImageFitContain());
    EXPECT_EQ(SettingsManager::getFirstFileGlobPattern(), std::nullopt);
}

TEST_F(SettingsDialogTest, TheThumbnailPanelFollowsTheSwitchAndStoresItsValues) {
    auto w = dialog();
    // The layout revision is another shared count, so it is compared with its value before the
    // click. The check asks for growth, not for a step of one.
    const int revision = datasetTileLayoutRevision().value();
    ASSERT_TRUE(w->thumbnailPanel()->isVisible());
    w->thumbnailsSwitch()->click();
    EXPECT_FALSE(SettingsManager::getIsThumbnailShownInDatasetTile());
    EXPECT_FALSE(w->thumbnailPanel()->isVisible());
    EXPECT_GT(datasetTileLayoutRevision().value(), revision);
    w->thumbnailsSwitch()->click();
    EXPECT_TRUE(w->thumbnailPanel()->isVisible());

    // The slider works in steps, not pixels: its last step, kDivisions, is stored as a height of
    // 200. The thumbnails were switched on again first, so the panel is visible while its controls
    // are used.
    w->thumbnailPanel()->slider()->setValue(ThumbnailHeightScale::kDivisions);
    EXPECT_DOUBLE_EQ(SettingsManager::getDatasetTileThumbnailHeight(), 200);
    w->thumbnailPanel()->cropSwitch()->click();
    EXPECT_FALSE(SettingsManager::getCropThumbnailsInDatasetTile());
}

TEST_F(SettingsDialogTest, InfoButtonsCarryTheHelpTexts) {
    auto w = dialog();
    const auto infos = w->infoButtons();
    // A fatal check, because the lines below index up to 3 and would read past the end of a
    // shorter list. The order of the buttons is part of what is tested.
    ASSERT_EQ(infos.size(), 4);
    EXPECT_EQ(infos[0]->helpText(), SettingsDialogModel::globHelpText());
    EXPECT_EQ(infos[1]->helpText(), SettingsDialogModel::thumbnailsHelpText());
    EXPECT_EQ(infos[2]->helpText(), SettingsDialogModel::priorityHelpText());
    EXPECT_EQ(infos[3]->helpText(), SettingsDialogModel::galleryHelpText());
    // An introduction and nine examples of three lines each.
    const QStringList blocks = SettingsDialogModel::globHelpText().trimmed().split("\n\n");
    ASSERT_EQ(blocks.size(), 10);
    // Starts at 1 because block 0 is the introduction. In each example the first line is the
    // pattern itself, the second says what it matches and the third gives examples or a note.
    for (int i = 1; i < blocks.size(); ++i) {
        const QStringList lines = blocks[i].split('\n');
        ASSERT_EQ(lines.size(), 3) << blocks[i].toStdString();
        EXPECT_TRUE(lines[1].startsWith("Matches"));
        EXPECT_TRUE(lines[2].startsWith("- Examples:") || lines[2].startsWith("- Note:"));
        // Every pattern of the help parses.
        EXPECT_EQ(SettingsDialogModel::validateGlob(lines[0]), std::nullopt) << lines[0].toStdString();
    }
    EXPECT_TRUE(SettingsDialogModel::priorityHelpText().endsWith("alphabetically.\n"));
    EXPECT_TRUE(SettingsDialogModel::galleryHelpText().startsWith("Controls how images are displayed"));
}

TEST_F(SettingsDialogTest, ResetRefillsTheFieldsAndLeavesTheDialogOpen) {
    // All five settings are moved away from their defaults, so a field or switch that the reset
    // forgets to refill would still show the old value.
    SettingsManager::setFirstFileGlobPattern(QString("*.h5"));
    SettingsManager::setMaxTabWidth(420);
    SettingsManager::setPriorityAttributes({"Sample"});
    SettingsManager::setIsThumbnailShownInDatasetTile(false);
    SettingsManager::setGalleryImageFitContain(true);
    auto w = dialog();
    QSignalSpy closes(w.get(), &SettingsDialogWidget::closeRequested);
    EXPECT_FALSE(w->thumbnailPanel()->isVisible());
    const int order = attributeOrderNotifier().value();
    w->resetButton()->click();
    // The click returns while the confirmation is still open, so the test can go on and press its
    // buttons. The dialog hands out the open confirmation here and null once it is gone.
    QDialog* confirmation = w->confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle(), "Reset all settings");
    EXPECT_EQ(confirmation->findChild<QLabel*>("confirmationText")->text(), SettingsDialogModel::resetConfirmationText());
    // "Cancel" changes nothing.
    confirmation->findChild<QPushButton*>("cancel")->click();
    // Closing takes some turns of the event loop, so the test waits for the pointer to become null
    // before going on. Otherwise the second click on the reset button could meet the first
    // confirmation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->confirmation() == nullptr; }, 30000));
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), 420);

    selection_.updateScope(QString("scope-before-the-reset"));
    w->resetButton()->click();
    ASSERT_NE(w->confirmation(), nullptr);
    auto* reset = w->confirmation()->findChild<QPushButton*>("confirm");
    EXPECT_EQ(reset->text(), "Reset");
    reset->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->confirmation() == nullptr; }, 30000));
    // The dialog's own search selection is emptied with the record.
    EXPECT_FALSE(selection_.scopeUuid().has_value());
    EXPECT_EQ(w->globField()->text(), "");
    EXPECT_EQ(w->maxTabWidthField()->text(), "");
    EXPECT_EQ(w->priorityField()->text(), "");
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), std::nullopt);
    EXPECT_TRUE(w->thumbnailsSwitch()->isChecked());
    EXPECT_TRUE(w->thumbnailPanel()->isVisible());
    EXPECT_FALSE(w->gallerySwitch()->isChecked());
    // At least one step, unlike the exact count after a save: listeners must hear that the order
    // may have changed, and hearing it more than once is accepted.
    EXPECT_GE(attributeOrderNotifier().value(), order + 1);
    EXPECT_EQ(closes.count(), 0);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(SettingsDialogTest, ClearForgetsEveryLastViewedFileOfTheUser) {
    // Two datasets, so that a clear reaching only one of them would be noticed.
    testProgram().services().storage.saveLastViewed("d1", "f1");
    testProgram().services().storage.saveLastViewed("d2", "f2");
    auto w = dialog();
    w->clearButton()->click();
    ASSERT_NE(w->confirmation(), nullptr);
    EXPECT_EQ(w->confirmation()->windowTitle(), "Confirm Clear Data");
    EXPECT_EQ(w->confirmation()->findChild<QLabel*>("confirmationText")->text(),
              "Are you sure you want to clear all data about last viewed files?");
    w->confirmation()->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->confirmation() == nullptr; }, 30000));
    EXPECT_EQ(testProgram().services().storage.getLastViewed("d1"), std::nullopt);
    EXPECT_EQ(testProgram().services().storage.getLastViewed("d2"), std::nullopt);
}

TEST_F(SettingsDialogTest, WithoutASignedInUserNothingIsStored) {
    // Drops the record that SetUp has loaded, before the dialog is built. Setters then have
    // nowhere to write and getters answer with defaults. The width 500 is valid, so the save
    // passes its checks and the missing user is the only reason nothing is kept.
    testProgram().services().storage.clearCurrentUserPrefs();
    auto w = dialog();
    w->descriptionSwitch()->click();
    type(w->maxTabWidthField(), "500");
    w->saveButton()->click();
    EXPECT_FALSE(SettingsManager::getIsDescriptionShownInDatasetTile());
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), std::nullopt);
}

// ---- the last viewed file, end to end ----

FileDBPtr textFile(const std::string& uuid, int minute) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = 1;
    f->filename = uuid + ".txt";
    f->name = f->filename;
    f->collected = fenlow::DateTime(std::chrono::minutes(minute));
    f->modified = f->collected;
    return f;
}

// Adds one opened dataset, "d1", to the loaded user. The base SetUp has to run first, since panels
// read and write the last viewed file in that user's record. Tests make their panels as locals, so
// they are gone before the opened datasets and the list they work on.
class LastViewedTest : public SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        opened_.setShowLivePlotSource([] { return true; });
        auto record = std::make_shared<DatasetDB>();
        record->uuid = "d1";
        record->name = "Tracked dataset";
        record->files = std::make_shared<DatasetDB::FileList>(
            DatasetDB::FileList{textFile("a", 1), textFile("b", 2), textFile("c", 3)});
        opened_.addNewDataset(opened_.makeOpenedDataset(record));
    }
    // Builds a panel that needs no server: it is told it is offline, and both refreshes answer
    // with futures that are already complete. A test can pass its own viewer factory; without one
    // the dependency stays empty. Calling this again gives a panel that chooses its first file
    // anew, which is how a changed setting is observed.
    std::unique_ptr<OpenedDatasetsPanel> panel(OpenedDatasetsPanel::ViewerFactory viewer = {}) {
        OpenedDatasetsPanel::Deps d;
        d.refreshingThrough(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb));
        d.lastViewed = testProgram().services().storage;
        d.viewer = std::move(viewer);
        d.isConnected = [] { return false; };
        d.refreshLocal = [](const DatasetDBPtr&) { return rest::Future<rest::Unit>::ready({}); };
        d.refreshRemote = [](const DatasetDBPtr&) { return rest::Future<rest::Unit>::ready({}); };
        return std::make_unique<OpenedDatasetsPanel>(opened_.currentViewDataset()->tabContent()->description(),
                                                     opened_, &list_, d);
    }
    // Takes the file from the panel's own dataset, so a selection uses an object the panel already
    // lists. Gives null when no uuid matches.
    FileDBPtr fileNamed(OpenedDatasetsPanel& p, const std::string& uuid) {
        for (const auto& f : *p.dataset()->files)
            if (f->uuid == uuid) return f;
        return nullptr;
    }
    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
};

TEST_F(LastViewedTest, TurningTrackingOffStopsStoringAndUsingTheLastViewedFile) {
    // The stored file moves from "a" to "b" through the first panel and must then stay "b". That
    // value differs from the file the second panel opens on, "c", and from the one chosen there,
    // "a", so a stray read or write shows up. The blocks destroy the first panel and the dialog
    // before the second panel is built.
    testProgram().services().storage.saveLastViewed("d1", "a");
    {
        auto p = panel();
        // Tracked: the panel opens on the last viewed file, and a new choice is stored.
        EXPECT_EQ(p->selectedFile().value()->uuid, "a");
        p->selectedFile().setValue(fileNamed(*p, "b"));
        EXPECT_EQ(testProgram().services().storage.getLastViewed("d1"), QString("b"));
    }
    {
        auto w = dialog();
        w->trackSwitch()->click();
        EXPECT_FALSE(w->trackSwitch()->isChecked());
    }
    EXPECT_FALSE(SettingsManager::getTrackLastFileViewed());
    auto p = panel();
    // The newest file, not the stored one; and choices are no longer stored.
    EXPECT_EQ(p->selectedFile().value()->uuid, "c");
    p->selectedFile().setValue(fileNamed(*p, "a"));
    EXPECT_EQ(testProgram().services().storage.getLastViewed("d1"), QString("b"));
}

TEST_F(LastViewedTest, AFileIsRememberedOnlyOnceItsViewerHasShownIt) {
    QTemporaryDir folder;
    // "b" reads from a pipe nobody writes to: its viewer never finishes.
    const QString stuck = folder.filePath("stuck.txt");
    ASSERT_EQ(::mkfifo(stuck.toLocal8Bit().constData(), 0600), 0);
    const QString plain = folder.filePath("plain.txt");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("shown\n");
    }
    // Turns null if the panel deletes this viewer, so the waits below fail instead of touching
    // freed memory. The factory captures it by reference, which is why it is declared outside the
    // block that holds the panel.
    QPointer<FileVisualizer> stuckViewer;
    auto viewer = [&](const FileDBPtr& file, const DatasetDBPtr& dataset, QWidget* parent) {
        FileVisualizerDeps deps = FileVisualizerDeps::defaults();
        // Answers at once with a local path, the pipe for "b" and the plain file for the others.
        // Only the reading can hang then, not the fetching.
        deps.fetch = [stuck, plain](const FileDBPtr& f, FileDB::ProgressFn, rest::CancelToken) {
            return rest::Future<std::optional<QString>>::ready(f->uuid == "b" ? stuck : plain);
        };
        deps.dataDir = [root = folder.path()] { return root; };
        deps.downloadDelayMs = 0;
        auto* made = new FileVisualizer(file, dataset, parent, deps);
        if (file->uuid == "b") stuckViewer = made;
        return static_cast<QWidget*>(made);
    };
    testProgram().services().storage.saveLastViewed("d1", "a");
    {
        auto p = panel(viewer);
        p->show();
        p->selectedFile().setValue(fileNamed(*p, "b"));
        // Its text view is placed and reads; a view that had shown the file would count as
        // shown once the delay after its paint has run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stuckViewer && stuckViewer->chosenKind() && stuckViewer->currentView(); }, 30000));
        // Proving that something has not happened needs a wait longer than the time it would take.
        // Without these two lines the next check would pass merely because it ran early.
        ASSERT_TRUE(vardelo::testing::waitPastZeroTimers(3));
        ASSERT_TRUE(vardelo::testing::waitPastTimerOf(FileVisualizerDeps::defaults().shownDelayMs));
        EXPECT_FALSE(stuckViewer->hasShownFile());
        EXPECT_EQ(testProgram().services().storage.getLastViewed("d1"), QString("a"));

        p->selectedFile().setValue(fileNamed(*p, "c"));
        EXPECT_TRUE(QTest::qWaitFor([] { return testProgram().services().storage.getLastViewed("d1") == QString("c"); }, 30000));

        // "b" finishing late, with "c" selected, changes nothing.
        {
            // The writer is closed at the end of this block, which gives the reading side its end
            // of file and lets the viewer finish. Until then "b" would go on waiting for more
            // text.
            QFile writer(stuck);
            ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
            writer.write("late\n");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return stuckViewer && stuckViewer->hasShownFile(); }, 30000));
        EXPECT_EQ(testProgram().services().storage.getLastViewed("d1"), QString("c"));
    }
}

// ---- the "More" menu ----

TEST_F(SettingsDialogTest, TheMoreMenuOpensTheSettingsAndTheReportDialogs) {
    QWidget host;
    host.resize(800, 600);
    host.show();
    // The host is passed as the parent, so the dialog can be found among its children by object
    // name. It is deleted only after its close has been processed, hence the wait for the lookup
    // to give null.
    runMenuAction(MenuItems::settings, &host, testProgram().services());
    auto* settings = host.findChild<QDialog*>("settingsDialog");
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(settings->findChild<SettingsDialogWidget*>(), nullptr);
    EXPECT_EQ(settings->windowTitle(), "Settings");
    // "Cancel" closes it.
    settings->findChild<QPushButton*>("cancel")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.findChild<QDialog*>("settingsDialog") == nullptr; }, 30000));

    runMenuAction(MenuItems::report, &host, testProgram().services());
    auto* report = host.findChild<QDialog*>("reportDialog");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->windowTitle(), "Report a Bug or Suggest an Idea");
    EXPECT_NE(report->findChild<BugDialogContent*>(), nullptr);
    report->findChild<QPushButton*>("close")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.findChild<QDialog*>("reportDialog") == nullptr; }, 30000));
}

// The dialogs of the "More" menu that open on a field, each opened by a click and typed into at
// once, each key sent to the window that has the keyboard as the X server sends it (no event
// processing between the click and the first key): every letter reaches the field, and Tab
// stays inside the dialog.
TEST_F(SettingsDialogTest, WhatIsTypedRightAfterTheClickReachesTheFieldOfEachDialogWhole) {
    struct Case {
        const char* name;
        MenuItems item;
        const char* dialog;
        QString typed;
        std::function<QString(QDialog*)> text;  // the field's text
    };
    // Each reader looks its field up again from the dialog and gives an empty text if the content
    // is not there. A dialog without its field then fails the comparison instead of crashing.
    const std::vector<Case> cases{
        {"report", MenuItems::report, "reportDialog", QStringLiteral("Plot is blank"),
         [](QDialog* d) {
             auto* content = d->findChild<BugDialogContent*>();
             return content ? content->reasonField()->toPlainText() : QString();
         }},
        {"settings", MenuItems::settings, "settingsDialog", QStringLiteral("*.nxs"),
         [](QDialog* d) {
             auto* body = d->findChild<SettingsDialogWidget*>();
             return body ? body->globField()->text() : QString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* opener = new QPushButton(QStringLiteral("Open"), &host);
        column->addWidget(opener);
        column->addStretch(1);
        // The lambda holds the loop's variables by reference. That works because the button
        // belongs to the host, which is destroyed at the end of the same pass.
        QObject::connect(opener, &QPushButton::clicked, &host,
                         [&] { runMenuAction(c.item, opener, testProgram().services()); });
        host.resize(900, 800);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Keys are sent to whichever window has the keyboard, so the host must really own it
        // before the click. The dialog then has to take it over from the host by itself.
        ASSERT_TRUE(vardelo::testing::giveKeyboardTo(&host));
        QTest::mouseClick(opener, Qt::LeftButton);
        auto* dialog = host.findChild<QDialog*>(c.dialog);
        ASSERT_NE(dialog, nullptr);
        // What the field holds as it opens (nothing is processed before the keys).
        const QString before = c.text(dialog);
        vardelo::testing::typeToFocusWindow(c.typed);
        EXPECT_EQ(c.text(dialog), before + c.typed);
        // Focus is checked after each of the eight presses, not just at the end, because it could
        // leave the dialog and come back in between.
        for (int i = 0; i < 8; ++i) {
            vardelo::testing::keyToFocusWindow(Qt::Key_Tab);
            ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "Tab " << i;
        }
        // Follows the dialog's deletion after it is dismissed. Waiting for it keeps one case's
        // dialog from still being alive when the next case opens its own.
        QPointer<QDialog> alive(dialog);
        dialog->done(QDialog::Rejected);
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    }
}

TEST_F(SettingsDialogTest, TheIssueTrackerOpensThroughTheUrlLauncher) {
    ui::RecordingUrlLauncher launcher;
    ui::setUrlLauncherBackend(&launcher);
    SessionSettings::setIssueTrackerAddress("https://tracker.example/vardelo/issues");
    BugDialogContent content(BugReportDeps{testProgram().services().gateway});
    content.issueTrackerButton()->click();
    // The launcher is a local object behind a process-wide pointer, so the pointer is cleared
    // before the test can end. The same goes for the address. Both come before the fatal check
    // below, which returns at once on failure and would otherwise skip them.
    ui::setUrlLauncherBackend(nullptr);
    SessionSettings::setIssueTrackerAddress(QString());
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl("https://tracker.example/vardelo/issues"));
}

}  // namespace
