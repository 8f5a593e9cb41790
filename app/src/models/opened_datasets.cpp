/*
 * Keeps the open dataset tabs in order, with a current tab, a separate live tab and a flag for
 * whether the live tab is shown. Each record is wrapped in an object that owns a panel from the
 * factory and shares its FocusNode with that panel. Incoming records are matched to open tabs by
 * UUID, while the current tab is chosen by pointer identity, so the object to pass on is the one
 * already in the list. Listeners are told through notify and read the state back through the
 * getters.
 */
#include "models/opened_datasets.h"

#include <algorithm>
#include <atomic>

#include "settings/settings_manager.h"

namespace vardelo {

// Requests made with no handler merge into one: three of them raise requestCount() to 3, but the
// next handler attached runs once.
void FocusNode::requestFocus() {
    ++requests_;
    if (handler_) {
        pending_ = false;
        handler_();
    } else {
        pending_ = true;
    }
}

void FocusNode::setHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
    if (handler_ && pending_) {
        // Cleared before the call, so that a request made from inside the handler is not wiped out
        // afterwards.
        pending_ = false;
        handler_();
    }
}

DatasetPanel::~DatasetPanel() = default;

DatasetPanelFactory plainPanelFactory() {
    return [](PanelDescription d) { return std::make_shared<DatasetPanel>(std::move(d)); };
}

// Counting starts at 1, so the default key 0 of a PanelDescription is never handed out; the atomic
// keeps keys distinct across threads.
std::uint64_t nextPanelKey() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

namespace {

// Draws a fresh key on each call, so each panel made here counts as new. An empty factory falls
// back to the plain panel.
std::shared_ptr<DatasetPanel> makePanel(const DatasetPanelFactory& factory,
                                        const DatasetDBPtr& dataset, bool live,
                                        const std::shared_ptr<FocusNode>& focus) {
    PanelDescription d{dataset, live, focus, nextPanelKey()};
    return factory ? factory(d) : std::make_shared<DatasetPanel>(d);
}

}  // namespace

OpenedDataset::OpenedDataset(DatasetDBPtr dataset, DatasetPanelFactory factory)
    : dataset_(std::move(dataset)),
      factory_(std::move(factory)),
      focusNode_(std::make_shared<FocusNode>()) {
    // Made in the body because the panel's description needs the focus node, which the
    // initialisers have created by then.
    tabContent_ = makePanel(factory_, dataset_, false, focusNode_);
}

void OpenedDataset::updateDataset(DatasetDBPtr dataset) {
    dataset_ = std::move(dataset);
    tabContent_ = makePanel(factory_, dataset_, false, focusNode_);
}

void OpenedDataset::setDatasetKeepingPanel(DatasetDBPtr dataset) {
    dataset_ = std::move(dataset);
    if (tabContent_) tabContent_->followDataset(dataset_);
}

LiveDataset::LiveDataset(DatasetDBPtr dataset, DatasetPanelFactory factory)
    : dataset_(std::move(dataset)), focusNode_(std::make_shared<FocusNode>()) {
    // The factory is not kept: a LiveDataset never changes its record, and updateLiveDataset
    // builds a new one instead.
    tabContent_ = makePanel(factory, dataset_, true, focusNode_);
    isWriting = dataset_ && dataset_->isAnyFileWriting();
}

OpenedDatasetsNotifier::OpenedDatasetsNotifier(DatasetPanelFactory factory)
    : factory_(std::move(factory)),
      showLivePlot_([] { return SettingsManager::getShowLivePlot(); }) {}

OpenedDatasetPtr OpenedDatasetsNotifier::makeOpenedDataset(DatasetDBPtr dataset) const {
    return std::make_shared<OpenedDataset>(std::move(dataset), factory_);
}

// The tab must hold a record, since uuid() reads through it. If its UUID is already open, the
// listed tab is selected and the one passed in is not added.
void OpenedDatasetsNotifier::addNewDataset(const OpenedDatasetPtr& tab) {
    if (!tab) return;
    OpenedDatasetPtr shown = getDatasetIfOpened(tab->uuid());
    if (!shown) {
        openedDatasets_.push_back(tab);
        shown = tab;
    }
    setCurrentViewDataset(shown);
    isLiveTabSelected_ = false;
    // A new tab sits at the end, so the one closed here is never the tab just made current. With
    // 20 open, setCurrentViewDataset has already notified while 21 were listed.
    if (openedDatasets_.size() > kMaxTabs) openedDatasets_.erase(openedDatasets_.begin());
    notify();
}

