/*
 * Shows a list of picture files as a scrolling grid of square tiles whose width a slider sets.
 * Painting a row creates its tile state on demand; that state fetches the file, decodes it off the
 * UI thread and emits changed after each step, which the model turns into dataChanged so the view
 * paints the row again. The slider, the resizes of the gallery and those of its window all end in
 * relayout, which gives the delegate and the view's grid the same cell size. A gallery made
 * without files holds just a label, so its view, model and slider stay null.
 */
#include "screens/browser/file_viewers/image_gallery.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <cmath>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "screens/browser/file_viewers/image_decoding.h"
#include "settings/globals.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"
#include "utils/transfer_support.h"

namespace vardelo {

// A window of 1300 with tiles of 400 gives 3.25, so 3 columns; a window of 300 gives 0, raised to
// 1. The negated test also catches a NaN width, which a plain "<= 0" would let through to the
// division.
int galleryColumnCount(double windowWidth, double tileWidth) {
    if (!(tileWidth > 0)) return 1;
    return std::max(1, int(std::floor(windowWidth / tileWidth)));
}

QString galleryDayText(fenlow::DateTime collected) {
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(collected.time_since_epoch()).count();
    // The move to local time comes before the day is cut out, so a file collected shortly before
    // midnight UTC shows the next day in zones east of it.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
    // The day in the form of the page's other dates.
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd"));
}

QString renderingNoticeText(qint64 fileLength) {
    return QStringLiteral("Rendering large image... \n size: ") + formatBytes(fileLength);
}

GalleryDeps GalleryDeps::defaults() {
    GalleryDeps deps;
    deps.fetch = [](const FileDBPtr& file) { return file->getFileFromDisk(); };
    deps.logError = [](const QString& message) { logger().e(message); };
    return deps;
}

// Functions already set are kept, so filling twice changes nothing: the model fills its deps and
// hands them to the tiles, which fill them again.
GalleryDeps GalleryDeps::filled(GalleryDeps deps) {
    GalleryDeps own = defaults();
    if (!deps.fetch) deps.fetch = std::move(own.fetch);
    if (!deps.logError) deps.logError = std::move(own.logError);
    return deps;
}

// ---- one tile ----

ImageGalleryItem::ImageGalleryItem(FileDBPtr file, const GalleryDeps& deps, QObject* parent)
    : QObject(parent), file_(std::move(file)), deps_(GalleryDeps::filled(deps)) {
    // The tile is the timer's context, so a tile destroyed within the delay gets no call. The
    // notice becomes due even when the picture is already there; the painter decides whether it
    // still shows.
    QTimer::singleShot(kNoticeDelayMs, this, [this] {
        noticeDue_ = true;
        emit changed();
    });
    _getFile();
}

// Asks the disk on each call and gives 0 until the fetch has delivered a path.
qint64 ImageGalleryItem::fileLength() const {
    return path_.isEmpty() ? 0 : QFileInfo(path_).size();
}

// Ends in one of three phases: failed, noFile or file. Only the last goes on to decode, and it
// does so once per tile at a fixed width, so a later change of the tile size scales the same
// picture instead of reading the file again.
void ImageGalleryItem::_getFile() {
    rest::Future<std::optional<QString>> pending;
    try {
        pending = deps_.fetch(file_);
    } catch (...) {
        // A fetch that throws at once becomes a failed future, so both kinds of failure take the
        // one path below that logs and sets the phase.
        pending = rest::Future<std::optional<QString>>::failed(std::current_exception());
    }
    // The download can outlast the tile, so the callback holds a guarded pointer and does nothing
    // once the tile is gone.
    QPointer<ImageGalleryItem> self(this);
    pending.onFinished([self](const rest::Future<std::optional<QString>>& done) {
        if (!self) return;
        if (done.hasError()) {
            const QString error =
                QStringLiteral("Failed to load image: ") + transfer::failureText(done.error());
            self->deps_.logError(QStringLiteral("Error loading image: ") + error);
            self->phase_ = Phase::failed;
            emit self->changed();
            return;
        }
        // A fetch that succeeds without a path is not an error: nothing is logged and the tile
        // reads "No Image".
        if (!done.value()) {
            self->phase_ = Phase::noFile;
            emit self->changed();
            return;
        }
        // The phase changes before the decode starts, so the tile already takes hover and taps
        // while its picture is still being made.
        self->phase_ = Phase::file;
        self->path_ = *done.value();
        emit self->changed();
        decodeImageAsync(self->path_, kDecodeWidth, self, [self](const DecodedImage& decoded) {
            if (!self) return;
            // Set for a failed decode too: this ends the rendering notice and lets the failure
            // text take its place.
            self->decoded_ = true;
            self->picture_ = decoded.image;
            self->pictureSize_ = decoded.pictureSize;
            if (!decoded.ok()) self->decodeFailure_ = decoded.shortText();
            emit self->changed();
        });
    });
}

namespace {

void centredText(QPainter& painter, const QRectF& rect, const QString& text, const QColor& color) {
    painter.save();
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}

}  // namespace

// Reads the item's state and changes nothing in it. The outer save and restore keep the clip and
// the render hints from leaking into the next tile drawn with the same painter.
void paintGalleryTile(QPainter& painter, const QRectF& rect, const ImageGalleryItem& item,
                      ImageFit fit, bool hovered) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor text = QColor(0x30, 0x30, 0x30);
    // The dark text stands on the light grey box in both themes.
    const QColor box(200, 200, 200);
    switch (item.phase()) {
        case ImageGalleryItem::Phase::pending:
            painter.fillRect(rect, box);
            centredText(painter, rect, QStringLiteral("Loading..."), text);
            break;
        case ImageGalleryItem::Phase::failed:
            painter.fillRect(rect, box);
            centredText(painter, rect, QStringLiteral("Could not load image."), text);
            break;
        case ImageGalleryItem::Phase::noFile:
            painter.fillRect(rect, box);
            centredText(painter, rect, QStringLiteral("No Image"), text);
            break;
        case ImageGalleryItem::Phase::file: {
            QPainterPath clip;
            clip.addRoundedRect(rect, 8, 8);
            // The clip rounds the corners of everything drawn after it, the veil included, and
            // cuts off what a covering picture has beyond the tile.
            painter.setClipPath(clip);
            const QImage& picture = item.picture();
            if (picture.isNull()) painter.fillRect(rect, box);
            // The notice lies beneath the picture, so a drawn picture hides it.
            if (item.noticeDue() && !item.decoded())
                centredText(painter, rect, renderingNoticeText(item.fileLength()), text);
            if (!picture.isNull()) {
                // Scaling starts from the picture's own size, not that of the decoded image. For
                // 1200 x 800 in a tile of 400, contain gives about 400 x 267 with free bands above
                // and below, while cover gives 600 x 400, centred, with 100 lost on the left and
                // right.
                const QSizeF size = QSizeF(item.pictureSize())
                                        .scaled(rect.size(), fit == ImageFit::contain
                                                                 ? Qt::KeepAspectRatio
                                                                 : Qt::KeepAspectRatioByExpanding);
                const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2),
                                    size);
                painter.drawImage(target, picture);
            } else if (item.decoded() && !item.decodeFailure().isEmpty() && !hovered) {
                // Under the pointer the veil's name and day take the place of the text.
                centredText(painter, rect, item.decodeFailure(), text);
            }
            // Drawn last, so the half-transparent black darkens the picture beneath the white
            // text.
            if (hovered) {
                painter.fillRect(rect, QColor(0, 0, 0, 128));
                centredText(
                    painter, rect,
                    QString::fromStdString(item.file()->name) + QLatin1Char('\n') + item.dayText(),
                    Qt::white);
            }
            break;
        }
    }
    painter.restore();
}

