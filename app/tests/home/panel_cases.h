#pragma once

// Records and a fixture the opened dataset panel and its model are both tested with.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "models/dataset_db.h"
#include "models/ds_list_notifier.h"
#include "models/file_db.h"
#include "models/opened_datasets.h"
#include "screens/opened_dataset/opened_datasets_panel_model.h"
#include "test_support.h"

namespace vardelo::panel_cases {

// A file version collected (and modified) the given minutes after the epoch.
inline FileDBPtr file(const std::string& uuid, std::int64_t version, const std::string& filename,
                      int minute) {
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid;
    f->versionId = version;
    f->filename = filename;
    f->name = filename;
    f->collected = fenlow::DateTime(std::chrono::minutes(minute));
    f->modified = f->collected;
    return f;
}

// Which files offer the gallery (more than one picture, hidden ones counted) and the
// hidden-files switch (any hidden version); the last case offers both.
struct SwitchCase {
    const char* what;
    DatasetDB::FileList files;
    bool gallery, hiddenToggle;
};

inline std::vector<SwitchCase> switchCases() {
    auto hidden = [](FileDBPtr f) {
        f->ranking = -1;
        return f;
    };
    return {
        {"text only", {file("a", 1, "a.txt", 1)}, false, false},
        {"one picture", {file("a", 1, "a.png", 1), file("b", 1, "b.txt", 2)}, false, false},
        {"two versions of one picture", {file("a", 1, "a.png", 1), file("a", 2, "a.png", 2)}, true, false},
        {"a hidden second picture", {file("a", 1, "a.png", 1), hidden(file("b", 1, "b.jpg", 2))}, true, true},
    };
}

// One tab "d1" ("Panel dataset", one text file) open and current, and the panel's services
// as counters: the refreshes and uploads are counted and, when asked, hold their answer.
class PanelFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ensureApp();
        opened_.setShowLivePlotSource([] { return true; });
        record_ = std::make_shared<DatasetDB>();
        record_->uuid = "d1";
        record_->name = "Panel dataset";
        record_->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{file("f1", 1, "a.txt", 1)});
        opened_.addNewDataset(opened_.makeOpenedDataset(record_));
    }
    // Puts the counting services into d.
    void count(OpenedDatasetsPanelModel::Deps& d) {
        d.isConnected = [this] { return connected_; };
        d.refreshLocal = [this](const DatasetDBPtr& ds) {
            ++localRefreshes_;
            if (!pendingFiles_.empty()) ds->files = std::make_shared<DatasetDB::FileList>(pendingFiles_);
            if (holdLocal_) {
                heldLocal_.emplace_back();
                return heldLocal_.back().future();
            }
            return rest::Future<rest::Unit>::ready({});
        };
        d.refreshRemote = [this](const DatasetDBPtr& ds) {
            ++remoteRefreshes_;
            if (serverAnswer_) serverAnswer_(*ds);
            return rest::Future<rest::Unit>::ready({});
        };
        d.addFile = [this](FileDBPtr f, QString path) {
            uploads_.push_back({f, path});
            pendingFiles_.push_back(f);
            if (holdUploads_) {
                heldUploads_.emplace_back();
                return heldUploads_.back().future();
            }
            return rest::Future<AddFileOutcome>::ready(outcome_);
        };
    }
    const PanelDescription& currentTab() const {
        return opened_.currentViewDataset()->tabContent()->description();
    }

    OpenedDatasetsNotifier opened_;
    DsListNotifier list_;
    DatasetDBPtr record_;
    bool connected_ = true;
    int localRefreshes_ = 0;
    int remoteRefreshes_ = 0;
    // The files a local re-read finds, when any.
    DatasetDB::FileList pendingFiles_;
    bool holdLocal_ = false;
    std::vector<rest::Promise<rest::Unit>> heldLocal_;
    // What the server's answer writes into the record.
    std::function<void(DatasetDB&)> serverAnswer_;
    std::vector<std::pair<FileDBPtr, QString>> uploads_;
    AddFileOutcome outcome_ = AddFileOutcome::uploaded;
    bool holdUploads_ = false;
    std::vector<rest::Promise<AddFileOutcome>> heldUploads_;
};

}  // namespace vardelo::panel_cases
