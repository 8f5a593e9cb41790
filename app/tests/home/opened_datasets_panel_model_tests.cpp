// The rules of an opened dataset's tab without a widget: when it is on screen and polls, the
// change check, the list's newer ranking, the notices, a drag, the drops with their progress,
// result and close, and the view switches.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <vector>

#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "screens/opened_dataset/opened_datasets_panel_model.h"
#include "settings/globals.h"
#include "panel_cases.h"
#include "test_support.h"

namespace vardelo {
// Its own namespace: the folder's test files are compiled together.
namespace panel_model_tests {
namespace {

using Model = OpenedDatasetsPanelModel;

using panel_cases::file;

// Builds a record with a uuid, a name and its files. The file list is allocated even when no files
// are given, so a test can read files->size() without a null check; the other fields keep the
// defaults of DatasetDB.
DatasetDBPtr dataset(const std::string& uuid, const std::string& name,
                     DatasetDB::FileList files = {}) {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuid;
    d->name = name;
    d->files = std::make_shared<DatasetDB::FileList>(std::move(files));
    return d;
}

// Adds the ways to build a model to the shared fixture. A test steers the model through fixture
// members such as connected_, holdLocal_ or pendingFiles_ and reads the outcome from the counters,
// so these can be changed after the model is built and still take effect.
class PanelModelTest : public panel_cases::PanelFixture {
  protected:
    // count() hooks the fixture's counters and switches into the dependencies. A test that needs
    // another behaviour changes single members of the returned value before it passes it to
    // model().
    Model::Deps deps() {
        Model::Deps d;
        count(d);
        return d;
    }
    // Binds the model to the tab that is current at this moment, so a test that swaps the record
    // with replaceCurrentlyViewedDataset() does that first. The model comes back unstarted: no
    // timer ticks, and refreshes happen when the test calls them.
    std::unique_ptr<Model> model(Model::Deps d) {
        return std::make_unique<Model>(currentTab(), opened_, &list_, std::move(d));
    }
    // As the panel starts one: the first file chosen and shown, then the timers and listeners.
    std::unique_ptr<Model> started() {
        // The order matters: the first choice comes before start(), because choices made after it
        // are reported through fileSelected as the user's own.
        auto m = model(deps());
        m->assignInitialFile();
        m->setFileToPlot(m->initFileSelected());
        m->start();
        return m;
    }
    // Writes three bytes into each named file and returns the paths in the order of the names. The
    // byte counts in the upload notice rest on that size: three files make 9 bytes. Each QFile
    // closes at the end of its turn, so the content is on disk before a path is used.
    QStringList writeFiles(const QTemporaryDir& dir, const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            QFile f(dir.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("xyz");
            paths << f.fileName();
        }
        return paths;
    }
};

// Being viewed and being shown in the tab area are two questions. Viewed asks whether the dataset
// is the one on screen, shown asks whether this very panel is. The two differ when the live entry
// holds the dataset of the current tab.
TEST_F(PanelModelTest, OnScreenFollowsTheCurrentTabAndTheLiveTab) {
    // d1 is the current tab; the live entry shows d1 or another dataset.
    struct Case {
        const char* what;
        std::string liveUuid;
        bool liveSelected;
        bool tabViewed, tabShown, liveViewed, liveShown;
    };
    // The third row is the telling one: the live entry holds d1 too and is not selected, so its
    // model counts as viewed, since d1 is on screen through the tab, but not as shown. In the
    // fourth row the live page is in front, and the roles of the two panels are swapped.
    const Case cases[] = {
        {"live of another dataset, tab shown", "d2", false, true, true, false, false},
        {"live of another dataset selected", "d2", true, true, false, true, true},
        {"live of the same dataset, tab shown", "d1", false, true, true, true, false},
        {"live of the same dataset selected", "d1", true, true, false, true, true},
    };
    for (const auto& c : cases) {
        // A new notifier for each row, so that no selection or live dataset carries over from the
        // row before.
        OpenedDatasetsNotifier opened;
        opened.setShowLivePlotSource([] { return true; });
        opened.addNewDataset(opened.makeOpenedDataset(dataset("d1", "Tab")));
        opened.updateLiveDataset(dataset(c.liveUuid, "Live"));
        opened.setIsLiveTabSelected(c.liveSelected);
        // currentViewDataset() is read after the live tab may have been selected and must still
        // name the d1 tab; otherwise both models would describe the live entry. The list is null
        // and the dependencies are empty because this test asks about position and refreshes
        // nothing.
        Model tab(opened.currentViewDataset()->tabContent()->description(), opened, nullptr, {});
        Model live(opened.liveDataset()->tabContent()->description(), opened, nullptr, {});
        ASSERT_TRUE(live.isLive()) << c.what;
        EXPECT_EQ(tab.isDatasetViewed(), c.tabViewed) << c.what;
        EXPECT_EQ(tab.isShownInTabArea(), c.tabShown) << c.what;
        EXPECT_EQ(live.isDatasetViewed(), c.liveViewed) << c.what;
        EXPECT_EQ(live.isShownInTabArea(), c.liveShown) << c.what;
    }
    // A tab that is not current is neither viewed nor shown.
    OpenedDatasetsNotifier opened;
    opened.addNewDataset(opened.makeOpenedDataset(dataset("d1", "Tab")));
    // Built while d1 is current and asked after d3 has taken its place: the model has to look at
    // the notifier's present state, not remember what held when it was built.
    Model first(opened.currentViewDataset()->tabContent()->description(), opened, nullptr, {});
    opened.addNewDataset(opened.makeOpenedDataset(dataset("d3", "Other")));
    EXPECT_FALSE(first.isDatasetViewed());
    EXPECT_FALSE(first.isShownInTabArea());
}

TEST_F(PanelModelTest, PollsOnlyWhileOnScreenAndConnected) {
    // Not started, so the timers stay idle and the counts below come from the direct calls alone.
    auto m = model(deps());
    EXPECT_TRUE(m->isDatasetViewed());
    m->refreshDatasetLocal();
    m->refreshDatasetRemote();
    EXPECT_EQ(localRefreshes_, 1);
    EXPECT_EQ(remoteRefreshes_, 1);
    connected_ = false;
    m->refreshDatasetLocal();
    m->refreshDatasetRemote();
    EXPECT_EQ(localRefreshes_, 1);
    EXPECT_EQ(remoteRefreshes_, 1);
    // The connection is restored first, so that the next skipped refreshes can be due to nothing
    // but the tab being off screen.
    connected_ = true;
    // Another tab current: off screen.
    opened_.addNewDataset(opened_.makeOpenedDataset(dataset("d2", "Other")));
    EXPECT_FALSE(m->isDatasetViewed());
    m->refreshDatasetLocal();
    m->refreshDatasetRemote();
    EXPECT_EQ(localRefreshes_, 1);
    EXPECT_EQ(remoteRefreshes_, 1);
    EXPECT_EQ(m->localTimer().interval(), 1000);
    EXPECT_EQ(m->remoteTimer().interval(), 3000);
    // A skipped refresh still says it is done.
    bool done = false;
    // The tab is still off screen here, so no read is made, yet the callback has to run: a caller
    // that waits for the end of the refresh would otherwise wait for good.
    m->refreshDatasetLocal([&] { done = true; });
    EXPECT_TRUE(done);
}

TEST_F(PanelModelTest, ATimerTickWhileItsLastPassWaitsIsSkipped) {
    // Keeps the first local read unanswered, so that the next timer tick finds its predecessor
    // still waiting.
    holdLocal_ = true;
    auto m = started();
    ASSERT_TRUE(m->localTimer().isActive());
    ASSERT_TRUE(m->remoteTimer().isActive());
    // The 30000 ms are an upper bound for a slow machine; qWaitFor returns as soon as the
    // condition holds. With a local interval of 1000 ms the first tick is due after about a
    // second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return localRefreshes_ == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->localPasses().skipped() >= 1; }, 30000));
    EXPECT_EQ(localRefreshes_, 1);
    EXPECT_EQ(m->localPasses().waiting(), 1);
    // Answering the held read frees the pass, and the count of waiting passes falls from 1 to 0 at
    // once. Without that every later tick would be skipped as well.
    heldLocal_.front().resolve({});
    EXPECT_EQ(m->localPasses().waiting(), 0);
    // Later reads answer by themselves from here on, so a second refresh shows that ticking has
    // resumed after the skipped ones.
    holdLocal_ = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return localRefreshes_ >= 2; }, 30000));
}

