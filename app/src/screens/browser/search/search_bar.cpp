/*
 * Narrows the datasets by a free-text query and by attribute values offered as chips. SearchBarApp
 * writes its field's text into the shared QuerySelectionNotifier after a pause in typing, and
 * opens a popup holding an AttributeSelectionWidget. The widget's AttributeSelectionState fetches
 * the attributes for the current selection, sorts and filters them, and has the chips rebuilt
 * through `changed`. A clicked chip alters the shared selection and starts a new fetch. Chosen
 * values therefore outlive the popup, while the text typed to filter the chips goes with it.
 */
#include "screens/browser/search/search_bar.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "gateway/server_gateway.h"
#include "logging/uncaught_errors.h"
#include "models/query_selection.h"
#include "session/server_reachability.h"
#include "ui_common/outside_text.h"
#include "ui_common/plain_label.h"
#include "ui_common/flow_layout.h"
#include "ui_common/plain_text.h"
#include "widgets/home_icons.h"
#include "widgets/keyboard_return.h"

namespace vardelo {

DistinctAttributesFetch distinctAttributesOf(ServerGateway& gateway) {
    // Holds the gateway by reference, so the gateway must outlive every copy of this function.
    return [&gateway](kaplet_client::DatasetSelection s) {
        return gateway.getDistinctAttributes(std::move(s));
    };
}

AttributeSelectionState::AttributeSelectionState(DistinctAttributesFetch fetch,
                                                 QuerySelectionNotifier& selection, QObject* parent)
    : QObject(parent),
      fetch_(std::move(fetch)),
      selection_(selection),
      debounce_(new QTimer(this)) {
    // Nothing is fetched in this constructor; the owner calls fetchAttributes once it is connected
    // to `changed`.
    if (!fetch_) throw std::invalid_argument("The attribute selection needs a fetch");
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    connect(debounce_, &QTimer::timeout, this, &AttributeSelectionState::refilter);
}

// Puts the keys with the fewest values first. The sort is stable, so keys with equally many stay
// in the answer's order: a with 3 values, b with 1 and c with 3 become b, a, c.
AttributeValues AttributeSelectionState::sortedByValueCount(AttributeValues entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.size() < b.second.size();
    });
    return entries;
}

// Matches the values, not the keys, ignoring letter case. With color: red, green and size: 10, the
// text "ED" leaves only color: red. A key without a matching value is dropped, and so is one that
// came with no values, even when the text is empty.
AttributeValues AttributeSelectionState::filtered(const AttributeValues& entries,
                                                  const QString& text) {
    const QString needle = text.toLower();
    AttributeValues out;
    for (const auto& [key, values] : entries) {
        QStringList kept;
        for (const auto& v : values)
            if (v.toLower().contains(needle)) kept.append(v);
        if (!kept.isEmpty()) out.append({key, kept});
    }
    return out;
}

void AttributeSelectionState::fetchAttributes() {
    // Closing the popup destroys this state while a request may still be under way, so the
    // callback checks this pointer before touching any member.
    QPointer<AttributeSelectionState> self(this);
    rest::Future<AttributeValues> answer;
    try {
        answer = fetch_(selection_.getDatsetSelection());
    } catch (...) {
        // A request that throws at once is only reported; the chips and the notice stay as they
        // were.
        reportUnawaitedFailure(std::current_exception());
        return;
    }
    // Answers are applied in the order they arrive.
    answer.onFinished([self](const auto& done) {
        if (done.hasError()) {
            // Reported before the check for the state, so a failure is not lost when the popup has
            // closed meanwhile.
            reportRequestFailure(QStringLiteral("failed fetching the distinct attributes: "), done.error());
            if (!self) return;
            const bool unreadable = isUnreadableAnswer(done.error());
            // The last good entries stay shown on failure, so only a change of the notice needs a
            // redraw. Another kind of failure after an unreadable answer takes the notice away.
            if (unreadable != self->unreadable_) {
                self->unreadable_ = unreadable;
                emit self->changed();
            }
            return;
        }
        if (!self) return;
        self->unreadable_ = false;
        self->loaded_ = sortedByValueCount(done.value());
        // Applies the text typed so far to the new entries and emits `changed`, which also hides
        // the notice.
        self->refilter();
    });
}

