/*
 * Carries dataset edits to the local row and the server so that a failure on the server's side
 * does not lose them. Touched fields are marked in the gateway's shared keptEdits under the
 * dataset's uuid before the write; a server success settles the marks, and a failure leaves them
 * beside a row flagged not synchronised and ends in ServerWriteRefused. The order mark, write,
 * settle matters, because the marks protect the row's values while an answer is awaited. For an
 * editor's save, sendBase gives what the form is compared with and withOwnChanges what the row
 * holds afterwards.
 */
#include "gateway/dataset_writes.h"

#include <algorithm>
#include <chrono>

#include "core/form_changes.h"
#include "core/futures.h"
#include "fenlow/dataset_dao.h"
#include "gateway/server_gateway.h"
#include "models/dataset_services.h"
#include "models/session_data.h"
#include "rest/request_error.h"
#include "session/local_db_manager.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace kc = kaplet_client;

std::optional<QString> serverRefusal(std::exception_ptr failure) {
    const auto error = rest::asRequestError(failure);
    // A failure that is not a request error also counts as no answer, so notice() words it as a
    // server that could not be reached.
    if (!error || !error->hasResponse()) return std::nullopt;
    // One message of the server's, never a whole body laid out in a notice.
    return ui::shownText(extractApiErrorMessage(failure), 300);
}

ServerWriteRefused::ServerWriteRefused(bool keptLocally, const std::string& cause,
                                       std::optional<QString> refusal)
    : std::runtime_error(cause), keptLocally_(keptLocally), refusal_(std::move(refusal)) {}

ServerWriteRefused ServerWriteRefused::from(bool keptLocally, std::exception_ptr serverFailure) {
    std::string cause = "unknown error";
    // An exception_ptr can be read only by throwing it again. A null pointer, or an exception not
    // derived from std::exception, leaves the cause at "unknown error".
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
    // With nothing kept and no answer, a cause of "timeout" reads "Not saved, the server could not
    // be reached: timeout".
    return QStringLiteral("Not saved, the server could not be reached: ") +
           QString::fromStdString(what());
}

QString datasetWriteNotice(std::exception_ptr failure) {
    // Other exceptions are swallowed here on purpose: the pointer still holds them, and the
    // general text below is built from it.
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ServerWriteRefused& refused) {
        return refused.notice();
    } catch (...) {
    }
    // datasetFailureText puts the stack trace after a line break, so taking the first line keeps
    // the trace out of the notice.
    return QStringLiteral("Error saving changes: ") +
           datasetFailureText(failure).section(QLatin1Char('\n'), 0, 0);
}

namespace {

bool rowUnsynchronised(const DatasetDB& view) {
    // The loaded row's own flag decides; the view's flag counts only when no row is loaded.
    return view.localDataset ? !view.localDataset->dataset.synchronized
                             : view.synchronized == false;
}

}  // namespace

KeptRowState keptRowState(const DatasetDB& view) {
    KeptRowState state;
    const DatasetDB::KeptLocal kept = view.keptLocalFields();
    if (!kept.any) return state;
    state.fields = kept.fields;
    state.unknownEdit = kept.all;
    return state;
}

namespace {

// Attributes are matched by key alone, keywords by their whole text through itself().
std::string keyOf(const DatasetFields::Entry& e) {
    return e.first;
}
std::string itself(const std::string& k) {
    return k;
}

// A null value removes the key, a known key gets its value replaced in place, and a new key goes
// to the end. Replacing in place keeps the order, which matters because DatasetFields compares its
// lists in order.
void putAttribute(DatasetFields& fields, const std::string& key, const std::string* value) {
    auto& list = fields.attributes;
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const DatasetFields::Entry& e) { return e.first == key; });
    if (!value) {
        if (at != list.end()) list.erase(at);
    } else if (at != list.end()) {
        at->second = *value;
    } else {
        list.emplace_back(key, *value);
    }
}

}  // namespace

DatasetFields datasetFieldsOf(const kc::DatasetRead& record) {
    // An absent description becomes an empty one, and empty entries are dropped, so that "absent"
    // and "empty" do not show up as a difference when two DatasetFields are compared. The overload
    // for the local row applies the same rules.
    DatasetFields out{record.name(), record.description().value_or(std::string()), {}, {}};
    for (const auto& k : record.keywords().toVector())
        if (!k.empty()) out.keywords.push_back(k);
    if (record.attributes())
        for (const auto& [key, value] : record.attributes()->entries())
            if (!key.empty() && !value.empty()) out.attributes.emplace_back(key, value);
    return out;
}

