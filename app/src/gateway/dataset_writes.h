#pragma once

// The writes of a dataset's fields that must not lose or misreport an edit: the kept-locally
// marks of an edit the server has not taken (shared by every copy of the program on the
// database), the rows written for them, and the one ranking write of the header, the tile
// and the menus.

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gateway/dataset_refresh.h"
#include "models/dataset_db.h"
#include "models/kept_edits.h"
#include "rest/future.h"

namespace vardelo {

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

// What the local row of a dataset holds that the server has not taken: the fields marked
// kept (by any copy of this program on the database), and whether it also holds an edit
// of a program that left no marks, whose fields are not known.
struct KeptRowState {
    KeptEdits::Fields fields;
    bool unknownEdit = false;
    bool has(const std::string& field) const { return fields.count(field) > 0; }
};
KeptRowState keptRowState(const DatasetDB& view);

// The fields a save of the editor compares and sends, empty keywords and empty attribute
// keys or values left out.
struct DatasetFields {
    using Entry = std::pair<std::string, std::string>;
    std::string name;
    std::string description;
    std::vector<std::string> keywords;
    std::vector<Entry> attributes;
    bool operator==(const DatasetFields&) const = default;
};
DatasetFields datasetFieldsOf(const kaplet_client::DatasetRead& record);
DatasetFields datasetFieldsOf(const fenlow::DatasetScopeFileAttr& row);
// What a save compares the form with, so that only this user's changes are sent: the
// fields the form opened with, but the server's value for each field marked kept, so a kept
// edit shown in the form goes with the save. Another program's unknown edit, shown in the
// form, is not sent.
DatasetFields sendBase(const DatasetDB& view, const DatasetFields& opened);
// The row after a save: its own values with this save's changes (from what the form opened
// with to the form) laid over them, so the row's other values stay.
DatasetFields withOwnChanges(DatasetFields row, const DatasetFields& opened,
                             const DatasetFields& form);

// A local edit of these fields begins: they win over the server record until the server has
// them. On a row marked not synchronised by a program that left no marks, that program's
// edit is marked unknown beside them: it is neither sent nor ever taken for sent.
void beginLocalEdit(KeptEdits& kept, const DatasetDB& view, const KeptEdits::Fields& fields);
inline KeptEdits::Fields rankingField() { return {KeptEdits::kRanking}; }
// The server took these fields (with every kept attribute key when allAttributes): they
// are no longer kept; a row marked not synchronised is written as the row and the server's
// record show it (both read again) and marked synchronised once nothing of it is left
// unsent (an unknown edit never is). Without the record the marks stay.
rest::Future<rest::Unit> settleLocalEdit(DatasetRefresh datasets, DatasetDBPtr view,
                                         KeptEdits::Fields sent, bool allAttributes = false);
// Writes what the view shows into its local row (with this ranking when given): a row
// written for an edit the server did not take holds no value older than what the user saw.
rest::Future<rest::Unit> writeShownRow(DatasetRefresh datasets, DatasetDBPtr view,
                                       std::optional<std::int64_t> ranking, bool synchronized);
// A ranking the server did not take: the row holds it, marked not synchronised. Beside an
// unknown edit only the ranking is written: the row's other values may be that edit.
rest::Future<rest::Unit> keepRankingLocally(DatasetRefresh datasets, const DatasetDBPtr& view,
                                            std::int64_t ranking);

// The one ranking write of a dataset (-1 hidden, 0 normal, 1 favourite) for the header, the
// tile and the menus: the local row first (with modified now), then the server; the view is
// read again from both. A server that did not take it leaves the ranking kept locally and
// fails with ServerWriteRefused; a failed local write fails with its error.
rest::Future<rest::Unit> writeDatasetRanking(DatasetRefresh datasets, DatasetDBPtr view,
                                             std::int64_t ranking);

}  // namespace vardelo