void AttributeSelectionState::setTypedText(const QString& text) {
    // Stops the echo from toggleChip: it empties typed_ first, then the cleared search box reports
    // an empty text, which is equal and must not start the timer again.
    if (text == typed_) return;
    typed_ = text;
    // Starting a running timer begins its interval anew, so a burst of keys filters once, after
    // the last one.
    debounce_->start();
}

void AttributeSelectionState::refilter() {
    // Filters from the full loaded_ each time, so deleting letters brings chips back without a
    // request.
    shown_ = filtered(loaded_, typed_);
    emit changed();
}

bool AttributeSelectionState::isSelected(const QString& key, const QString& value) const {
    return selection_.containsAttribute(key, value);
}

void AttributeSelectionState::toggleChip(const QString& key, const QString& value) {
    if (isSelected(key, value)) {
        selection_.removeAttribute(key, value);
    } else {
        selection_.addAttribute(key, value);
        // Only adding a value ends the text search; removing one leaves the typed text. typed_ is
        // emptied before the signal, and the timer stopped, so no delayed filtering follows.
        typed_.clear();
        debounce_->stop();
        emit typedTextCleared();
    }
    // The offered values depend on the selection, so they are asked for again after either change.
    // The answer also refilters with the text as it now stands.
    fetchAttributes();
}

