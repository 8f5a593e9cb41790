#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/dataset_refresh.h"
#include "models/dataset_db.h"
#include "models/kept_edits.h"
#include "rest/future.h"

namespace vardelo {

// Writes a new ranking (-1 hidden, 0 normal, 1 favourite) of datasets to the server and to
// the local row at the same time, through datasets. It only writes: callers re-read the
// records afterwards.
class DatasetUpdater {
  public:
    // Fails with the first failure, once both writes have ended; a server write that failed
    // while the local one succeeded marks the row not synchronised and fails with
    // ServerWriteRefused.
    static rest::Future<rest::Unit> updateSingleDataset(DatasetRefresh datasets,
                                                        const DatasetDBPtr& dataset,
                                                        std::int64_t ranking);
    // Every dataset's writes at once; fails with the first failure once all have ended.
    static rest::Future<rest::Unit> updateMultipleDatasets(
        DatasetRefresh datasets, const std::vector<DatasetDBPtr>& views, std::int64_t ranking);
    static rest::Future<rest::Unit> _updateDataset(DatasetRefresh datasets,
                                                   const DatasetDBPtr& dataset,
                                                   std::int64_t ranking);

    DatasetUpdater() = delete;
};

// The server's message when it answered a write with a refusal (any status it does not
// accept); none when no answer came (unreachable, dropped, timed out). Bounded for display.
std::optional<QString> serverRefusal(std::exception_ptr failure);

// A dataset write that the server did not take. keptLocally: the local row holds the change,
// marked not synchronised; otherwise the change is nowhere.
class ServerWriteRefused : public std::runtime_error {
  public:
    ServerWriteRefused(bool keptLocally, const std::string& cause,
                       std::optional<QString> refusal = std::nullopt);
    // With the text of the server's failure, and its message when it answered.
    static ServerWriteRefused from(bool keptLocally, std::exception_ptr serverFailure);
    bool keptLocally() const { return keptLocally_; }
    const std::optional<QString>& refusal() const { return refusal_; }
    // "Saved locally; the server refused the change: <message>" when the server answered,
    // "Saved locally; the server could not be reached" when it did not; "Not saved, ..." for
    // a change kept nowhere.
    QString notice() const;

  private:
    bool keptLocally_;
    std::optional<QString> refusal_;
};

// The text to show for a failed ranking or save: the notice of a ServerWriteRefused, else
// "Error saving changes: " and the failure.
QString datasetWriteNotice(std::exception_ptr failure);

// The kept-locally edits of datasets, for every writer of this program: a local edit of
// these fields begins (they win over the server record until the server has them). A row
// marked not synchronised by another program gets no marks: all of it stays the edit.
void beginLocalEdit(const DatasetDB& view, const KeptEdits::Fields& fields);
inline KeptEdits::Fields rankingField() { return {KeptEdits::kRanking}; }
// The server took these fields (with every kept attribute key when allAttributes): they
// are no longer kept; a row this program marked not synchronised is written as the row and
// the server's record show it (both read again) and marked synchronised once nothing of it
// is left unsent. Without the record the marks stay.
rest::Future<rest::Unit> settleLocalEdit(DatasetRefresh datasets, DatasetDBPtr view,
                                         KeptEdits::Fields sent, bool allAttributes = false);
// Writes what the view shows into its local row (with this ranking when given): a row
// written for an edit the server did not take holds no value older than what the user saw.
rest::Future<rest::Unit> writeShownRow(DatasetRefresh datasets, DatasetDBPtr view,
                                       std::optional<std::int64_t> ranking, bool synchronized);
// A ranking the server did not take: the row holds it, marked not synchronised.
rest::Future<rest::Unit> keepRankingLocally(DatasetRefresh datasets, const DatasetDBPtr& view,
                                            std::int64_t ranking);

// Completes when every future has ended: with the first failure in list order, if any.
rest::Future<rest::Unit> whenAllSettled(const std::vector<rest::Future<rest::Unit>>& futures);

}  // namespace vardelo
