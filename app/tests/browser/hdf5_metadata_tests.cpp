// The HDF5 metadata view: its retries while the local file is missing (with a fake engine
// and delay), the tabs of the parts that are not empty, its texts, the side panel of the
// dataset panel that makes a fresh view per file version, and a netCDF-4 file through the
// real plot worker.

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include "data_explorer/grid/flex_grid.h"
#include "platform/folders.h"
#include "json_data_explorer/json_explorer_widget.h"
#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/browser/hdf5_metadata/hdf5_metadata_viewer.h"
#include "screens/opened_dataset/metadata_side_panel.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "test_support.h"
#include "gateway/dataset_refresh.h"
#include "startup/session_wiring.h"
#include "test_program.h"

namespace vardelo {
namespace {

using netcdf4_agent::HDF5MetaData;

// The file name is built from the date at the moment of the call. The text is whatever the log of
// that day holds, not only the entries of the running test, so a test that counts entries has to
// search for something of its own, such as a path with a fresh UUID.
QString appLog() {
    return testing::readFile(getLogDir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "_vardelo_APP.log");
}

// With a path, the local row says complete whether or not anything exists there, which is how the
// tests get a file that is recorded but missing on disk. Without a path, localFile stays unset.
// The name ends in .h5 for each type, so a caller that wants another one sets it afterwards.
FileDBPtr h5File(const std::string& uuid, std::int64_t version, std::optional<QString> path,
                 FileDBType type = FileDBType::HDF5) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = version;
    f->filename = uuid + ".h5";
    f->name = f->filename;
    f->type = type;
    if (path) {
        fenlow::File row;
        row.uuid = uuid;
        row.versionId = version;
        row.localPath = path->toStdString();
        row.status = fenlow::LocalFileStatus::complete;
        f->localFile = row;
    }
    return f;
}

// Puts one entry into each part asked for and leaves the others empty, because emptiness is what
// decides whether a part gets a tab.
HDF5MetaData metadata(bool snapshot, bool attributes, bool info) {
    HDF5MetaData m;
    if (snapshot) m.snapshot["root"] = {{"groups", 0}};
    if (attributes) m.attributes["title"] = "run";
    if (info) m.h5Info["/x"] = {{"shape", {5}}};
    return m;
}

// The engine and the clock, both faked: waits are recorded and run at once.
struct Fakes {
    int fetches = 0;
    int loads = 0;
    // Each requested delay in order, recorded even when its continuation is held back.
    std::vector<std::chrono::milliseconds> waits;
    // Continuations parked while holdWaits is set. Nothing runs them but the test itself, so a
    // load can be stopped between two attempts and looked at.
    std::vector<std::function<void()>> heldWaits;
    bool holdWaits = false;
    std::exception_ptr fetchError;
    std::exception_ptr loadError;
    HDF5MetaData answer = metadata(true, true, true);
    // Runs after the counter is raised and before the answer is given, so a hook that reads
    // fetches sees the number of the current call: 3 during the third.
    std::function<void()> onFetch;

    // The callbacks capture this, so the Fakes object must outlive the viewer and also any load
    // that goes on after it. They read the fields when called, which lets a test change an error
    // or the answer after the viewer has been built.
    Hdf5MetadataDeps deps() {
        Hdf5MetadataDeps d;
        d.fetchFile = [this](const FileDBPtr&) {
            ++fetches;
            if (onFetch) onFetch();
            if (fetchError) return rest::Future<std::optional<QString>>::failed(fetchError);
            // A fetch that succeeds without a path leaves the file's own local row as the only
            // place a path can come from.
            return rest::Future<std::optional<QString>>::ready(std::nullopt);
        };
        d.loadMetaData = [this](const QString&) {
            ++loads;
            if (loadError) return rest::Future<HDF5MetaData>::failed(loadError);
            return rest::Future<HDF5MetaData>::ready(answer);
        };
        d.delay = [this](std::chrono::milliseconds wait, std::function<void()> then) {
            waits.push_back(wait);
            // Unless waits are held, the continuation runs inside this call. The whole chain of
            // retries then finishes within show(), and a test can check the outcome on the next
            // line without an event loop.
            if (holdWaits)
                heldWaits.push_back(std::move(then));
            else
                then();
        };
        return d;
    }
};

// A new UUID for each call means no earlier run can have left a file there, and a log entry that
// contains the path can belong to one test only.
QString uniqueMissingPath() {
    return testing::testRoot() + "/missing-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".h5";
}

class MetadataViewerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApp(); }
    // A member of the fixture, so it is still there when a viewer local to the test body is
    // destroyed and its load goes on calling the fakes.
    Fakes fakes_;
};

