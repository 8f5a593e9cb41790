/*
 * Draws the preview of one thumbnail over the host's child and replaces it when another is chosen.
 * The preview notifier is the single source of truth: keys, buttons and background clicks only set
 * its value, and the host's listener answers by retiring the old overlay and building a new one.
 * An overlay therefore keeps the same file for its whole life, so title, counter and button states
 * are worked out once in its constructor. The picture arrives later, through the thumbnail request
 * and then a decode, and both callbacks check a shared flag before they touch the overlay.
 */
#include "screens/browser/thumbnail_preview/thumbnail_preview.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "services/frame_services.h"
#include "settings/globals.h"
#include "settings/theme_notifier.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "utils/bounded_image.h"
#include "widgets/home_icons.h"

namespace vardelo {

namespace {

ColorScheme currentScheme(const QWidget* widget) {
    // Without a theme notifier the scheme is derived from the widget's own palette.
    if (frameServices().theme) return frameServices().theme->getTheme().scheme;
    return schemeFor(widget->palette());
}

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

QFont smallBody(const QWidget* widget) {
    QFont f = widget->font();
    f.setPixelSize(12);
    return f;
}

// One line of text, cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
  public:
    // The Ignored policy and the zero minimum width let the layout squeeze a long title below its
    // natural width, so that it cannot widen the preview; the tooltip keeps the full text.
    ElidedLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ui::setPlainToolTip(this, text_);
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_), fontMetrics().height() + 4};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height() + 4}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   ui::elidedLine(fontMetrics(), text_, Qt::ElideRight, width()));
    }

  private:
    QString text_;
};

// The navigator's pill: a click on its background does nothing (and so does not close).
class Pill : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme s = currentScheme(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(s.outlineVariant.isValid() ? s.outlineVariant : s.onBackground, 1));
        p.setBrush(withAlpha(s.surface, ThumbnailPreviewOverlay::kNavigatorAlpha));
        // The half-pixel inset puts the centre of the one-pixel outline on pixel centres, so its
        // edges stay sharp. The radius never exceeds half the height: a pill 30 high has a box of
        // 29 and a radius of 14.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = std::min(20.0, box.height() / 2);
        p.drawRoundedRect(box, radius, radius);
    }
    // An accepted event does not travel on to the parent overlay, whose left-button release would
    // close the preview.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

