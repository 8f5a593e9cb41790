/*
 * Runs named guided tours over a window: a registered tour walks through a list of step keys, and
 * each step whose target is visible gets a dimming cover with a cut-out and a card. start() arms a
 * single-shot timer, which enters advanceTo(); a tap on the card, the Skip button and a press on
 * the cut-out come back as signals to next(), dismiss() and clickTarget(). Steps are kept apart
 * from tours and looked up when their turn comes, so pages can add and remove them during a run. A
 * run's state is its pending timer, its dimmer and its index, which hide() resets together.
 */
#include "services/onboarding/tour_overlay.h"

#include <QApplication>
#include <QKeyEvent>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/navigator.h"

namespace vardelo::onboarding {

// The halving is in whole pixels: a window 900 wide gives a card of 450, one 1200 wide gives 520
// instead of 600.
int TourOverlay::cardWidthFor(int windowWidth) {
    return std::min(windowWidth / 2, kMaxCardWidth);
}

void TourOverlay::registerTour(const QString& name, std::function<void()> onFinish,
                               std::function<void()> onDismiss) {
    // emplace() leaves an existing entry as it is, so without this a second registration would
    // keep the old callbacks.
    unregisterTour(name);
    Run run;
    run.onFinish = std::move(onFinish);
    run.onDismiss = std::move(onDismiss);
    tours_.emplace(name, std::move(run));
}

void TourOverlay::unregisterTour(const QString& name) {
    auto it = tours_.find(name);
    if (it == tours_.end()) return;
    // The dimmer is a child of the window and the run only points to it, so erasing the entry
    // alone would leave the cover on screen.
    hide(it->second);
    tours_.erase(it);
}

bool TourOverlay::isRegistered(const QString& name) const {
    return tours_.count(name) != 0;
}

void TourOverlay::addStep(const QString& key, TourStep step) {
    // Read before the move below, after which step can no longer be relied on.
    QWidget* target = step.target;
    steps_[key] = std::move(step);
    if (target) {
        // A widget announces its end before its guards are cleared: compare the object.
        connect(target, &QObject::destroyed, this, [this, key](QObject* gone) {
            // The key may belong to a step on another widget by now, since addStep() replaces
            // entries while the old widget's connection stays. The entry goes only if its target
            // is the dying widget or already gone.
            auto it = steps_.find(key);
            if (it != steps_.end() && (!it->second.target || it->second.target.data() == gone))
                steps_.erase(it);
        });
    }
}

void TourOverlay::removeStep(const QString& key) {
    steps_.erase(key);
}

bool TourOverlay::hasStep(const QString& key) const {
    return steps_.count(key) != 0;
}

void TourOverlay::start(const QString& name, const QStringList& keys,
                        std::chrono::milliseconds delay) {
    auto it = tours_.find(name);
    if (it == tours_.end()) return;
    Run& run = it->second;
    // A restart drops whatever the tour was showing or waiting for, without running either
    // callback.
    hide(run);
    run.keys = keys;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    run.pending = timer;
    connect(timer, &QTimer::timeout, this, [this, name, timer] {
        timer->deleteLater();
        auto found = tours_.find(name);
        // hide() only schedules a replaced timer for deletion, so it may still fire. Comparing it
        // with the pending one makes a stale timer harmless, even after the tour was started or
        // registered again under the same name.
        if (found == tours_.end() || found->second.pending != timer) return;
        found->second.pending = nullptr;
        advanceTo(name, 0);
    });
    // Even a delay of zero goes through the event loop, so the first step appears after start()
    // has returned.
    timer->start(delay);
}

bool TourOverlay::isPending(const QString& name) const {
    auto it = tours_.find(name);
    return it != tours_.end() && it->second.pending;
}

bool TourOverlay::isStepShown(const QString& name) const {
    auto it = tours_.find(name);
    // The guarded pointer turns null by itself when the window is destroyed together with the
    // dimmer, so no separate flag has to be kept in step.
    return it != tours_.end() && it->second.dimmer;
}

std::optional<QString> TourOverlay::currentStepKey(const QString& name) const {
    auto it = tours_.find(name);
    if (it == tours_.end() || !it->second.dimmer) return std::nullopt;
    return it->second.keys.value(it->second.index);
}

void TourOverlay::next(const QString& name) {
    auto it = tours_.find(name);
    if (it == tours_.end() || !it->second.dimmer) return;
    advanceTo(name, it->second.index + 1);
}

void TourOverlay::dismiss(const QString& name) {
    auto it = tours_.find(name);
    // A tour still waiting for its timer can be dismissed too, and its callback runs just as for a
    // shown step.
    if (it == tours_.end() || (!it->second.dimmer && !it->second.pending)) return;
    hide(it->second);
    // The callback is copied because it may unregister the tour, which would destroy the stored
    // function while it runs. The tour is hidden first, so the callback may also start it again.
    auto onDismiss = it->second.onDismiss;
    if (onDismiss) onDismiss();
}

void TourOverlay::clickTarget(const QString& name) {
    auto key = currentStepKey(name);
    if (!key) return;
    auto step = steps_.find(*key);
    if (step == steps_.end() || !step->second.onTargetClick) return;
    // Copied before anything else runs: the finish callback may remove the step or the whole tour,
    // and the action is still needed after it.
    auto action = step->second.onTargetClick;
    auto it = tours_.find(name);
    hide(it->second);
    auto onFinish = it->second.onFinish;
    if (onFinish) onFinish();
    action();
}

TourCard* TourOverlay::card(const QString& name) const {
    auto it = tours_.find(name);
    return it == tours_.end() || !it->second.dimmer ? nullptr : it->second.dimmer->card();
}

TourDimmer* TourOverlay::dimmer(const QString& name) const {
    auto it = tours_.find(name);
    return it == tours_.end() ? nullptr : it->second.dimmer.data();
}

void TourOverlay::hide(Run& run) {
    if (run.pending) run.pending->deleteLater();
    run.pending = nullptr;
    if (run.dimmer) {
        run.dimmer->hide();
        // Deletion is deferred because the call often comes from a signal of the card, a child of
        // the dimmer, and deleting at once would destroy the sender in the middle of its own
        // signal. The hide() before it takes the cover away immediately and gives the keyboard
        // back through hideEvent().
        run.dimmer->deleteLater();
    }
    run.dimmer = nullptr;
    run.index = -1;
}

void TourOverlay::advanceTo(const QString& name, int index) {
    auto it = tours_.find(name);
    if (it == tours_.end()) return;
    Run& run = it->second;
    // The old cover is hidden before the new one is built, so its hideEvent() has returned the
    // keyboard by the time the new showEvent() notes which widget holds it.
    if (run.dimmer) {
        run.dimmer->hide();
        run.dimmer->deleteLater();
        run.dimmer = nullptr;
    }
    // Steps whose anchor is gone or off screen are passed over.
    for (int i = index; i < run.keys.size(); ++i) {
        auto step = steps_.find(run.keys[i]);
        if (step == steps_.end() || !step->second.target || !step->second.target->isVisible())
            continue;
        QWidget* target = step->second.target;
        // Made without a parent; the dimmer's constructor adopts the card, which is then deleted
        // with it.
        auto* card = new TourCard(step->second.title, step->second.description, nullptr);
        auto* dimmer = new TourDimmer(target->window(), target, card, this);
        // The index of the step really shown is kept, not the one asked for. With keys A, B, C and
        // B hidden, next() from A asks for 1, shows C and stores 2; the following next() asks for
        // 3 and finishes.
        run.index = i;
        run.dimmer = dimmer;
        connect(card, &TourCard::tapped, this, [this, name] { next(name); });
        connect(card, &TourCard::skipped, this, [this, name] { dismiss(name); });
        connect(dimmer, &TourDimmer::targetClicked, this, [this, name] { clickTarget(name); });
        dimmer->show();
        dimmer->raise();
        return;
    }
    // The timer enters with index 0, next() with at least 1. A run that finds no visible target at
    // its start therefore ends quietly with neither callback, while one that runs out of steps
    // later counts as finished.
    bool wasShown = index > 0;
    run.index = -1;
    auto onFinish = run.onFinish;
    if (wasShown && onFinish) onFinish();
}

TourCard::TourCard(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tourCard"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 10);
    layout->setSpacing(8);
    title_ = new QLabel(title, this);
    // Plain text keeps the label from guessing a format, so markup characters in a title appear as
    // they are.
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    title_->setFont(bold);
    title_->setWordWrap(true);
    description_ = new QLabel(description, this);
    description_->setTextFormat(Qt::PlainText);
    // Wrapping makes the card's height depend on its width, which is why relayout() fixes the
    // width before it asks for the height.
    description_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(description_);
    auto* row = new QHBoxLayout;
    skip_ = new QPushButton(QStringLiteral("Skip"), this);
    skip_->setFlat(true);
    skip_->setCursor(Qt::PointingHandCursor);
    connect(skip_, &QPushButton::clicked, this, &TourCard::skipped);
    auto* hint = new QLabel(QStringLiteral("Click to continue"), this);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    row->addWidget(skip_);
    row->addStretch(1);
    row->addWidget(hint);
    layout->addLayout(row);
}

void TourCard::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the card and released outside is no tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void TourCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The four pixels left free at the bottom hold the shadow, which is shifted down by up to
    // three.
    QRectF r = QRectF(rect()).adjusted(2, 1, -2, -4);
    // A soft shadow below, then the raised surface with a thin outline.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // The layers at offsets 3, 2 and 1 get alphas 54, 36 and 18; the surface drawn last covers
        // them except for the strip below it.
        p.setBrush(QColor(0, 0, 0, 18 * i));
        p.drawRoundedRect(r.translated(0, i), 12, 12);
    }
    QColor surface = palette().color(QPalette::Base);
    p.setBrush(surface);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawRoundedRect(r, 12, 12);
}

