/*
 * Controls a frameless window and supplies the parts that stand in for the system's caption and
 * border. The service filters the events of the attached widget and of its native window, and
 * turns state changes into the maximised and restored signals. The drag area and the caption
 * buttons call the service, and the buttons update themselves from its signals, whatever caused
 * the change. The frame works without the service and hands resizing to the window system.
 */
#include "platform/window_service.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <stdexcept>

namespace vardelo::platform {

WindowService::WindowService(QObject* parent) : QObject(parent) {}

void WindowService::initialize() {
    initialized_ = true;
}

// Null detaches the current window.
void WindowService::attach(QWidget* window) {
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window_) return;
    // The application draws its own title bar.
    window_->setWindowFlag(Qt::FramelessWindowHint, true);
    window_->installEventFilter(this);
    watchHandle();
}

// The native window may not exist yet at attach; the event filter calls this again on show and on
// a change of window id. Watching the same handle twice is avoided.
void WindowService::watchHandle() {
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (!handle || handle == watchedHandle_) return;
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedHandle_ = handle;
    handle->installEventFilter(this);
}

void WindowService::waitUntilReadyToShow(std::function<void()> ready) {
    // The service is the timer's context, so the callback is dropped if the service is destroyed
    // first.
    QTimer::singleShot(0, this, [ready = std::move(ready)] { ready(); });
}

void WindowService::maximize() {
    if (!window_) return;
    // Saved before the geometry changes, and not when already maximised, or a second call would
    // overwrite the normal size with the full-screen one.
    if (!window_->isMaximized()) normalGeometry_ = window_->geometry();
    // Without a window manager (a bare X server) the maximised state alone changes nothing.
    if (QScreen* screen = window_->screen()) window_->setGeometry(screen->availableGeometry());
    window_->showMaximized();
}

void WindowService::restore() {
    if (!window_) return;
    window_->showNormal();
    // The saved geometry is invalid until maximize() has stored one; then the size that showNormal
    // gives is kept.
    if (normalGeometry_.isValid()) window_->setGeometry(normalGeometry_);
}

void WindowService::minimize() {
    if (window_) window_->showMinimized();
}

void WindowService::close() {
    if (window_) window_->close();
}

void WindowService::bringToFront() {
    if (!window_) return;
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    if (window_->isMinimized())
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!window_->isVisible()) window_->show();
    window_->raise();
    window_->activateWindow();
}

bool WindowService::isMaximized() const {
    return window_ && window_->isMaximized();
}

// Observes without consuming: events go on to their target.
bool WindowService::eventFilter(QObject* watched, QEvent* event) {
    // The first web view or GL surface in the window makes Qt create its native window anew;
    // without a window manager the new one never gets the keyboard, so the window asks for it
    // again when the old one had it.
    if (window_ && watched == window_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        watchHandle();
    if (window_ && watched == watchedHandle_ && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        // Must be read now, while the old native window still exists; by the time the timer fires,
        // the focus is gone.
        hadKeyboard_ = QGuiApplication::focusWindow() == watchedHandle_;
        QPointer<QWidget> window = window_;
        QPointer<WindowService> self = this;
        // Deferred to the next turn of the event loop, when the new native window can be there.
        // Either object may be destroyed by then, hence the guarded pointers.
        QTimer::singleShot(0, window_, [self, window] {
            if (!self || !window || !self->hadKeyboard_) return;
            self->hadKeyboard_ = false;
            self->watchHandle();
            if (window->isVisible()) window->activateWindow();
        });
    }
    // The event carries the old state and the widget the new one. Signals go out just when the
    // maximised bit flips, so minimising a maximised window, which keeps that bit, emits neither.
    if (watched == window_ && event->type() == QEvent::WindowStateChange) {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowMaximized;
        const bool is = window_->windowState() & Qt::WindowMaximized;
        if (!was && is) emit maximized();
        if (was && !is) emit restored();
    }
    return QObject::eventFilter(watched, event);
}

WindowDragArea::WindowDragArea(WindowService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
    setMinimumHeight(32);
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    // The window system takes over the drag from here, which needs a native window; without one
    // the press is handled as usual.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    service_.isMaximized() ? service_.restore() : service_.maximize();
}

WindowCaptionButtons::WindowCaptionButtons(WindowService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto make = [this, layout](const QString& text, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        button->setFixedSize(46, 32);
        layout->addWidget(button);
        return button;
    };
    minimize_ = make(QStringLiteral("\u2013"), tr("Minimise"));
    maximize_ = make(QStringLiteral("\u25A1"), tr("Maximise"));
    close_ = make(QStringLiteral("\u2715"), tr("Close"));
    connect(minimize_, &QToolButton::clicked, &service_, &WindowService::minimize);
    connect(maximize_, &QToolButton::clicked, this,
            [this] { service_.isMaximized() ? service_.restore() : service_.maximize(); });
    connect(close_, &QToolButton::clicked, &service_, &WindowService::close);
    // The symbol follows the service's signals rather than the click, so a double click on the
    // drag area updates it too.
    connect(&service_, &WindowService::maximized, this,
            &WindowCaptionButtons::updateMaximizeButton);
    connect(&service_, &WindowService::restored, this, &WindowCaptionButtons::updateMaximizeButton);
}

void WindowCaptionButtons::updateMaximizeButton() {
    const bool max = service_.isMaximized();
    maximize_->setText(max ? QStringLiteral("\u2750") : QStringLiteral("\u25A1"));
    maximize_->setToolTip(max ? tr("Restore") : tr("Maximise"));
}

// The layout margins leave a strip of kBorder pixels that the page does not cover, so the mouse
// reaches the frame there. Adding the page to the layout makes the frame its parent.
WindowFrame::WindowFrame(QWidget* page, QWidget* parent) : QWidget(parent), page_(page) {
    if (!page) throw std::invalid_argument("the window frame needs a page");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->addWidget(page);
    // Without tracking, moves arrive just while a button is held, and the cursor would not change
    // on hover.
    setMouseTracking(true);
}

// Near a corner two edges are returned. With a width of 200 and a border of 4, x from 0 to 3 is
// left and 196 to 199 is right. A maximised window has no edges to resize.
Qt::Edges WindowFrame::edgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    if (window()->isMaximized()) return edges;
    if (pos.x() < kBorder) edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kBorder) edges |= Qt::RightEdge;
    if (pos.y() < kBorder) edges |= Qt::TopEdge;
    if (pos.y() >= height() - kBorder) edges |= Qt::BottomEdge;
    return edges;
}

void WindowFrame::mousePressEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges && window()->windowHandle()) {
        window()->windowHandle()->startSystemResize(edges);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowFrame::mouseMoveEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge))) {
        // Top left and bottom right share one diagonal cursor; the other two corners take the
        // opposite one.
        const bool mainDiagonal = ((edges & Qt::LeftEdge) && (edges & Qt::TopEdge)) ||
                                  ((edges & Qt::RightEdge) && (edges & Qt::BottomEdge));
        setCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        setCursor(Qt::SizeHorCursor);
    } else if (edges) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

}  // namespace vardelo::platform