AttributeSelectionWidget::AttributeSelectionWidget(DistinctAttributesFetch fetch,
                                                   QuerySelectionNotifier& selection,
                                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("attributeSelection"));
    state_ = new AttributeSelectionState(std::move(fetch), selection, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Attributes selection"));
    search_->addAction(homeMaterialIcon(QStringLiteral("search"), {}, 18),
                       QLineEdit::LeadingPosition);
    search_->setMinimumHeight(32);
    column->addWidget(search_);
    unreadable_ = new QWidget(this);
    unreadable_->setObjectName(QStringLiteral("attributesUnreadable"));
    {
        auto* row = new QHBoxLayout(unreadable_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(QString::fromLatin1(kUnreadableAnswerText), unreadable_);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        auto* retry = new QPushButton(QStringLiteral("Retry"), unreadable_);
        retry->setObjectName(QStringLiteral("attributesRetry"));
        connect(retry, &QPushButton::clicked, state_, &AttributeSelectionState::fetchAttributes);
        row->addWidget(text, 1);
        row->addWidget(retry);
    }
    unreadable_->hide();
    column->addWidget(unreadable_);
    auto* scroll = new QScrollArea(this);
    // The body takes the scroll area's width, which lets the chips wrap instead of running out to
    // the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    body_ = new QWidget(scroll);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(body_);
    column->addWidget(scroll, 1);
    connect(search_, &QLineEdit::textChanged, state_, &AttributeSelectionState::setTypedText);
    connect(state_, &AttributeSelectionState::typedTextCleared, search_, &QLineEdit::clear);
    connect(state_, &AttributeSelectionState::changed, this, &AttributeSelectionWidget::redraw);
    // Comes last, so that even an answer that is ready at once finds `changed` connected.
    state_->fetchAttributes();
}

// Adds up the margins, the search box, one spacing and the chips at the width they really get:
// with margins of 6, a width of 260 leaves them 248. The body is measured rather than the scroll
// area around it, because the chips wrap and their height depends on the width.
int AttributeSelectionWidget::neededHeight(int width) const {
    const QMargins m = layout()->contentsMargins();
    // Keeps the width positive when the margins take more than there is.
    const int inner = std::max(1, width - m.left() - m.right());
    const int body = bodyLayout_->hasHeightForWidth() ? bodyLayout_->totalHeightForWidth(inner)
                                                      : bodyLayout_->totalSizeHint().height();
    return m.top() + m.bottom() + search_->sizeHint().height() + layout()->spacing() + body;
}

// Compares with the value as buttonText writes it, since that is what the button holds; the key is
// kept unchanged in a property. Returns null when the chip is filtered out or not loaded.
QToolButton* AttributeSelectionWidget::chip(const QString& key, const QString& value) const {
    for (auto* b : body_->findChildren<QToolButton*>())
        if (b->property("attrKey").toString() == key && b->text() == ui::buttonText(value))
            return b;
    return nullptr;
}

void AttributeSelectionWidget::redraw() {
    unreadable_->setVisible(state_->unreadable());
    // takeAt hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        // Chip clicks reach the state queued, so no chip is inside its own handler here.
        delete item->widget();
        delete item;
    }
    for (const auto& [key, values] : state_->shownEntries()) {
        // The key is the server's text: a bounded start of it, its hidden characters shown.
        auto* heading = ui::shortPlainLabel(ui::shownText(key, ui::kShownNameLimit).toUpper() +
                                                QStringLiteral(":"),
                                            ui::kShownNameLimit + 1, body_, "attributeKeyHeading");
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        bodyLayout_->addWidget(heading);
        auto* chips = new QWidget(body_);
        auto* flow = new ui::FlowLayout(chips, QMargins(), 4, 4);
        for (const auto& value : values) {
            auto* c = new QToolButton(chips);
            c->setText(ui::buttonText(value));
            c->setCheckable(true);
            // Read from the shared selection at each rebuild, so a chip's look follows the
            // selection and not its own last click.
            c->setChecked(state_->isSelected(key, value));
            c->setProperty("attrKey", key);
            c->setStyleSheet(
                QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 10px; "
                               "padding: 2px 8px; }"
                               "QToolButton:checked { background: palette(highlight); color: "
                               "palette(highlighted-text); }"));
            // Copies for the click handler: the loop's names refer into the shown entries, which
            // the next refilter replaces.
            const QString k = key, v = value;
            connect(c, &QToolButton::clicked, this, [this, k, v] {
                // Queued: the chip is rebuilt by the redraw the toggle may cause.
                QTimer::singleShot(0, state_, [state = state_, k, v] { state->toggleChip(k, v); });
            });
            flow->addWidget(c);
        }
        bodyLayout_->addWidget(chips);
        auto* divider = new QFrame(body_);
        divider->setFrameShape(QFrame::HLine);
        bodyLayout_->addWidget(divider);
    }
    // Takes the spare height, so that few chips stay at the top.
    bodyLayout_->addStretch(1);
}