TEST_F(PanelModelTest, ChangeCheckReplacesRecordsAndChoosesTheNewFile) {
    record_->files = std::make_shared<DatasetDB::FileList>();
    opened_.replaceCurrentlyViewedDataset(record_);
    // The list gets its own copy of the record. The new file can therefore show up there just
    // because the model wrote the change to the list as well as to the opened tab.
    list_.addDatasets({record_->copyWith()});
    auto m = started();
    EXPECT_EQ(m->selectedFile().value(), nullptr);
    EXPECT_EQ(m->noFileMessage(), Model::kNoFileText);
    QSignalSpy changed(m.get(), &Model::changed);
    m->refreshDatasetLocal();  // nothing changed
    EXPECT_EQ(changed.count(), 0);
    // What the next local read finds. As no file is selected yet, the model takes the new one as
    // its selection; the further file added below must not displace it.
    pendingFiles_ = {file("f9", 5, "new.txt", 9)};
    m->refreshDatasetLocal();
    ASSERT_NE(m->selectedFile().value(), nullptr);
    EXPECT_EQ(m->selectedFile().value()->uuid, "f9");
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(opened_.currentViewDataset()->dataset()->files->size(), 1u);
    ASSERT_NE(list_.getDataset("d1"), nullptr);
    EXPECT_EQ(list_.getDataset("d1")->files->size(), 1u);
    // With a file selected a change redraws and keeps the selection.
    changed.clear();
    pendingFiles_.push_back(file("f10", 1, "newer.txt", 10));
    m->refreshDatasetLocal();
    // Exactly one redraw for one change, while the first arrival may signal more than once because
    // it also sets the selection.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m->selectedFile().value()->uuid, "f9");
    EXPECT_EQ(opened_.currentViewDataset()->dataset()->files->size(), 2u);
}

