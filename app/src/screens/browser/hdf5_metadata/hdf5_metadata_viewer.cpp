/*
 * Loads the HDF5 metadata of one file and shows it as tabs of JSON trees. A load runs in a circle:
 * attempt() fetches the file, afterFetch() looks for it on disk and asks the plot engine, and
 * retryOrGiveUp() waits and starts again while the file is missing. Every outcome ends in one
 * future, which the viewer waits for. The viewer starts its load when first shown and switches
 * between three stacked pages: progress, message and tabs.
 */
#include "screens/browser/hdf5_metadata/hdf5_metadata_viewer.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "json_data_explorer/json_explorer_widget.h"
#include "logging/app_logger.h"
#include "netcdf4_agent/streams/plot_managers.h"
#include "ui_common/plain_label.h"
#include "utils/error_texts.h"

namespace vardelo {

namespace {

// The worker's answer arrives through the UI thread's event loop.
rest::Future<netcdf4_agent::HDF5MetaData> engineMetaData(const QString& path) {
    // The promise is captured by value in the callback, so it lives on after this function has
    // returned its future.
    rest::Promise<netcdf4_agent::HDF5MetaData> promise;
    auto future = netcdf4_agent::loadHDF5MetaData(path.toStdString());
    auto* watcher = new QFutureWatcher<netcdf4_agent::HDF5MetaData>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise] {
        auto done = watcher->future();
        // The watcher is the sender of the signal being handled, so it must not be deleted
        // directly here.
        watcher->deleteLater();
        try {
            // A future can also finish without a result, for example when it was cancelled, and
            // there would be nothing to read from it.
            if (done.resultCount() < 1)
                throw std::runtime_error("The plot engine sent no metadata.");
            promise.resolve(done.result());
        } catch (...) {
            promise.reject(std::current_exception());
        }
    });
    // Set only after the connection is made, so that a future that has already finished is not
    // missed.
    watcher->setFuture(future);
    return promise.future();
}

}  // namespace

// Works on a copy: members that were given stay, and empty ones get the real implementation. Later
// code can therefore call each of them without a test.
Hdf5MetadataDeps Hdf5MetadataDeps::withDefaults() const {
    Hdf5MetadataDeps d = *this;
    if (!d.fetchFile) d.fetchFile = [](const FileDBPtr& f) { return f->getFileFromDisk(); };
    if (!d.loadMetaData) d.loadMetaData = engineMetaData;
    if (!d.delay)
        d.delay = [](std::chrono::milliseconds wait, std::function<void()> then) {
            QTimer::singleShot(wait, std::move(then));
        };
    if (!d.fileExists) d.fileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
    return d;
}

MetadataTabs Hdf5MetadataLoad::tabsOf(const netcdf4_agent::HDF5MetaData& metadata) {
    MetadataTabs tabs;
    if (!metadata.snapshot.empty())
        tabs.emplace_back(QStringLiteral("snapshot"), metadata.snapshot);
    if (!metadata.attributes.empty())
        tabs.emplace_back(QStringLiteral("attributes"), metadata.attributes);
    if (!metadata.h5Info.empty()) tabs.emplace_back(QStringLiteral("H5Info"), metadata.h5Info);
    return tabs;
}

// future_ is taken from promise_, which works because promise_ is declared before it and so is
// constructed first.
Hdf5MetadataLoad::Hdf5MetadataLoad(FileDBPtr file, Hdf5MetadataDeps deps)
    : file_(std::move(file)), deps_(deps.withDefaults()), future_(promise_.future()) {}

std::shared_ptr<Hdf5MetadataLoad> Hdf5MetadataLoad::start(FileDBPtr file, Hdf5MetadataDeps deps) {
    auto load = std::make_shared<Hdf5MetadataLoad>(std::move(file), std::move(deps));
    // The load keeps itself alive from here until its future finishes. The callbacks of the later
    // steps capture a bare this and depend on it.
    load->self_ = load;
    load->future_.onFinished([load](const rest::Future<MetadataTabs>&) { load->self_.reset(); });
    load->attempt();
    return load;
}

void Hdf5MetadataLoad::attempt() {
    ++attempts_;
    // Without a file there is nothing to fetch. afterFetch() then finds no path and goes into the
    // retries.
    if (!file_) return afterFetch();
    rest::Future<std::optional<QString>> fetched;
    try {
        // The call may throw before it returns a future. That becomes a rejection too, so callers
        // have a single place to look for errors.
        fetched = deps_.fetchFile(file_);
    } catch (...) {
        return promise_.reject(std::current_exception());
    }
    fetched.onFinished([this](const rest::Future<std::optional<QString>>& f) {
        // A failed fetch ends the load at once. Only a file that is missing after a successful
        // fetch is tried again.
        if (f.hasError()) return promise_.reject(f.error());
        afterFetch();
    });
}

