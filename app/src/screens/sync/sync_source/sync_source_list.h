#pragma once

// The source column of the sync page: the tiles, the loading, empty and error views, the
// tiles' context menu and the floating "New Sync Source" button.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <QMenu>
#include "rest/future.h"

#include "screens/sync/sync_source/sync_source_list_state.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace vardelo {

class DelayedWidget;
namespace onboarding {
class TourOverlay;
}
class LoadStateView;
class SyncSourceListModel;
class SyncSourceTileDelegate;

class SyncSourceList : public QWidget {
    Q_OBJECT
  public:
    using Source = sync_client::SyncSourceReadV1;
    // Dialogs that change sources complete with true when they did; the list then reloads.
    using SourceDialog = std::function<rest::Future<bool>(QWidget* context, const Source& source)>;
    using CreateDialog = std::function<rest::Future<bool>(QWidget* context)>;
    // Handed in by whoever builds the page; none: the command opens nothing.
    struct Dialogs {
        CreateDialog create;
        SourceDialog edit;
        SourceDialog remove;
    };

    static constexpr int kSpinnerDelayMs = 300;

    // tourKey: the anchor of the page tour's step in tours on the create button.
    SyncSourceList(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours,
                   std::function<void(const Source&)> onSelected, const QString& tourKey,
                   QWidget* parent = nullptr, Dialogs dialogs = {});

    void setSelectedId(std::optional<std::int64_t> id);
    SyncSourceListState& state() const { return *state_; }
    SyncSourceListModel& model() const { return *model_; }
    QListView* listView() const { return list_; }
    QPushButton* createButton() const { return create_; }
    // "The agent is not answering" while a pass waits unanswered.
    QLabel* silenceNotice() const { return silence_; }
    // The menu of the last secondary click while it is open (tests).
    QMenu* openMenu() const { return menu_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void redraw();
    void showContextMenu(const Source& source, const QPoint& globalPos);
    void runDialog(const rest::Future<bool>& result);

    SyncSourceListState* state_;
    SyncSourceListModel* model_;
    SyncSourceTileDelegate* delegate_;
    std::function<void(const Source&)> onSelected_;
    Dialogs dialogs_;
    QLabel* silence_;
    LoadStateView* load_;
    QListView* list_;
    QPushButton* detailsButton_;
    QLabel* details_;
    QPushButton* create_;
    QPointer<QMenu> menu_;
};

}  // namespace vardelo
