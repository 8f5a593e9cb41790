/*
 * Turns a load's outcome into one of four phases and shows the matching page of a stacked widget.
 * Changes of phase pass through LoadState::enter, which stores phase and failure text together and
 * emits changed only when one of them differs. LoadStateView::sync answers that signal, rewrites
 * the message and turns the stack only when the phase is not the one in shown_. Replacing a
 * default page sets the pointers to its parts to null, and later calls that style those parts test
 * for this and leave the caller's page alone.
 */
#include "widgets/load_state_view.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "widgets/delayed_widget.h"
#include "widgets/spinner.h"
#include "widgets/themed_style.h"
#include "ui_common/plain_text.h"

namespace vardelo {

// ---- state

QString LoadState::nameOf(Phase phase) {
    switch (phase) {
        case Phase::loading:
            return QStringLiteral("loading");
        case Phase::empty:
            return QStringLiteral("empty");
        case Phase::failed:
            return QStringLiteral("error");
        case Phase::content:
            break;
    }
    return QStringLiteral("content");
}

LoadState::Phase LoadState::phaseOf(bool loading, const std::optional<QString>& failure,
                                    bool empty) {
    // The order decides when inputs overlap: loading with an old failure still gives loading, and
    // a failure with empty = true gives failed. An empty failure string still counts as a failure,
    // since only its presence is tested.
    if (loading) return Phase::loading;
    if (failure) return Phase::failed;
    return empty ? Phase::empty : Phase::content;
}

void LoadState::setLoading() {
    // With keepsContent_ set, a reload from content changes nothing and emits nothing; from empty
    // or failed it still goes to loading.
    if (keepsContent_ && phase_ == Phase::content) return;
    enter(Phase::loading, {});
}

void LoadState::show(bool loading, const std::optional<QString>& failure, bool empty) {
    const Phase next = phaseOf(loading, failure, empty);
    // Goes through setLoading so that the keep-content rule applies here too. In the other phases
    // value_or gives an empty text unless phaseOf found a failure.
    if (next == Phase::loading)
        setLoading();
    else
        enter(next, failure.value_or(QString()));
}

void LoadState::enter(Phase phase, const QString& failure) {
    if (phase == phase_ && failure == failure_) return;
    // Both fields are stored before the signal, because sync reads them back from the state.
    phase_ = phase;
    failure_ = failure;
    emit changed();
}

// ---- view

namespace {

// Hands back the page and, through column, its layout with the upper stretch only. The caller adds
// its parts and then a closing stretch; without that the parts would sink to the bottom.
QWidget* centredColumn(QWidget* parent, QVBoxLayout** column) {
    auto* page = new QWidget(parent);
    *column = new QVBoxLayout(page);
    (*column)->addStretch(1);
    return page;
}

}  // namespace

LoadStateView::LoadStateView(QWidget* parent) : QWidget(parent), state_(new LoadState(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    auto* spinnerBox = new QWidget;
    auto* spinnerColumn = new QVBoxLayout(spinnerBox);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(new Spinner(32, spinnerBox), 0, Qt::AlignCenter);
    spinnerColumn->addStretch(1);
    loading_ = new DelayedWidget(spinnerBox, kSpinnerDelayMs, this);
    loading_->setObjectName(QStringLiteral("loadingPage"));
    stack_->addWidget(loading_);

    QVBoxLayout* emptyColumn = nullptr;
    empty_ = centredColumn(this, &emptyColumn);
    empty_->setObjectName(QStringLiteral("emptyPage"));
    emptyIcon_ = new QLabel(empty_);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    // Hidden until setEmpty names an icon, so that the blank label takes no room above the text.
    emptyIcon_->hide();
    emptyColumn->addWidget(emptyIcon_);
    emptyTitle_ = ui::plainLabel(QString(), empty_, "emptyTitle");
    emptyTitle_->setAlignment(Qt::AlignCenter);
    QFont titleFont = emptyTitle_->font();
    titleFont.setWeight(QFont::Medium);
    emptyTitle_->setFont(titleFont);
    emptyTitle_->hide();
    emptyColumn->addWidget(emptyTitle_);
    emptyText_ = ui::plainLabel(QString(), empty_, "loadEmptyText");
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);
    stack_->addWidget(empty_);

    failed_ = new QScrollArea(this);
    failed_->setObjectName(QStringLiteral("failedPage"));
    failed_->setWidgetResizable(true);
    failed_->setFrameShape(QFrame::NoFrame);
    QWidget* failedBody = centredColumn(failed_, &failedColumn_);
    failed_->setWidget(failedBody);
    failedIcon_ = new QLabel(failedBody);
    failedIcon_->setAlignment(Qt::AlignCenter);
    failedColumn_->addWidget(failedIcon_);
    failedTitle_ = ui::plainLabel(QString(), failedBody, "failedTitle");
    failedTitle_->setAlignment(Qt::AlignCenter);
    QFont bold = failedTitle_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    failedTitle_->setFont(bold);
    failedTitle_->hide();
    failedColumn_->addWidget(failedTitle_);
    failedText_ = ui::plainLabel(QString(), failedBody, "errorText");
    failedText_->setAlignment(Qt::AlignCenter);
    failedText_->setWordWrap(true);
    failedColumn_->addWidget(failedText_);
    retry_ = new QPushButton(QStringLiteral("Retry"), failedBody);
    retry_->setObjectName(QStringLiteral("retry"));
    failedColumn_->addWidget(retry_, 0, Qt::AlignHCenter);
    failedColumn_->addStretch(1);
    connect(retry_, &QPushButton::clicked, this, &LoadStateView::retryRequested);
    stack_->addWidget(failed_);

    connect(state_, &LoadState::changed, this, &LoadStateView::sync);
    ui::followPalette(this, [](QWidget* w) { static_cast<LoadStateView*>(w)->applyColors(); });
    // The first sync must come after the three built-in pages exist: shown_ is still unset, so it
    // runs the loading case and picks the starting page.
    sync();
}

void LoadStateView::setContent(QWidget* page) {
    if (content_) {
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = page;
    if (page) stack_->addWidget(page);
    // Removing the current page lets the stack pick another by itself, while shown_ may still
    // equal the phase. Clearing it makes sync choose again; as a side effect, a call during
    // loading restarts the spinner's delay.
    shown_.reset();
    sync();
}

void LoadStateView::setEmpty(const QString& text, const QString& icon, int iconSize) {
    if (!emptyText_) return;  // the caller's own page
    ui::setPlainText(emptyText_, text);
    emptyIconName_ = icon;
    emptyIconSize_ = iconSize;
    emptyIcon_->setVisible(!icon.isEmpty());
    applyColors();
}

void LoadStateView::setEmptyPage(QWidget* page) {
    // Asked before the removal, which changes the stack's current widget; sync would not restore
    // it because the phase stays the same.
    const bool current = stack_->currentWidget() == empty_;
    stack_->removeWidget(empty_);
    empty_->deleteLater();
    empty_ = page;
    emptyIcon_ = nullptr;
    emptyTitle_ = nullptr;
    emptyText_ = nullptr;
    emptyIconName_.clear();
    stack_->addWidget(page);
    if (current) stack_->setCurrentWidget(page);
}

void LoadStateView::setEmptyTitle(const QString& title) {
    if (!emptyTitle_) return;
    ui::setPlainText(emptyTitle_, title);
    emptyTitle_->setVisible(!title.isEmpty());
}

void LoadStateView::setFailedIcon(const QString& icon, int size,
                                  std::function<QColor(const ColorScheme&)> tone) {
    failedIconName_ = icon;
    failedIconSize_ = size;
    failedTone_ = std::move(tone);
    applyColors();
}

void LoadStateView::setFailedTitle(const QString& title) {
    if (!failedTitle_) return;
    ui::setPlainText(failedTitle_, title);
    failedTitle_->setVisible(!title.isEmpty());
}

void LoadStateView::setFailedPrefix(const QString& prefix) {
    failedPrefix_ = prefix;
    sync();
}

void LoadStateView::setFailedTextInErrorColor(bool error) {
    failedInErrorColor_ = error;
    applyColors();
}

void LoadStateView::setFailedBody(QWidget* body) {
    // takeWidget hands over ownership, and the delete destroys the icon, the labels, Retry and any
    // added widgets with the body. The pointers below must be cleared because applyColors would
    // otherwise use them.
    delete failed_->takeWidget();
    failedIcon_ = failedTitle_ = failedText_ = nullptr;
    retry_ = nullptr;
    failedColumn_ = nullptr;
    failed_->setWidget(body);
}

void LoadStateView::addToFailedPage(QWidget* widget) {
    if (!failedColumn_) return;
    widget->setParent(failed_->widget());
    // The last item is the closing stretch. With the six items built by the constructor the index
    // is 5, just below Retry; the next widget goes to 6, so widgets stay in call order.
    failedColumn_->insertWidget(failedColumn_->count() - 1, widget);
}

void LoadStateView::setFailedMargins(const QMargins& margins) {
    if (failedColumn_) failedColumn_->setContentsMargins(margins);
}

void LoadStateView::setSpinnerDelay(int ms) {
    loading_->rebuild(loading_->child(), ms);
}

QWidget* LoadStateView::currentPage() const {
    return stack_->currentWidget();
}

void LoadStateView::sync() {
    const LoadState::Phase phase = state_->phase();
    // Done before the phase test, since a new message or prefix can arrive while the failed page
    // already shows.
    if (failedText_) ui::setPlainText(failedText_, failedPrefix_ + state_->failure());
    if (shown_ == phase) return;
    shown_ = phase;
    switch (phase) {
        case LoadState::Phase::loading:
            // Every load waits its delay again before anything spins.
            loading_->rebuild();
            stack_->setCurrentWidget(loading_);
            break;
        case LoadState::Phase::empty:
            stack_->setCurrentWidget(empty_);
            break;
        case LoadState::Phase::failed:
            stack_->setCurrentWidget(failed_);
            break;
        case LoadState::Phase::content:
            // Without a content page the stack keeps the page it had, until setContent clears
            // shown_ and syncs again.
            if (content_) stack_->setCurrentWidget(content_);
            break;
    }
}

void LoadStateView::applyColors() {
    const ColorScheme scheme = currentScheme();
    const QColor muted = scheme.onSurfaceVariant;
    if (emptyIcon_ && !emptyIconName_.isEmpty())
        emptyIcon_->setPixmap(ui::materialIcon(emptyIconName_, muted, emptyIconSize_)
                                  .pixmap(emptyIconSize_, emptyIconSize_));
    if (emptyText_) emptyText_->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    if (!failedText_) return;  // the caller's own failed body
    // The tone is worked out from the current scheme on each call, so a caller's tone follows a
    // theme switch as the default error colour does.
    const QColor tone = failedTone_ ? failedTone_(scheme) : scheme.error;
    failedIcon_->setPixmap(ui::materialIcon(failedIconName_, tone, failedIconSize_)
                               .pixmap(failedIconSize_, failedIconSize_));
    failedText_->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg((failedInErrorColor_ ? scheme.error : scheme.onSurface).name()));
    retry_->setIcon(ui::materialIcon(QStringLiteral("refresh"), scheme.onSurface, 18));
}

}  // namespace vardelo
