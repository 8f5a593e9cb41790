#pragma once

// The dataset tabs of one home page: the opened datasets in tab order (at most 20), the
// current tab, the live tab's dataset and whether the live tab is shown. No widgets: the
// panels are descriptions made by a factory the home page supplies, focus goes through
// FocusNode.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/listener_registry.h"
#include "models/dataset_db.h"

namespace vardelo {

// A focus scope of one tab. The widget showing the tab attaches a handler; a request
// made while none is attached waits for the next one.
class FocusNode {
  public:
    void requestFocus();
    void setHandler(std::function<void()> handler);
    bool hasPendingRequest() const { return pending_; }
    int requestCount() const { return requests_; }

  private:
    std::function<void()> handler_;
    bool pending_ = false;
    int requests_ = 0;
};

// What a tab's panel is made of; the tab strip builds its widget from it. A new key means
// a new panel: the one on screen is dropped with all its state.
struct PanelDescription {
    DatasetDBPtr dataset;
    bool isLive = false;
    std::shared_ptr<FocusNode> focusNode;
    std::uint64_t key = 0;
};

// A tab's panel. The home page derives its own (the opened dataset panel).
class DatasetPanel {
  public:
    explicit DatasetPanel(PanelDescription description) : description_(std::move(description)) {}
    virtual ~DatasetPanel();
    const PanelDescription& description() const { return description_; }
    // The tab's current record: a panel made again (the tab shown again) starts from it,
    // not from the record of the tab's first opening. The key stays.
    void followDataset(DatasetDBPtr dataset) { description_.dataset = std::move(dataset); }

  private:
    PanelDescription description_;
};

using DatasetPanelFactory = std::function<std::shared_ptr<DatasetPanel>(PanelDescription)>;
// Makes a plain DatasetPanel.
DatasetPanelFactory plainPanelFactory();
// A key never handed out before in this process.
std::uint64_t nextPanelKey();

class OpenedDataset {
  public:
    OpenedDataset(DatasetDBPtr dataset, DatasetPanelFactory factory = plainPanelFactory());

    const DatasetDBPtr& dataset() const { return dataset_; }
    const std::shared_ptr<FocusNode>& focusNode() const { return focusNode_; }
    const std::shared_ptr<DatasetPanel>& tabContent() const { return tabContent_; }
    QString uuid() const { return QString::fromStdString(dataset_->uuid); }

    // The new record with a new panel; the focus node stays.
    void updateDataset(DatasetDBPtr dataset);
    // The record only; the panel stays, and one made again starts from this record.
    void setDatasetKeepingPanel(DatasetDBPtr dataset);

  private:
    DatasetDBPtr dataset_;
    DatasetPanelFactory factory_;
    std::shared_ptr<FocusNode> focusNode_;
    std::shared_ptr<DatasetPanel> tabContent_;
};

class LiveDataset {
  public:
    LiveDataset(DatasetDBPtr dataset, DatasetPanelFactory factory = plainPanelFactory());

    const DatasetDBPtr& dataset() const { return dataset_; }
    const std::shared_ptr<FocusNode>& focusNode() const { return focusNode_; }
    const std::shared_ptr<DatasetPanel>& tabContent() const { return tabContent_; }
    // Whether a file of it is still being written; the tab strip's live check rewrites it.
    bool isWriting = false;

  private:
    DatasetDBPtr dataset_;
    std::shared_ptr<FocusNode> focusNode_;
    std::shared_ptr<DatasetPanel> tabContent_;
};

using OpenedDatasetPtr = std::shared_ptr<OpenedDataset>;
using LiveDatasetPtr = std::shared_ptr<LiveDataset>;

class OpenedDatasetsNotifier {
  public:
    using ListenerId = ListenerRegistry::ListenerId;
    static constexpr std::size_t kMaxTabs = 20;

    explicit OpenedDatasetsNotifier(DatasetPanelFactory factory = plainPanelFactory());
    OpenedDatasetsNotifier(const OpenedDatasetsNotifier&) = delete;
    OpenedDatasetsNotifier& operator=(const OpenedDatasetsNotifier&) = delete;

    const std::vector<OpenedDatasetPtr>& openedDatasets() const { return openedDatasets_; }
    const OpenedDatasetPtr& currentViewDataset() const { return currentViewDataset_; }
    const LiveDatasetPtr& liveDataset() const { return liveDataset_; }
    bool isLiveTabSelected() const { return isLiveTabSelected_; }
    // The keyboard actions clear it directly before replacing the current tab's dataset.
    void setIsLiveTabSelected(bool selected) { isLiveTabSelected_ = selected; }
    const DatasetPanelFactory& panelFactory() const { return factory_; }

    // A tab of the record made with this model's panel factory.
    OpenedDatasetPtr makeOpenedDataset(DatasetDBPtr dataset) const;

    // Opens the tab (or selects the open one of the same UUID), makes it current, closes
    // the first tab beyond 20; notifies twice.
    void addNewDataset(const OpenedDatasetPtr& tab);
    // With a tab: current, focused, live tab left, notifies. With none: clears the current
    // tab only, silently.
    void setCurrentViewDataset(const OpenedDatasetPtr& tab);
    void replaceCurrentlyViewedDataset(const DatasetDBPtr& dataset);
    void reorderDataset(int from, int to);
    void removeDatasetAtIndex(int index);
    void removeAllDatasets();
    void selectLiveTab();
    // Shows the live tab when the per-user show-live-plot setting is on.
    void updateLiveDataset(const DatasetDBPtr& dataset);
    // Replaces the record of an open tab, keeping its panel; silent when none is open.
    void updateDatasetDb(const DatasetDBPtr& dataset);

    // Files of a dataset's drops kept only on this computer: said in its tab, whichever
    // panel shows it, until the user dismisses the notice.
    int keptLocallyNotice(const std::string& datasetUuid) const;
    void addKeptLocallyNotice(const std::string& datasetUuid, int files);
    void dismissKeptLocallyNotice(const std::string& datasetUuid);

    OpenedDatasetPtr getDatasetIfOpened(const QString& uuid) const;
    QStringList getUUIDS() const;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

    // The show-live-plot setting as read by updateLiveDataset; tests put their own.
    void setShowLivePlotSource(std::function<bool()> source) { showLivePlot_ = std::move(source); }

  private:
    void notify();

    DatasetPanelFactory factory_;
    std::function<bool()> showLivePlot_;
    std::vector<OpenedDatasetPtr> openedDatasets_;
    OpenedDatasetPtr currentViewDataset_;
    bool isLiveTabSelected_ = true;
    LiveDatasetPtr liveDataset_;
    std::map<std::string, int> keptLocallyNotices_;
    ListenerRegistry listeners_;
};

}  // namespace vardelo
