#include "gateway/file_updater.h"

#include "core/futures.h"
#include "models/dataset_services.h"
#include "models/kept_edits.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// Started at once; a call that throws before it has a future becomes a failed one.
template <class F>
auto started(F start) -> decltype(start()) {
    try {
        return start();
    } catch (...) {
        return decltype(start())::failed(std::current_exception());
    }
}

rest::Future<rest::Unit> updateBothSides(std::string uuid, std::int64_t versionId,
                                         std::int64_t ranking, bool hasLocalRow) {
    const kc::FileUpdate body =
        kc::FileUpdate::make([&](kc::FileUpdateBuilder& b) { b.ranking(ranking); });
    const fenlow::FilesCompanion values{.ranking = ranking};
    const std::shared_ptr<DatasetServices> services = datasetServices();
    // Marked before either write: the row's ranking stays shown over the server's older
    // record until the server holds it (or has a newer one), also when this write fails.
    // Without a row only the server's record holds the ranking.
    if (KeptEdits* kept = services->keptEdits(); kept && hasLocalRow)
        kept->keep(KeptEdits::fileKey(uuid, versionId), {KeptEdits::kRanking});
    const auto server =
        started([&] { return services->patchFile(body, QString::fromStdString(uuid), versionId); });
    const auto local =
        started([&] { return services->updateLocalFileRow(values, uuid, versionId); });
    std::exception_ptr serverError;
    std::exception_ptr localError;
    try {
        co_await server;
    } catch (...) {
        serverError = std::current_exception();
    }
    try {
        co_await local;
    } catch (...) {
        localError = std::current_exception();
    }
    const std::exception_ptr first = serverError ? serverError : localError;
    if (first) {
        datasetLog().e(QStringLiteral("Error updating file: ") + datasetFailureText(first));
        std::rethrow_exception(first);
    }
    co_return rest::Unit{};
}

}  // namespace

rest::Future<rest::Unit> FileUpdater::updateSingleFile(const FileDB& file, std::int64_t ranking) {
    return _updateFile(file, ranking);
}

rest::Future<rest::Unit> FileUpdater::_updateFile(const FileDB& file, std::int64_t ranking) {
    return updateBothSides(file.uuid, file.versionId, ranking, file.localFile.has_value());
}

}  // namespace vardelo
