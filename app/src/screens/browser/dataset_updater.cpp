#include "screens/browser/dataset_updater.h"

#include <memory>

#include "core/futures.h"
#include "fenlow/dataset_dao.h"
#include "gateway/server_gateway.h"
#include "models/dataset_services.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace kc = kaplet_client;

rest::Future<rest::Unit> whenAllSettled(const std::vector<rest::Future<rest::Unit>>& futures) {
    struct Pending {
        std::size_t left = 0;
        std::vector<std::exception_ptr> failures;
        rest::Promise<rest::Unit> promise;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = futures.size();
    pending->failures.resize(futures.size());
    if (futures.empty()) pending->promise.resolve(rest::Unit{});
    const auto result = pending->promise.future();
    for (std::size_t i = 0; i < futures.size(); ++i) {
        futures[i].onFinished([pending, i](const rest::Future<rest::Unit>& f) {
            if (f.hasError()) pending->failures[i] = f.error();
            if (--pending->left > 0) return;
            for (const auto& failure : pending->failures) {
                if (failure) return pending->promise.reject(failure);
            }
            pending->promise.resolve(rest::Unit{});
        });
    }
    return result;
}

std::optional<QString> serverRefusal(std::exception_ptr failure) {
    const auto error = rest::asRequestError(failure);
    if (!error || !error->hasResponse()) return std::nullopt;
    // One message of the server's, never a whole body laid out in a notice.
    return ui::shownText(extractApiErrorMessage(failure), 300);
}

ServerWriteRefused::ServerWriteRefused(bool keptLocally, const std::string& cause,
                                       std::optional<QString> refusal)
    : std::runtime_error(cause), keptLocally_(keptLocally), refusal_(std::move(refusal)) {}

ServerWriteRefused ServerWriteRefused::from(bool keptLocally, std::exception_ptr serverFailure) {
    std::string cause = "unknown error";
    try {
        if (serverFailure) std::rethrow_exception(serverFailure);
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
    }
    return ServerWriteRefused(keptLocally, cause, serverRefusal(serverFailure));
}

QString ServerWriteRefused::notice() const {
    if (refusal_)
        return (keptLocally_ ? QStringLiteral("Saved locally; the server refused the change: ")
                             : QStringLiteral("Not saved, the server refused the change: ")) +
               *refusal_;
    if (keptLocally_) return QStringLiteral("Saved locally; the server could not be reached");
    return QStringLiteral("Not saved, the server could not be reached: ") +
           QString::fromStdString(what());
}

QString datasetWriteNotice(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ServerWriteRefused& refused) {
        return refused.notice();
    } catch (...) {
    }
    return QStringLiteral("Error saving changes: ") +
           datasetFailureText(failure).section(QLatin1Char('\n'), 0, 0);
}

rest::Future<rest::Unit> writeShownRow(DatasetRefresh datasets, DatasetDBPtr view,
                                       std::optional<std::int64_t> ranking, bool synchronized) {
    fenlow::DatasetsCompanion values;
    values.name = view->name;
    values.description = view->description;
    values.keywords = view->keywords;
    const std::int64_t shownRanking = ranking.value_or(view->ranking);
    values.ranking = shownRanking;
    values.synchronized = synchronized;
    // The store replaces the attributes of shown datasets only: a hidden one keeps its own.
    if (shownRanking >= 0)
        co_await toFuture(datasets.localDb().datasetDao().updateDatasetAndAttributes(
            view->attributes, values, view->uuid));
    else
        co_await toFuture(datasets.localDb().datasetDao().updateDataset(view->uuid, values))
            .then([](const std::int64_t&) {});
    co_return rest::Unit{};
}

void beginLocalEdit(const DatasetDB& view, const KeptEdits::Fields& fields) {
    if (!view.hasLocal && !view.localDataset) return;
    KeptEdits& kept = KeptEdits::instance();
    // A row marked not synchronised without marks of ours holds an edit of fields not known
    // (another program's): the whole row stays the edit. Naming only our fields would let
    // the server's values hide the rest, and settling ours would mark the row synchronised.
    const bool rowUnsynchronised = view.localDataset ? !view.localDataset->dataset.synchronized
                                                     : view.synchronized == false;
    if (rowUnsynchronised && kept.fields(view.uuid).empty()) return;
    kept.keep(view.uuid, fields);
}