TEST_F(MetadataViewerTest, AMissingFileIsTriedElevenTimesThenLoggedOnceWithoutTabs) {
    const QString path = uniqueMissingPath();
    Hdf5MetadataViewer viewer(h5File("m1", 1, path), nullptr, fakes_.deps());
    EXPECT_EQ(viewer.load(), nullptr);  // not before it is shown
    viewer.show();
    ASSERT_NE(viewer.load(), nullptr);
    // Giving up counts as a value, not a failure: the future carries an empty list of tabs.
    ASSERT_TRUE(viewer.load()->future().hasValue());
    EXPECT_EQ(fakes_.fetches, 11);
    EXPECT_EQ(viewer.load()->attempts(), 11);
    EXPECT_EQ(fakes_.loads, 0);
    // Eleven attempts have ten gaps, and no wait follows the last one. With the real delay this
    // would be 10 x 2000 ms, or 20 seconds.
    EXPECT_EQ(fakes_.waits, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(viewer.load()->future().value().empty());
    EXPECT_EQ(viewer.tabs()->count(), 0);
    EXPECT_TRUE(viewer.tabs()->isVisible());
    EXPECT_EQ(appLog().count(Hdf5MetadataLoad::kMaxRetriesText + path), 1);
}

TEST_F(MetadataViewerTest, AFileThatArrivesDuringTheRetriesIsRead) {
    QDir().mkpath(testing::testRoot());
    const QString path = testing::testRoot() + "/arrives.h5";
    // A file left by an earlier run would end the load at the first attempt, and the count of
    // three fetches would not hold.
    QFile::remove(path);
    // The captures by reference hold because the fake delay runs at once: the hook is called while
    // show() is still on the stack. The ASSERT inside leaves only the lambda, not the test.
    fakes_.onFetch = [&] {
        if (fakes_.fetches == 3) {
            // Opening for writing creates the file, and the destructor closes it. It stays empty,
            // which is enough because the reader is faked and only its existence matters.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    };
    Hdf5MetadataViewer viewer(h5File("m2", 1, path), nullptr, fakes_.deps());
    viewer.show();
    // The file appears during the third fetch and is found right after it, so there is no fourth.
    EXPECT_EQ(fakes_.fetches, 3);
    EXPECT_EQ(fakes_.loads, 1);
    EXPECT_EQ(viewer.tabNames(), (QStringList{"snapshot", "attributes", "H5Info"}));
    EXPECT_EQ(viewer.tabs()->currentIndex(), 0);
    EXPECT_NE(qobject_cast<json_explorer::JsonExplorerWidget*>(viewer.tabs()->widget(0)), nullptr);
    QFile::remove(path);
}

TEST_F(MetadataViewerTest, WithoutAFileViewItWaitsTheWholeRetryTimeThenSaysSo) {
    // With the waits held, the state between two attempts can be seen: the progress indicator and
    // no message yet.
    fakes_.holdWaits = true;
    Hdf5MetadataViewer viewer(nullptr, nullptr, fakes_.deps());
    viewer.show();
    EXPECT_EQ(viewer.messageLabel()->isVisible(), false);
    EXPECT_TRUE(viewer.progressIndicator()->isVisible());
    // Each continuation makes one attempt, and that attempt parks the next wait, so the list fills
    // again while the loop empties it. It stays empty once the attempts are used up.
    while (!fakes_.heldWaits.empty()) {
        // Taken out of the vector before it is called, because the call may push into the same
        // vector and move its elements while the function is still running.
        auto next = std::move(fakes_.heldWaits.back());
        fakes_.heldWaits.pop_back();
        EXPECT_TRUE(viewer.progressIndicator()->isVisible());
        next();
    }
    // With no file there is nothing to fetch, yet the attempts are still counted and waited for up
    // to eleven.
    EXPECT_EQ(fakes_.fetches, 0);
    EXPECT_EQ(viewer.load()->attempts(), 11);
    EXPECT_EQ(viewer.messageLabel()->text(), Hdf5MetadataViewer::kNoFileText);
    EXPECT_TRUE(viewer.messageLabel()->isVisible());
    // A label left at its automatic format would render text that looks like markup; plain text
    // shows it as written.
    EXPECT_EQ(viewer.messageLabel()->textFormat(), Qt::PlainText);
    // The entry has the word null where the path would be. That is not unique to this test, so it
    // is only searched for and not counted.
    EXPECT_TRUE(appLog().contains(Hdf5MetadataLoad::kMaxRetriesText + "null"));
}

TEST_F(MetadataViewerTest, OnlyPartsThatAreNotEmptyGetATab) {
    // The parts that hold data, and the tabs expected from them in display order. A missing part
    // closes the gap: snapshot and info without attributes give two tabs.
    struct Case {
        bool snapshot, attributes, info;
        QStringList tabs;
    };
    const Case cases[] = {
        {true, true, true, {"snapshot", "attributes", "H5Info"}},
        {true, false, true, {"snapshot", "H5Info"}},
        {false, true, false, {"attributes"}},
        {false, false, false, {}},
    };
    QDir().mkpath(testing::testRoot());
    const QString path = testing::testRoot() + "/present.h5";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file only has to exist, so that the first attempt succeeds; its content comes from the
    // faked reader.
    f.close();
    for (const auto& c : cases) {
        // New fakes for each case, so the fetch count below starts from zero.
        Fakes fakes;
        fakes.answer = metadata(c.snapshot, c.attributes, c.info);
        Hdf5MetadataViewer viewer(h5File("p", 1, path), nullptr, fakes.deps());
        viewer.show();
        EXPECT_EQ(viewer.tabNames(), c.tabs);
        EXPECT_EQ(fakes.fetches, 1);
        // Holds for the last case too: a file with nothing in it shows an empty tab widget.
        EXPECT_TRUE(viewer.tabs()->isVisible());
    }
}

TEST_F(MetadataViewerTest, FailuresShowErrorAndTheFailure) {
    QDir().mkpath(testing::testRoot());
    const QString path = testing::testRoot() + "/present.h5";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    {
        Fakes fakes;
        // The file is on disk here, so the error can only come from the fetch. It must end the
        // load before anything is read, which the zero loads below confirm.
        fakes.fetchError = std::make_exception_ptr(std::runtime_error("Remote file status is not secured."));
        Hdf5MetadataViewer viewer(h5File("e1", 1, path), nullptr, fakes.deps());
        viewer.show();
        EXPECT_EQ(viewer.messageLabel()->text(), "Error: Remote file status is not secured.");
        EXPECT_EQ(fakes.loads, 0);
    }
    {
        Fakes fakes;
        // Here the fetch succeeds and the reading fails, so the same label has to report an error
        // from the second step of the load.
        fakes.loadError = std::make_exception_ptr(std::runtime_error("not an HDF5MetaData reply"));
        Hdf5MetadataViewer viewer(h5File("e2", 1, path), nullptr, fakes.deps());
        viewer.show();
        EXPECT_EQ(viewer.messageLabel()->text(), "Error: not an HDF5MetaData reply");
        EXPECT_TRUE(viewer.messageLabel()->isVisible());
    }
    EXPECT_TRUE(appLog().contains("not an HDF5MetaData reply\n"));
}

TEST_F(MetadataViewerTest, ALoadOutlivesItsViewerAndRunsToItsEnd) {
    // Without held waits all eleven attempts would be over inside show(), and no load would be
    // left to outlive the viewer.
    fakes_.holdWaits = true;
    std::shared_ptr<Hdf5MetadataLoad> load;
    {
        Hdf5MetadataViewer viewer(h5File("gone", 1, uniqueMissingPath()), nullptr, fakes_.deps());
        viewer.show();
        load = viewer.load();
    }
    ASSERT_FALSE(load->future().isFinished());
    std::weak_ptr<Hdf5MetadataLoad> weak = load;
    // The test gives up its own reference, and the viewer is already gone. Whatever keeps the load
    // alive now must come from the load's own pending step.
    load.reset();
    EXPECT_FALSE(weak.expired());  // the load holds itself while it retries
    // Runs the remaining retries with the viewer destroyed, so no step may touch it.
    while (!fakes_.heldWaits.empty()) {
        auto next = std::move(fakes_.heldWaits.back());
        fakes_.heldWaits.pop_back();
        next();
    }
    // One fetch was made while the viewer existed and ten more after it was gone.
    EXPECT_EQ(fakes_.fetches, 11);
}

// ---- the side panel of the dataset panel ----

class SidePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        // Parks each load at its first wait, so selecting a file does not run through all its
        // retries and the views stay in their loading state.
        fakes_.holdWaits = true;
        record_ = std::make_shared<DatasetDB>();
        record_->uuid = "side";
        record_->name = "Side panel dataset";
        // The same uuid in two versions, so only the version number tells a1_ from a2_.
        a1_ = h5File("a", 1, uniqueMissingPath());
        a2_ = h5File("a", 2, uniqueMissingPath());
        text_ = h5File("t", 1, std::nullopt, FileDBType::TEXT);
        text_->filename = "notes.txt";
        record_->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{a1_, a2_, text_});
        opened_.setShowLivePlotSource([] { return true; });
        opened_.addNewDataset(opened_.makeOpenedDataset(record_));
        OpenedDatasetsPanel::Deps deps;
        deps.refreshingThrough(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb));
        deps.isConnected = [] { return false; };
        deps.metadataViewer = [this](const FileDBPtr& file, QWidget* parent) -> QWidget* {
            // Counts the views asked for, which shows whether the panel made a new one or kept the
            // one it had.
            ++made_;
            Fakes* fakes = &fakes_;
            return new Hdf5MetadataViewer(file, parent, fakes->deps());
        };
        panel_ = std::make_unique<OpenedDatasetsPanel>(opened_.currentViewDataset()->tabContent()->description(),
                                                       opened_, &list_, deps);
        panel_->resize(1200, 700);
        panel_->show();
    }
    // The panel was built on opened_ and list_, so it goes first, while both are still alive.
    void TearDown() override {
        panel_.reset();
    }
    // Searched by type among the panel's children; the result is null if there is none, so the
    // first test asserts it.
    MetadataSidePanel* side() const { return panel_->findChild<MetadataSidePanel*>(); }

    Fakes fakes_;
    int made_ = 0;
    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
    DatasetDBPtr record_;
    FileDBPtr a1_, a2_, text_;
    std::unique_ptr<OpenedDatasetsPanel> panel_;
};

