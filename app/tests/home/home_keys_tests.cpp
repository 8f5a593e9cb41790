// The home page's keys with the focus in place: the dataset moves of the browser page, the
// file moves and gallery key of a panel, Control+W of the tab strip, keys left to a text
// field or to widgets outside, and scroll offsets agreeing with the rows the list lays out.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "prefs_store/storage_service.h"
#include "record_fixtures.h"
#include "screens/browser/dataset_navigation.h"
#include "screens/browser/measurement_tiles.h"
#include "models/tile_layout.h"
#include "screens/tabs/multi_tab.h"
#include "services/app_key_filter.h"
#include "services/key_intents.h"
#include "settings/settings_manager.h"
#include "test_support.h"
#include "models/query_selection.h"
#include "startup/session_wiring.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo::testing {
namespace {

QString nosqlDir() {
    static QTemporaryDir dir;
    return dir.path();
}

DatasetDBPtr makeDataset(int n, int thumbnails = 0) {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuidN(n);
    d->name = "Run " + std::to_string(n);
    d->scopeUuid = uuidN(900);
    auto files = std::make_shared<DatasetDB::FileList>();
    for (int i = 0; i < thumbnails; ++i) {
        auto f = std::make_shared<FileDB>();
        f->uuid = uuidN(5000 + n * 10 + i);
        f->versionId = 1;
        f->filename = "__thumbnail_" + std::to_string(i) + ".png";
        f->name = "__thumbnail_" + std::to_string(i);
        f->type = FileDBType::UNKNOWN;
        f->size = 1000;
        f->dataset = d;
        files->push_back(f);
    }
    d->files = files;
    return d;
}

// A home page in miniature: the key table on the root; the browser page with the dataset
// list and the tab strip; one panel area in the tab strip with a text field; a text field
// on the root outside the browser page.
class HomeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        auto& store = testProgram().services().storage;
        store.initialize(nosqlDir());
        store.clearCurrentUserPrefs();
        store.loadUserPrefs(QStringLiteral("keys::%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        SettingsManager::setIsThumbnailShownInDatasetTile(true);
        SettingsManager::setDatasetTileThumbnailHeight(96);
        datasetTileHeightNotifier().setValue(72);

        root = std::make_unique<QWidget>();
        root->resize(900, 500);
        installHomeKeyTable(root.get(), testProgram().services().keys);
        auto* rootLayout = new QVBoxLayout(root.get());
        outsideField = new QLineEdit(root.get());
        rootLayout->addWidget(outsideField);
        browser = new QWidget(root.get());
        rootLayout->addWidget(browser, 1);
        auto* browserLayout = new QHBoxLayout(browser);
        listView = new QListView(browser);
        listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        listView->setUniformItemSizes(false);
        listView->setSpacing(0);
        listView->setFixedWidth(300);
        model = new MeasurementListModel(listView);
        listView->setModel(model);
        listView->setItemDelegate(new MeasurementTileDelegate(testProgram().services().gateway, testProgram().services().thumbnails, list, &opened, false, listView));
        browserLayout->addWidget(listView);
        tabs = new MultiTab(opened, &list, [](const PanelDescription&, QWidget* parent) -> QWidget* {
            auto* page = new QWidget(parent);
            page->setFocusPolicy(Qt::StrongFocus);
            return page;
        }, testProgram().services().localDb, testProgram().selection(), browser);
        tabs->setLiveQuery([](const QString&) { return rest::Future<DatasetDBPtr>::ready(nullptr); });
        tabs->liveTimer().stop();
        browserLayout->addWidget(tabs, 1);
        panel = new QWidget(tabs);
        panel->setFocusPolicy(Qt::StrongFocus);
        panelField = new QLineEdit(panel);
        KeyActions::bind(panel, KeyIntent::NextFileIntent, std::make_shared<NextFileAction>([this] { ++nextFiles; }));
        KeyActions::bind(panel, KeyIntent::PreviousFile,
                         std::make_shared<PreviousFileAction>([this] { ++previousFiles; }));
        KeyActions::bind(panel, KeyIntent::GalleryViewIntent, std::make_shared<CallbackAction>([this] { ++galleries; }));
        bindDatasetMoveActions(browser, opened, list, listView);
        root->show();
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }
    void TearDown() override {
        root.reset();
        testProgram().services().storage.clearCurrentUserPrefs();
        datasetTileHeightNotifier().setValue(72);
    }

    // Datasets n = 1 ... count, newest first; every third one has thumbnails.
    void listDatasets(int count) {
        std::vector<DatasetDBPtr> records;
        for (int n = 1; n <= count; ++n) records.push_back(makeDataset(n, n % 3 == 0 ? 2 : 0));
        list.addDatasets(records);
        model->setRows(list.listedDatasets(), true);
        QApplication::processEvents();
    }
    void focus(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : root.get();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
    std::string currentUuid() const {
        return opened.currentViewDataset() ? opened.currentViewDataset()->dataset()->uuid : std::string();
    }

    OpenedDatasetsNotifier opened;
    DsListNotifier list;
    std::unique_ptr<QWidget> root;
    QLineEdit* outsideField = nullptr;
    QWidget* browser = nullptr;
    QListView* listView = nullptr;
    MeasurementListModel* model = nullptr;
    MultiTab* tabs = nullptr;
    QWidget* panel = nullptr;
    QLineEdit* panelField = nullptr;
    int nextFiles = 0, previousFiles = 0, galleries = 0;
};

TEST(KeyTable, MapsTheSixKeysAndNothingElse) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyIntent> intent;
    };
    const std::vector<Case> cases = {
        {Qt::Key_W, Qt::ControlModifier, KeyIntent::CloseTabIntent},
        {Qt::Key_G, Qt::ControlModifier, KeyIntent::GalleryViewIntent},
        {Qt::Key_Down, Qt::NoModifier, KeyIntent::SwitchToOlderDatasetIntent},
        {Qt::Key_Up, Qt::NoModifier, KeyIntent::SwitchToNewerDatasetIntent},
        {Qt::Key_Right, Qt::NoModifier, KeyIntent::NextFileIntent},
        {Qt::Key_Left, Qt::NoModifier, KeyIntent::PreviousFile},
        {Qt::Key_Down, Qt::KeypadModifier, KeyIntent::SwitchToOlderDatasetIntent},
        {Qt::Key_W, Qt::NoModifier, std::nullopt},
        {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
        {Qt::Key_G, Qt::AltModifier, std::nullopt},
        {Qt::Key_Down, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Left, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Q, Qt::ControlModifier, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers.toInt()).toString().toStdString());
        EXPECT_EQ(intentForKey(c.key, c.modifiers), c.intent);
    }
}