rest::Future<rest::Unit> settleLocalEdit(DatasetRefresh datasets, DatasetDBPtr view,
                                         KeptEdits::Fields sent, bool allAttributes) {
    KeptEdits& kept = KeptEdits::instance();
    const KeptEdits::Fields before = kept.fields(view->uuid);
    if (before.empty()) co_return rest::Unit{};
    if (allAttributes)
        for (const std::string& field : before)
            if (KeptEdits::attributeKey(field)) sent.insert(field);
    KeptEdits::Fields left = before;
    for (const std::string& field : sent) left.erase(field);
    const bool marked = view->localDataset && !view->localDataset->dataset.synchronized;
    if (left.empty() && marked) {
        // The row is about to be marked synchronised with what the view shows: the view is
        // brought up to the row and the server's record first (kept fields from the row), so
        // no value older than the server's is stored as synchronised. Without an answer the
        // marks stay, and the next write that reaches the server settles them.
        co_await datasets.updateLocalDs(*view);
        co_await datasets.updateRemoteDs(*view);
        if (view->refreshFailures.count("updateRemoteDs") || !view->remoteDataset)
            co_return rest::Unit{};
    }
    kept.settle(view->uuid, sent);
    // A row this program marked is on the server again once nothing of it is left unsent.
    if (left.empty() && marked) co_await writeShownRow(datasets, view, std::nullopt, true);
    co_return rest::Unit{};
}

namespace {

// The local write that succeeded stays; the row is marked so that it is not taken for sent.
rest::Future<rest::Unit> settleRanking(DatasetRefresh datasets, DatasetDBPtr view,
                                       std::int64_t ranking,
                                       rest::Future<rest::Unit> server,
                                       rest::Future<rest::Unit> localWrite) {
    std::exception_ptr serverFailure;
    std::exception_ptr localFailure;
    try {
        co_await server;
    } catch (...) {
        serverFailure = std::current_exception();
    }
    try {
        co_await localWrite;
    } catch (...) {
        localFailure = std::current_exception();
    }
    if (localFailure) std::rethrow_exception(serverFailure ? serverFailure : localFailure);
    if (!serverFailure) {
        if (view->hasLocal && view->hasRemote) co_await settleLocalEdit(datasets, view, rankingField());
        co_return rest::Unit{};
    }
    if (!view->hasLocal) throw ServerWriteRefused::from(false, serverFailure);
    co_await keepRankingLocally(datasets, view, ranking);
    throw ServerWriteRefused::from(true, serverFailure);
}

}  // namespace

rest::Future<rest::Unit> keepRankingLocally(DatasetRefresh datasets, const DatasetDBPtr& view,
                                            std::int64_t ranking) {
    return writeShownRow(datasets, view, ranking, false);
}

rest::Future<rest::Unit> DatasetUpdater::_updateDataset(DatasetRefresh datasets,
                                                        const DatasetDBPtr& dataset,
                                                        std::int64_t ranking) {
    // Only the ranking is set, so the server's body has no other key.
    const kc::DatasetUpdate update =
        kc::DatasetUpdate::make([ranking](auto& b) { b.ranking(ranking); });
    fenlow::DatasetsCompanion companion;
    companion.ranking = ranking;
    if (dataset->hasRemote) beginLocalEdit(*dataset, rankingField());
    // Both writes start at once.
    rest::Future<rest::Unit> server = rest::Future<rest::Unit>::ready({});
    rest::Future<rest::Unit> local = rest::Future<rest::Unit>::ready({});
    try {
        if (dataset->hasRemote)
            server = datasets.gateway().updateDataset(QString::fromStdString(dataset->uuid), update);
    } catch (...) {
        server = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    try {
        if (dataset->hasLocal)
            local = toFuture(datasets.localDb().datasetDao().updateDataset(dataset->uuid, companion))
                        .then([](const std::int64_t&) {});
    } catch (...) {
        local = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    return settleRanking(datasets, dataset, ranking, std::move(server), std::move(local));
}

rest::Future<rest::Unit> DatasetUpdater::updateSingleDataset(DatasetRefresh datasets,
                                                             const DatasetDBPtr& dataset,
                                                             std::int64_t ranking) {
    return _updateDataset(datasets, dataset, ranking);
}

rest::Future<rest::Unit> DatasetUpdater::updateMultipleDatasets(
    DatasetRefresh datasets, const std::vector<DatasetDBPtr>& views, std::int64_t ranking) {
    std::vector<rest::Future<rest::Unit>> writes;
    writes.reserve(views.size());
    for (const auto& dataset : views) writes.push_back(_updateDataset(datasets, dataset, ranking));
    return whenAllSettled(writes);
}

}  // namespace vardelo