// ---- the model and the delegate ----

ImageGalleryModel::ImageGalleryModel(std::vector<FileDBPtr> files, GalleryDeps deps,
                                     QObject* parent)
    : QAbstractListModel(parent),
      files_(std::move(files)),
      deps_(GalleryDeps::filled(std::move(deps))),
      items_(files_.size(), nullptr) {}

// A flat list: a valid parent is a tile, and tiles have no children.
int ImageGalleryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(files_.size());
}

// Answers from the file list alone, so asking for a name or a tooltip creates no tile state and
// starts no download.
QVariant ImageGalleryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FileDBPtr& file = files_[std::size_t(index.row())];
    if (role == Qt::DisplayRole) return ui::shownText(QString::fromStdString(file->name));
    if (role == Qt::ToolTipRole) return ui::plainToolTip(QString::fromStdString(file->name));
    return {};
}

// Each file has one slot, null until a caller passes create. The state made then is a child of the
// model and stays until the model goes, so scrolling a tile out of sight and back does not fetch
// it again.
ImageGalleryItem* ImageGalleryModel::item(int row, bool create) {
    if (row < 0 || row >= rowCount()) return nullptr;
    ImageGalleryItem*& slot = items_[std::size_t(row)];
    if (!slot && create) {
        slot = new ImageGalleryItem(files_[std::size_t(row)], deps_, this);
        // Capturing the plain row is enough because the file list is set in the constructor and
        // its rows do not move afterwards.
        connect(slot, &ImageGalleryItem::changed, this, [this, row] {
            const QModelIndex at = index(row);
            emit dataChanged(at, at);
        });
    }
    return slot;
}