TEST_F(PanelModelTest, OnlyANewerListEntryBringsItsRankingOver) {
    list_.addDatasets({record_->copyWith()});
    auto m = started();
    QSignalSpy changed(m.get(), &Model::changed);
    struct Case {
        const char* what;
        // Offset of the list entry's modified time from that of the panel's record; a negative
        // value makes the entry older.
        int minutesLater;
        std::int64_t ranking;
        bool taken;
    };
    // The rows run against one model, so a ranking taken in one row is the starting point of the
    // next: the third row sets 1 and the fourth replaces it with -1. Equal times count as not
    // newer, which the second row pins down.
    const Case cases[] = {
        {"an older entry", -1, 1, false},
        {"an entry of the same time", 0, 1, false},
        {"a newer entry", 1, 1, true},
        {"a newer entry hiding it", 2, -1, true},
    };
    for (const auto& c : cases) {
        changed.clear();
        const std::int64_t before = m->dataset()->ranking;
        // A copy, so that the new time, ranking and name reach the panel through the list's
        // notification and not through a shared object.
        auto entry = m->dataset()->copyWith();
        // Measured from the panel's present record in every row, so the offset keeps its meaning
        // after an earlier entry has been taken.
        entry->modified = m->dataset()->modified + std::chrono::minutes(c.minutesLater);
        entry->ranking = c.ranking;
        entry->name = "renamed in the list";
        list_.replaceDataset(entry);
        EXPECT_EQ(m->dataset()->ranking, c.taken ? c.ranking : before) << c.what;
        EXPECT_EQ(changed.count() > 0, c.taken) << c.what;
        // The ranking only: everything else comes through the panel's own poll.
        EXPECT_EQ(m->dataset()->name, "Panel dataset") << c.what;
    }
}