QToolButton* previewIconButton(const QString& icon, int size, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(homeMaterialIcon(icon, {}, size));
    b->setIconSize(QSize(size, size));
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// ---- the overlay ----

ThumbnailPreviewDeps ThumbnailPreviewDeps::of(ServerGateway& gateway, AppKeyFilter& keys) {
    return {[&gateway](const FileDBPtr& f) { return ThumbnailCache::get(gateway, f); }, &keys,
            &gateway.data().thumbnailPreview};
}

// The dependencies are checked before their first use, and the file must not be null. The
// navigator is built before the image is requested, so the picture's callback can find it however
// early it runs.
ThumbnailPreviewOverlay::ThumbnailPreviewOverlay(FileDBPtr file, ThumbnailPreviewDeps deps,
                                                 QWidget* parent)
    : QWidget(parent), file_(std::move(file)), deps_(std::move(deps)) {
    setObjectName(QStringLiteral("thumbnailPreviewOverlay"));
    if (!deps_.getThumbnail) throw std::invalid_argument("The preview needs its thumbnails");
    if (!deps_.keys) throw std::invalid_argument("The preview needs the key filter");
    if (!deps_.preview) throw std::invalid_argument("The preview needs its preview notifier");
    key_ = QString::fromStdString(file_->uuidAndVersionId());
    title_ = titleFor(*file_);
    // Mouse events that the overlay leaves unaccepted, such as moves, stop here instead of
    // reaching the host beneath.
    setAttribute(Qt::WA_NoMousePropagation);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(kInset, 4, 4, 4);
    auto* title = new ElidedLabel(title_, this);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setFont(smallBody(this));
    top->addWidget(title, 1);
    close_ = previewIconButton(QStringLiteral("close"), 18, kCloseTip, this);
    close_->setObjectName(QStringLiteral("closePreview"));
    connect(close_, &QToolButton::clicked, this, [this] { _close(); });
    top->addWidget(close_);
    column->addLayout(top);

    imageArea_ = new QWidget(this);
    imageArea_->setObjectName(QStringLiteral("previewImageArea"));
    imageArea_->setContentsMargins(kInset, 0, kInset, kInset);
    imageStack_ = new QStackedLayout(imageArea_);
    // The first page added to a stacked layout is its current one, so this blank page shows until
    // there is a picture or a message.
    auto* nothing = new QWidget(imageArea_);
    imageStack_->addWidget(nothing);
    imageText_ = new QLabel(imageArea_);
    imageText_->setObjectName(QStringLiteral("previewImageText"));
    imageText_->setTextFormat(Qt::PlainText);
    imageText_->setAlignment(Qt::AlignCenter);
    // Clicks pass through the message to the area behind it, which ignores them, and so reach the
    // overlay and close it.
    imageText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageStack_->addWidget(imageText_);
    column->addWidget(imageArea_, 1);

    // Overlay start: the key handler, then the neighbours' thumbnails.
    keyHandler_ = deps_.keys->addHandler([this](const QKeyEvent& e) { return _onKey(e); });
    _prefetchNeighbours();

    // The navigator exists only when the file is found in its dataset's list and has at least one
    // neighbour to step to.
    const auto list = thumbnailsOf(*file_);
    const int p = _indexOf(list, *file_);
    if (p != -1 && list.size() > 1) navigator_ = _navigator(list, p);
    _image();
}

// The flag is cleared first, so a late thumbnail or decode callback returns without using the
// destroyed overlay.
ThumbnailPreviewOverlay::~ThumbnailPreviewOverlay() {
    *alive_ = false;
    retire();
}

// May be called twice, by the host and then by the destructor: the zeroed id makes the second call
// do nothing.
void ThumbnailPreviewOverlay::retire() {
    if (keyHandler_) deps_.keys->removeHandler(keyHandler_);
    keyHandler_ = 0;
}

// Both line endings are handled: the name "Rats\r\nsecond line" with a file named "v1" gives "Rats
// |  v1". If the dataset no longer exists, its part of the title stays empty.
QString ThumbnailPreviewOverlay::titleFor(const FileDB& file) {
    QString datasetName;
    if (auto dataset = file.dataset.lock()) datasetName = QString::fromStdString(dataset->name);
    const qsizetype lineEnd = datasetName.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0) datasetName.truncate(lineEnd);
    if (datasetName.endsWith(QLatin1Char('\r'))) datasetName.chop(1);
    return datasetName + QStringLiteral("  |  ") + QString::fromStdString(file.name);
}

int ThumbnailPreviewOverlay::_indexOf(const DatasetDB::FileList& list, const FileDB& file) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] && list[i]->uuid == file.uuid) return static_cast<int>(i);
    }
    return -1;
}

DatasetDB::FileList ThumbnailPreviewOverlay::thumbnailsOf(const FileDB& file) {
    auto dataset = file.dataset.lock();
    return dataset ? dataset->getThumbnailFiles() : DatasetDB::FileList{};
}

// The host's listener reacts to the null value by hiding this overlay and scheduling its deletion,
// so the object still exists when the call returns.
void ThumbnailPreviewOverlay::_close() {
    deps_.preview->setValue(nullptr);
}

// Steps from the file the notifier holds now, falling back to this overlay's own. The ends do not
// wrap: at position 2 of a list of three, a step of +1 gives 3 and changes nothing.
void ThumbnailPreviewOverlay::_step(int step) {
    FileDBPtr current = deps_.preview->value();
    if (!current) current = file_;
    const auto list = thumbnailsOf(*current);
    const int p = _indexOf(list, *current);
    if (p == -1) return;
    const int q = p + step;
    if (q >= 0 && q < static_cast<int>(list.size()))
        deps_.preview->setValue(list[static_cast<std::size_t>(q)]);
}