TEST_F(SidePanelTest, AFreshViewPerFileVersionAndNoneForOtherTypes) {
    auto* s = side();
    ASSERT_NE(s, nullptr);
    panel_->selectedFile().setValue(a1_);
    ASSERT_TRUE(s->isVisible());
    auto* first = qobject_cast<Hdf5MetadataViewer*>(s->viewer());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->file(), a1_);
    EXPECT_EQ(first->objectName(), "a_1");
    // Compared as a difference, because the panel may already have asked for views before this
    // point.
    const int before = made_;
    panel_->selectedFile().setValue(a2_);  // a new version: a new view and load
    auto* second = qobject_cast<Hdf5MetadataViewer*>(s->viewer());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->file(), a2_);
    EXPECT_EQ(made_, before + 1);
    panel_->selectedFile().setValue(text_);
    EXPECT_FALSE(s->isVisible());
    // The text file in between only hid the side panel. The view for a2_ was kept, so coming back
    // costs no new load.
    panel_->selectedFile().setValue(a2_);  // the same version again: the view it has
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->viewer(), second);
}

TEST_F(SidePanelTest, TabButtonEscapeAndWidth) {
    panel_->selectedFile().setValue(a1_);
    auto* s = side();
    EXPECT_FALSE(s->isOpen());
    EXPECT_EQ(s->tabButton()->toolTip(), "Show HDF5 metadata");
    // Closed, only the 35-pixel strip is inside the panel.
    EXPECT_EQ(s->geometryIn(panel_->rect(), false).left(), panel_->width() - 35);
    // Open, the panel's own width and the 35-pixel strip are added together, and the whole stays
    // flush with the right edge.
    EXPECT_EQ(s->geometryIn(panel_->rect(), true).width(), static_cast<int>(s->panelWidth()) + 35);
    EXPECT_EQ(s->geometryIn(panel_->rect(), true).right(), panel_->rect().right());
    s->tabButton()->click();
    EXPECT_TRUE(s->isOpen());
    EXPECT_TRUE(s->tabButton()->isChecked());
    EXPECT_EQ(s->tabButton()->toolTip(), "Hide HDF5 metadata");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the panel, so the test does not depend on which widget has the keyboard
    // focus. Delivery is synchronous, which is why the event can live on the stack.
    QApplication::sendEvent(panel_.get(), &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(s->isOpen());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel_.get(), &again);  // closed already: still handled
    EXPECT_FALSE(s->isOpen());

    struct Drag {
        double from, dx, to;
    };
    // The panel sits on the right, so dragging left widens it: 500 - (-100) = 600. The result is
    // kept between 220 and 1000: 300 - 200 = 100 is raised to 220, and 900 + 300 = 1200 is cut to
    // 1000.
    for (const Drag& d : {Drag{500, -100, 600}, Drag{500, 100, 400}, Drag{300, 200, 220}, Drag{900, -300, 1000}})
        EXPECT_EQ(MetadataSidePanel::draggedWidth(d.from, d.dx), d.to);
}

