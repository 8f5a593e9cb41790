// The one operation of a file view that reads its dataset view's fields, kept apart so the
// file view's own code needs only the dataset view's name.
#include <QFileInfo>

#include "core/futures.h"
#include "models/dataset_db.h"
#include "models/dataset_services.h"
#include "models/dataset_utils.h"
#include "models/file_db.h"
#include "utils/qt_text.h"

namespace vardelo {

namespace kc = kaplet_client;

rest::Future<std::optional<QString>> FileDB::ownCopyOfServerVersion(
    ProgressFn onReceiveProgress, std::optional<rest::CancelToken> stop) {
    const auto self = weak_from_this().lock();
    const DatasetDBPtr owner = dataset.lock();
    if (!owner) co_return std::nullopt;
    if (!remoteFile) {
        std::optional<kc::FileRead> found;
        std::exception_ptr failure;
        try {
            found = co_await datasetServices()->fileWithVersion(q(uuid), versionId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure || !found) co_return std::nullopt;
        remoteFile = *found;
    }
    const QString path =
        DatasetUtils::makeFilePath(owner->scopeUuid, owner->uuid, uuid, versionId, filename);
    const QFileInfo info(path);
    if (info.isFile() && info.size() == remoteFile->size()) co_return path;
    // Only one download per destination: a second viewer of this view waits for this one.
    const DownloadOutcome outcome = co_await awaitAsPending(
        fetchFromStorage(path, std::move(onReceiveProgress), false, std::move(stop)));
    if (outcome == DownloadOutcome::notAvailable || !QFileInfo(path).isFile()) co_return std::nullopt;
    co_return path;
}

}  // namespace vardelo
