#pragma once

#include <QFont>

// The list page of the administration screens: a toolbar (refresh, search, add), a header
// row over fixed column widths, a divider and the records as painted rows, or a progress
// indicator, or the failure in place of the list.
//
// The state (AdminListState<R>) loads the whole list, sorts it newest first and filters it
// on every change of the search text; it knows no widget and is tested headless. The page
// (AdminListPage) only shows it.

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "rest/future.h"
#include "wire/values.hpp"

class QLineEdit;
class QListView;
class QToolButton;

namespace vardelo::applog {
class AppLogger;
}

namespace vardelo {
class LoadStateView;
}

namespace vardelo::admin {

// A column of fixed width; its texts wrap and are cut after maxLines.
struct AdminColumn {
    QString header;
    int width = 100;
    int maxLines = 2;
    // The cell holds "true" or "false" and is drawn as a read-only switch.
    bool isSwitch = false;
    // The cell holds a date (formatAdminDate): one line, the column as wide as a date.
    bool isDate = false;
};

// A column of dates under that header.
inline AdminColumn dateColumn(const QString& header) {
    return {header, 0, 1, false, true};
}

// Dates of the administration lists: "yyyy-MM-dd HH:mm:ss", on the clock the record holds.
QString formatAdminDate(const wire::DateTime& time);
// Lower-cases the search text and tests it against each field; the empty text matches all.
bool adminFieldsMatch(const QStringList& fields, const QString& searchText);

// The shown rows: one list of cell texts per filtered record.
class AdminListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { CellsRole = Qt::UserRole + 1 };
    explicit AdminListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setRows(std::vector<QStringList> rows);
    const QStringList& cellsAt(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

  private:
    std::vector<QStringList> rows_;
};

// What the page shows of a list state.
class AdminListStatus : public QObject {
    Q_OBJECT
  public:
    enum class Phase { loading, failed, ready };

    Phase phase() const { return phase_; }
    // The failure of the newest load, when it failed.
    std::exception_ptr error() const { return error_; }
    // The text in place of the list: the failure prefix and the server's message.
    QString failureText() const;
    const QString& searchText() const { return search_; }
    // Filters at once, with no delay.
    void setSearchText(const QString& text);
    AdminListModel& model() { return model_; }
    // The number of filtered records (the rows).
    int rowCount() const { return model_.rowCount(); }

    // Starts a load that replaces the pending one.
    virtual void reload() = 0;
    // Writes the shown failure to the log (the page calls it when it shows the failure).
    void logShownFailure() const;

  signals:
    void changed();

  protected:
    AdminListStatus(QString failurePrefix, QString shownLogPrefix, applog::AppLogger* log,
                    QObject* parent)
        : QObject(parent),
          failurePrefix_(std::move(failurePrefix)),
          shownLogPrefix_(std::move(shownLogPrefix)),
          log_(log) {}
    virtual void refilter() = 0;
    void setPhase(Phase phase, std::exception_ptr error = nullptr);

    AdminListModel model_;

  private:
    QString failurePrefix_;
    QString shownLogPrefix_;
    applog::AppLogger* log_;
    QString search_;
    Phase phase_ = Phase::loading;
    std::exception_ptr error_;
};

// Everything a list state needs to know of its record kind.
template <class R>
struct AdminListConfig {
    std::function<rest::Future<std::vector<R>>()> fetch;
    std::function<wire::DateTime(const R&)> created;
    // The fields the search looks in; an absent one is left out.
    std::function<QStringList(const R&)> searchFields;
    // One text per column.
    std::function<QStringList(const R&)> cells;
    // "Error while loading users. ": the text before the server's message in place of the list.
    QString failurePrefix;
    // "Error fetching users: ": the log line of a failed reload.
    QString logPrefix;
    // "Error while loading users: ": the log line when the failure is shown.
    QString shownLogPrefix;
    applog::AppLogger* log = nullptr;
};

void logAdminFailure(applog::AppLogger* log, const QString& prefix, std::exception_ptr error);

template <class R>
class AdminListState : public AdminListStatus {
  public:
    explicit AdminListState(AdminListConfig<R> config, QObject* parent = nullptr)
        : AdminListStatus(config.failurePrefix, config.shownLogPrefix, config.log, parent),
          config_(std::move(config)) {}

