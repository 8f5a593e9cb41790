/*
 * Keeps plot states in three boxes of one folder: the states themselves, an overview of the plots
 * in each collection of a file key, and settings with the id counter. PlotStateStore owns the
 * BoxStore behind a mutex, and its boxes can be reached only between a successful initStorage and
 * close. PlotStateStorageManager writes through it, guided by its own overview in memory, and
 * sends failed writes to the error handler instead of the caller.
 */
#include "netcdf4_agent/store/plot_state_storage.h"

#include <algorithm>
#include <iostream>

namespace netcdf4_agent {

std::string plotStateStoreFolder(const std::string& userDataDir) {
    return userDataDir + kPlotStoreFolderSuffix;
}

// --- PlotStateStore ---

PlotStateStore::PlotStateStore() = default;

PlotStateStore::~PlotStateStore() {
    close();
}

// The boxes are opened through a local store that becomes boxes_ only when all of them are open,
// so a failed call leaves this object closed and ready for another try.
void PlotStateStore::initStorage(const std::string& folder) {
    std::lock_guard lock(mutex_);
    if (boxes_) throw PlotStoreError("The plot-state store is already open in " +
                                     boxes_->folder().string());
    auto boxes = std::make_unique<store::BoxStore>();
    try {
        boxes->init(folder);
        boxes->setCompactionPolicy(policy_);
        if (errorHandler_) boxes->setErrorReporter(errorHandler_);
        // Opening a box decodes its stored values, so the adapters have to be registered first.
        registerPlotStateAdapters(*boxes);
        for (const char* name : {kPlotStatesDataBox, kPlotStatesOverviewBox, kPlotSettingsBox})
            boxes->openBox(name);
    } catch (const std::exception& e) {
        boxes->close();
        throw PlotStoreError("Could not open the plot-state store in " + folder + ": " +
                             e.what());
    }
    boxes_ = std::move(boxes);
}

bool PlotStateStore::isOpen() const {
    std::lock_guard lock(mutex_);
    return boxes_ != nullptr;
}

void PlotStateStore::close() {
    std::lock_guard lock(mutex_);
    if (boxes_) boxes_->close();
    boxes_.reset();
}

// The mutex covers only the lookup; the returned reference is valid until close() destroys the
// BoxStore.
store::Box& PlotStateStore::openBox(const char* name) {
    std::lock_guard lock(mutex_);
    if (!boxes_) throw PlotStoreError("The plot-state store is not open");
    return boxes_->box(name);
}

store::Box& PlotStateStore::dataBox() {
    return openBox(kPlotStatesDataBox);
}

store::Box& PlotStateStore::overviewBox() {
    return openBox(kPlotStatesOverviewBox);
}

store::Box& PlotStateStore::settingsBox() {
    return openBox(kPlotSettingsBox);
}

void PlotStateStore::setErrorHandler(PlotStoreErrorHandler handler) {
    std::lock_guard lock(mutex_);
    errorHandler_ = std::move(handler);
    if (boxes_) boxes_->setErrorReporter(errorHandler_);
}

// Only initStorage reads the policy, so a change does not reach a store that is already open.
void PlotStateStore::setCompactionPolicy(store::CompactionPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

void PlotStateStore::reportFailure(const std::string& message) const {
    PlotStoreErrorHandler handler;
    {
        // The handler is copied here and called after the mutex is released, so it can call back
        // into this store.
        std::lock_guard lock(mutex_);
        handler = errorHandler_;
    }
    if (handler)
        handler(message);
    else
        std::cerr << "Plot-state store: " << message << std::endl;
}

// The counter holds the next id: with nothing stored, the call returns 0 and stores 1, and the
// following call returns 1 and stores 2. A counter of another kind throws, while a failed write is
// reported and the id is still returned.
std::int64_t PlotStateStore::plotCollIdGenerator() {
    store::Box& box = settingsBox();
    std::int64_t id = 0;
    if (std::optional<store::BoxValue> stored = box.get(std::string(kPlotCollIdKey))) {
        if (!stored->asInteger())
            throw PlotStoreError(std::string("The stored ") + kPlotCollIdKey + " is a " +
                                 stored->kindName() + ", not an integer");
        id = *stored->asInteger();
    }
    try {
        box.put(std::string(kPlotCollIdKey), store::BoxValue::integer(id + 1));
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
    return id;
}

PlotStateStore& plotStateStore() {
    static PlotStateStore store;
    return store;
}

void initStorage(const std::string& folder) {
    plotStateStore().initStorage(folder);
}

std::int64_t plotCollIdGenerator() {
    return plotStateStore().plotCollIdGenerator();
}

// --- PlotStateStorageManager ---

PlotStateStorageManager::PlotStateStorageManager() : store_(plotStateStore()) {}

PlotStateStorageManager::PlotStateStorageManager(PlotStateStore& store) : store_(store) {}

// The key "a.nc" with collection 2 and plot 5 gives "a.nc-2-5".
std::string PlotStateStorageManager::formatKey(const std::string& fileKey, std::int64_t collId,
                                               std::int64_t plotId) {
    return fileKey + "-" + std::to_string(collId) + "-" + std::to_string(plotId);
}

void PlotStateStorageManager::savePlotState(const std::string& fileKey, std::int64_t collId,
                                            std::int64_t plotId, const PlotState& state) {
    CollectionPlots& collections = overview_[fileKey];
    auto it = std::find_if(collections.begin(), collections.end(),
                           [&](const auto& entry) { return entry.first == collId; });
    if (it == collections.end()) it = collections.insert(collections.end(), {collId, IntSet{}});

    // A put replaces the whole value of its key, so the map is rebuilt from every collection of
    // this file key. When insert returns false, the overview box is not written.
    if (it->second.insert(plotId)) {
        store::BoxValue::Map map;
        map.reserve(collections.size());
        for (const auto& [id, plots] : collections)
            map.emplace_back(store::BoxValue::integer(id), store::BoxValue::object(plots));
        try {
            store_.overviewBox().put(fileKey, store::BoxValue::map(std::move(map)));
        } catch (const std::exception& e) {
            store_.reportFailure(e.what());
        }
    }

    // The state is written even when the overview write failed, because that exception was caught
    // above.
    try {
        store_.dataBox().put(formatKey(fileKey, collId, plotId),
                             store::BoxValue::object(PlotState::from(state)));
    } catch (const std::exception& e) {
        store_.reportFailure(e.what());
    }
}

}  // namespace netcdf4_agent