DatasetFields datasetFieldsOf(const fenlow::DatasetScopeFileAttr& row) {
    DatasetFields out{row.dataset.name, row.dataset.description.value_or(std::string()), {}, {}};
    for (const auto& k : row.dataset.keywords)
        if (!k.empty()) out.keywords.push_back(k);
    for (const auto& [key, value] : row.datasetAttrs)
        if (!key.empty() && !value.empty()) out.attributes.emplace_back(key, value);
    return out;
}

DatasetFields sendBase(const DatasetDB& view, const DatasetFields& opened) {
    DatasetFields base = opened;
    // Without a server record there is nothing to put in place of the kept fields, so the form is
    // compared with what it opened with.
    if (!view.remoteDataset) return base;
    const KeptRowState kept = keptRowState(view);
    if (kept.fields.empty()) return base;
    // Example: the server has name "A", a kept edit made it "B", and the form opened with "B". The
    // base gets "A", so an untouched form still differs from it and the name is sent.
    const DatasetFields server = datasetFieldsOf(*view.remoteDataset);
    if (kept.has(KeptEdits::kName)) base.name = server.name;
    if (kept.has(KeptEdits::kDescription)) base.description = server.description;
    if (kept.has(KeptEdits::kKeywords)) base.keywords = server.keywords;
    for (const std::string& field : kept.fields) {
        const auto key = KeptEdits::attributeKey(field);
        // Marks such as the name or the ranking have no attribute key and are skipped here.
        if (!key) continue;
        const auto at = std::find_if(server.attributes.begin(), server.attributes.end(),
                                     [&](const DatasetFields::Entry& e) { return e.first == *key; });
        // A key the server lacks is removed from the base, so its presence in the form counts as
        // an addition.
        putAttribute(base, *key, at == server.attributes.end() ? nullptr : &at->second);
    }
    return base;
}

DatasetFields withOwnChanges(DatasetFields row, const DatasetFields& opened,
                             const DatasetFields& form) {
    // Compared with what the form opened with, not with the row: if both opened and form say "A"
    // while the row now says "C", the row keeps "C".
    if (form.name != opened.name) row.name = form.name;
    if (form.description != opened.description) row.description = form.description;
    if (form.keywords != opened.keywords)
        row.keywords = changes::applyOnto(row.keywords,
                                          changes::diffByKey(opened.keywords, form.keywords, itself),
                                          itself);
    row.attributes = changes::applyOnto(
        row.attributes, changes::diffByKey(opened.attributes, form.attributes, keyOf), keyOf);
    return row;
}