// Returns true for the keys it handles. An arrow counts as handled even at the end of the list,
// where the step itself does nothing.
bool ThumbnailPreviewOverlay::_onKey(const QKeyEvent& event) {
    const auto phase = AppKeyFilter::phaseOf(event);
    if (!phase || *phase == KeyPhase::up) return false;
    // A dialog opened over the preview's window takes the keys, Escape too.
    if (AppKeyFilter::coveredByModal(this)) return false;
    switch (event.key()) {
        case Qt::Key_Escape:
            _close();
            return true;
        case Qt::Key_Left:
            _step(-1);
            return true;
        case Qt::Key_Right:
            _step(+1);
            return true;
        default:
            return false;
    }
}

// Requests the files on both sides and drops the results, so nothing waits for them or reports a
// failure. For the first file the indexes are -1 and 1, and -1 is skipped.
void ThumbnailPreviewOverlay::_prefetchNeighbours() {
    const auto list = thumbnailsOf(*file_);
    const int p = _indexOf(list, *file_);
    if (p == -1) return;
    for (int i : {p - 1, p + 1}) {
        if (i >= 0 && i < static_cast<int>(list.size()))
            deps_.getThumbnail(list[static_cast<std::size_t>(i)]);
    }
}

// Expects p to be a valid index into the list. It counts from zero and the label from one: p = 1
// in a list of three shows "2 / 3" with both buttons enabled, while p = 2 disables the next
// button.
QWidget* ThumbnailPreviewOverlay::_navigator(const DatasetDB::FileList& list, int p) {
    auto* pill = new Pill(this);
    pill->setObjectName(QStringLiteral("thumbnailNavigator"));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);
    // Keeps the pill at its layout's size hint, the same size that placeNavigator uses.
    row->setSizeConstraint(QLayout::SetFixedSize);
    previous_ = previewIconButton(QStringLiteral("chevron_left"), 20, kPreviousTip, pill);
    previous_->setObjectName(QStringLiteral("previousThumbnail"));
    previous_->setEnabled(p >= 1);
    connect(previous_, &QToolButton::clicked, this, [this] { _step(-1); });
    counter_ = new QLabel(
        QString::number(p + 1) + QStringLiteral(" / ") + QString::number(list.size()), pill);
    counter_->setObjectName(QStringLiteral("thumbnailCounter"));
    counter_->setTextFormat(Qt::PlainText);
    counter_->setFont(smallBody(this));
    next_ = previewIconButton(QStringLiteral("chevron_right"), 20, kNextTip, pill);
    next_->setObjectName(QStringLiteral("nextThumbnail"));
    next_->setEnabled(p < static_cast<int>(list.size()) - 1);
    connect(next_, &QToolButton::clicked, this, [this] { _step(+1); });
    row->addWidget(previous_);
    row->addWidget(counter_);
    row->addWidget(next_);
    pill->adjustSize();
    pill->raise();
    return pill;
}

// Works in two stages, first the local file and then its decoding, and either may end after the
// overlay is gone. The callbacks hold the flag weakly, so an expired flag and a false one both
// mean that no member may be touched.
void ThumbnailPreviewOverlay::_image() {
    std::weak_ptr<bool> alive = alive_;
    deps_.getThumbnail(file_).onFinished([this, alive](const ThumbnailCache::Result& result) {
        if (auto a = alive.lock(); !a || !*a) return;
        // A failed request and a successful one without a file give the same message.
        if (!result.hasValue() || !result.value()) return showImageText(kNotAvailable);
        decodeBoundedImageAsync(
            *result.value(), ImageBox::within(QSize(kMaxDecode, kMaxDecode)), this,
            [this, alive](const BoundedImage& decoded) {
                // The overlay may have been closed during the decode, so the earlier check no
                // longer counts.
                if (auto a = alive.lock(); !a || !*a) return;
                // A refused decode brings its own explanation; other failures get the general
                // message.
                if (decoded.image.isNull())
                    return showImageText(decoded.refused ? decoded.error : kNotDisplayable);
                picture_ = new ZoomPanImage(decoded.image, kPictureZoom, imageArea_);
                picture_->setObjectName(QStringLiteral("previewPicture"));
                picture_->setCursor(Qt::OpenHandCursor);
                imageStack_->addWidget(picture_);
                imageStack_->setCurrentWidget(picture_);
                if (navigator_) navigator_->raise();
            });
    });
}