namespace {

// The dim over the window's title bar, around the step's cut-out; presses go through it.
class BarShade : public QWidget {
  public:
    BarShade(QWidget* window, const TourDimmer* dimmer) : QWidget(window), dimmer_(dimmer) {
        setObjectName(QStringLiteral("tourBarShade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath dim;
        dim.addRect(rect());
        QPainterPath hole;
        // The cut-out is in the dimmer's coordinates. Both widgets are children of the same
        // window, so adding the dimmer's position and subtracting this one's converts it. With the
        // dimmer gone the hole is empty.
        if (dimmer_) hole.addRoundedRect(dimmer_->cutout().translated(dimmer_->pos() - pos()), 8, 8);
        p.fillPath(dim.subtracted(hole), QColor(0, 0, 0, qRound(255 * TourOverlay::kDimOpacity)));
    }

  private:
    QPointer<const TourDimmer> dimmer_;
};

}  // namespace

TourDimmer::TourDimmer(QWidget* window, QWidget* target, TourCard* card, TourOverlay* overlay)
    : QWidget(window), target_(target), card_(card), overlay_(overlay) {
    setObjectName(QStringLiteral("tourDimmer"));
    // A step of a page's tour: it goes with the page.
    setProperty(kEndsWithPage, true);
    setFocusPolicy(Qt::StrongFocus);
    card_->setParent(this);
    // Both are watched because the cut-out depends on the window's size and on the target's place
    // in it; eventFilter() lays everything out again when either changes.
    window->installEventFilter(this);
    if (target) target->installEventFilter(this);
    relayout();
}

QRect TourDimmer::cutout() const {
    if (!target_) return {};
    // mapTo() needs the parent to be an ancestor of the target, which holds because advanceTo()
    // passes the target's own window. A target of 200 x 40 at (100, 60) gives a cut-out of 216 x
    // 56 at (92, 52) when the dimmer sits at the origin.
    QPoint topLeft = target_->mapTo(parentWidget(), QPoint(0, 0)) - pos();
    return QRect(topLeft, target_->size())
        .adjusted(-TourOverlay::kCutoutMargin, -TourOverlay::kCutoutMargin,
                  TourOverlay::kCutoutMargin, TourOverlay::kCutoutMargin);
}

void TourDimmer::relayout() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    // The window's own title bar stays out of the shade, its close button working (without a
    // window manager it is the only close); a target on the bar keeps its cut-out, whose
    // click still counts as the step's.
    const int top = overlay_ && overlay_->uncoveredTop()
                        ? std::clamp(overlay_->uncoveredTop()(parentWidget()), 0, height())
                        : 0;
    if (top > 0) {
        // A widget neither paints nor takes the mouse outside its mask, so presses on the bar
        // reach the bar.
        setMask(QRegion(rect()).subtracted(QRegion(0, 0, width(), top)).united(QRegion(cutout())));
        // A child of the window rather than of the dimmer, whose mask would clip it away.
        if (!barShade_) barShade_ = new BarShade(parentWidget(), this);
        barShade_->setGeometry(0, 0, width(), top);
        // The constructor also comes through here, before the dimmer shows; the strip then stays
        // hidden until showEvent().
        barShade_->setVisible(isVisible());
        barShade_->raise();
        barShade_->update();
    } else {
        clearMask();
        if (barShade_) barShade_->hide();
    }
    int width = TourOverlay::cardWidthFor(this->width());
    card_->setFixedWidth(width);
    int height = card_->heightForWidth(width);
    // heightForWidth() gives -1 when the layout has no height that depends on its width.
    if (height <= 0) height = card_->sizeHint().height();
    card_->setFixedHeight(height);
    QRect hole = cutout();
    // Below the target when it fits, else above; kept inside the window.
    int x = std::clamp(hole.center().x() - width / 2, 8, std::max(8, this->width() - width - 8));
    int y = hole.bottom() + 12;
    // In a window 600 high with a hole from 500 to 560, a card 100 high would start at 572 and end
    // at 672, beyond 592, so it moves up to 500 - 12 - 100 = 388.
    if (y + height > this->height() - 8) y = std::max(8, hole.top() - 12 - height);
    card_->move(x, y);
    update();
}

bool TourDimmer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
        if (watched == parentWidget() || watched == target_) relayout();
    }
    return QWidget::eventFilter(watched, event);
}