TEST_F(HomeKeys, ArrowDownWithoutTabsOpensTheNewestDatasetOrDoesNothing) {
    focus(listView);
    press(Qt::Key_Down);
    EXPECT_TRUE(opened.openedDatasets().empty());

    listDatasets(4);
    listView->verticalScrollBar()->setValue(60);
    focus(listView);
    press(Qt::Key_Down);
    ASSERT_EQ(opened.openedDatasets().size(), 1u);
    EXPECT_EQ(currentUuid(), uuidN(1));
    EXPECT_FALSE(opened.isLiveTabSelected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return listView->verticalScrollBar()->value() == 0; }, 30000));
}

TEST_F(HomeKeys, ArrowsMoveToTheNeighboursAndStopAtTheEnds) {
    listDatasets(3);
    focus(listView);
    press(Qt::Key_Up);  // no tab yet: both keys open the newest
    EXPECT_EQ(currentUuid(), uuidN(1));
    press(Qt::Key_Up);  // the newest has no newer one
    EXPECT_EQ(currentUuid(), uuidN(1));
    const OpenedDatasetPtr tab = opened.currentViewDataset();
    press(Qt::Key_Down);
    EXPECT_EQ(currentUuid(), uuidN(2));
    press(Qt::Key_Down);
    EXPECT_EQ(currentUuid(), uuidN(3));
    press(Qt::Key_Down);  // the oldest loaded: nothing, and no further page
    EXPECT_EQ(currentUuid(), uuidN(3));
    press(Qt::Key_Up);
    EXPECT_EQ(currentUuid(), uuidN(2));
    // One tab throughout: the moves show the neighbour in the current tab.
    EXPECT_EQ(opened.openedDatasets().size(), 1u);
    EXPECT_EQ(opened.currentViewDataset(), tab);
}

TEST_F(HomeKeys, ATabWhoseDatasetIsNotListedIgnoresBothArrows) {
    listDatasets(3);
    opened.addNewDataset(opened.makeOpenedDataset(makeDataset(77)));
    focus(listView);
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    EXPECT_EQ(currentUuid(), uuidN(77));
}