void ThumbnailPreviewOverlay::showImageText(const QString& text) {
    ui::setPlainText(imageText_, text);
    imageStack_->setCurrentWidget(imageText_);
}

QString ThumbnailPreviewOverlay::imageText() const {
    return imageStack_->currentWidget() == imageText_ ? imageText_->text() : QString();
}

// Centres the pill kInset above the bottom edge: in an 800 x 600 overlay, a 120 x 30 pill goes to
// x = 340, y = 558.
void ThumbnailPreviewOverlay::placeNavigator() {
    if (!navigator_) return;
    const QSize s = navigator_->sizeHint();
    navigator_->setGeometry((width() - s.width()) / 2, height() - kInset - s.height(), s.width(),
                            s.height());
    navigator_->raise();
}

void ThumbnailPreviewOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill is not fully opaque, so the child below shows faintly through.
    p.fillRect(rect(), withAlpha(currentScheme(this).surface, kBackgroundAlpha));
}

void ThumbnailPreviewOverlay::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes this widget receive the matching release, which is what closes the
    // preview.
    event->accept();
}

void ThumbnailPreviewOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The release must fall inside the overlay, so dragging out before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _close();
}

void ThumbnailPreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The constructor does not position the navigator; that first happens with the resize from the
    // host's geometry.
    placeNavigator();
}

// ---- the host ----

ThumbnailPreviewHost::ThumbnailPreviewHost(QWidget* child, QWidget* parent,
                                           ThumbnailPreviewDeps deps)
    : QWidget(parent), child_(child), deps_(std::move(deps)) {
    if (!deps_.getThumbnail) throw std::invalid_argument("The preview needs its thumbnails");
    if (!deps_.preview) throw std::invalid_argument("The preview needs its preview notifier");
    setObjectName(QStringLiteral("thumbnailPreviewHost"));
    child_->setParent(this);
    // Changing a widget's parent hides it, so the child has to be shown again.
    child_->show();
    listener_ = deps_.preview->addListener([this] { onPreviewChange(); });
    // The listener hears only later changes; this call shows a file that the notifier already
    // holds.
    onPreviewChange();
}

ThumbnailPreviewHost::~ThumbnailPreviewHost() {
    // The listener captures this host and the notifier outlives it, so it must be removed here.
    deps_.preview->removeListener(listener_);
}

// Compares UUID and version together, so setting the same version again keeps the overlay with its
// zoom, while another version of the same file gets a new one.
void ThumbnailPreviewHost::onPreviewChange() {
    const FileDBPtr file = deps_.preview->value();
    if (overlay_ && file && overlay_->key() == QString::fromStdString(file->uuidAndVersionId()))
        return;
    if (overlay_) {
        // The old overlay may be the one running this change (a key or a button).
        overlay_->retire();
        overlay_->hide();
        overlay_->deleteLater();
        // Cleared by hand, because the guarded pointer would stay set until the deferred deletion
        // runs.
        overlay_ = nullptr;
    }
    if (!file) return;
    overlay_ = new ThumbnailPreviewOverlay(file, deps_, this);
    overlay_->setGeometry(rect());
    overlay_->show();
    overlay_->raise();
}

void ThumbnailPreviewHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The host has no layout, so the child and the overlay are both sized here.
    child_->setGeometry(rect());
    if (overlay_) overlay_->setGeometry(rect());
}

}  // namespace vardelo
