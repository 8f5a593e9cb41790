/*
 * Feeds a dataset list from two paged sources, the local database and the server, into one shared
 * model, and keeps it current by polling. Paging runs as single steps: fetch() starts _fetch(),
 * which reads the same page offset from both sources and advances page_ only when neither failed;
 * otherwise scheduleRetry() repeats the step after a growing wait. Outside picker mode, two timers
 * look for new datasets and for changed ones. A selection change goes through refresh(), which
 * raises generation_ so that running steps and pending retries drop their results. Asynchronous
 * work also holds a copy of alive_ and tests it before touching members.
 */
#include "screens/browser/measurement_list_state.h"

#include <QDateTime>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "core/futures.h"
#include "gateway/local_dataset_views.h"
#include "gateway/server_gateway.h"
#include "models/dataset_services.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "session/api_client.h"
#include "session/connectivity.h"
#include "session/server_reachability.h"
#include "session/local_db_manager.h"

namespace vardelo {

namespace {

// The server takes milliseconds: a bound is rounded up, so it never reaches back before itself.
QDateTime toServerTime(fenlow::DateTime t) {
    // Integer division truncates towards zero, so only a positive remainder needs the extra
    // millisecond: 1500 us gives 1 + 1 = 2 ms, 2000 us stays 2 ms, and -1500 us gives -1 ms, which
    // is already rounded up.
    const auto us = t.time_since_epoch().count();
    const qint64 ms = us / 1000 + (us % 1000 > 0 ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QSet<QString> uuidsOf(const std::vector<DatasetDBPtr>& records) {
    QSet<QString> out;
    for (const auto& r : records) out.insert(QString::fromStdString(r->uuid));
    return out;
}

}  // namespace

// The lambdas capture both arguments by reference, so the gateway and the database manager must
// outlive every copy of the returned sources. Only the two page functions are set here; the
// MeasurementListState constructor supplies defaults for the scope and connection checks.
MeasurementListSources listSourcesOf(ServerGateway& gateway, LocalDbManager& localDb) {
    MeasurementListSources sources;
    sources.local = [&localDb](std::optional<fenlow::DateTime> from, std::int64_t limit,
                               std::int64_t offset) {
        return getDatasetsLocal(localDb, from, limit, offset);
    };
    sources.remote = [&gateway](std::optional<fenlow::DateTime> from, std::optional<qint64> limit,
                                std::optional<qint64> offset) {
        // Stays empty when no bound is given, which asks for the list without a lower limit.
        std::optional<QDateTime> start;
        if (from) start = toServerTime(*from);
        return gateway.getMeasurementsList(start, limit, offset);
    };
    return sources;
}

MeasurementListState::MeasurementListState(DsListNotifier& model, QuerySelectionNotifier& selection,
                                           bool pickerMode, MeasurementListSources sources,
                                           QObject* parent)
    : QObject(parent),
      model_(model),
      selection_(selection),
      pickerMode_(pickerMode),
      sources_(std::move(sources)) {
    // Checked before the listeners are registered: a throwing constructor runs no destructor, so
    // nothing would remove them again.
    if (!sources_.local || !sources_.remote)
        throw std::invalid_argument("The dataset list needs its local and server pages");
    // The defaults have to be in place before fetch() below, because _fetch() calls scopeReady()
    // without testing whether it is set.
    if (!sources_.scopeReady)
        sources_.scopeReady = [this] {
            return selection_.scopeUuid().has_value() && selection_.scopeRecord().has_value();
        };
    if (!sources_.connected)
        sources_.connected = [] { return connCheck().status() == ConnectionStatus::connected; };

    selectionListener_ = selection_.addListener([this] { refresh(); });
    modelListener_ = model_.addListener([this] { emit changed(); });
    fetch();
    // A picker loads pages and reacts to the selection like the main list, but never polls, so
    // neither timer is started.
    if (!pickerMode_) {
        latestTimer_.setInterval(kLatestPollMs);
        liveTimer_.setInterval(kLivePollMs);
        connect(&latestTimer_, &QTimer::timeout, this, [this] { fetchLatestDatasets(); });
        connect(&liveTimer_, &QTimer::timeout, this, [this] { refreshLiveDatasets(); });
        latestTimer_.start();
        liveTimer_.start();
    }
}

// Clearing the flag comes first: callbacks and suspended coroutines share it and may resume after
// this object is gone. The two listeners capture this, so they must be removed while the notifiers
// still exist, which means both notifiers have to outlive this object.
MeasurementListState::~MeasurementListState() {
    *alive_ = false;
    selection_.removeListener(selectionListener_);
    model_.removeListener(modelListener_);
}

QString MeasurementListState::remoteFailureText(std::exception_ptr failure) {
    // The order of the tests matters for an answered request: an unreadable body is reported as
    // such, even if the error also carries a status code. An answer with neither falls through to
    // the general unreachable text.
    switch (rest::classifyNoAnswer(failure)) {
        case rest::NoAnswer::tooLarge:
            return kAnswerTooLarge;
        case rest::NoAnswer::tooSlow:
            return kServerTooSlow;
        case rest::NoAnswer::answered:
            if (isUnreadableAnswer(failure)) return kAnswerUnreadable;
            if (const auto error = rest::asRequestError(failure); error && error->hasResponse())
                return kServerError.arg(error->statusCode());
            break;
        default:
            break;
    }
    return kServerUnreachable;
}

QString MeasurementListState::serverNotice() const {
    // The remark that local data is shown is added only if the model holds local datasets. Neither
    // a successful step nor refresh() clears remoteFailure_, so this text describes the present
    // only while serverUnreachable_ is set.
    if (model_.getLocalDs().empty()) return remoteFailure_;
    return remoteFailure_ + QLatin1Char(' ') + kLocalShown;
}

std::vector<DatasetDBPtr> MeasurementListState::shownDatasets() const {
    // While the server cannot be reached, the page the local database gave is shown too; so
    // it is while the first page waits for the server, which may take long.
    const bool firstPageWaits = page_ == 0 && runningStep_.has_value();
    // page_ counts completed pages, so it is also the index of the page being loaded. With page_
    // at 2 the limit is two pages of rows, or three while the server is unreachable, which lets
    // the local rows of the unfinished third page through.
    const int pages = serverUnreachable_ || firstPageWaits ? page_ + 1 : page_;
    return model_.getDatasetsToDisplay(static_cast<std::size_t>(pages) * kPageSize,
                                       isAllRetrieved());
}

// Loads ahead of scrolling: with 50 rows shown, building row 41 or a later one asks for the next
// page, while row 40 does not. With fewer than 10 rows each row asks. Repeated calls are harmless,
// since fetch() ignores them while a step runs or a retry is due.
void MeasurementListState::rowBuilt(int index) {
    const int shown = static_cast<int>(shownDatasets().size());
    if (index > shown - 10 && !isAllRetrieved() && initialized_) fetch();
}

void MeasurementListState::logFailure(const QString& prefix, std::exception_ptr failure) const {
    datasetLog().e(prefix + datasetFailureText(failure));
}

// The flag is shared by both sources, so if the local and the server read fail in one step only
// the first is logged. A successful step or refresh() ends the streak and allows a new line.
void MeasurementListState::logStepFailure(const QString& prefix, std::exception_ptr failure) {
    // One line per streak of failed steps, without a trace: a server that is down for an
    // hour must not fill the day's log.
    if (streakLogged_) return;
    streakLogged_ = true;
    datasetLog().e(prefix + rest::errorText(failure) + QStringLiteral(" (retried until it answers)"),
                   std::nullopt, applog::StackTrace{});
}

// Doubles the wait per consecutive failure: the first failure waits kRetryMs, the second twice
// that, the third four times, up to kRetryCapMs. The loop stops once the cap is reached, so a long
// streak cannot overflow the value.
int MeasurementListState::retryWaitMs(int failures) {
    qint64 wait = kRetryMs;
    for (int i = 1; i < failures && wait < kRetryCapMs; ++i) wait *= 2;
    return static_cast<int>(std::min<qint64>(wait, kRetryCapMs));
}

// A ready future is returned when the call is ignored, so a finished result does not tell that a
// page was loaded.
rest::Future<rest::Unit> MeasurementListState::fetch() {
    // One step at a time, and none beside a pending retry: that retry is the list's next step.
    if (runningStep_ || retryPending_) return rest::Future<rest::Unit>::ready(rest::Unit{});
    return startStep();
}

// Starts a step without the checks of fetch(), so callers must make sure that none is running.
// Failures that escape _fetch() are logged here and turned into a normal result, so the returned
// future completes either way.
rest::Future<rest::Unit> MeasurementListState::startStep() {
    auto alive = alive_;
    const std::uint64_t generation = generation_;
    auto step = _fetch(generation).catchError([this, alive](std::exception_ptr failure) {
        if (*alive) logFailure(QString(), failure);
        return rest::Unit{};
    });
    // A step that ended at once is never stored; runningStep_ holds only steps still waiting, and
    // fetch() relies on that.
    if (step.isFinished()) return step;
    runningStep_ = step;
    step.onFinished([this, alive, generation](const rest::Future<rest::Unit>&) {
        // The generation test keeps a superseded step, ending late, from clearing the runningStep_
        // of the step that replaced it.
        if (*alive && generation == generation_) runningStep_.reset();
    });
    // A first page that waits shows the local page and the progress row meanwhile.
    if (page_ == 0) emit changed();
    return step;
}

void MeasurementListState::scheduleRetry() {
    // Set before the wait begins, so that scrolling or polling cannot start a step that bypasses
    // the delay.
    retryPending_ = true;
    auto alive = alive_;
    const std::uint64_t generation = generation_;
    auto run = [this, alive, generation] {
        // The alive test must stay first, as the other two read members. A refresh() during the
        // wait changes the generation, so the old timer does nothing even if the new selection has
        // a retry of its own pending.
        if (!*alive || generation != generation_ || !retryPending_) return;
        retryPending_ = false;
        startStep();
    };
    // Relies on _fetch() having raised failureStreak_ already, so the first failure passes 1.
    const int wait = retryWaitMs(failureStreak_);
    if (sources_.schedule)
        sources_.schedule(wait, std::move(run));
    else
        QTimer::singleShot(wait, this, std::move(run));
}

// Loads page page_ from each source not yet exhausted. A failure in one does not stop the other
// from being read, but the page then counts as unfinished and the retry asks again at the same
// offset. After each co_await, current() must be tested before any member is used.
rest::Future<rest::Unit> MeasurementListState::_fetch(std::uint64_t generation) {
    // Without a scope nothing is loaded and initialized_ stays as it was; on a fresh list the next
    // probe() calls fetch() again, which is how loading begins once the scope is ready.
    if (!sources_.scopeReady()) co_return rest::Unit{};
    auto alive = alive_;
    // A restart since the step began: its answers belong to the old selection.
    const std::function<bool()> current = [this, alive, generation] {
        return *alive && generation == generation_;
    };
    const std::int64_t offset = static_cast<std::int64_t>(page_) * kPageSize;
    bool failed = false;
    bool remoteFailed = false;
    if (!isAllLocalRetrived_) {
        std::exception_ptr failure;
        try {
            const auto records = co_await sources_.local(std::nullopt, kPageSize, offset);
            if (!current()) co_return rest::Unit{};
            if (!records.empty()) model_.addDatasets(records);
            // A page shorter than kPageSize marks the end of this source, and later steps skip it.
            // A source whose size is an exact multiple needs one more, empty page to find that
            // out.
            if (records.size() < static_cast<std::size_t>(kPageSize)) isAllLocalRetrived_ = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!current()) co_return rest::Unit{};
            logStepFailure(QStringLiteral("failed fetching local datasets, error: "), failure);
            failed = true;
        }
    }
    if (!isAllRemoteRetrived_) {
        std::exception_ptr failure;
        try {
            const auto records = co_await sources_.remote(std::nullopt, kPageSize, offset);
            if (!current()) co_return rest::Unit{};
            if (!records.empty()) model_.addDatasets(records);
            if (records.size() < static_cast<std::size_t>(kPageSize)) isAllRemoteRetrived_ = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!current()) co_return rest::Unit{};
            logStepFailure(QStringLiteral("failed fetching remote datasets, error: "), failure);
            failed = true;
            remoteFailed = true;
            remoteFailure_ = remoteFailureText(failure);
        }
    }
    if (!current()) co_return rest::Unit{};
    if (failed) {
        // Only a server failure raises the notice; a step in which just the local read failed
        // clears it, although it is retried too.
        serverUnreachable_ = remoteFailed;
        ++failureStreak_;
        scheduleRetry();
        emit changed();
        co_return rest::Unit{};
    }
    failureStreak_ = 0;
    streakLogged_ = false;
    serverUnreachable_ = false;
    // Reached only if no source failed, so no page is skipped in either of them.
    ++page_;
    initialized_ = true;
    emit changed();
    co_return rest::Unit{};
}

rest::Future<rest::Unit> MeasurementListState::refresh() {
    // A new selection supersedes the running step and a pending retry: what they bring is
    // for the old one, and a step stuck on a slow answer must not hold the new search.
    ++generation_;
    // Both this and retryPending_ must be cleared before the fetch() at the end, which would
    // otherwise return without starting a step.
    runningStep_.reset();
    retryPending_ = false;
    failureStreak_ = 0;
    streakLogged_ = false;
    serverUnreachable_ = false;
    emit scrollToTopRequested();
    initialized_ = false;
    isAllLocalRetrived_ = false;
    isAllRemoteRetrived_ = false;
    page_ = 0;
    model_.clear();
    emit changed();
    return fetch();
}

// Timer entry for probe(), one at a time: a tick that finds the previous probe still running is
// dropped, so slow answers do not pile up requests.
rest::Future<rest::Unit> MeasurementListState::fetchLatestDatasets() {
    if (!sources_.connected() || runningProbe_)
        return rest::Future<rest::Unit>::ready(rest::Unit{});
    auto alive = alive_;
    // catchError() turns a failure into a normal result, so the completion handler cannot see it.
    // This shared flag carries the outcome over, and keeps a failed run from being counted as a
    // success.
    auto failed = std::make_shared<bool>(false);
    auto run = probe().catchError([this, alive, failed](std::exception_ptr failure) {
        *failed = true;
        if (*alive) probeFailures_.failed(failure, &datasetLog());
        return rest::Unit{};
    });
    auto settle = [this, alive, failed] {
        if (*alive && !*failed) probeFailures_.succeeded();
    };
    if (run.isFinished()) {
        settle();
        return run;
    }
    runningProbe_ = run;
    run.onFinished([this, alive, settle](const rest::Future<rest::Unit>&) {
        if (!*alive) return;
        runningProbe_.reset();
        settle();
    });
    return run;
}

// Works in two passes: first it adds datasets newer than the newest held, then it asks each source
// for the one entry just past what is held, to notice datasets that the date bound cannot find.
rest::Future<rest::Unit> MeasurementListState::probe() {
    if (!initialized_) {
        fetch();
        co_return rest::Unit{};
    }
    if (!sources_.scopeReady()) co_return rest::Unit{};
    auto alive = alive_;
    std::optional<fenlow::DateTime> remoteBound, localBound;
    // One microsecond past the newest held entry, so that entry is not returned on every tick. An
    // empty side leaves its bound unset.
    if (auto last = model_.getLastDateRemote()) remoteBound = *last + std::chrono::microseconds(1);
    if (auto last = model_.getLastDateLocal()) localBound = *last + std::chrono::microseconds(1);
    // Bounded like a page: a server that answers every search with all it holds would
    // otherwise grow the list by that much every 2 s. One more than a page tells whether
    // more arrived than a page holds.
    const auto remoteQuery = sources_.remote(remoteBound, kPageSize + 1, std::nullopt);
    // Both requests are made before the first co_await, so the bounds of both come from the same
    // state of the model.
    const auto localQuery = sources_.local(localBound, 1000, 0);
    auto newerRemote = co_await remoteQuery;
    if (!*alive) co_return rest::Unit{};
    const auto newerLocal = co_await localQuery;
    if (!*alive) co_return rest::Unit{};
    if (newerRemote.size() > static_cast<std::size_t>(kPageSize)) {
        // The newest page alone would leave the older of the new ones out for good, as the
        // next bound is past them: the list starts again from the newest page. An entry
        // older than the bound is a server ignoring it, and no new one.
        const DatasetDBPtr& beyond = newerRemote[static_cast<std::size_t>(kPageSize)];
        // Without a bound every entry counts as newer. The uuid test that follows prevents a
        // restart on an entry already listed.
        const bool newer = !remoteBound || beyond->collected >= *remoteBound;
        if (newer && !uuidsOf(model_.getRemoteDs()).contains(QString::fromStdString(beyond->uuid))) {
            refresh();
            co_return rest::Unit{};
        }
        // The surplus entry only served as a sign of more, so it is dropped before the page is
        // added.
        newerRemote.resize(static_cast<std::size_t>(kPageSize));
    }
    if (!newerRemote.empty()) model_.addDatasets(newerRemote);
    if (!newerLocal.empty()) model_.addDatasets(newerLocal);

    // Read again after the additions above, because the count serves as the offset: with 40
    // entries held, offset 40 is the 41st and should be empty if the source is exhausted.
    const auto localEntries = model_.getLocalDs();
    const auto localProbe =
        co_await sources_.local(std::nullopt, 1, static_cast<std::int64_t>(localEntries.size()));
    if (!*alive) co_return rest::Unit{};
    const auto remoteEntries = model_.getRemoteDs();
    const auto remoteProbe =
        co_await sources_.remote(std::nullopt, 1, static_cast<qint64>(remoteEntries.size()));
    if (!*alive) co_return rest::Unit{};

    // An entry that is already held shows only that the source orders its rows differently from
    // the count, not that something is missing.
    const bool localKnown =
        !localProbe.empty() &&
        uuidsOf(localEntries).contains(QString::fromStdString(localProbe[0]->uuid));
    const bool remoteKnown =
        !remoteProbe.empty() &&
        uuidsOf(remoteEntries).contains(QString::fromStdString(remoteProbe[0]->uuid));
    // An entry past the held ones matters only if that source was believed exhausted; otherwise
    // ordinary paging will reach it.
    const bool gap = (!localProbe.empty() && isAllLocalRetrived_) ||
                     (!remoteProbe.empty() && isAllRemoteRetrived_);
    if (!localKnown && !remoteKnown && gap) {
        // The probe ends without it; counted while it runs.
        ++lastPageReloads_;
        refreshLastPage().onFinished([this, alive](const rest::Future<rest::Unit>&) {
            if (*alive) --lastPageReloads_;
        });
    }
    co_return rest::Unit{};
}

// Fills up the pages already counted in page_ for sources marked as exhausted, without moving
// page_. Both halves share one try block, so a local failure also skips the server half until a
// later call.
rest::Future<rest::Unit> MeasurementListState::refreshLastPage() {
    if (!sources_.scopeReady()) co_return rest::Unit{};
    auto alive = alive_;
    std::exception_ptr failure;
    try {
        if (isAllLocalRetrived_) {
            const auto count = static_cast<std::int64_t>(model_.getLocalDs().size());
            // Asks for what is lacking plus one: if page_ covers 100 entries and 97 are held, n is
            // 4. Four answers mean that more exist than the pages hold, so the exhausted mark is
            // removed and scrolling loads again; three or fewer keep it. With more than 100 held n
            // is 0, and the mark is always removed.
            const std::int64_t n =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(page_) * kPageSize - count + 1);
            const auto records = co_await sources_.local(std::nullopt, n, count);
            if (!*alive) co_return rest::Unit{};
            if (static_cast<std::int64_t>(records.size()) >= n) isAllLocalRetrived_ = false;
            if (!records.empty()) model_.addDatasets(records);
        }
        if (isAllRemoteRetrived_) {
            const auto count = static_cast<std::int64_t>(model_.getRemoteDs().size());
            const std::int64_t n =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(page_) * kPageSize - count + 1);
            const auto records = co_await sources_.remote(std::nullopt, n, count);
            if (!*alive) co_return rest::Unit{};
            if (static_cast<std::int64_t>(records.size()) >= n) isAllRemoteRetrived_ = false;
            if (!records.empty()) model_.addDatasets(records);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) {
        if (failure)
            lastPageFailures_.failed(failure, &datasetLog());
        else
            lastPageFailures_.succeeded();
    }
    if (*alive) emit changed();
    co_return rest::Unit{};
}