TEST_F(SidePanelTest, TheClosedStripLeavesAGridsScrollBarToTheMouse) {
    // A grid of plots, four rows and more, where the dataset panel shows its file viewer.
    panel_->selectedFile().setValue(a1_);
    auto* viewers = panel_->findChild<QStackedWidget*>(QStringLiteral("fileViewers"));
    ASSERT_NE(viewers, nullptr);
    std::vector<QWidget*> cells;
    for (int i = 0; i < 12; ++i) cells.push_back(new QWidget);
    auto* grid = new explorer::FlexGrid(cells);
    viewers->addWidget(grid);
    viewers->setCurrentWidget(grid);
    // The layout and the scroll bar's range are worked out by queued events, so they must run
    // before the bar is examined.
    QCoreApplication::processEvents();
    auto* s = side();
    ASSERT_TRUE(s->isVisible());
    ASSERT_FALSE(s->isOpen());
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_GE(grid->lastLayout().size(), 4u);
    ASSERT_EQ(bar->value(), 0);

    // The style needs a description of the bar to say where its arrow is. The widget's own
    // function for filling one is protected, so the fields are copied by hand.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect arrow = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
    // Some styles draw no arrows and would return an empty rectangle, whose centre is no useful
    // place to click.
    ASSERT_FALSE(arrow.isEmpty());
    const QPoint inWindow = bar->mapTo(panel_.get(), arrow.center());
    ASSERT_TRUE(s->geometry().contains(inWindow));  // the strip's column does lie over it
    // The click goes to the window and not to the bar, so Qt itself decides which widget is under
    // the point. A click sent to the bar directly would succeed even with the strip in the way.
    QTest::mouseClick(panel_->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
    EXPECT_GT(bar->value(), 0);

    // The tab button itself still answers.
    const QPoint onButton = s->tabButton()->mapTo(panel_.get(), s->tabButton()->rect().center());
    QTest::mouseClick(panel_->windowHandle(), Qt::LeftButton, Qt::NoModifier, onButton);
    EXPECT_TRUE(s->isOpen());
}

TEST_F(SidePanelTest, TheTabButtonFollowsAThemeSwitch) {
    panel_->selectedFile().setValue(a1_);
    auto* s = side();
    ASSERT_TRUE(s->isVisible());
    QToolButton* button = s->tabButton();
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette before = QApplication::palette();
    auto themed = [](QColor window, QColor text, QColor button, QColor highlight) {
        QPalette p(window);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::Button, button);
        p.setColor(QPalette::Highlight, highlight);
        return p;
    };
    // A point of the button's background, clear of its rounded corners and its icon.
    auto backdrop = [button] {
        // A palette change reaches the widgets through events, which must be handled before the
        // button is drawn for the picture.
        QCoreApplication::processEvents();
        const QImage shot = button->grab().toImage();
        return shot.pixelColor(shot.width() - 3, shot.height() / 2);
    };
    // The icon's most distinct pixel from the backdrop: its glyph.
    auto glyph = [button](QColor back) {
        QCoreApplication::processEvents();
        const QImage shot = button->grab().toImage();
        // Starts from the backdrop itself, so a button with no visible icon returns its background
        // colour and fails the comparison with the text colour.
        QColor far = back;
        int distance = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int d = std::abs(c.lightness() - back.lightness());
                if (d > distance) distance = d, far = c;
            }
        return far;
    };
    struct Theme {
        QPalette palette;
        QColor button, highlight, text;
    };
    const Theme light{themed(QColor(0xfa, 0xfa, 0xfa), QColor(0x10, 0x10, 0x10), QColor(0xe6, 0xe0, 0xe9),
                             QColor(0x67, 0x50, 0xa4)),
                      QColor(0xe6, 0xe0, 0xe9), QColor(0x67, 0x50, 0xa4), QColor(0x10, 0x10, 0x10)};
    const Theme dark{themed(QColor(0x14, 0x12, 0x18), QColor(0xe6, 0xe1, 0xe5), QColor(0x36, 0x34, 0x3b),
                            QColor(0xd0, 0xbc, 0xff)),
                     QColor(0x36, 0x34, 0x3b), QColor(0xd0, 0xbc, 0xff), QColor(0xe6, 0xe1, 0xe5)};
    // Light comes twice, so a colour kept from the dark theme would show on the way back.
    for (const Theme* theme : {&light, &dark, &light}) {
        QApplication::setPalette(theme->palette);
        ASSERT_FALSE(s->isOpen());
        EXPECT_EQ(backdrop(), theme->button);
        // The glyph in the theme's text colour: dark on the light theme, light on the dark one.
        const QColor mark = glyph(theme->button);
        // Lightness runs from 0 to 255, and 40 leaves room for smoothed edges. The two text
        // colours are about 16 and 227, so an icon still in the other theme's colour is far
        // outside it.
        EXPECT_LT(std::abs(mark.lightness() - theme->text.lightness()), 40) << mark.name().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        ASSERT_TRUE(s->isOpen());
        EXPECT_EQ(backdrop(), theme->highlight);
        // Closes the panel again, since each round expects to start with it closed.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        ASSERT_FALSE(s->isOpen());
    }
    QApplication::setPalette(before);
}