SearchBarApp::SearchBarApp(DistinctAttributesFetch fetch, QuerySelectionNotifier& selection,
                           QWidget* parent)
    : QWidget(parent),
      fetch_(std::move(fetch)),
      selection_(selection),
      debounce_(new QTimer(this)) {
    setObjectName(QStringLiteral("searchBarApp"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("datasetSearch"));
    // Where the home page's keyboard starts, and comes back after a dialog or the tour.
    markFirstControl(field_);
    field_->setPlaceholderText(QStringLiteral("Dataset search"));
    field_->addAction(homeMaterialIcon(QStringLiteral("search"), {}, 18),
                      QLineEdit::LeadingPosition);
    field_->setMinimumHeight(32);
    // A child of the field, placed at its right end by a layout inside it; the text margin of 26
    // set below keeps typed text from running under the button.
    tune_ = new QToolButton(field_);
    tune_->setObjectName(QStringLiteral("attributeSelectionButton"));
    tune_->setAutoRaise(true);
    tune_->setCursor(Qt::ArrowCursor);
    tune_->setIcon(homeMaterialIcon(QStringLiteral("tune"), {}, 18));
    tune_->setToolTip(QStringLiteral("Attribute selection"));
    auto* inner = new QHBoxLayout(field_);
    inner->setContentsMargins(0, 0, 4, 0);
    inner->addStretch(1);
    inner->addWidget(tune_);
    field_->setTextMargins(0, 0, 26, 0);
    column->addWidget(field_);
    plain_ = new QLineEdit(this);
    plain_->setObjectName(QStringLiteral("plainAttributeSearch"));
    plain_->addAction(homeMaterialIcon(QStringLiteral("search"), {}, 18),
                      QLineEdit::LeadingPosition);
    plain_->setFixedHeight(kPlainBarHeight);
    plain_->hide();
    column->addWidget(plain_);
    debounce_->setObjectName(QStringLiteral("searchDebounce"));
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    // Every edit restarts the interval, and the query is read from the field only when it runs
    // out. The overload has to be named because QTimer::start also has a form taking milliseconds.
    connect(field_, &QLineEdit::textChanged, debounce_, qOverload<>(&QTimer::start));
    connect(debounce_, &QTimer::timeout, this,
            [this] { selection_.updateSearchQuery(field_->text()); });
    connect(tune_, &QToolButton::clicked, this, &SearchBarApp::openAttributeView);
}

void SearchBarApp::openAttributeView() {
    if (popup_) return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->setObjectName(QStringLiteral("attributeSelectionView"));
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    // Built anew at each opening, so it fetches the attributes for the selection as it is now.
    view_ = new AttributeSelectionWidget(fetch_, selection_, popup);
    column->addWidget(view_);
    popup_ = popup;
    // The plain bar stands in the field's place, bound to the view's typed text.
    QLineEdit* typed = view_->searchField();
    plain_->setText(typed->text());
    // The two boxes mirror each other. This direction follows every change, including the clearing
    // after a chip is added. The other one listens to textEdited, which setText does not emit, so
    // a change does not run in circles.
    connect(typed, &QLineEdit::textChanged, plain_, [this](const QString& text) {
        if (plain_->text() != text) plain_->setText(text);
    });
    connect(plain_, &QLineEdit::textEdited, typed, [typed](const QString& text) {
        if (typed->text() != text) typed->setText(text);
    });
    field_->hide();
    plain_->show();
    // Closing deletes the popup through its attribute, so this signal restores the search field
    // however the popup was closed.
    connect(popup, &QObject::destroyed, this, &SearchBarApp::attributeViewClosed);
    // Queued, so the height is measured after the widget has rebuilt its chips. An answer that
    // came while the view was being built is covered by the direct call below.
    connect(&view_->state(), &AttributeSelectionState::changed, this,
            &SearchBarApp::fitAttributeView, Qt::QueuedConnection);
    popup->move(mapToGlobal(QPoint(0, 0)));
    fitAttributeView();
    popup->show();
    view_->searchField()->setFocus();
}

void SearchBarApp::fitAttributeView() {
    // A queued call can arrive after closing. view_ is set and cleared together with popup_, so
    // this one check covers both.
    if (!popup_) return;
    // As tall as its chips need, at most kMaxViewHeight.
    const int width = std::max(this->width(), 260);
    // Both frame edges are taken from the width and added to the height: with a frame of 1 and a
    // bar 300 wide, the view is measured at 298 and gets 2 more in height. The cast holds because
    // popup_ is only ever set to the QFrame made in openAttributeView.
    const int frame = static_cast<QFrame*>(popup_.data())->frameWidth() * 2;
    // Beyond the limit the scroll area inside the view takes over.
    const int height = std::min(kMaxViewHeight, view_->neededHeight(width - frame) + frame);
    popup_->resize(width, height);
}

void SearchBarApp::attributeViewClosed() {
    popup_ = nullptr;
    view_ = nullptr;
    // field_ was only hidden, so it returns with its query text intact.
    plain_->hide();
    plain_->clear();
    field_->show();
}

void SearchBarApp::closeAttributeView() {
    // The deletion that follows a close brings back the search field through attributeViewClosed.
    // The pointers are cleared right here, so that a fit still queued finds no popup to resize.
    if (popup_) popup_->close();
    popup_ = nullptr;
    view_ = nullptr;
}

}  // namespace vardelo
