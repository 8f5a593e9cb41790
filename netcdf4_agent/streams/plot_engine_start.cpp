/*
 * Runs the load on its own thread, then queues the start step on the context's thread; a shared
 * stop flag, tested after the load and again when the queued step runs, lets the destructor cancel
 * the start.
 */
#include "netcdf4_agent/streams/plot_engine_start.h"

#include "netcdf4_agent/engine/plot_engine_services.h"
#include "netcdf4_agent/streams/plot_managers.h"
#include "netcdf4_agent/utility/engine_log.h"

namespace netcdf4_agent {

namespace {

void loadTheLibrary(const std::atomic<bool>&) {
    openTheHdf5Library();
}

void makeTheEngine() {
    warmUpTheProcessWorker();
    netCDF4PlotStateManager();
}

}  // namespace

PlotEngineStart::PlotEngineStart(QObject* context, Load load, Start start)
    : stopping_(std::make_shared<std::atomic<bool>>(false)) {
    if (!load) load = loadTheLibrary;
    if (!start) start = makeTheEngine;
    thread_ = std::thread([stopping = stopping_, load = std::move(load), start = std::move(start),
                           context]() mutable {
        load(*stopping);
        if (stopping->load()) return;
        QMetaObject::invokeMethod(
            context,
            [stopping, start = std::move(start)] {
                // This call may still be queued when the destructor has returned, so it holds the
                // flag itself and does not touch the object.
                if (stopping->load()) return;
                log().info("The plot engine starts before the first file");
                start();
            },
            Qt::QueuedConnection);
    });
}

PlotEngineStart::~PlotEngineStart() {
    // Set before the join, so that a load that watches the flag can end early.
    stopping_->store(true);
    if (thread_.joinable()) thread_.join();
}

}  // namespace netcdf4_agent