void Hdf5MetadataLoad::afterFetch() {
    std::optional<QString> path;
    // The path comes from the file record, not from the value the fetch delivered, and is read
    // anew on each attempt.
    if (file_ && file_->localFile && file_->localFile->localPath)
        path = QString::fromStdString(*file_->localFile->localPath);
    if (!path || !deps_.fileExists(*path)) return retryOrGiveUp();
    rest::Future<netcdf4_agent::HDF5MetaData> metadata;
    try {
        metadata = deps_.loadMetaData(*path);
    } catch (...) {
        return promise_.reject(std::current_exception());
    }
    metadata.onFinished([this](const rest::Future<netcdf4_agent::HDF5MetaData>& m) {
        if (m.hasError()) return promise_.reject(m.error());
        promise_.resolve(tabsOf(m.value()));
    });
}

void Hdf5MetadataLoad::retryOrGiveUp() {
    // With kMaxRetries at 10 the counter passes here as 0 to 9 and stops at 10. That makes 11
    // attempts with 10 waits of 2 s, so giving up takes at least 20 s.
    if (retryCounter_ > kMaxRetries - 1) {
        QString path = QStringLiteral("null");
        if (file_ && file_->localFile && file_->localFile->localPath)
            path = QString::fromStdString(*file_->localFile->localPath);
        logger().e(kMaxRetriesText + path);
        // Giving up is logged but resolves with an empty list, so the viewer does not take it for
        // an error.
        return promise_.resolve({});
    }
    ++retryCounter_;
    deps_.delay(kRetryDelay, [this] { attempt(); });
}

Hdf5MetadataViewer::Hdf5MetadataViewer(FileDBPtr file, QWidget* parent, Hdf5MetadataDeps deps)
    : QWidget(parent), file_(std::move(file)), deps_(std::move(deps)) {
    setObjectName(QStringLiteral("hdf5MetadataViewer"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    auto* pending = new QWidget(this);
    auto* pendingLayout = new QVBoxLayout(pending);
    progress_ = new QProgressBar(pending);
    progress_->setObjectName(QStringLiteral("metadataProgress"));
    progress_->setRange(0, 0);  // busy
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    pendingLayout->addStretch(1);
    pendingLayout->addWidget(progress_, 0, Qt::AlignCenter);
    pendingLayout->addStretch(1);
    stack_->addWidget(pending);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("metadataMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(message_);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("metadataTabs"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { font-size: 16px; padding: 10px 14px; }"));
    stack_->addWidget(tabs_);
    // The progress page was added first and stays in front until showResult() picks another one.
    stack_->setCurrentIndex(0);
}

// The load may outlast the viewer. Clearing the flag makes its callback skip the destroyed widget.
Hdf5MetadataViewer::~Hdf5MetadataViewer() {
    *alive_ = false;
}

void Hdf5MetadataViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show, but startLoad() returns early once a load exists. A viewer that is never
    // shown fetches nothing.
    startLoad();
}

void Hdf5MetadataViewer::startLoad() {
    if (load_) return;
    load_ = Hdf5MetadataLoad::start(file_, deps_);
    std::weak_ptr<bool> alive = alive_;
    load_->future().onFinished([this, alive](const rest::Future<MetadataTabs>& f) {
        if (auto a = alive.lock(); a && *a) showResult(f);
    });
}

QStringList Hdf5MetadataViewer::tabNames() const {
    QStringList names;
    for (int i = 0; i < tabs_->count(); ++i) names << tabs_->tabText(i);
    return names;
}

void Hdf5MetadataViewer::showResult(const rest::Future<MetadataTabs>& result) {
    if (result.hasError()) {
        const QString error = exceptionText(result.error());
        logger().e(error);
        ui::setPlainText(message_, QStringLiteral("Error: ") + error);
        stack_->setCurrentWidget(message_);
        return;
    }
    _buildMetaData(result.value());
}

void Hdf5MetadataViewer::_buildMetaData(const MetadataTabs& tabs) {
    // Without a file this point is reached only after the load has used up its retries. Until then
    // the progress page stays.
    if (!file_) {
        message_->setText(kNoFileText);
        stack_->setCurrentWidget(message_);
        return;
    }
    for (const auto& [name, content] : tabs) {
        auto* page = new json_explorer::JsonExplorerWidget(content, tabs_);
        page->setObjectName(name);
        tabs_->addTab(page, name);
    }
    // Without tabs this call changes nothing, and the tab page appears empty.
    tabs_->setCurrentIndex(0);
    stack_->setCurrentWidget(tabs_);
}

}  // namespace vardelo