// ---- the real plot worker ----

TEST(MetadataViewerEngine, ANetCdf4FileShowsAllThreeTabs) {
    testing::ensureApp();
    QDir().mkpath(testing::testRoot());
    const QString path = testing::testRoot() + "/meta.nc";
    // Writes something for each of the three tabs: plain attributes, a dimension with two
    // variables, and a global attribute named snapshot whose text is JSON.
    const QString script = QStringLiteral(
        "import sys, netCDF4, numpy as np\n"
        "with netCDF4.Dataset(sys.argv[1], 'w', format='NETCDF4') as nc:\n"
        "    nc.title = 'Cooling run'\n"
        "    nc.snapshot = '{\"sample\": \"A7\", \"setpoint_K\": 4.2, \"stage\": {\"heater\": \"on\"}}'\n"
        "    nc.operator = 'rig 4'\n"
        "    nc.createDimension('x', 5)\n"
        "    x = nc.createVariable('x', 'f8', ('x',)); x[:] = np.arange(5.0); x.units = 'm'\n"
        "    t = nc.createVariable('temp', 'f8', ('x',)); t[:] = np.arange(5.0) * 2; t.units = 'mV'\n");
    QProcess python;
    // The script and the path are passed as separate arguments with no shell between them, so the
    // quotes in the script need no escaping. The path arrives as sys.argv[1].
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    Hdf5MetadataDeps deps;
    // Only the fetch is replaced. The reader and the delay keep their defaults, so the metadata
    // comes from the real worker.
    deps.fetchFile = [path](const FileDBPtr&) { return rest::Future<std::optional<QString>>::ready(path); };
    Hdf5MetadataViewer viewer(h5File("nc", 1, path, FileDBType::HDF5_NETCDF), nullptr, deps);
    viewer.resize(500, 600);
    viewer.show();
    // Keeps the event loop running while it waits, which the asynchronous answer needs in order to
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.load()->future().isFinished(); }, 60000));
    ASSERT_TRUE(viewer.load()->future().hasValue());
    EXPECT_EQ(viewer.tabNames(), (QStringList{"snapshot", "attributes", "H5Info"}));
    EXPECT_EQ(viewer.tabs()->currentIndex(), 0);
    const auto& tabs = viewer.load()->future().value();
    ASSERT_EQ(tabs.size(), 3u);
    // The attribute was stored as text. Looking up a key works only on a JSON object, so this also
    // shows that the text was parsed.
    EXPECT_EQ(tabs[0].second.value("sample", std::string()), "A7");
}

}  // namespace
}  // namespace vardelo
