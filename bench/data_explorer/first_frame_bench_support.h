// Shared by the first-frame benchmarks of the file viewer: the wait on the event loop and a
// downloaded file of a dataset.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "models/dataset_db.h"
#include "models/file_db.h"

namespace vardelo::bench {

// Runs the event loop until done() holds or the seconds have passed.
inline bool waitUntil(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Leaves the UI thread's core to the program between looks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The dataset the benchmark's file belongs to.
inline std::shared_ptr<vardelo::DatasetDB> benchDataset() {
    auto dataset = std::make_shared<vardelo::DatasetDB>();
    dataset->uuid = "0a1b2c3d-0000-4000-8000-00000000abcd";
    dataset->name = "Bench";
    return dataset;
}

// The file at `path` as a file of that dataset, already downloaded; `version` makes its key.
inline std::shared_ptr<vardelo::FileDB> downloadedFile(const QString& path, vardelo::FileDBType type,
                                                       std::int64_t version) {
    auto file = std::make_shared<vardelo::FileDB>();
    file->name = file->filename = QFileInfo(path).fileName().toStdString();
    file->uuid = "0a1b2c3d-0000-4000-8000-0000000000f1";
    file->versionId = version;
    file->type = type;
    file->size = QFileInfo(path).size();
    fenlow::File local;
    local.localPath = path.toStdString();
    local.status = fenlow::LocalFileStatus::complete;
    local.size = file->size;
    file->localFile = local;
    return file;
}

}  // namespace vardelo::bench
