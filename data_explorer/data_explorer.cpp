/*
 * Loads the plots a data file recommends and shows them in a grid, or shows a message when there
 * are none. The loader polls for a lock beside the file, asks a plot manager for the recommended
 * states through a future, keeps what later streams need and reports back once through a callback.
 * The widget switches a stack between an empty page, a waiting page, a message and the grid.
 * Panels and their streams are made one at a time when the grid asks for them, and both are kept
 * in vectors indexed by plot number, with null for those not made yet.
 */
#include "data_explorer/data_explorer.h"

#include "netcdf4_agent/engine/processing/variable_discovery.h"

#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>

#include "data_explorer/grid/flex_grid.h"
#include "netcdf4_agent/streams/plot_managers.h"
#include "plot_environment/panel_stream.h"
#include "plot_environment/plot_environment.h"
#include "vardelo_logger/logger.h"

namespace vardelo::explorer {

namespace {

vardelo::log::Logger& logger() { return vardelo::log::Logger::get("data_explorer"); }

constexpr int kLockPollMs = 60;

std::string describe(const DataExplorerArgs& a) {
    return "dataset uuid " + a.datasetUuid.toStdString() + " with filename " + a.path.toStdString() +
           " (uuid: " + a.fileKey.toStdString() + ")";
}

}  // namespace

// Only the last part of the path is shown: "/data/run/a.h5" appears as "a.h5".
QString noItemsText(const QString& path) {
    return "The HDF5 file (" + QFileInfo(path).fileName() + ") does not contain items that can be plotted.";
}

QString classicFormatText(const QString& path) {
    return "The file (" + QFileInfo(path).fileName() +
           ") is in the netCDF classic format: it is not HDF5-based and cannot be opened.";
}

QString unreadableText(const QString& path, const QString& reason) {
    return "The file (" + QFileInfo(path).fileName() + ") cannot be read. " + reason;
}

QString readingText() { return "Please sit tight,\nthe file is being read..."; }

QString waitingText() {
    return "Please sit tight,\nthe HDF5 file is being created,\nwaiting for the lock to be released...\n"
           " -- if this takes longer than a few seconds, something went wrong :/ --";
}

DataExplorerLoader::DataExplorerLoader(DataExplorerArgs args, QObject* parent)
    : QObject(parent), args_(std::move(args)) {}

DataExplorerLoader::~DataExplorerLoader() = default;

// The lock belongs to the folder, not to one file: "/data/run/a.h5" gives "/data/run/.lock", so
// files side by side wait for the same lock.
std::string DataExplorerLoader::lockPath(const std::string& path) {
    return (std::filesystem::path(path).parent_path() / ".lock").string();
}

// The callback is stored first because loading can end inside this call, when the lock check fails
// or the plot manager cannot be made. A caller must therefore be ready for onFinished before it
// calls this.
void DataExplorerLoader::initPlotData(std::function<void()> onFinished) {
    onFinished_ = std::move(onFinished);
    logger().info("DataExplorer: started for " + describe(args_));
    checkLock();
}

// A missing lock file is not an error for exists(), so ec is set only when the check itself fails,
// for instance on a folder that may not be searched. That ends the loading instead of polling on.
void DataExplorerLoader::checkLock() {
    std::error_code ec;
    const bool locked = std::filesystem::exists(lockPath(args_.path.toStdString()), ec);
    if (ec) {
        finish("Cannot check existence of file: " + lockPath(args_.path.toStdString()) + ": " + ec.message());
        return;
    }
    if (!locked) {
        loadPlots();
        return;
    }
    // Each poll is a fresh single shot that calls this method again after 60 ms, so the event loop
    // keeps running in between. With the loader as context object, a pending poll is dropped when
    // the loader is destroyed.
    waitingForLock_ = true;
    // Another program is still writing the file; observe its lock, never touch it.
    QTimer::singleShot(kLockPollMs, this, [this] {
        logger().info("waiting for file lock to be released...");
        checkLock();
    });
}

void DataExplorerLoader::loadPlots() {
    waitingForLock_ = false;
    // Determined before the manager is made, so the answer is there for the message even if a
    // later step fails.
    netCDFClassic_ = netcdf4_agent::isNetCDFClassicFile(args_.path.toStdString());
    try {
        manager_ = std::make_unique<netcdf4_agent::NetCDF4PlotManager>(
            args_.datasetUuid.toStdString(), args_.fileKey.toStdString(), args_.path.toStdString(),
            args_.caption.toStdString());
    } catch (const std::exception& e) {
        finish(e.what());
        return;
    }
    auto* watcher = new QFutureWatcher<std::vector<netcdf4_agent::PlotState>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Taking the result rethrows what the work threw. In that case states_ stays empty,
        // plotCount() is 0 and the screen shows a message instead of a grid.
        try {
            // A stream asks the worker for its plot as it is made: only the panels that come
            // into view make theirs, so a file of thousands of variables queues what is shown.
            states_ = watcher->future().result();
            streams_.assign(states_.size(), nullptr);
            // Copied here because finish() destroys the manager, while streamAt() needs these
            // values whenever a panel is made later.
            datasetUuid_ = manager_->datasetUuid();
            fileKey_ = manager_->fileKey();
            caption_ = manager_->htmlCaption();
            plotCollId_ = manager_->plotCollId();
        } catch (const netcdf4_agent::UnreadableFileError& e) {
            // Kept apart from error_ because the screen picks its message by this field. This
            // handler has to stay ahead of the general one, since the first that matches is taken.
            unreadable_ = e.what();
            finish(e.what());
            return;
        } catch (const std::exception& e) {
            finish(e.what());
            return;
        }
        logger().info("Finished init of plotData for dataset with uuid " + args_.datasetUuid.toStdString() +
                      " with filename " + args_.path.toStdString() + " (uuid: " + args_.fileKey.toStdString() + ")");
        finish();
    });
    // Set only after the connection is made, so that a future that finishes at once is not missed.
    watcher->setFuture(manager_->getRecommendedPlotStates());
}

