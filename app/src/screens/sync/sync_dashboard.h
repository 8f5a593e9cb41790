#pragma once

// The sync agent page: the title row with the top bar, the source column on the left and,
// for the selected source, its details above its items on the right.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "screens/sync/sync_dashboard_state.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"
#include "services/page_services.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vardelo {

class ActiveSyncAgentNotifier;

// What the page needs of the selected source's detail panel: the newest record of the
// source it was made for (a record of another source gives a new panel).
class SyncSourceDetailView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    virtual void setSource(const sync_client::SyncSourceReadV1& source) = 0;
};

class SyncDashboard : public QWidget {
    Q_OBJECT
  public:
    using Source = sync_client::SyncSourceReadV1;
    // refresh: the page's refresh of the selected source, for after the panel changed it.
    using DetailPanelFactory =
        std::function<SyncSourceDetailView*(QWidget* parent, std::function<void()> refresh)>;
    using ItemTableFactory = std::function<QWidget*(QWidget* parent, std::int64_t sourceId)>;
    // What the page builds into its places, handed in by whoever builds the page. The detail
    // panel is required; without a table the item area stays empty.
    struct Deps {
        DetailPanelFactory detailPanel;
        ItemTableFactory itemTable;
        SyncTopBarWidget::Openers topBar;
        SyncSourceList::Dialogs sources;
    };

    static constexpr int kSourceColumnWidth = 300;
    static constexpr int kDetailStretch = 40;
    static constexpr int kItemsStretch = 72;

    SyncDashboard(QWidget* parent, const PageServices& services, Deps deps);
    ~SyncDashboard() override;

    SyncDashboardState& state() const { return *state_; }
    SyncTopBarWidget* topBar() const { return topBar_; }
    SyncSourceList* sourceList() const { return sources_; }
    QLabel* titleLabel() const { return title_; }
    // "The agent is not answering" while a pass waits unanswered.
    QLabel* silenceNotice() const { return silence_; }
    QToolButton* replayButton() const { return replay_; }
    // The right side's current view: "loading", "noSelection" or "selection".
    QString rightSideView() const;
    SyncSourceDetailView* detailPanel() const { return detail_; }
    QWidget* itemTable() const { return items_; }
    const QStringList& tourAnchors() const { return anchors_; }

  private:
    void redraw();
    void showSilence();
    void applySelection();
    // Tab runs the bar, the sources, the detail panel, then the item table's bar and rows,
    // whatever order the parts were made in.
    void orderTabs();

    PageServices services_;
    Deps deps_;
    QStringList anchors_;
    SyncDashboardState* state_;
    QWidget* appBar_;
    QLabel* title_;
    QLabel* silence_;
    SyncTopBarWidget* topBar_;
    QToolButton* replay_;
    SyncSourceList* sources_;
    QStackedWidget* right_;
    QWidget* loadingView_;
    QWidget* noSelectionView_;
    QWidget* selectionView_;
    QVBoxLayout* selectionLayout_;
    // The detail panel scrolls inside its share of the height.
    QPointer<QScrollArea> detailScroll_;
    QPointer<SyncSourceDetailView> detail_;
    QPointer<QWidget> items_;
    std::optional<std::int64_t> shownId_;
};

}  // namespace vardelo
