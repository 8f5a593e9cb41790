#pragma once

// The sync items of one source: search, status and priority chips, and the polled, paged
// table; a row click opens the item's details, a right click offers "Prioritize" and
// "Re-sync". The page keys it by the source: another source gives a fresh list.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "screens/sync/sync_item/sync_item_list_state.h"
#include "services/page_services.h"
#include "widgets/custom_table/custom_data_table.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vardelo {

class LoadStateView;

using SyncItemTable =
    CustomDataTable<sync_client::SyncItemReadSummaryV1, sync_client::SyncItemSortKey>;

// The least width of the identifier column, and the table's padding on each side of a cell.
inline constexpr int kIdentifierLeastWidth = 160;
inline constexpr int kCellPadding = 12;

// The seven columns of the item table.
std::vector<TableColumnConfig<sync_client::SyncItemReadSummaryV1, sync_client::SyncItemSortKey>>
syncItemColumns();

class SyncItemList : public QWidget {
    Q_OBJECT
  public:
    SyncItemList(std::int64_t sourceId, const PageServices& services, QWidget* parent = nullptr);

    SyncItemListState& state() { return *state_; }
    QLineEdit* searchField() const { return search_; }
    QAction* clearAction() const { return clear_; }
    QPushButton* statusChip(SyncItemListState::StatusChip chip) const;
    QPushButton* priorityChip(SyncItemListState::PriorityChip chip) const;
    SyncItemTable* table() const { return table_; }
    // "loading", "table" or "error".
    QString contentState() const;
    QLabel* errorText() const { return errorText_; }
    QPushButton* retryButton() const { return retry_; }
    // "The agent is not answering" while a polling pass waits unanswered.
    QLabel* silenceNotice() const { return silence_; }
    // The row menu last opened, while it shows.
    QMenu* rowMenu() const { return menu_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void sync();
    void applyColors();
    void bringDetailForward();
    void showContextMenu(const sync_client::SyncItemReadSummaryV1& row, const QPoint& globalPos);

    PageServices services_;
    SyncItemListState* state_;
    QWidget* bar_;
    QLabel* silence_;
    QLineEdit* search_;
    QAction* searchIcon_;
    QAction* clear_;
    std::vector<QPushButton*> statusChips_;
    std::vector<QPushButton*> priorityChips_;
    LoadStateView* load_;
    SyncItemTable* table_;
    // The one item dialog this list has open; another row's click brings it forward.
    QPointer<QDialog> detail_;
    QLabel* errorText_;
    QPushButton* retry_;
    QMenu* menu_ = nullptr;
};

}  // namespace vardelo
