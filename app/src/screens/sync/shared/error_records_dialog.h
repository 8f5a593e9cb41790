#pragma once

// The console's error dialogs, for the agent and for one source: "View Errors", the latest
// error records read once per opening (and by "Retry"), and "Report Error". The agent's
// and a source's records carry the same fields, and their cards are built alike.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rest/future.h"
#include "screens/sync/shared/report_error_form_state.h"
#include "sync_client/records.hpp"
#include "widgets/header_band_dialog.h"

class QTabWidget;
class QTreeView;

namespace vardelo {

class LoadStateView;
class ReportErrorForm;

// One error record as its card shows it.
struct ErrorRecord {
    wire::DateTime timestamp;
    std::int64_t iteration = 0;
    std::string exception;
    std::optional<std::string> context;
    std::optional<std::string> traceback;
};

// The agent's or a source's records as cards show them, in their order.
template <class Record>
std::vector<ErrorRecord> errorRecords(const std::vector<Record>& records) {
    std::vector<ErrorRecord> out;
    out.reserve(records.size());
    for (const Record& r : records)
        out.push_back({r.logTimestamp(), r.syncIteration(), r.logException(), r.logContext(),
                       r.logTraceback()});
    return out;
}

// Loading the records, without widgets.
class ErrorRecordsState : public QObject {
    Q_OBJECT
  public:
    using Fetch = std::function<rest::Future<std::vector<ErrorRecord>>()>;
    explicit ErrorRecordsState(Fetch fetch, QObject* parent = nullptr)
        : QObject(parent), fetch_(std::move(fetch)) {}
    ~ErrorRecordsState() override { *alive_ = false; }

    bool loading() const { return loading_; }
    const std::optional<std::vector<ErrorRecord>>& errors() const { return errors_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    rest::Future<rest::Unit> load();

  signals:
    void changed();

  private:
    Fetch fetch_;
    bool loading_ = true;
    std::optional<std::vector<ErrorRecord>> errors_;
    std::optional<QString> errorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The records as a tree: one row per record (its exception as the title, its time and
// iteration), and under it one row per section present ("Exception", "Context",
// "Traceback"). Rows hold bounded prefixes of the texts; the whole text goes with a copy.
class ErrorRecordModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Role {
        IsSectionRole = Qt::UserRole + 1,
        TimeRole,          // a record's time as the dialog writes it
        IterationRole,     // a record's sync iteration
        SectionLabelRole,  // "Exception", "Context", "Traceback"
        FullTextRole,      // the whole text, for a copy
    };
    // The lines a section row shows at most.
    static constexpr int kSectionLines = 60;

    explicit ErrorRecordModel(std::function<QString(const wire::DateTime&)> timeText,
                              QObject* parent = nullptr);
    void setRecords(const std::vector<ErrorRecord>& records);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    struct Section {
        QString label;
        QString shown;
        const std::string* full;
    };
    struct Row {
        QString title;
        QString time;
        std::int64_t iteration;
        std::vector<Section> sections;
    };
    std::function<QString(const wire::DateTime&)> timeText_;
    std::vector<ErrorRecord> records_;
    std::vector<Row> rows_;
};

class ErrorRecordsDialog : public HeaderBandDialog {
    Q_OBJECT
  public:
    // What tells the agent's dialog from a source's.
    struct Kind {
        QString title;
        QString tabsName;
        // The "View Errors" text without records, and its label's object name.
        QString emptyText;
        const char* emptyName;
        ErrorRecordsState::Fetch fetch;
        std::function<QString(const wire::DateTime&)> timeText;
        // The report form's kind and operations.
        QString reportKind;
        ReportOperations report;
    };

    ErrorRecordsState& state() { return *state_; }
    QTabWidget* tabs() const { return tabs_; }
    // The page of the "View Errors" tab now shown: "loading", "error", "empty" or "list".
    QString viewState() const;
    QWidget* errorsView() const { return view_; }
    QTreeView* recordsView() const { return list_; }
    ErrorRecordModel* recordsModel() const { return model_; }

  protected:
    ErrorRecordsDialog(Kind kind, QWidget* parent);
    // Over the parent's window: 70 % of it, at most 900 x 700.
    void showFitted();

  private:
    void sync();

    ErrorRecordsState* state_;
    QTabWidget* tabs_;
    QWidget* view_;
    LoadStateView* load_;
    ErrorRecordModel* model_;
    QTreeView* list_;
    ReportErrorForm* report_;
};

}  // namespace vardelo