TEST_F(PanelModelTest, TheServerNoticesStandWhileTheServerSaysSo) {
    auto m = started();
    EXPECT_FALSE(m->goneNoticeShown());
    EXPECT_FALSE(m->unreachableNoticeShown());
    QSignalSpy notices(m.get(), &Model::noticesChanged);
    struct Case {
        bool gone, unreachable;
    };
    // The answers follow each other on one model, so each has to replace the last one in full: the
    // second row clears the gone notice while it raises the unreachable one, and the fourth clears
    // both.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
        serverAnswer_ = [c](DatasetDB& d) {
            d.goneFromServer = c.gone;
            d.serverUnreachable = c.unreachable;
        };
        const int before = notices.count();
        m->refreshDatasetRemote();
        EXPECT_EQ(m->goneNoticeShown(), c.gone);
        EXPECT_EQ(m->unreachableNoticeShown(), c.unreachable);
        // One signal for each remote pass, also where both notices change together, as between the
        // first and second rows.
        EXPECT_EQ(notices.count(), before + 1);
    }
    // A local re-read says nothing of the server.
    pendingFiles_ = {file("f1", 1, "a.txt", 1)};
    // The flag is set on the record behind the model's back, and the pending file gives the local
    // pass a change to take in. The notice stays down because it follows the last remote answer,
    // which said neither gone nor unreachable.
    m->dataset()->goneFromServer = true;
    m->refreshDatasetLocal();
    EXPECT_FALSE(m->goneNoticeShown());
    // A record opened as gone shows the notice from the start.
    record_->goneFromServer = true;
    opened_.replaceCurrentlyViewedDataset(record_);
    // This model is neither started nor refreshed, so the notice can come from nothing but the
    // record it was built with.
    EXPECT_TRUE(model(deps())->goneNoticeShown());
}

TEST_F(PanelModelTest, ADragIsTakenOnlyWithFilesOnThePanelShown) {
    auto m = started();
    QSignalSpy changed(m.get(), &Model::changed);
    // The argument says whether the drag carries files. A refused drag leaves the state alone and
    // causes no redraw.
    EXPECT_FALSE(m->beginDrag(false));
    EXPECT_FALSE(m->isDragging());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(m->beginDrag(true));
    EXPECT_TRUE(m->isDragging());
    EXPECT_EQ(changed.count(), 1);
    m->endDrag();
    EXPECT_FALSE(m->isDragging());
    EXPECT_EQ(changed.count(), 2);
    // With the live tab in front the panel is no longer in the tab area, so even a drag with files
    // is refused.
    opened_.selectLiveTab();
    EXPECT_FALSE(m->beginDrag(true));
    EXPECT_FALSE(m->isDragging());
    EXPECT_EQ(Model::dropOverlayText("Run 7"),
              "Drop files here to add them to this dataset (Run 7)");
}

