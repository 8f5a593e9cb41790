/*
 * Keeps a panel over the right edge of a host widget and moves it between an open and a nearly
 * hidden position. The selection listener made in attach() goes through follow() to setFile() and
 * place(), the host's resize and Escape arrive in eventFilter(), and clicks and drags go through
 * setOpen() and dragHandle(). Each of these paths that moves the panel ends in place(), which
 * takes its rectangle from geometryIn(). area_ keeps the last host rectangle, so a toggle or a
 * drag can place the panel again without a new resize.
 */
#include "screens/opened_dataset/metadata_side_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegion>
#include <QResizeEvent>
#include <QToolButton>

#include "logging/app_logger.h"
#include "settings/settings_manager.h"
#include "widgets/home_icons.h"

namespace vardelo {

namespace {

// 10 pixels wide with a 1-pixel line; dragging it changes the panel's width.
class WidthHandle : public QWidget {
  public:
    explicit WidthHandle(MetadataSidePanel* panel) : QWidget(panel), panel_(panel) {
        setObjectName(QStringLiteral("metadataDragHandle"));
        setFixedWidth(MetadataSidePanel::kHandleWidth);
        setCursor(Qt::SizeHorCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Mid));
        const int x = width() / 2;
        p.drawLine(x, 0, x, height());
    }
    // Positions are global because the handle moves with the panel during the drag: local ones
    // would shift under the pointer and spoil the next step.
    void mousePressEvent(QMouseEvent* e) override { lastX_ = e->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) return;
        const double x = e->globalPosition().x();
        panel_->dragHandle(x - lastX_);
        lastX_ = x;
    }

  private:
    MetadataSidePanel* panel_;
    double lastX_ = 0;
};

}  // namespace

bool MetadataSidePanel::isShownFor(const FileDBPtr& file) {
    if (!file) return false;
    return file->type == FileDBType::HDF5 || file->type == FileDBType::HDF5_NETCDF ||
           file->type == FileDBType::HDF5_CACHE;
}

// dx is positive to the right. From 500, a dx of -50 gives 550, while a dx of 400 would give 100
// and is held at 220.
double MetadataSidePanel::draggedWidth(double width, double dx) {
    return std::clamp(width - dx, kMinWidth, kMaxWidth);
}

