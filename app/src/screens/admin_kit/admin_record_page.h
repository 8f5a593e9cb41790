#pragma once

// A management page of one record kind over the administration list page: the list loads
// when the page is made, a click on a row opens that record's dialog, and the dialog's
// callback reads the list anew while the page still exists.

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "screens/admin_kit/admin_list_page.h"

namespace vardelo::admin {

template <class R>
class AdminRecordPage : public QWidget {
  public:
    // Opens the dialog from the page for the record (none: a new one); `reload` after a change.
    using OpenDialog =
        std::function<void(QWidget* from, std::function<void()> reload, std::optional<R> record)>;

    AdminListState<R>& state() { return *state_; }
    AdminListPage* listPage() const { return list_; }

  protected:
    AdminRecordPage(std::unique_ptr<AdminListState<R>> state, OpenDialog open, QWidget* parent)
        : QWidget(parent),
          state_(std::move(state)),
          open_(std::move(open)),
          column_(new QVBoxLayout(this)) {
        column_->setContentsMargins(10, 8, 10, 0);
        column_->setSpacing(0);
    }

    // The page's column; what stands above the list goes in before showList.
    QVBoxLayout* column() const { return column_; }

    // Puts the list below the rest, opens the dialog of a clicked row, and loads.
    void showList(AdminListPage* list) {
        list_ = list;
        column_->addWidget(list, 1);
        QObject::connect(list, &AdminListPage::rowActivated, this, [this](int row) {
            if (row >= 0 && row < static_cast<int>(state_->filtered().size()))
                openDialogFor(state_->filteredAt(row));
        });
        state_->load();
    }

    void openDialogFor(std::optional<R> record) {
        QPointer<AdminRecordPage> self = this;
        open_(
            this,
            [self] {
                if (self) self->state_->reload();
            },
            std::move(record));
    }

  private:
    std::unique_ptr<AdminListState<R>> state_;
    OpenDialog open_;
    QVBoxLayout* column_;
    AdminListPage* list_ = nullptr;
};

}  // namespace vardelo::admin