TEST_F(PanelModelTest, ThreeFileDropShowsItsProgressAndSelectsTheThird) {
    QTemporaryDir dir;
    const QStringList paths = writeFiles(dir, {"one.txt", "two.txt", "three.txt"});
    auto m = started();
    QSignalSpy finished(m.get(), &Model::uploadsFinished);
    std::vector<PanelMessage> said;
    QObject::connect(m.get(), &Model::message, m.get(), [&](const PanelMessage& s) { said.push_back(s); });
    // The first upload starts inside this call, which is why the checks right below need no
    // waiting.
    ASSERT_TRUE(m->dropFiles(paths));
    // The first starts at once, each next one after a pause on a timer: what the call posted
    // does not start another.
    EXPECT_EQ(uploads_.size(), 1u);
    EXPECT_TRUE(m->uploadNoticeShown());
    // The started file counts with its full size: it is file 1 of 3, and its 3 bytes are already
    // in the sum out of 3 times 3.
    EXPECT_EQ(m->uploadNoticeText(), "Uploading 1 of 3 files, 3 of 9 bytes");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(uploads_.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(uploads_.size(), 3u);
    ASSERT_NE(m->selectedFile().value(), nullptr);
    // The selection ends on the last file of the drop. The file has to be in the record before it
    // can be selected, hence the local refresh that is checked below.
    EXPECT_EQ(m->selectedFile().value()->filename, "three.txt");
    EXPECT_EQ(m->initFileSelected(), m->selectedFile().value());
    EXPECT_GE(localRefreshes_, 1);
    EXPECT_FALSE(m->uploadNoticeShown());
    EXPECT_EQ(m->keptLocallyFiles(), 0);
    // The whole drop gives one message, however many files it had.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, "Uploaded");
    EXPECT_EQ(said[0].tone, ui::SnackTone::neutral);
    EXPECT_EQ(said[0].shownFor, std::chrono::seconds(4));
}

TEST_F(PanelModelTest, DropOnAHiddenPanelIsIgnored) {
    auto m = started();
    opened_.selectLiveTab();  // the tab's panel is behind the live page now
    EXPECT_FALSE(m->isShownInTabArea());
    EXPECT_FALSE(m->dropFiles({QStringLiteral("/tmp/whatever.txt")}));
    // Runs whatever the refused drop might have posted, so that an upload starting late would be
    // caught too.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(uploads_.empty());
    EXPECT_FALSE(m->uploadNoticeShown());
    // Without an upload to run the drop is not taken either.
    opened_.setCurrentViewDataset(opened_.currentViewDataset());
    Model::Deps none = deps();
    none.addFile = {};
    auto bare = model(std::move(none));
    // Makes sure the panel is in front again after the live tab. Only then does the refusal below
    // prove that the absent addFile is the reason.
    ASSERT_TRUE(bare->isShownInTabArea());
    EXPECT_FALSE(bare->dropFiles({QStringLiteral("/tmp/whatever.txt")}));
}

TEST_F(PanelModelTest, FilesKeptLocallyAreNoticedUntilDismissed) {
    QTemporaryDir dir;
    const QStringList paths = writeFiles(dir, {"one.txt", "two.txt"});
    // Each upload now ends with the file kept on this computer, so both files count as kept and
    // none as uploaded.
    outcome_ = AddFileOutcome::keptLocally;
    auto m = started();
    QSignalSpy finished(m.get(), &Model::uploadsFinished);
    std::vector<PanelMessage> said;
    QObject::connect(m.get(), &Model::message, m.get(), [&](const PanelMessage& s) { said.push_back(s); });
    ASSERT_TRUE(m->dropFiles(paths));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(m->keptLocallyFiles(), 2);
    EXPECT_EQ(m->keptLocallyNoticeText(), "2 files kept on this computer; not on the server yet");
    // The count is also held by the notifier under the dataset's uuid, so it outlives this model
    // and reaches other panels of the dataset.
    EXPECT_EQ(opened_.keptLocallyNotice("d1"), 2);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, "2 files kept on this computer; not on the server yet");
    EXPECT_EQ(said[0].tone, ui::SnackTone::warning);
    EXPECT_EQ(said[0].shownFor, std::chrono::seconds(8));
    // Another panel of the same dataset starts with the notice.
    EXPECT_EQ(model(deps())->keptLocallyFiles(), 2);
    QSignalSpy notices(m.get(), &Model::noticesChanged);
    // Dismissing clears the shared count as well as the model's own; otherwise a panel opened
    // later would bring the notice back.
    m->dismissKeptLocallyNotice();
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(m->keptLocallyFiles(), 0);
    EXPECT_TRUE(m->keptLocallyNoticeText().isEmpty());
    EXPECT_EQ(opened_.keptLocallyNotice("d1"), 0);
}

