#pragma once

// The dataset tab strip: the live tab, one tab per opened dataset, and below them the page
// of the selected tab; once a second it looks for a dataset being written in the local
// database and makes it the live dataset.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/opened_datasets.h"
#include "rest/future.h"
#include "utils/poll_failures.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace vardelo {

class DsListNotifier;
class LocalDbManager;
class QuerySelectionNotifier;

enum class TabMenuIems { closeAll, closeAllRight, closeAllOther };
// "TabMenuIems.closeAll"
QString toString(TabMenuIems item);

class MultiTab : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kStripHeight = 30;
    static constexpr int kDefaultMaxTabWidth = 300;
    static constexpr int kMinTabWidth = 100;
    static inline const QColor kWritingColor{94, 158, 89};

    // Builds the widget of a panel description (the opened dataset panel).
    using PanelBuilder = std::function<QWidget*(const PanelDescription&, QWidget* parent)>;
    // The newest local dataset of a scope, or none.
    using LiveQuery = std::function<rest::Future<DatasetDBPtr>(const QString& scopeUuid)>;

    // The live tab follows the newest dataset of the selection's scope in localDb.
    MultiTab(OpenedDatasetsNotifier& opened, DsListNotifier* list, PanelBuilder panels,
             LocalDbManager& localDb, QuerySelectionNotifier& selection,
             QWidget* parent = nullptr);
    ~MultiTab() override;

    // ---- rules, usable without a window ----
    // 9 per character of the name's first line plus 58, within 100 ... maxTabWidth.
    static int _calculateTabWidth(const QString& name, int maxTabWidth);
    // The scroll offset that centres tab k, or none when nothing scrolls.
    static std::optional<int> scrollTargetFor(const std::vector<int>& tabWidths, int k,
                                              int viewportWidth, int maxScroll);
    // The selected index after moving old to new (new already lowered).
    static int selectedIndexAfterReorder(int oldIndex, int newIndex, int selected);

    int maxTabWidth() const { return maxTabWidth_; }
    void onMaxTabWidthChange();
    std::optional<int> controllerIndex() const { return controllerIndex_; }
    int _getTabIndex(const OpenedDatasetPtr& tab) const;

    void _removeTab(const OpenedDatasetPtr& tab);
    void _removeAllTabToRight(const OpenedDatasetPtr& tab);
    void _removeAllOtherTabs(const OpenedDatasetPtr& tab);
    void closeAllTabs();
    void runTabMenu(TabMenuIems item, const OpenedDatasetPtr& tab);
    // A mouse press on tab: exactly the middle button closes it, exactly the secondary one
    // opens the menu. Answers whether it acted.
    bool onMiddleClick(Qt::MouseButtons buttons, const OpenedDatasetPtr& tab);
    bool onRightClick(Qt::MouseButtons buttons, const OpenedDatasetPtr& tab,
                      const QPoint& globalPos);
    // A wheel step: +1 or -1 by the sign of the vertical amount; 0 does nothing.
    void _onScroll(int verticalDelta);
    void _onReorder(int oldIndex, int newIndex);
    void tapTab(int index);
    // The next (+1) or previous (-1) tab, round the ends: Ctrl+Tab and Ctrl+Shift+Tab.
    void switchTab(int step);
    bool isReordering() const { return reordering_; }

    // One pass of the live-dataset search.
    void updateLiveDataset();
    void setLiveQuery(LiveQuery query) { liveQuery_ = std::move(query); }
    QTimer& liveTimer() { return liveTimer_; }
    // The live-dataset answers handled so far (each after its changes are made).
    int liveChecks() const { return liveChecks_; }

    // ---- what is shown ----
    QToolButton* liveTabButton() const { return liveButton_; }
    // Shown while the tabs are wider than the strip: each brings the next hidden tab on its
    // side into view.
    QToolButton* scrollLeftButton() const { return scrollLeft_; }
    QToolButton* scrollRightButton() const { return scrollRight_; }
    QList<QWidget*> tabWidgets() const { return tabWidgets_; }
    QWidget* tabBar() const;
    QWidget* shownPage() const;
    QWidget* livePage() const { return livePage_; }
    QWidget* currentPage() const { return currentPage_; }
    // The menu of the last secondary press (tests close it).
    QPointer<QWidget> lastMenu;

  protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Left and Right switch tabs, the menu key and Shift+F10 open the current tab's menu.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void didChangeDependencies();
    void build();
    void syncController();
    void rebuildTabs();
    void rebuildPages();
    void _scrollToSelectedTab(int k);
    void scrollLater(int k, int ms);
    // After a resize: the current tab back into view when the strip cut it.
    void keepCurrentTabInView();
    void updateScrollArrows();
    void scrollByArrow(int direction);
    // The ring on the current tab while the strip has the keyboard focus.
    void updateFocusRing();
    QWidget* _buildTab(const OpenedDatasetPtr& tab, int k);

    OpenedDatasetsNotifier& opened_;
    DsListNotifier* list_;
    PanelBuilder panels_;
    QuerySelectionNotifier& selection_;
    LiveQuery liveQuery_;
    int maxTabWidth_ = kDefaultMaxTabWidth;
    int maxWidthListener_ = 0;
    OpenedDatasetsNotifier::ListenerId openedListener_ = 0;
    std::optional<int> controllerIndex_;
    bool reordering_ = false;
    QTimer liveTimer_;
    int liveChecks_ = 0;
    // The live query runs every second: a failing database is said once per run.
    PollFailures liveFailures_{QStringLiteral("failed looking for the dataset being written: ")};

    QToolButton* liveButton_;
    QScrollArea* scroll_;
    QToolButton* scrollLeft_;
    QToolButton* scrollRight_;
    bool keepInViewQueued_ = false;
    QWidget* tabsHost_;
    QHBoxLayout* tabsLayout_;
    QList<QWidget*> tabWidgets_;
    QStackedWidget* pages_;
    QWidget* livePage_ = nullptr;
    QWidget* currentPage_ = nullptr;
    std::uint64_t liveKey_ = 0;
    std::uint64_t currentKey_ = 0;
    int pressedTab_ = -1;
    // The tab to scroll into view once the rebuilt strip is laid out.
    std::optional<int> pendingScroll_;
    bool keyboardFocus_ = false;
};

}  // namespace vardelo
