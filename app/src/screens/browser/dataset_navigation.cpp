/*
 * Carries an arrow key from the browser page to the dataset list and the current tab. A bound
 * FocusKeepingAction runs the wrapped move, whose SwitchDatasetAction::invoke asks the list for a
 * neighbour, puts it into the tab and hands its row to scrollToIndex. That works out a target from
 * row heights and lets the controller animate the scroll bar there. Both moves share one
 * controller, so a quick second key press stops the scroll the first one began.
 */
#include "screens/browser/dataset_navigation.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "models/ds_list_notifier.h"
#include "models/opened_datasets.h"
#include "models/tile_layout.h"

namespace vardelo {

ScrollAreaController::ScrollAreaController(QAbstractScrollArea* area) : area_(area) {}

ScrollAreaController::~ScrollAreaController() {
    // The QPointer is already null when the animation has ended and been deleted, or went with the
    // scroll bar that owns it.
    if (animation_) animation_->stop();
}

bool ScrollAreaController::hasClients() const {
    return area_ && area_->isVisible();
}

double ScrollAreaController::minScrollExtent() const {
    return area_ ? area_->verticalScrollBar()->minimum() : 0;
}

double ScrollAreaController::maxScrollExtent() const {
    return area_ ? area_->verticalScrollBar()->maximum() : 0;
}

double ScrollAreaController::offset() const {
    return area_ ? area_->verticalScrollBar()->value() : 0;
}

double ScrollAreaController::animationTarget() const {
    return animation_ ? animation_->endValue().toDouble() : -1;
}

void ScrollAreaController::animateTo(double offset) {
    if (!area_) return;
    // Stopped first, so that two animations never write to the same bar; the new one then starts
    // from the value reached.
    if (animation_) animation_->stop();
    QScrollBar* bar = area_->verticalScrollBar();
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(static_cast<int>(kAnimation.count()));
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(static_cast<int>(std::lround(offset)));
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Sums row by row because the height is asked for each dataset. An index of -3 gives 0, and index
// 10 in a list of 4 gives the height of all four.
double _offsetOfIndex(int index, const std::vector<DatasetDBPtr>& datasets) {
    const std::size_t end = std::min(static_cast<std::size_t>(std::max(index, 0)), datasets.size());
    double offset = 0;
    for (std::size_t i = 0; i < end; ++i) offset += datasetListRowHeight(*datasets[i]);
    return offset;
}

void scrollToIndex(int index, ListScrollController& controller,
                   const std::vector<DatasetDBPtr>& datasets) {
    if (index < 0 || !controller.hasClients()) return;
    // A plain row of the list: the base tile, its space above and below, the divider.
    const double row = datasetTileHeightNotifier().value() + 2 * kTileRowGap + 1;
    // With every row 50 high, index 4 begins at 200 and scrolls to 200 - 125 = 75, while index 1
    // gives -75 and stops at the minimum. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    const double target =
        std::clamp(_offsetOfIndex(index, datasets) - 2.5 * row, controller.minScrollExtent(),
                   std::max(controller.minScrollExtent(), controller.maxScrollExtent()));
    controller.animateTo(target);
}

void SwitchDatasetAction::invoke(KeyIntent) {
    const std::vector<DatasetDBPtr>& listed = list_.listedDatasets();
    // With nothing open there is no position to move from, so either key opens the first listed
    // dataset in a new tab.
    if (!opened_.currentViewDataset() || opened_.openedDatasets().empty()) {
        if (listed.empty()) return;
        opened_.addNewDataset(opened_.makeOpenedDataset(listed.front()));
        if (scroll_) scrollToIndex(0, *scroll_, list_.listedDatasets());
        return;
    }
    const QString current = opened_.currentViewDataset()->uuid();
    const DatasetDBPtr neighbour =
        older_ ? list_.getNextOlderDataset(current) : list_.getNextNewerDataset(current);
    // No neighbour: the end of what is loaded, or a dataset the list does not hold. No
    // further page is asked for.
    if (!neighbour) return;
    opened_.setIsLiveTabSelected(false);
    opened_.replaceCurrentlyViewedDataset(neighbour);
    // Read again after the tab changed, so that the index belongs to the same list that
    // scrollToIndex adds up.
    const std::vector<DatasetDBPtr>& now = list_.listedDatasets();
    const auto it = std::find(now.begin(), now.end(), neighbour);
    if (it != now.end() && scroll_ && scroll_->hasClients())
        scrollToIndex(static_cast<int>(it - now.begin()), *scroll_, now);
}

namespace {

// A move, then the focus back to the current tab when the move took the focused panel.
class FocusKeepingAction : public IntentAction {
  public:
    FocusKeepingAction(std::shared_ptr<IntentAction> move, QWidget* page,
                       OpenedDatasetsNotifier& opened)
        : move_(std::move(move)), page_(page), opened_(opened) {}
    void invoke(KeyIntent intent) override {
        // A local pointer, tested after the move before any member is used, so a move that deletes
        // the page ends there.
        const QPointer<QWidget> page = page_;
        move_->invoke(intent);
        // Focus that sits on some widget is left alone; only when the application has none does
        // the tab ask for it.
        if (!page || QApplication::focusWidget()) return;
        if (const OpenedDatasetPtr& tab = opened_.currentViewDataset())
            tab->focusNode()->requestFocus();
    }

  private:
    std::shared_ptr<IntentAction> move_;
    QPointer<QWidget> page_;
    OpenedDatasetsNotifier& opened_;
};

}  // namespace

// The actions keep references to opened and list, so both must outlive the bindings.
void bindDatasetMoveActions(QWidget* page, OpenedDatasetsNotifier& opened, DsListNotifier& list,
                            QAbstractScrollArea* listView) {
    auto scroll = std::make_shared<ScrollAreaController>(listView);
    KeyActions::bind(
        page, KeyIntent::SwitchToOlderDatasetIntent,
        std::make_shared<FocusKeepingAction>(
            std::make_shared<SwitchToOlderDatasetAction>(opened, list, scroll), page, opened));
    KeyActions::bind(
        page, KeyIntent::SwitchToNewerDatasetIntent,
        std::make_shared<FocusKeepingAction>(
            std::make_shared<SwitchToNewerDatasetAction>(opened, list, scroll), page, opened));
}

}  // namespace vardelo