// The first call wins and later ones do nothing, so onFinished_ runs at most once. The fields are
// set before the callback because it reads the outcome from them.
void DataExplorerLoader::finish(std::optional<std::string> error) {
    if (finished_) return;
    if (error) logger().warning("loading the plots failed: " + *error);
    error_ = std::move(error);
    finished_ = true;
    manager_.reset();  // the streams keep what they need
    if (onFinished_) onFinished_();
}

// The bounds check of at() covers states_[i] as well, since both vectors get the same length when
// loading ends. The returned reference points into streams_, so that vector must not be resized
// afterwards.
const std::shared_ptr<netcdf4_agent::PlotStream>& DataExplorerLoader::streamAt(std::size_t i) {
    auto& stream = streams_.at(i);
    if (!stream) stream = std::make_shared<netcdf4_agent::PlotStream>(datasetUuid_, fileKey_, caption_, plotCollId_, states_[i]);
    return stream;
}

std::vector<std::shared_ptr<netcdf4_agent::PlotStream>> DataExplorerLoader::streams() const {
    std::vector<std::shared_ptr<netcdf4_agent::PlotStream>> made;
    for (const auto& stream : streams_)
        if (stream) made.push_back(stream);
    return made;
}

void DataExplorerLoader::disposeStreams() {
    for (const auto& stream : streams_) {
        if (!stream || stream->isDisposed()) continue;
        logger().info("disposing plot stream, with plotId " + std::to_string(stream->plotId()));
        stream->dispose();
    }
}