TEST_F(PanelModelTest, AFolderInADropIsRefusedByNameAndTheFilesBesideItGo) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("scans"));
    const QStringList files = writeFiles(dir, {"one.txt"});
    auto m = started();
    QSignalSpy finished(m.get(), &Model::uploadsFinished);
    std::vector<PanelMessage> said;
    QObject::connect(m.get(), &Model::message, m.get(), [&](const PanelMessage& s) { said.push_back(s); });
    // The folder comes first in the drop, to show that it does not hold up the file behind it. The
    // refusal is said during the call, before any upload has ended, so it can be checked without
    // waiting.
    ASSERT_TRUE(m->dropFiles({dir.filePath("scans"), files[0]}));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0].text, "scans is a folder: drop the files inside it");
    EXPECT_EQ(said[0].tone, ui::SnackTone::warning);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
    ASSERT_EQ(uploads_.size(), 1u);
    EXPECT_EQ(uploads_[0].second, files[0]);
    ASSERT_EQ(said.size(), 2u);
    // The result says the refusal again, since it takes the place of the first message.
    EXPECT_EQ(said[1].text, "Uploaded; scans is a folder: drop the files inside it");
    EXPECT_EQ(said[1].tone, ui::SnackTone::warning);
    // A drop of folders only is taken and starts nothing.
    said.clear();
    // True means the drop was dealt with, here by a message, not that an upload began. A drop on a
    // hidden panel returns false instead.
    EXPECT_TRUE(m->dropFiles({dir.filePath("scans")}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(uploads_.size(), 1u);
    EXPECT_EQ(said.size(), 1u);
}

TEST_F(PanelModelTest, ATabClosedDuringADropStopsTheRestAndTheWindowSaysSo) {
    QTemporaryDir dir;
    const QStringList paths = writeFiles(dir, {"one.txt", "two.txt", "three.txt"});
    holdUploads_ = true;
    QStringList notBegun;
    int queued = 0;
    Model::Deps d = deps();
    // Stands in for the queue that outlives the panel. The id returned here has to come back in
    // stop(), which checks for the same 7.
    d.dropQueue.queue = [&](const DatasetDB&, const QStringList& p) {
        queued = int(p.size());
        return 7;
    };
    d.dropQueue.stop = [&](int id, const DatasetDB&, const QStringList& rest) {
        EXPECT_EQ(id, 7);
        notBegun = rest;
    };
    auto m = model(std::move(d));
    m->start();
    std::vector<PanelMessage> afterClose;
    // The second argument receives what is left to say once the panel itself can no longer show a
    // message.
    ASSERT_TRUE(m->dropFiles(paths, [&](const PanelMessage& s) { afterClose.push_back(s); }));
    EXPECT_EQ(queued, 3);
    ASSERT_EQ(uploads_.size(), 1u);
    m.reset();  // the tab closes while the first upload is under way
    // one.txt had begun and is left to finish; two.txt and three.txt, the paths from index 1 on,
    // are handed back as not begun.
    EXPECT_EQ(notBegun, paths.mid(1));
    EXPECT_TRUE(afterClose.empty());  // said once the started upload ends
    // The upload ends after its model is gone, so the closing message has to be built from state
    // that does not belong to the model. One file had begun and succeeded, which gives 1 of 3 sent
    // and 2 not sent.
    heldUploads_.front().resolve(AddFileOutcome::uploaded);
    ASSERT_EQ(afterClose.size(), 1u);
    EXPECT_EQ(afterClose[0].text,
              "Upload to Panel dataset stopped when its tab was closed: 1 of 3 files sent, 2 not "
              "sent");
    EXPECT_EQ(afterClose[0].tone, ui::SnackTone::warning);
    EXPECT_EQ(afterClose[0].shownFor, std::chrono::seconds(10));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(uploads_.size(), 1u);
}

TEST_F(PanelModelTest, ATabClosedAfterItsLastUploadEndedSaysTheOrdinaryResult) {
    QTemporaryDir dir;
    const QStringList paths = writeFiles(dir, {"one.txt"});
    holdUploads_ = true;
    auto m = started();
    std::vector<PanelMessage> afterClose;
    ASSERT_TRUE(m->dropFiles(paths, [&](const PanelMessage& s) { afterClose.push_back(s); }));
    ASSERT_EQ(heldUploads_.size(), 1u);
    // The upload fails before the tab closes: nothing was stopped by the close.
    heldUploads_.front().reject(std::runtime_error("refused"));
    // No upload is running or left to start by now, so the result is known and is said at once, in
    // the ordinary words for a failure and not as a drop stopped by the close.
    m->closeTab();
    ASSERT_EQ(afterClose.size(), 1u);
    EXPECT_EQ(afterClose[0].text, "1 file could not be added (see the log)");
    EXPECT_EQ(afterClose[0].tone, ui::SnackTone::failure);
}

TEST(PanelModelTexts, TheResultsToneAndTimeFollowWhatWentWrong) {
    struct Case {
        // The files that failed are not passed in; they are what remains of the total. In the last
        // row 3 - 1 - 1 leaves 1 file that could not be added.
        int total, uploaded, kept;
        const char* refused;
        const char* text;
        ui::SnackTone tone;
        int seconds;
    };
    // The worst outcome sets the tone: a failed file outranks one kept locally or a refused
    // folder, and these outrank plain success. The last row has both a kept and a failed file and
    // is a failure. Anything but plain success stays for 8 seconds instead of 4.
    const Case cases[] = {
        {2, 2, 0, "", "Uploaded", ui::SnackTone::neutral, 4},
        {2, 1, 1, "", "Uploaded 1 of 2 files; 1 file kept on this computer; not on the server yet",
         ui::SnackTone::warning, 8},
        {2, 2, 0, "x is a folder: drop the files inside it",
         "Uploaded; x is a folder: drop the files inside it", ui::SnackTone::warning, 8},
        {3, 1, 1, "", "Uploaded 1 of 3 files; 1 file kept on this computer; not on the server yet; "
                      "1 file could not be added (see the log)",
         ui::SnackTone::failure, 8},
    };
    for (const auto& c : cases) {
        const PanelMessage m =
            Model::uploadResultMessage(c.total, c.uploaded, c.kept, QString::fromUtf8(c.refused));
        EXPECT_EQ(m.text, c.text) << c.text;
        EXPECT_EQ(m.tone, c.tone) << c.text;
        EXPECT_EQ(m.shownFor, std::chrono::seconds(c.seconds)) << c.text;
    }
    EXPECT_EQ(Model::keptLocallyText(1), "1 file kept on this computer; not on the server yet");
    // A folder's name, also when the path ends in a separator.
    for (const char* path : {"/data/run 7", "/data/run 7/"})
        EXPECT_EQ(Model::droppedFolderText(path), "run 7 is a folder: drop the files inside it") << path;
}

TEST_F(PanelModelTest, TheSwitchesFollowTheFilesAndTheirState) {
    // Every case puts its files into the record before it builds a new model, so a gallery opened
    // in one case cannot carry over to the next.
    for (const auto& c : panel_cases::switchCases()) {
        record_->files = std::make_shared<DatasetDB::FileList>(c.files);
        opened_.replaceCurrentlyViewedDataset(record_);
        auto m = started();
        EXPECT_EQ(m->offersGallery(), c.gallery) << c.what;
        EXPECT_EQ(m->hasHiddenFiles(), c.hiddenToggle) << c.what;
        QSignalSpy opened(m.get(), &Model::galleryOpened);
        // Where the dataset offers no gallery this press must do nothing: the view stays on the
        // single file and galleryOpened is not sent.
        m->switchToGalleryView();
        EXPECT_EQ(m->showGallery(), c.gallery) << c.what;
        EXPECT_EQ(opened.count(), c.gallery ? 1 : 0) << c.what;
    }
    // The last case: the toggles tell what a press does next.
    auto m = started();
    EXPECT_EQ(m->galleryToggleText(), "Gallery view (Ctrl + G)");
    m->switchToGalleryView();
    EXPECT_TRUE(m->showGallery());
    EXPECT_EQ(m->galleryToggleText(), "Single file view (Ctrl + G)");
    m->switchToGalleryView();
    EXPECT_FALSE(m->showGallery());
    EXPECT_EQ(m->hiddenFilesToggleText(), "Show hidden files");
    m->setShowHiddenFiles(true);
    EXPECT_TRUE(m->showHiddenFiles());
    EXPECT_EQ(m->hiddenFilesToggleText(), "Hide hidden files");
}

TEST_F(PanelModelTest, TheGalleryHasTheNewestVersionOfEachPictureAndAChoiceLeavesIt) {
    // Two versions of one picture, a second picture and a text file. The gallery is to get version
    // 2 of p and then q; version 1 and log.txt are left out.
    record_->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{
        file("p", 1, "plot.png", 1), file("p", 2, "plot.png", 2), file("q", 1, "photo.jpg", 3),
        file("t", 1, "log.txt", 4)});
    opened_.replaceCurrentlyViewedDataset(record_);
    auto m = started();
    std::vector<FileDBPtr> given;
    QObject::connect(m.get(), &Model::galleryOpened, m.get(),
            [&](const std::vector<FileDBPtr>& newest) { given = newest; });
    m->switchToGalleryView();
    ASSERT_TRUE(m->showGallery());
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0]->uuid, "p");
    EXPECT_EQ(given[0]->versionId, 2);
    EXPECT_EQ(given[1]->uuid, "q");
    QSignalSpy wanted(m.get(), &Model::viewerNeeded);
    // Choosing a picture closes the gallery and asks for a viewer for that file. The last request
    // is the one compared, since more than one may be sent.
    m->setFileToPlot(given[1]);
    EXPECT_FALSE(m->showGallery());
    EXPECT_EQ(m->selectedFile().value(), given[1]);
    ASSERT_GE(wanted.count(), 1);
    EXPECT_EQ(wanted.last().at(0).value<FileDBPtr>(), given[1]);
}