// Same pattern as fetchLatestDatasets(), with its own running future and failure record, so a slow
// probe does not hold back the updates of listed datasets.
rest::Future<rest::Unit> MeasurementListState::refreshLiveDatasets() {
    if (!sources_.connected() || runningLive_) return rest::Future<rest::Unit>::ready(rest::Unit{});
    auto alive = alive_;
    auto failed = std::make_shared<bool>(false);
    auto run = live().catchError([this, alive, failed](std::exception_ptr failure) {
        *failed = true;
        if (*alive) liveFailures_.failed(failure, &datasetLog());
        return rest::Unit{};
    });
    auto settle = [this, alive, failed] {
        if (*alive && !*failed) liveFailures_.succeeded();
    };
    if (run.isFinished()) {
        settle();
        return run;
    }
    runningLive_ = run;
    run.onFinished([this, alive, settle](const rest::Future<rest::Unit>&) {
        if (!*alive) return;
        runningLive_.reset();
        settle();
    });
    return run;
}

rest::Future<rest::Unit> MeasurementListState::live() {
    if (!initialized_ || !sources_.scopeReady()) co_return rest::Unit{};
    auto alive = alive_;
    // The model decides how many rows from the top are worth reading again; 0 saves the request.
    const int depth = model_.refreshCandidateDepth();
    if (depth == 0) co_return rest::Unit{};
    const auto answers = co_await sources_.remote(std::nullopt, depth, 0);
    if (!*alive) co_return rest::Unit{};
    std::vector<DatasetDBPtr> changed;
    for (const auto& answer : answers) {
        const auto listed = model_.getDataset(QString::fromStdString(answer->uuid));
        // Datasets not in the list are left to probe(), so this pass only updates existing rows.
        if (!listed) continue;
        // A listed entry without a server side takes the answer regardless of content; others only
        // if the content differs. Unchanged answers never reach the model, and with none left it
        // is not touched at all.
        if (!listed->hasRemote || !DatasetDB::isRemoteContentUnchanged(*listed, *answer))
            changed.push_back(answer);
    }
    if (!changed.empty()) model_.addDatasets(changed);
    co_return rest::Unit{};
}

}  // namespace vardelo