// The loader is built from the member args_, as the parameter has already been moved from; this
// relies on args_ being declared before loader_.
DataExplorer::DataExplorer(DataExplorerArgs args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), loader_(std::make_unique<DataExplorerLoader>(args_)) {
    setObjectName("DataExplorer");
    stack_ = new QStackedLayout(this);
    empty_ = new QWidget(this);
    stack_->addWidget(empty_);

    waiting_ = new QWidget(this);
    auto* column = new QVBoxLayout(waiting_);
    column->addStretch(1);
    auto* busy = new QProgressBar(waiting_);
    // An equal minimum and maximum makes Qt show a moving busy bar without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(160, 6);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto* text = new QLabel(readingText(), waiting_);
    waitingLabel_ = text;
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setObjectName("waitingText");
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    stack_->addWidget(waiting_);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(message_);
    // The empty page comes first so that a quick load goes straight to its result without the
    // waiting text flashing up.
    stack_->setCurrentWidget(empty_);

    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    connect(waitTimer_, &QTimer::timeout, this, [this] {
        if (loader_->finished()) return;
        // The lock text only while a lock is there: a long read is no lock.
        waitingLabel_->setText(loader_->waitingForLock() ? waitingText() : readingText());
        stack_->setCurrentWidget(waiting_);
        shown_ = Shown::waiting;
    });
    // Started before the loading, which may finish within the next call; showLoaded() then stops
    // this timer. The loading comes last because showLoaded() uses the widgets built above.
    waitTimer_->start(args_.waitingTextAfterMs);
    loader_->initPlotData([this] { showLoaded(); });
}

DataExplorer::~DataExplorer() {
    loader_->disposeStreams();
    // The panels dispose their streams too; the second dispose does nothing.
}

QString DataExplorer::messageText() const { return message_->text(); }

std::vector<std::int64_t> DataExplorer::madePlotIds() const {
    std::vector<std::int64_t> ids;
    for (const auto& stream : loader_->streams())
        if (!stream->isDisposed()) ids.push_back(stream->plotId());
    return ids;
}

void DataExplorer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    netcdf4_agent::netCDF4PlotStateManager().communicator().parkPlots(madePlotIds());
}

void DataExplorer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    netcdf4_agent::netCDF4PlotStateManager().communicator().bringPlotsToFront(madePlotIds());
}

// Lightness runs from 0 to 255, so a window colour of 30 counts as dark and one of 240 as light.
// The new theme is also stored in args_, from which panels made later take theirs.
void DataExplorer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // The application's rule for its dark palette: a dark window colour.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    if (dark == args_.theme.isDark) return;
    const QString family = args_.theme.labelSmall.font.family();
    args_.theme = dark ? plot::PlotTheme::dark(family) : plot::PlotTheme::light(family);
    for (auto* panel : panels_)
        if (panel != nullptr) panel->setTheme(args_.theme);
}

std::vector<plotenv::PlotEnvironment*> DataExplorer::panels() const {
    std::vector<plotenv::PlotEnvironment*> made;
    for (auto* panel : panels_)
        if (panel != nullptr) made.push_back(panel);
    return made;
}

// Called by the grid for the plot at i. Asking for the stream here is what creates it, and the
// panel's source shares ownership of it with the loader.
QWidget* DataExplorer::makePanel(std::size_t i) {
    const plotenv::ImageExportSettings exportSettings{args_.dataTempDir, args_.datasetWebLinkBase};
    auto* panel = new plotenv::PlotEnvironment(std::make_shared<plotenv::PlotStreamSource>(loader_->streamAt(i)),
                                              exportSettings, args_.theme);
    panels_[i] = panel;
    return panel;
}

void DataExplorer::showLoaded() {
    waitTimer_->stop();
    // Sized before the grid exists, because makePanel() writes to panels_[i] without a bounds
    // check.
    panels_.assign(loader_->plotCount(), nullptr);
    if (panels_.empty()) {
        // The classic format is tested first, so its message takes precedence over an unreadable
        // reason when both are set.
        if (loader_->isNetCDFClassic()) {
            message_->setText(classicFormatText(args_.path));
        } else if (loader_->unreadableText()) {
            message_->setText(unreadableText(args_.path, QString::fromStdString(*loader_->unreadableText())));
        } else {
            message_->setText(noItemsText(args_.path));
        }
        stack_->setCurrentWidget(message_);
        shown_ = Shown::noItems;
        return;
    }
    grid_ = new FlexGrid(panels_.size(), [this](std::size_t i) { return makePanel(i); }, this);
    stack_->addWidget(grid_);
    stack_->setCurrentWidget(grid_);
    shown_ = Shown::grid;
}

}  // namespace vardelo::explorer
