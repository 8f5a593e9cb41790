// The plot engine made ready at start-up, before the first file is opened: the HDF5 library
// is loaded on a thread of its own, then the communicator (whose worker warms itself up) and
// the state manager are made on the UI thread, where making them is cheap once the library
// is in. Nothing here opens a file.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace netcdf4_agent {

class PlotEngineStart {
  public:
    // The load is told whether the end has been asked for.
    using Load = std::function<void(const std::atomic<bool>& stopping)>;
    using Start = std::function<void()>;

    // load runs on a thread of its own (default: openTheHdf5Library, the process's one load
    // of the library, which the communicator's own call then finds done); start then runs on
    // the thread of context, through its event loop (default: the process's communicator, its
    // worker asked to warm up first, and the plot-state manager). context outlives this object.
    explicit PlotEngineStart(QObject* context, Load load = {}, Start start = {});
    // Asks the load to end, waits for the step under way (a library load) and drops a start
    // that has not run yet.
    ~PlotEngineStart();
    PlotEngineStart(const PlotEngineStart&) = delete;
    PlotEngineStart& operator=(const PlotEngineStart&) = delete;

  private:
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::thread thread_;
};

}  // namespace netcdf4_agent