rest::Future<rest::Unit> writeShownRow(DatasetRefresh datasets, DatasetDBPtr view,
                                       std::optional<std::int64_t> ranking, bool synchronized) {
    fenlow::DatasetsCompanion values;
    values.name = view->name;
    values.description = view->description;
    values.keywords = view->keywords;
    // The given ranking also decides below whether attributes are written: -1 takes the branch
    // without them even if the view still shows 0.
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

void beginLocalEdit(KeptEdits& kept, const DatasetDB& view, const KeptEdits::Fields& fields) {
    // Without a local row there is no local value to protect, so nothing is marked.
    if ((!view.hasLocal && !view.localDataset) || fields.empty()) return;
    // Read before this edit's own marks are added; afterwards the set would not be empty, and an
    // edit without marks could no longer be recognised.
    const KeptEdits::Fields marks = kept.fields(view.uuid);
    // Example: a ranking edit on an unsynchronised row without marks keeps the ranking and
    // kUnknown; if the name was already marked, just the ranking is added.
    KeptEdits::Fields adding = fields;
    if (rowUnsynchronised(view)) {
        // Marked not synchronised without marks: another program's edit of fields not known.
        // Naming only ours would let the server's values hide the rest, and settling ours
        // would mark the row synchronised.
        if (marks.empty()) adding.insert(KeptEdits::kUnknown);
    } else if (marks.count(KeptEdits::kUnknown)) {
        // That edit has reached the server through its own writer since.
        kept.settle(view.uuid, {KeptEdits::kUnknown});
    }
    kept.keep(view.uuid, adding);
}

rest::Future<rest::Unit> settleLocalEdit(DatasetRefresh datasets, DatasetDBPtr view,
                                         KeptEdits::Fields sent, bool allAttributes) {
    KeptEdits& kept = datasets.gateway().data().keptEdits;
    const KeptEdits::Fields before = kept.fields(view->uuid);
    if (before.empty()) co_return rest::Unit{};
    // The caller sent the whole attribute list, so each kept attribute key counts as sent,
    // including keys whose attribute was removed.
    if (allAttributes)
        for (const std::string& field : before)
            if (KeptEdits::attributeKey(field)) sent.insert(field);
    sent.erase(KeptEdits::kUnknown);
    // Example: with name and ranking kept and ranking sent, name is left. The ranking's mark is
    // settled, but the row stays marked not synchronised.
    KeptEdits::Fields left = before;
    for (const std::string& field : sent) left.erase(field);
    // Taken before the refresh below, which may change the view's row.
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
    // Settled after the refresh, not before: the marks are what keeps the row's values in the view
    // while the server's record is merged in.
    kept.settle(view->uuid, sent);
    // A row marked not synchronised is on the server again once nothing of it is left
    // unsent; with another program's unknown edit left, it never is by this program.
    if (left.empty() && marked) co_await writeShownRow(datasets, view, std::nullopt, true);
    co_return rest::Unit{};
}

rest::Future<rest::Unit> keepRankingLocally(DatasetRefresh datasets, const DatasetDBPtr& view,
                                            std::int64_t ranking) {
    // This is not a coroutine, so the view reference is used only until it returns; writeShownRow
    // takes its own copy of the pointer.
    if (!keptRowState(*view).unknownEdit) return writeShownRow(datasets, view, ranking, false);
    fenlow::DatasetsCompanion values;
    values.ranking = ranking;
    values.synchronized = false;
    return toFuture(datasets.localDb().datasetDao().updateDataset(view->uuid, values))
        .then([](const std::int64_t&) { return rest::Unit{}; });
}

rest::Future<rest::Unit> writeDatasetRanking(DatasetRefresh datasets, DatasetDBPtr view,
                                             std::int64_t ranking) {
    const QString uuid = QString::fromStdString(view->uuid);
    // Both flags are copied before the first wait, so that the refreshes of the view in between
    // cannot change which sides this write covers.
    const bool local = view->hasLocal;
    const bool remote = view->hasRemote;
    // Marked before either write: a merge while the server's answer is awaited keeps the
    // row's ranking.
    if (remote) beginLocalEdit(datasets.gateway().data().keptEdits, *view, rankingField());
    if (local) {
        // The synchronized flag is not touched yet; it is cleared only if the server does not take
        // the ranking.
        fenlow::DatasetsCompanion values;
        values.ranking = ranking;
        values.modified = std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now());
        co_await toFuture(datasets.localDb().datasetDao().updateDataset(view->uuid, values));
        // The view must show the new row before the server is asked, since a failure writes the
        // row from what the view shows.
        co_await datasets.updateLocalDs(*view);
    }
    if (!remote) co_return rest::Unit{};
    // Only the ranking is set, so the server's body has no other key.
    const kc::DatasetUpdate update =
        kc::DatasetUpdate::make([ranking](auto& b) { b.ranking(ranking); });
    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the local row still has to be written.
    std::exception_ptr refused;
    try {
        co_await datasets.gateway().updateDataset(uuid, update);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // The local row keeps the new ranking, marked not synchronised.
        if (local) {
            co_await keepRankingLocally(datasets, view, ranking);
            co_await datasets.updateLocalDs(*view);
        }
        throw ServerWriteRefused::from(local, refused);
    }
    // The server's record is read before settling, and the local row once more afterwards, so the
    // view picks up the flag that settling may have changed.
    co_await datasets.updateRemoteDs(*view);
    if (local) {
        co_await settleLocalEdit(datasets, view, rankingField());
        co_await datasets.updateLocalDs(*view);
    }
    co_return rest::Unit{};
}

}  // namespace vardelo