bool TourDimmer::event(QEvent* event) {
    // Qt sends this event before it looks for a matching shortcut. Accepting it turns the key into
    // an ordinary press for the dimmer, so the page's shortcuts stay silent.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        if (key == Qt::Key_Escape) return QWidget::event(event);
        // A held key repeats, and without this test it would race through the steps. Emitting the
        // card's own signal sends the keyboard down the same path as a click on the card.
        if (!press->isAutoRepeat() &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space))
            emit card_->tapped();
        // Tab included: the focus stays on the tour.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

TourDimmer::~TourDimmer() {
    // The strip belongs to the window and would outlive the dimmer. The guarded pointer is null if
    // the window has already deleted it.
    delete barShade_.data();
}

void TourDimmer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // relayout() sets a mask only when the window has a title bar to leave free.
    if (barShade_ && !mask().isEmpty()) {
        barShade_->show();
        barShade_->raise();
    }
    if (QWidget* focused = QApplication::focusWidget(); focused && focused != this)
        previousFocus_ = focused;
    setFocus(Qt::OtherFocusReason);
}

void TourDimmer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (barShade_) barShade_->hide();
    // The shade held the keyboard: left on it, every key would go nowhere.
    static const TourOverlay::KeyboardReturn none;
    // The overlay may already be gone; the empty static function then gives the reference
    // something to bind to.
    const auto& give = overlay_ ? overlay_->keyboardReturn() : none;
    if (give && parentWidget())
        give(window(), previousFocus_);
    else if (previousFocus_ && previousFocus_->isVisible())
        previousFocus_->setFocus(Qt::OtherFocusReason);
}

void TourDimmer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.addRect(rect());
    QPainterPath hole;
    hole.addRoundedRect(cutout(), 8, 8);
    // 255 * 0.55 rounds to an alpha of 140, the same as in BarShade, so bar and page look like one
    // shade.
    p.fillPath(dim.subtracted(hole), QColor(0, 0, 0, qRound(255 * TourOverlay::kDimOpacity)));
}

void TourDimmer::mousePressEvent(QMouseEvent* event) {
    // The dimmed window takes every click; one on the target counts as a click on it.
    if (cutout().contains(event->position().toPoint())) emit targetClicked();
    event->accept();
}

}  // namespace vardelo::onboarding