void OpenedDatasetsNotifier::setCurrentViewDataset(const OpenedDatasetPtr& tab) {
    if (!tab) {
        currentViewDataset_.reset();
        return;
    }
    const auto it = std::find(openedDatasets_.begin(), openedDatasets_.end(), tab);
    if (it == openedDatasets_.end()) return;  // not one of ours: nothing to show
    currentViewDataset_ = *it;
    currentViewDataset_->focusNode()->requestFocus();
    isLiveTabSelected_ = false;
    notify();
}

void OpenedDatasetsNotifier::replaceCurrentlyViewedDataset(const DatasetDBPtr& dataset) {
    if (!dataset) return;
    if (!currentViewDataset_) {
        addNewDataset(makeOpenedDataset(dataset));
    } else {
        currentViewDataset_->updateDataset(dataset);
    }
    notify();
}

void OpenedDatasetsNotifier::reorderDataset(int from, int to) {
    const int n = int(openedDatasets_.size());
    if (from < 0 || from >= n) return;
    OpenedDatasetPtr moved = openedDatasets_[std::size_t(from)];
    openedDatasets_.erase(openedDatasets_.begin() + from);
    // The target counts positions after the removal: moving 0 to 2 in A B C D gives B C A D. With
    // n - 1 tabs left, n - 1 is the end, so a larger target appends.
    to = std::clamp(to, 0, n - 1);
    openedDatasets_.insert(openedDatasets_.begin() + to, std::move(moved));
    notify();
}

void OpenedDatasetsNotifier::removeDatasetAtIndex(int index) {
    if (index < 0 || index >= int(openedDatasets_.size())) return;
    openedDatasets_.erase(openedDatasets_.begin() + index);
    notify();
}

void OpenedDatasetsNotifier::removeAllDatasets() {
    openedDatasets_.clear();
    currentViewDataset_.reset();
    isLiveTabSelected_ = true;
    notify();
}

void OpenedDatasetsNotifier::selectLiveTab() {
    isLiveTabSelected_ = true;
    if (liveDataset_) liveDataset_->focusNode()->requestFocus();
    notify();
}

void OpenedDatasetsNotifier::updateLiveDataset(const DatasetDBPtr& dataset) {
    // Even for the same UUID this makes a new panel and focus node, and isWriting is taken afresh
    // from the record.
    liveDataset_ = dataset ? std::make_shared<LiveDataset>(dataset, factory_) : nullptr;
    if (showLivePlot_ && showLivePlot_()) isLiveTabSelected_ = true;
    notify();
}

void OpenedDatasetsNotifier::updateDatasetDb(const DatasetDBPtr& dataset) {
    if (!dataset) return;
    const OpenedDatasetPtr tab = getDatasetIfOpened(QString::fromStdString(dataset->uuid));
    if (!tab) return;
    tab->setDatasetKeepingPanel(dataset);
    notify();
}

int OpenedDatasetsNotifier::keptLocallyNotice(const std::string& datasetUuid) const {
    const auto it = keptLocallyNotices_.find(datasetUuid);
    return it == keptLocallyNotices_.end() ? 0 : it->second;
}

void OpenedDatasetsNotifier::addKeptLocallyNotice(const std::string& datasetUuid, int files) {
    // Counts add up per UUID: drops of 2 and then 3 files give 5. They are not tied to a tab, so
    // closing it keeps them.
    if (files > 0) keptLocallyNotices_[datasetUuid] += files;
}

void OpenedDatasetsNotifier::dismissKeptLocallyNotice(const std::string& datasetUuid) {
    keptLocallyNotices_.erase(datasetUuid);
}

OpenedDatasetPtr OpenedDatasetsNotifier::getDatasetIfOpened(const QString& uuid) const {
    const std::string key = uuid.toStdString();
    for (const auto& tab : openedDatasets_)
        if (tab->dataset() && tab->dataset()->uuid == key) return tab;
    return nullptr;
}

QStringList OpenedDatasetsNotifier::getUUIDS() const {
    QStringList out;
    for (const auto& tab : openedDatasets_) out << tab->uuid();
    return out;
}

OpenedDatasetsNotifier::ListenerId OpenedDatasetsNotifier::addListener(
    std::function<void()> listener) {
    return listeners_.add(std::move(listener));
}

void OpenedDatasetsNotifier::removeListener(ListenerId id) {
    listeners_.remove(id);
}

void OpenedDatasetsNotifier::notify() {
    listeners_.notify();
}

}  // namespace vardelo
