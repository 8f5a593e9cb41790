#pragma once

// The arrow-key moves of the browser page through the dataset list: the next older or
// newer dataset shown in the current tab, and the list scrolled to it.

#include <QListView>
#include <QPointer>

#include <chrono>
#include <memory>
#include <vector>

#include "models/dataset_db.h"
#include "services/key_intents.h"

class QAbstractScrollArea;
class QPropertyAnimation;
class QWidget;

namespace vardelo {

class DsListNotifier;
class OpenedDatasetsNotifier;

// The scroll position of the dataset list, as the moves need it.
class ListScrollController {
  public:
    static constexpr std::chrono::milliseconds kAnimation{500};
    virtual ~ListScrollController() = default;
    // Whether a list is on screen to scroll.
    virtual bool hasClients() const = 0;
    virtual double minScrollExtent() const = 0;
    virtual double maxScrollExtent() const = 0;
    virtual double offset() const = 0;
    // Animates from the current position to the offset in 500 ms, easing in and out; a
    // new call starts again from where the last one got to.
    virtual void animateTo(double offset) = 0;
};

// The vertical scroll bar of a list view; detached once the view is gone or hidden.
class ScrollAreaController : public ListScrollController {
  public:
    explicit ScrollAreaController(QAbstractScrollArea* area);
    ~ScrollAreaController() override;
    bool hasClients() const override;
    double minScrollExtent() const override;
    double maxScrollExtent() const override;
    double offset() const override;
    void animateTo(double offset) override;
    // The target of the running animation, or -1.
    double animationTarget() const;

  private:
    QPointer<QAbstractScrollArea> area_;
    QPointer<QPropertyAnimation> animation_;
};

// The scroll offset at which row index begins: the rows before it (at most all of the
// list), each as high as the list lays it out (datasetListRowHeight).
double _offsetOfIndex(int index, const std::vector<DatasetDBPtr>& datasets);

// Scrolls so that the dataset at index sits about two and a half rows below the top edge.
// Nothing for an index below 0 or a controller without a list.
void scrollToIndex(int index, ListScrollController& controller,
                   const std::vector<DatasetDBPtr>& datasets);

// Shared by both moves: they differ only in the neighbour they take.
class SwitchDatasetAction : public IntentAction {
  public:
    SwitchDatasetAction(OpenedDatasetsNotifier& opened, DsListNotifier& list,
                        std::shared_ptr<ListScrollController> scroll, bool older)
        : opened_(opened), list_(list), scroll_(std::move(scroll)), older_(older) {}
    void invoke(KeyIntent intent) override;

  private:
    OpenedDatasetsNotifier& opened_;
    DsListNotifier& list_;
    std::shared_ptr<ListScrollController> scroll_;
    bool older_;
};

class SwitchToOlderDatasetAction : public SwitchDatasetAction {
  public:
    SwitchToOlderDatasetAction(OpenedDatasetsNotifier& opened, DsListNotifier& list,
                               std::shared_ptr<ListScrollController> scroll)
        : SwitchDatasetAction(opened, list, std::move(scroll), true) {}
};

class SwitchToNewerDatasetAction : public SwitchDatasetAction {
  public:
    SwitchToNewerDatasetAction(OpenedDatasetsNotifier& opened, DsListNotifier& list,
                               std::shared_ptr<ListScrollController> scroll)
        : SwitchDatasetAction(opened, list, std::move(scroll), false) {}
};

// The browser page's bindings: both dataset moves over its models and its list view.
// When a move replaced the panel that held the focus, the current tab takes it back.
void bindDatasetMoveActions(QWidget* page, OpenedDatasetsNotifier& opened, DsListNotifier& list,
                            QAbstractScrollArea* listView);

}  // namespace vardelo