ImageGalleryDelegate::ImageGalleryDelegate(ImageGalleryModel& model, std::function<ImageFit()> fit,
                                           QObject* parent)
    : QStyledItemDelegate(parent), model_(model), fit_(std::move(fit)) {}

void ImageGalleryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Creating the state here means that a file is fetched when its tile is first painted, not
    // when the gallery opens. A change emitted before the model has connected to the new state is
    // not lost, since the phase is read just below.
    ImageGalleryItem* item = model_.item(index.row(), true);
    if (!item) return;
    // Half the gap comes off each side, so neighbouring tiles stand 10 pixels apart.
    const QRectF cell = QRectF(option.rect)
                            .adjusted(ImageGallery::kGap / 2.0, ImageGallery::kGap / 2.0,
                                      -ImageGallery::kGap / 2.0, -ImageGallery::kGap / 2.0);
    const bool hovered = item->interactive() && (option.state & QStyle::State_MouseOver);
    paintGalleryTile(*painter, cell, *item, fit_(), hovered);
}

// Has to equal the grid size that relayout sets, cell plus gap.
QSize ImageGalleryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {cell_ + ImageGallery::kGap, cell_ + ImageGallery::kGap};
}

// ---- the gallery ----

ImageGallery::ImageGallery(std::vector<FileDBPtr> files, OnTap onTap, QWidget* parent,
                           GalleryDeps deps)
    : QWidget(parent), onTap_(std::move(onTap)) {
    // Returning here leaves the view, model and slider null, which is why the layout and tap
    // methods test for them.
    if (files.empty()) {
        auto* layout = new QHBoxLayout(this);
        empty_ = new QLabel(kNoImagesText, this);
        empty_->setTextFormat(Qt::PlainText);
        empty_->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty_);
        return;
    }
    model_ = new ImageGalleryModel(std::move(files), std::move(deps), this);
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("imageGalleryGrid"));
    view_->setViewMode(QListView::IconMode);
    view_->setResizeMode(QListView::Adjust);
    view_->setMovement(QListView::Static);
    view_->setFlow(QListView::LeftToRight);
    view_->setWrapping(true);
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setMouseTracking(true);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setContentsMargins(kGap / 2, kGap / 2, kGap / 2, kGap / 2);
    // The fit is asked for at each paint, so a changed setting needs just a repaint of the
    // viewport, with no new layout or decode.
    delegate_ = new ImageGalleryDelegate(
        *model_, [this] { return fit(); }, this);
    view_->setItemDelegate(delegate_);
    view_->setModel(model_);
    view_->viewport()->setAttribute(Qt::WA_Hover);
    view_->viewport()->installEventFilter(this);
    connect(view_, &QListView::clicked, this,
            [this](const QModelIndex& index) { tapRow(index.row()); });

    // Not part of a layout: the row floats over the grid and placeSliderRow positions it.
    sliderRow_ = new QWidget(this);
    sliderRow_->setObjectName(QStringLiteral("gallerySliderRow"));
    sliderRow_->setFixedWidth(200);
    auto* row = new QHBoxLayout(sliderRow_);
    row->setContentsMargins(6, 2, 6, 2);
    auto* magnifier = new QLabel(sliderRow_);
    QColor tint = palette().color(QPalette::WindowText);
    if (!tint.isValid()) tint = Qt::gray;
    tint.setAlpha(60);
    magnifier->setPixmap(ui::materialIcon(QStringLiteral("search"), tint, 20).pixmap(20, 20));
    row->addWidget(magnifier);
    slider_ = new QSlider(Qt::Horizontal, sliderRow_);
    slider_->setObjectName(QStringLiteral("galleryWidthSlider"));
    slider_->setRange(kMinTileWidth, kMaxTileWidth);
    slider_->setValue(int(tileWidth_));
    slider_->setToolTip(widthLabel());
    row->addWidget(slider_, 1);
    // Connected after the range and first value are set, so building the slider triggers no
    // layout. The tooltip pops up during a drag, not when the value changes by key or from code.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        setTileWidth(value);
        if (slider_->isSliderDown())
            QToolTip::showText(slider_->mapToGlobal(QPoint(slider_->width() / 2, -24)),
                               widthLabel(), slider_);
    });

    fitListener_ = galleryImageFitContainNotifier().addListener([this] {
        if (view_) view_->viewport()->update();
    });
    relayout();
}