MetadataSidePanel* MetadataSidePanel::attach(QWidget& host, ValueNotifier<FileDBPtr>& selected,
                                             ViewerFactory viewer) {
    try {
        auto* side = new MetadataSidePanel(&host, std::move(viewer));
        // The listener only hears later changes, so the file selected now is taken over by hand.
        side->follow(selected.value());
        QPointer<MetadataSidePanel> guard = side;
        ValueNotifier<FileDBPtr>* file = &selected;
        // Never removed: the selection ends after the host's children.
        selected.addListener([guard, file] {
            // The listener can outlive the panel; the guard is then null and the call does
            // nothing.
            if (guard) guard->follow(file->value());
        });
        host.installEventFilter(side);
        return side;
    } catch (const std::exception& e) {
        logger().e(QStringLiteral("Error in metadataExplorerPanel ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// When the new file has no metadata panel, the old view is kept behind the hidden panel. Coming
// back to the same file version finds it again in setFile() and does not build it anew.
void MetadataSidePanel::follow(const FileDBPtr& file) {
    const bool shown = isShownFor(file);
    setVisible(shown);
    if (!shown) return;
    setFile(file);
    if (auto* p = parentWidget()) place(p->rect(), false);
}

// Sees the host's events before the host does. A resize places the panel without a slide, which
// also ends one that is still running.
bool MetadataSidePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) {
            place(parentWidget()->rect(), false);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                setOpen(false);
                return true;  // handled, also when it was closed
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

MetadataSidePanel::MetadataSidePanel(QWidget* parent, ViewerFactory viewer)
    : QWidget(parent), makeViewer_(std::move(viewer)) {
    setObjectName(QStringLiteral("metadataSidePanel"));
    width_ = kDefaultWidth;
    try {
        if (auto stored = SettingsManager::getJsonPanelWidth()) width_ = *stored;
    } catch (const std::exception&) {
        // Nobody signed in: the default width.
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("metadataTabButton"));
    button_->setCheckable(true);
    button_->setAutoRaise(true);
    button_->setFixedSize(kButtonStrip, 44);
    button_->setIcon(homeMaterialIcon(QStringLiteral("data_object"), {}, 20));
    button_->setIconSize(QSize(20, 20));
    styleButton();
    connect(button_, &QToolButton::clicked, this, [this] { toggle(); });
    row->addWidget(button_, 0, Qt::AlignTop);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("metadataContent"));
    content_->setAutoFillBackground(true);
    auto* inner = new QHBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // The layout below moves the handle into content_, so it keeps its own pointer to the panel
    // and does not use its parent.
    handle_ = new WidthHandle(this);
    inner->addWidget(handle_);
    row->addWidget(content_, 1);
    slide_ = new QPropertyAnimation(this, "geometry", this);
    slide_->setDuration(kSlideMs);
    slide_->setEasingCurve(QEasingCurve::InOutCubic);
    updateButton();
}

void MetadataSidePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

// The strip beside the content is the button's only: below the button the panel lets the
// mouse through to what lies under it, such as the scroll bar of a plot grid.
void MetadataSidePanel::updateMask() {
    // In a panel 535 wide this is the button's 35 by 44 pixels plus a content area 500 wide from x
    // = 35 at full height.
    QRegion region(0, 0, kButtonStrip, button_->height());
    region += QRect(kButtonStrip, 0, std::max(0, width() - kButtonStrip), height());
    setMask(region);
}

// A style sheet takes its palette() colours when set: set again on a theme switch.
void MetadataSidePanel::styleButton() {
    button_->setStyleSheet(QString());
    button_->setStyleSheet(QStringLiteral(
        "QToolButton { border-top-left-radius: 10px; border-bottom-left-radius: 10px;"
        " background: palette(button); }"
        "QToolButton:checked { background: palette(highlight); }"));
}

void MetadataSidePanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The style sheet is set on the button and not on this widget, so the call does not come back
    // here.
    if (event->type() == QEvent::PaletteChange && button_) styleButton();
}

void MetadataSidePanel::updateButton() {
    // A click has already flipped the button, but Escape and direct calls of setOpen() have not.
    // setChecked() does not emit clicked, so this cannot toggle again.
    button_->setChecked(open_);
    button_->setToolTip((open_ ? QStringLiteral("Hide") : QStringLiteral("Show")) +
                        QStringLiteral(" HDF5 metadata"));
}

void MetadataSidePanel::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    updateButton();
    // Before the first place() there is no area: only the state is kept, and the next place() uses
    // it.
    if (!area_.isNull()) place(area_, true);
}

void MetadataSidePanel::dragHandle(double dx) {
    width_ = draggedWidth(width_, dx);
    try {
        SettingsManager::setJsonPanelWidth(width_);
    } catch (const std::exception&) {
        // Nobody signed in: the width lives only in this panel.
    }
    if (!area_.isNull()) place(area_, false);
}

void MetadataSidePanel::setFile(const FileDBPtr& file) {
    const QString key = file ? QString::fromStdString(file->uuidAndVersionId()) : QString();
    // hasFile_ tells "no file" from a file with an empty key. Without a view the call goes on even
    // for the same file, so a factory that returned none is asked again.
    if (viewer_ && hasFile_ == static_cast<bool>(file) && key == fileKey_) return;
    fileKey_ = key;
    hasFile_ = static_cast<bool>(file);
    // The old view lives on until control is back in the event loop, so code of its own that is
    // still running can finish.
    if (viewer_) viewer_->deleteLater();
    viewer_ = nullptr;
    if (makeViewer_) {
        viewer_ = makeViewer_(file, content_);
        if (viewer_) {
            viewer_->setObjectName(key.isEmpty() ? QStringLiteral("noFile") : key);
            content_->layout()->addWidget(viewer_);
        }
    }
}

// A closed panel keeps its size and moves right by the content width, leaving just the button
// strip inside. With an area 1200 wide and width_ 500, the panel is 535 wide and starts at x = 665
// when open, at 1165 when closed. Both uses of width_ are cut to whole pixels alike, so the
// visible strip stays exactly 35. The + 1 is there because QRect::right() is the last pixel
// inside.
QRect MetadataSidePanel::geometryIn(const QRect& area, bool open) const {
    const int w = static_cast<int>(width_) + kButtonStrip;
    const int right = area.right() + 1 + (open ? 0 : static_cast<int>(width_));
    return QRect(right - w, area.top(), w, area.height());
}

void MetadataSidePanel::place(const QRect& area, bool animate) {
    area_ = area;
    const QRect target = geometryIn(area, open_);
    // A running slide would overwrite the geometry set below.
    slide_->stop();
    if (animate && isVisible()) {
        // Starting from the present geometry lets a toggle in the middle of a slide turn round
        // without a jump.
        slide_->setStartValue(geometry());
        slide_->setEndValue(target);
        slide_->start();
    } else {
        setGeometry(target);
    }
    // Children the host added later would otherwise lie on top.
    raise();
}

}  // namespace vardelo