    // The first load (empties both lists) and every reload (keeps the shown records until
    // its answer) share this path. The newest load decides: an answer to an older request,
    // however late it comes, changes neither the records nor the progress and error state.
    void reload() override {
        const int load = ++generation_;
        setPhase(Phase::loading);
        QPointer<AdminListStatus> alive(this);
        config_.fetch().onFinished([this, alive, load](const rest::Future<std::vector<R>>& f) {
            if (!alive) return;
            if (f.hasError()) logAdminFailure(config_.log, config_.logPrefix, f.error());
            if (load != generation_) return;
            if (f.hasValue()) {
                all_ = f.value();
                std::stable_sort(all_.begin(), all_.end(), [this](const R& a, const R& b) {
                    return config_.created(a).microsSinceEpoch() >
                           config_.created(b).microsSinceEpoch();
                });
                refilter();
                setPhase(Phase::ready);
            } else {
                setPhase(Phase::failed, f.error());
            }
        });
    }
    void load() {
        all_.clear();
        refilter();
        reload();
    }

    const std::vector<R>& records() const { return all_; }
    const std::vector<R>& filtered() const { return filtered_; }
    const R& filteredAt(int row) const { return filtered_.at(static_cast<std::size_t>(row)); }

  protected:
    void refilter() override {
        filtered_.clear();
        std::vector<QStringList> rows;
        for (const R& r : all_) {
            if (!adminFieldsMatch(config_.searchFields(r), searchText())) continue;
            filtered_.push_back(r);
            rows.push_back(config_.cells(r));
        }
        model_.setRows(std::move(rows));
        emit changed();
    }

  private:
    AdminListConfig<R> config_;
    std::vector<R> all_;
    std::vector<R> filtered_;
    int generation_ = 0;
};

// Where the cells of a row lie: columns side by side from the left edge.
struct AdminRowGeometry {
    static constexpr int kCardMargin = 4;
    static constexpr int kCellPadding = 6;
    static constexpr int kRowHeight = 56;
    static std::vector<QRect> cells(const QRect& rowRect, const std::vector<AdminColumn>& columns);
};

// Paints one record as a card with its cells, each cut to its column's lines.
class AdminRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    AdminRowDelegate(std::vector<AdminColumn> columns, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), columns_(std::move(columns)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Paints one row into any painter (tests paint into images).
    void paintRow(QPainter& painter, const QRect& rowRect, const QStringList& cells,
                  const QPalette& palette, bool hovered) const;

  private:
    std::vector<AdminColumn> columns_;
};

struct AdminListTexts {
    QString refreshTooltip = QStringLiteral("Refresh the list");
    QString addTooltip;
};

class AdminListPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSearchMaxWidth = 300;
    static constexpr int kToolbarGap = 10;

    AdminListPage(AdminListStatus& state, std::vector<AdminColumn> columns, AdminListTexts texts,
                  QWidget* parent = nullptr);
    // The columns as the page lays them out in that font: each at least as wide as the longest
    // word of its header, a date column as wide as a date.
    static std::vector<AdminColumn> fittedColumns(std::vector<AdminColumn> columns,
                                                  const QFont& rowFont);

    QToolButton* refreshButton() const { return refresh_; }
    QToolButton* addButton() const { return add_; }
    QLineEdit* searchField() const { return search_; }
    QListView* listView() const { return list_; }
    QWidget* headerRow() const { return header_; }
    // The inline error, the progress indicator or the list: whichever is shown.
    QWidget* currentBody() const;
    QWidget* errorView() const { return error_; }
    QWidget* progressView() const { return progress_; }

  signals:
    void addRequested();
    // A click on a row: its index among the filtered records.
    void rowActivated(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showState();

    AdminListStatus& state_;
    QToolButton* refresh_;
    QToolButton* add_;
    QLineEdit* search_;
    QWidget* header_;
    LoadStateView* load_;
    QWidget* progress_;
    QWidget* error_;
    QListView* list_;
    AdminListStatus::Phase shown_ = AdminListStatus::Phase::ready;
};

}  // namespace vardelo::admin