TEST_F(HomeKeys, AnArrowWhileTheLiveTabIsShownSwitchesToTheCurrentTab) {
    listDatasets(3);
    opened.addNewDataset(opened.makeOpenedDataset(list.listedDatasets()[1]));
    opened.setShowLivePlotSource([] { return true; });
    opened.updateLiveDataset(makeDataset(50));
    ASSERT_TRUE(opened.isLiveTabSelected());
    focus(listView);
    press(Qt::Key_Down);
    EXPECT_FALSE(opened.isLiveTabSelected());
    EXPECT_EQ(currentUuid(), uuidN(3));
}

TEST_F(HomeKeys, PanelKeysActOnlyWithTheFocusInsideThePanel) {
    listDatasets(3);
    focus(panel);
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(nextFiles, 1);
    EXPECT_EQ(previousFiles, 1);
    EXPECT_EQ(galleries, 1);
    // A key held down repeats the move.
    QTest::keyPress(panel, Qt::Key_Right, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(panel, &repeat);
    QTest::keyRelease(panel, Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(nextFiles, 3);

    // The panel's text field keeps its cursor keys; the browser page still takes the
    // dataset keys from inside the panel.
    panelField->setText("abc");
    focus(panelField);
    panelField->setCursorPosition(1);
    press(Qt::Key_Right);
    EXPECT_EQ(panelField->cursorPosition(), 2);
    EXPECT_EQ(nextFiles, 3);
    focus(panel);
    press(Qt::Key_Down);
    EXPECT_EQ(currentUuid(), uuidN(1));

    // Outside the panel the file keys reach nothing bound.
    focus(listView);
    press(Qt::Key_Right);
    press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(nextFiles, 3);
    EXPECT_EQ(galleries, 1);
}

// A slider (the frame slider of a plot) or a spin box in the panel steps with the arrow keys;
// they switch neither the file nor the dataset there. Other keys still reach the table.
TEST_F(HomeKeys, ValueControlsInThePanelKeepTheirArrowKeys) {
    listDatasets(3);
    focus(panel);
    press(Qt::Key_Down);
    ASSERT_EQ(currentUuid(), uuidN(1));
    auto* slider = new QSlider(Qt::Horizontal, panel);
    auto* spin = new QSpinBox(panel);
    slider->setRange(0, 10);
    spin->setRange(0, 10);
    struct Case {
        QWidget* control;
        std::function<int()> value;
        int afterRightAndUp;  // a spin box's Left and Right move the cursor in its text
    };
    for (const Case& c : {Case{slider, [slider] { return slider->value(); }, 2},
                          Case{spin, [spin] { return spin->value(); }, 1}}) {
        SCOPED_TRACE(c.control->metaObject()->className());
        c.control->show();
        focus(c.control);
        press(Qt::Key_Right);
        press(Qt::Key_Up);
        EXPECT_EQ(c.value(), c.afterRightAndUp);
        press(Qt::Key_Left);
        press(Qt::Key_Down);
        EXPECT_EQ(c.value(), 0);
        EXPECT_EQ(nextFiles, 0);
        EXPECT_EQ(previousFiles, 0);
        EXPECT_EQ(currentUuid(), uuidN(1));
        press(Qt::Key_G, Qt::ControlModifier);
    }
    EXPECT_EQ(galleries, 2);
}

TEST_F(HomeKeys, AHandlerWatchingTheWholeKeyboardTakesItsKeysFirst) {
    // An open thumbnail preview steps with the arrows, also when its handler came later.
    int previewSteps = 0;
    const auto id = testProgram().services().keys.addHandler([&](const QKeyEvent& e) {
        if (e.key() != Qt::Key_Right || AppKeyFilter::phaseOf(e) == KeyPhase::up) return false;
        ++previewSteps;
        return true;
    });
    focus(panel);
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    testProgram().services().keys.removeHandler(id);
    press(Qt::Key_Right);
    EXPECT_EQ(previewSteps, 1);
    EXPECT_EQ(previousFiles, 1);
    EXPECT_EQ(nextFiles, 1);
}

TEST_F(HomeKeys, KeysOutsideTheBoundAreasAreLeftToOthers) {
    listDatasets(3);
    outsideField->setText("abc");
    focus(outsideField);
    outsideField->setCursorPosition(3);
    press(Qt::Key_Left);
    EXPECT_EQ(outsideField->cursorPosition(), 2);
    press(Qt::Key_Down);  // not inside the browser page
    EXPECT_TRUE(opened.openedDatasets().empty());

    // A window that is not below the home page gets its keys untouched.
    QLineEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(handleHomeKey(root.get(), down));
    EXPECT_TRUE(opened.openedDatasets().empty());
}

TEST_F(HomeKeys, ControlWClosesTheCurrentTabAndNothingWithoutOne) {
    focus(tabs);
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(opened.openedDatasets().empty());

    listDatasets(3);
    opened.addNewDataset(opened.makeOpenedDataset(list.listedDatasets()[0]));
    opened.addNewDataset(opened.makeOpenedDataset(list.listedDatasets()[2]));
    ASSERT_EQ(opened.openedDatasets().size(), 2u);
    QApplication::processEvents();
    QWidget* page = tabs->currentPage();
    ASSERT_NE(page, nullptr);
    focus(page);
    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(opened.openedDatasets().size(), 1u);
    EXPECT_EQ(opened.openedDatasets()[0]->dataset()->uuid, uuidN(1));
}

TEST_F(HomeKeys, RowOffsetsAgreeWithTheRowsTheListLaysOut) {
    listDatasets(12);
    listView->resize(300, 400);
    QApplication::processEvents();
    // Tile heights: 72, and 96 + 20 for a dataset with thumbnails.
    EXPECT_EQ(datasetTileHeight(*list.listedDatasets()[0]), 72);
    EXPECT_EQ(datasetTileHeight(*list.listedDatasets()[2]), 116);
    EXPECT_EQ(_offsetOfIndex(0, list.listedDatasets()), 0);
    EXPECT_EQ(_offsetOfIndex(1, list.listedDatasets()), 79);
    EXPECT_EQ(_offsetOfIndex(3, list.listedDatasets()), 79 + 79 + 123);
    EXPECT_EQ(_offsetOfIndex(100, list.listedDatasets()), _offsetOfIndex(12, list.listedDatasets()));
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        const int top = listView->visualRect(model->index(row)).top() + listView->verticalScrollBar()->value();
        EXPECT_EQ(_offsetOfIndex(row, list.listedDatasets()), top);
    }

    // Without thumbnails shown every row is a plain one.
    SettingsManager::setIsThumbnailShownInDatasetTile(false);
    EXPECT_EQ(_offsetOfIndex(3, list.listedDatasets()), 3 * 79);
}

TEST_F(HomeKeys, ScrollingPutsTheDatasetTwoAndAHalfRowsBelowTheTop) {
    listDatasets(30);
    listView->resize(300, 400);
    QApplication::processEvents();
    ScrollAreaController controller(listView);
    ASSERT_TRUE(controller.hasClients());
    const auto& datasets = list.listedDatasets();
    const double row = 72 + 2 * kTileRowGap + 1;

    struct Case {
        int index;
        double expected;
    };
    const double max = controller.maxScrollExtent();
    const std::vector<Case> cases = {
        {10, _offsetOfIndex(10, datasets) - 2.5 * row},
        {1, 0},      // clamped at the top
        {29, max},   // clamped at the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        scrollToIndex(c.index, controller, datasets);
        EXPECT_EQ(controller.animationTarget(), std::lround(std::clamp(c.expected, 0.0, max)));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return listView->verticalScrollBar()->value() == std::lround(std::clamp(c.expected, 0.0, max)); },
            30000));
    }
    // Nothing for an index below 0 or a list that is not on screen. A scroll is an animation
    // started at once: once the last one has ended and gone, none may start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.animationTarget() < 0; }, 30000));
    const int before = listView->verticalScrollBar()->value();
    scrollToIndex(-1, controller, datasets);
    listView->hide();
    scrollToIndex(12, controller, datasets);
    EXPECT_LT(controller.animationTarget(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(listView->verticalScrollBar()->value(), before);

    // The keys scroll the list to the dataset they show.
    listView->show();
    opened.addNewDataset(opened.makeOpenedDataset(datasets[14]));
    focus(listView);
    press(Qt::Key_Down);
    EXPECT_EQ(currentUuid(), uuidN(16));
    const long target = std::lround(std::clamp(_offsetOfIndex(15, datasets) - 2.5 * row, 0.0, max));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listView->verticalScrollBar()->value() == target; }, 30000));
}

}  // namespace
}  // namespace vardelo::testing