// The notifier's callback captures this gallery, so it must be removed before the gallery goes. An
// empty gallery registered none and its id is still 0.
ImageGallery::~ImageGallery() {
    if (fitListener_) galleryImageFitContainNotifier().removeListener(fitListener_);
}

ImageFit ImageGallery::fit() const {
    return galleryImageFitContainNotifier().value() ? ImageFit::contain : ImageFit::cover;
}

QString ImageGallery::widthLabel() const {
    return QStringLiteral("width: ") + QString::number(tileWidth_) + QStringLiteral(" px");
}

// Values outside 150 to 600 are pulled to the nearer bound, so 700 becomes 600. The slider holds
// whole numbers: for 412.5 it moves to 413 while the gallery keeps 412.5.
void ImageGallery::setTileWidth(double width) {
    tileWidth_ = std::clamp(width, double(kMinTileWidth), double(kMaxTileWidth));
    if (slider_) {
        slider_->setToolTip(widthLabel());
        if (slider_->value() != int(std::lround(tileWidth_))) {
            // Without the block the slider would report its rounded value back through
            // valueChanged and overwrite the exact width.
            const QSignalBlocker block(slider_);
            slider_->setValue(int(std::lround(tileWidth_)));
        }
    }
    relayout();
}

int ImageGallery::columnCount() const {
    const QWidget* w = window();
    return galleryColumnCount(w ? w->width() : width(), tileWidth_);
}

// With a window of 1300, tiles of 400, a view of 1000 and a scroll bar of 16: 3 columns, 984
// available, 983 / 3 = 327, less the gap of 10 gives a cell of 317. Three grid steps of 327 take
// 981 and fit.
int ImageGallery::cellSize() const {
    // Room for the vertical scroll bar is kept whether it shows or not: it comes and goes with
    // the cells' height, and cells sized without it would wrap each row into one column fewer.
    const int bar = view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                view_->verticalScrollBar());
    const int available = std::max(1, view_->width() - 2 * view_->frameWidth() - bar);
    // One pixel spare: the view wraps a row whose grid fills it exactly.
    return std::max(1, (available - 1) / columnCount() - kGap);
}

// A row not yet painted has no state, and a tap does not create one; such a tap is ignored, as is
// one on a tile without a file.
void ImageGallery::tapRow(int row) {
    if (!model_) return;
    ImageGalleryItem* item = model_->item(row, false);
    if (!item || !item->interactive()) return;
    if (onTap_) onTap_(item->file());
}

void ImageGallery::relayout() {
    if (!view_) return;
    // The geometry comes first because cellSize reads the view's width.
    view_->setGeometry(rect());
    // The window decides the column count; the cells share the gallery's width.
    const int cell = cellSize();
    // Delegate and grid both get the new size before the items are laid out, so the painted tiles
    // match the grid steps.
    delegate_->setCellSize(cell);
    view_->setGridSize(QSize(cell + kGap, cell + kGap));
    view_->doItemsLayout();
    placeSliderRow();
}

// Sits in the lower right corner, one gap from the edges, and is raised so the view does not cover
// it.
void ImageGallery::placeSliderRow() {
    if (!sliderRow_) return;
    sliderRow_->adjustSize();
    sliderRow_->move(width() - sliderRow_->width() - kGap, height() - sliderRow_->height() - kGap);
    sliderRow_->raise();
}

void ImageGallery::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window's width counts, so follow the window's resizes too.
    if (window() != watchedWindow_.data()) {
        // The gallery can move to another window, so the filter leaves the old one first. A
        // gallery that is itself the window needs no filter, since its own resize already arrives
        // here.
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        if (watchedWindow_ && watchedWindow_ != this) watchedWindow_->installEventFilter(this);
    }
    relayout();
}

// Observes without consuming: both cases pass the event on. The layout is deferred to the event
// loop because a filter runs before the watched widget has handled its own resize.
bool ImageGallery::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { relayout(); });
    // A view laid out before it was shown reports its final viewport width only later.
    if (view_ && watched == view_->viewport() && event->type() == QEvent::Resize) {
        // Comparing sizes stops a loop: a layout can show or hide the scroll bar, which resizes
        // the viewport again but leaves the cell size as it was.
        if (cellSize() != delegate_->cellSize())
            QTimer::singleShot(0, this, [this] { relayout(); });
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vardelo