TEST_F(PanelModelTest, NextAndPreviousWrapAndOnlyLaterChoicesAreReported) {
    record_->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{
        file("a", 1, "a.txt", 1), file("b", 1, "b.txt", 2), file("c", 1, "c.txt", 3)});
    opened_.replaceCurrentlyViewedDataset(record_);
    // Built by hand instead of with started(), because the spy has to be listening before the
    // first file is chosen.
    auto m = model(deps());
    QSignalSpy selected(m.get(), &Model::fileSelected);
    m->assignInitialFile();
    m->setFileToPlot(m->initFileSelected());
    EXPECT_EQ(m->selectedFile().value()->uuid, "c");
    // The first choice, made before the start, is not the user's.
    EXPECT_EQ(selected.count(), 0);
    m->start();
    // The selection stands on c, the last of three files, so the next one wraps round to a; going
    // back from a wraps to c again.
    m->selectNextFile();
    EXPECT_EQ(m->selectedFile().value()->uuid, "a");
    m->selectPreviousFile();
    EXPECT_EQ(m->selectedFile().value()->uuid, "c");
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(0).at(0).value<FileDBPtr>()->uuid, "a");
    EXPECT_EQ(selected.at(1).at(0).value<FileDBPtr>()->uuid, "c");
}

TEST_F(PanelModelTest, AChangeOfTheAttributeOrderRedrawsUntilTheModelGoes) {
    auto m = started();
    QSignalSpy changed(m.get(), &Model::changed);
    // The notifier is shared beyond this test, so the value is raised from whatever it holds,
    // which makes it a change in any case. The model has to turn it into exactly one redraw.
    attributeOrderNotifier().setValue(attributeOrderNotifier().value() + 1);
    EXPECT_EQ(changed.count(), 1);
    // Destroying the model must end its subscription to the shared notifier; otherwise the next
    // change would call into a destroyed object.
    m.reset();
    // A gone model no longer listens.
    attributeOrderNotifier().setValue(attributeOrderNotifier().value() + 1);
}

}  // namespace
}  // namespace panel_model_tests
}  // namespace vardelo
