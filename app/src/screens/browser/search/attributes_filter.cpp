/*
 * Lets the user narrow the dataset query by attribute values, with a state object that holds the
 * logic and widgets that draw it. The state keeps a copy of the selection's filters, the keys and
 * values last fetched, and which key is being added or edited. Edits are written to the selection,
 * whose listener refreshes the copy; changed then makes the list widget queue a redraw. That
 * redraw builds the filter lines anew but keeps an open editor, so typing is not interrupted. The
 * selection must outlive the state, which unregisters its listeners on destruction.
 */
#include "screens/browser/search/attributes_filter.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "logging/uncaught_errors.h"
#include "session/api_client.h"
#include "ui_common/outside_text.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "widgets/home_icons.h"
#include "widgets/searchable_dropdown.h"

namespace vardelo {

AttributesFilterState::AttributesFilterState(DistinctAttributesFetch fetch,
                                             QuerySelectionNotifier& selection, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), selection_(selection) {
    // Tested before any listener is registered: when a constructor throws, the destructor does not
    // run, and a listener added earlier would keep a dangling this.
    if (!fetch_) throw std::invalid_argument("The attributes filter needs a fetch");
    filters_ = selection_.attributes();
    selectionListener_ = selection_.addListener([this] { onQuerySelectionChanged(); });
    scopeListener_ = selection_.scopeUuidNotifier().addListener([this] { fetchAttributes(); });
    fetchAttributes();
}

AttributesFilterState::~AttributesFilterState() {
    // Both listeners capture this, so neither may stay registered after the object is gone.
    selection_.removeListener(selectionListener_);
    selection_.scopeUuidNotifier().removeListener(scopeListener_);
}

// With the filters color and size and color being edited, the body carries size alone, so the
// other colors can still be offered. When nothing is edited, the selection goes out unchanged.
kaplet_client::DatasetSelection AttributesFilterState::fetchBody() const {
    const kaplet_client::DatasetSelection body = selection_.getDatsetSelection();
    if (!editedKey_ || !body.attributes()) return body;
    // The values offered for the edited key are not narrowed by its own filter.
    const std::string key = editedKey_->toStdString();
    return body.rebuild(
        [&](kaplet_client::DatasetSelectionBuilder& b) { b.attributes().remove(key); });
}

// The optional done gets true once the new values are in place and false on failure. It may run
// before this method returns, when building the body or starting the fetch throws. If the state is
// destroyed during the wait, done is not called. A failure leaves the values loaded earlier
// untouched.
void AttributesFilterState::fetchAttributes(std::function<void(bool)> done) {
    QPointer<AttributesFilterState> self(this);
    rest::Future<AttributeValues> answer;
    try {
        answer = fetch_(fetchBody());
    } catch (...) {
        reportUnawaitedFailure(std::current_exception());
        if (done) done(false);
        return;
    }
    // Answers are applied in the order they arrive.
    answer.onFinished([self, done](const auto& finished) {
        if (finished.hasError()) {
            // Reported even when the state is already gone; only the callback depends on self.
            reportRequestFailure(QStringLiteral("failed fetching the attribute filters: "), finished.error());
            if (self && done) done(false);
            return;
        }
        if (!self) return;
        AttributeFilters available;
        for (const auto& [key, values] : finished.value()) {
            // Repeated values are dropped and the first of each keeps its place: a, b, a becomes
            // a, b.
            QStringList unique;
            for (const QString& v : values)
                if (!unique.contains(v)) unique.append(v);
            available.append({key, unique});
        }
        // Stored before changed goes out, so whoever reacts reads the new options.
        self->available_ = std::move(available);
        emit self->changed();
        if (done) done(true);
    });
}

// Adding starts only after a successful answer, so the key list opens with fresh keys. After a
// failure the mode stays as it was and the user can press the button again.
void AttributesFilterState::addFilter() {
    QPointer<AttributesFilterState> self(this);
    fetchAttributes([self](bool ok) {
        if (!self || !ok) return;
        self->adding_ = true;
        emit self->changed();
    });
}

void AttributesFilterState::startEditing(const QString& key) {
    // Must be set before the fetch, because fetchBody reads it to leave out this key's own filter.
    editedKey_ = key;
    chosenKey_ = key;
    // The inline editor shows once the answer arrived; after a failure, at the next redraw
    // with the values loaded earlier.
    fetchAttributes();
}

void AttributesFilterState::removeFilter(const QString& key) {
    selection_.removeAttributeKey(key);
    // The copy is read again here, so the changed below goes out with the filter already missing.
    filters_ = selection_.attributes();
    emit changed();
}

// While adding, this moves the mode from AddingWithoutKey to AddingWithKey. No fetch is needed, as
// the answer that addFilter waited for holds the values of every key it brought.
void AttributesFilterState::_handleKeySelect(const QString& key) {
    chosenKey_ = key;
    emit changed();
}

// Writes to the selection alone; filters_ follows through onQuerySelectionChanged. Without a key,
// as after editing has finished, the values are dropped.
void AttributesFilterState::onValuesChanged(const QStringList& values) {
    const auto key = valuesKey();
    if (!key) return;
    selection_.setAttributes(*key, values);
}

// Ends both adding and editing. Nothing has to be saved here, because onValuesChanged has written
// each change as it was made.
void AttributesFilterState::_finishedEditingFilter() {
    adding_ = false;
    chosenKey_.reset();
    editedKey_.reset();
    emit changed();
}

void AttributesFilterState::onQuerySelectionChanged() {
    filters_ = selection_.attributes();
    // The edited filter may have been removed elsewhere, and its editor must then close. A key
    // being added is left alone: it may be missing from the filters simply because no value has
    // been chosen yet.
    if (editedKey_) {
        const bool stillThere = std::any_of(filters_.begin(), filters_.end(),
                                            [&](const auto& f) { return f.first == *editedKey_; });
        if (!stillThere) {
            editedKey_.reset();
            chosenKey_.reset();
        }
    }
    emit changed();
}

// An edited key takes precedence over adding_, so the inline editor is shown even if both are set.
AttributesFilterState::Mode AttributesFilterState::mode() const {
    if (editedKey_) return Mode::Editing;
    if (adding_) return chosenKey_ ? Mode::AddingWithKey : Mode::AddingWithoutKey;
    return Mode::Idle;
}

QList<AttributesFilterState::Line> AttributesFilterState::lines() const {
    QList<Line> out;
    for (const auto& [key, values] : filters_) {
        // The filter being added enters the selection with its first value, while its editor still
        // stands below the list. Without this test the key would show twice: with color and size
        // filtered and size being added, only color gets a line. Before a key is chosen, the
        // comparison with the empty optional is false and no line is skipped.
        if (adding_ && chosenKey_ == key) continue;
        out.append({editedKey_ == key ? Line::InlineEditor : Line::Filter, key, values});
    }
    return out;
}

// Keys that already have a filter are left out, so each key can be added once; with color and size
// available and color filtered, only size is offered. An existing filter is changed through its
// line instead.
QStringList AttributesFilterState::keyOptions() const {
    QStringList out;
    for (const auto& entry : available_) {
        const bool filtered = std::any_of(filters_.begin(), filters_.end(),
                                          [&](const auto& f) { return f.first == entry.first; });
        if (!filtered) out.append(entry.first);
    }
    return out;
}

std::optional<QString> AttributesFilterState::valuesKey() const {
    if (editedKey_) return editedKey_;
    return chosenKey_;
}

// Empty when no key is chosen or when the last answer did not contain the key, for example before
// the first answer has arrived.
QStringList AttributesFilterState::valueOptions() const {
    const auto key = valuesKey();
    if (!key) return {};
    for (const auto& entry : available_)
        if (entry.first == *key) return entry.second;
    return {};
}

// An empty result means the key has no filter yet, so a new editor starts with nothing selected.
QStringList AttributesFilterState::currentValues(const QString& key) const {
    for (const auto& entry : filters_)
        if (entry.first == key) return entry.second;
    return {};
}

QString AttributesFilterState::lineValuesText(const QStringList& values) {
    return values.join(QStringLiteral(", "));
}

QString AttributesFilterState::toolTipBody(const QStringList& values) {
    QStringList lines;
    for (const QString& v : values) lines.append(QStringLiteral("  ") + v);
    return lines.join(QLatin1Char('\n'));
}

// ---- filter line ----

namespace {
QFont boldOf(QFont f) {
    f.setBold(true);
    return f;
}

// A key as the server sent it may be a megabyte long or hide characters that reorder the line:
// what is laid out and measured is its bounded start with those characters shown as codes.
QString shownKey(const QString& key) {
    return ui::shownText(key, ui::kShownNameLimit);
}

// The hover card: the key in bold over the values, all plain text.
class FilterToolTipCard : public QFrame {
  public:
    // The Qt::ToolTip flag makes the card a window of its own, which may reach beyond the line,
    // while the owner still destroys it if it is open when the line is deleted.
    FilterToolTipCard(const QString& key, const QStringList& values, QWidget* owner)
        : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("filterToolTip"));
        // Closing the card also destroys it, so the line needs no separate delete.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFrameShape(QFrame::Box);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(0);
        // The limit grows by the two characters of ": ", which are added after the key has been
        // cut.
        auto* heading = ui::shortPlainLabel(shownKey(key) + QStringLiteral(": "),
                                            ui::kShownNameLimit + 2, this, "filterToolTipKey");
        heading->setFont(boldOf(heading->font()));
        heading->setForegroundRole(QPalette::ToolTipText);
        auto* body = new QLabel(this);
        body->setObjectName(QStringLiteral("filterToolTipValues"));
        ui::setPlainText(body, AttributesFilterState::toolTipBody(values));
        body->setForegroundRole(QPalette::ToolTipText);
        column->addWidget(heading);
        column->addWidget(body);
    }
};
}  // namespace

// The shortened key is computed once and serves measuring and painting. The full key is kept for
// the hover card, which shortens it again for its heading.
FilterLineText::FilterLineText(const QString& key, const QStringList& values, QWidget* parent)
    : QWidget(parent), key_(key), shownKey_(shownKey(key)), values_(values) {
    setObjectName(QStringLiteral("filterLineText"));
    setCursor(Qt::PointingHandCursor);
    // Ignored makes the layout disregard the preferred width, so a long list of values is cut to
    // the space there is instead of widening the whole panel.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMouseTracking(true);
}

QSize FilterLineText::sizeHint() const {
    // A font 20 high gives 28, and one 14 high gives the minimum of 24.
    return QSize(120, std::max(24, fontMetrics().height() + 8));
}

QString FilterLineText::shownValues() const {
    // Measured in bold because paintInto draws the key in bold; the plain font would usually give
    // a smaller width and leave the values too much room.
    const int keyWidth =
        QFontMetrics(boldOf(font())).horizontalAdvance(shownKey_ + QStringLiteral(": "));
    return ui::elidedLine(fontMetrics(), AttributesFilterState::lineValuesText(values_),
                          Qt::ElideRight, std::max(0, width() - keyWidth - 2));
}

void FilterLineText::paintInto(QPainter& painter, const QRect& rect) const {
    painter.save();
    painter.setPen(palette().color(QPalette::WindowText));
    const QString keyText = shownKey_ + QStringLiteral(": ");
    painter.setFont(boldOf(font()));
    const int keyWidth = painter.fontMetrics().horizontalAdvance(keyText);
    // A key wider than the line is cut too.
    const QString shownKey =
        ui::elidedLine(painter.fontMetrics(), keyText, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownKey);
    // Back to the plain font before the values are measured, since elidedLine works with the
    // painter's current metrics.
    painter.setFont(font());
    const QRect rest(rect.left() + keyWidth, rect.top(), std::max(0, rect.width() - keyWidth),
                     rect.height());
    painter.drawText(
        rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        ui::elidedLine(painter.fontMetrics(), AttributesFilterState::lineValuesText(values_),
                       Qt::ElideRight, rest.width()));
    painter.restore();
}

void FilterLineText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintInto(p, rect());
}

void FilterLineText::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the line counts, so the user can cancel a click by dragging off it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void FilterLineText::showToolTipAt(const QPoint& globalPos) {
    // A second tooltip event can arrive while a card is open; the old card goes first so that two
    // never overlap.
    if (tip_) tip_->close();
    auto* card = new FilterToolTipCard(key_, values_, this);
    card->adjustSize();
    // The offset keeps the card away from the pointer. A card opening under it would cause a Leave
    // event on the line, which closes the card.
    card->move(globalPos + QPoint(12, 16));
    card->show();
    tip_ = card;
}

bool FilterLineText::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip:
            showToolTipAt(static_cast<QHelpEvent*>(event)->globalPos());
            // Reports the event as handled, so Qt's default tooltip handling is not reached. The
            // other cases close the card and still go on to QWidget::event, so a press reaches its
            // normal handler.
            return true;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
            if (tip_) tip_->close();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

// ---- the list ----

AttributesFilterWidget2::AttributesFilterWidget2(DistinctAttributesFetch fetch,
                                                 QuerySelectionNotifier& selection, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("attributesFilter"));
    state_ = new AttributesFilterState(std::move(fetch), selection, this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(2);
    add_ = new QPushButton(homeMaterialIcon(QStringLiteral("add"), {}, 18),
                           QStringLiteral("Add Filter"), this);
    add_->setObjectName(QStringLiteral("addFilter"));
    add_->setFlat(true);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(add_, &QPushButton::clicked, state_, &AttributesFilterState::addFilter);
    // Redraws wait for the event loop, so no control is rebuilt inside its own handler.
    connect(state_, &AttributesFilterState::changed, this,
            &AttributesFilterWidget2::scheduleRedraw);
    // The first drawing is done directly. A change emitted while the state was being built came
    // before the connection above and would otherwise be missed.
    redraw();
}

AttributesFilterWidget2::~AttributesFilterWidget2() {
    // The drop-downs' floating lists live on the window: take them down with the list.
    delete keyRow_.data();
    delete editorRow_.data();
}

// A filter that is open in the inline editor has no text here, as lines_ holds plain filter lines
// only.
QList<FilterLineText*> AttributesFilterWidget2::filterTexts() const {
    QList<FilterLineText*> out;
    for (QWidget* line : lines_)
        if (auto* text = line->findChild<FilterLineText*>()) out.append(text);
    return out;
}

QToolButton* AttributesFilterWidget2::removeButton(const QString& key) const {
    // Matches the property that makeFilterLine sets. The result is null for an unknown key and for
    // one being edited.
    for (QWidget* line : lines_)
        if (line->property("filterKey").toString() == key) return line->findChild<QToolButton*>();
    return nullptr;
}

// Several changes in one turn of the event loop give one redraw: a finished addFilter emits
// changed twice but queues a single call.
void AttributesFilterWidget2::scheduleRedraw() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &AttributesFilterWidget2::redraw, Qt::QueuedConnection);
}

QWidget* AttributesFilterWidget2::makeFilterLine(const QString& key, const QStringList& values) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("filterLine"));
    line->setProperty("filterKey", key);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(2);
    auto* text = new FilterLineText(key, values, line);
    row->addWidget(text, 1);
    auto* remove = new QToolButton(line);
    remove->setObjectName(QStringLiteral("removeFilter"));
    remove->setAutoRaise(true);
    remove->setIcon(homeMaterialIcon(QStringLiteral("close"), {}, 16));
    remove->setToolTip(QStringLiteral("Remove filter"));
    row->addWidget(remove);
    // The key is captured by value because a later redraw deletes this line. With state_ as the
    // context object, the connection also ends when the state does.
    connect(text, &FilterLineText::clicked, state_,
            [state = state_, key] { state->startEditing(key); });
    connect(remove, &QToolButton::clicked, state_,
            [state = state_, key] { state->removeFilter(key); });
    return line;
}

QWidget* AttributesFilterWidget2::makeEditorRow() {
    // Needs a key to be set. redraw calls this only in the Editing and AddingWithKey modes, where
    // valuesKey has one.
    const QString key = *state_->valuesKey();
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("filterEditor"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 0, 0);
    auto* label =
        ui::shortPlainLabel(shownKey(key) + QStringLiteral(":"), ui::kShownNameLimit + 1, row);
    label->setWordWrap(false);
    label->setFont(boldOf(label->font()));
    layout->addWidget(label);
    // The drop-down's callbacks may run after the state is destroyed, so they test a guarded
    // pointer instead of capturing this.
    QPointer<AttributesFilterState> state(state_);
    // The chosen values are handed over once, from the current filter. Later redraws refresh only
    // the options, so the user's choice in an open editor is not overwritten.
    values_ = new SearchableMultiDropdown(
        state_->valueOptions(),
        [state](const QStringList& values) {
            if (state) state->onValuesChanged(values);
        },
        AttributesFilterState::kListMaxHeight, AttributesFilterState::kValuesHint,
        [state] {
            if (state) state->_finishedEditingFilter();
        },
        std::make_shared<QStringList>(state_->currentValues(key)), row);
    // Left by the keyboard, the editor becomes its filter line.
    values_->setFinishesByKeys(true);
    layout->addWidget(values_, 1);
    editorKey_ = key;
    return row;
}

void AttributesFilterWidget2::redraw() {
    // Cleared first, so a change emitted during the redraw queues another one instead of being
    // lost.
    pending_ = false;
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    // Deleting a layout item leaves its widget alive. Only the filter lines are destroyed and made
    // anew; the add button, the editor and the key row are put back into the column below.
    for (QWidget* line : lines_) delete line;
    lines_.clear();

    const auto mode = state_->mode();
    // The open editor stays while its key does, so its list keeps its search text and focus.
    const bool wantsEditor = mode == AttributesFilterState::Mode::Editing ||
                             mode == AttributesFilterState::Mode::AddingWithKey;
    // The editor is replaced when its key changes, as when another filter line is clicked during
    // editing, and dropped when neither editing nor adding needs it.
    if (editorRow_ && (!wantsEditor || editorKey_ != state_->valuesKey())) {
        delete editorRow_.data();
        editorKey_.reset();
    }
    if (keyRow_ && mode != AttributesFilterState::Mode::AddingWithoutKey) delete keyRow_.data();
    // Relies on editorRow_ reading null after the delete above, so a change of key builds the new
    // editor in the same pass.
    if (wantsEditor && !editorRow_) editorRow_ = makeEditorRow();
    // An answer may arrive while the editor is open; this brings the new values into it without
    // building it again.
    if (values_) values_->state().setOptions(state_->valueOptions());

    for (const auto& line : state_->lines()) {
        // In Editing mode the editor takes the place of its own filter line, so the order of the
        // filters does not jump.
        if (line.kind == AttributesFilterState::Line::InlineEditor && editorRow_) {
            column_->addWidget(editorRow_);
            continue;
        }
        QWidget* w = makeFilterLine(line.key, line.values);
        lines_.append(w);
        column_->addWidget(w);
    }
    add_->setVisible(state_->showsAddButton());
    if (state_->showsAddButton()) column_->addWidget(add_, 0, Qt::AlignLeft);
    if (mode == AttributesFilterState::Mode::AddingWithoutKey) {
        // The key row is built once for each adding and then reused, so a redraw caused by an
        // answer does not lose the text being typed.
        if (!keyRow_) {
            auto* row = new QWidget(this);
            row->setObjectName(QStringLiteral("filterKeyEditor"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(4, 0, 0, 0);
            QPointer<AttributesFilterState> state(state_);
            keys_ = new SearchableSingleDropdown(
                state_->keyOptions(),
                [state](const QString& key) {
                    if (state) state->_handleKeySelect(key);
                },
                AttributesFilterState::kListMaxHeight, AttributesFilterState::kKeysHint,
                [state] {
                    if (state) state->_finishedEditingFilter();
                },
                row);
            keys_->setFinishesByKeys(true);
            layout->addWidget(keys_, 1);
            keyRow_ = row;
        }
        keys_->state().setOptions(state_->keyOptions());
        column_->addWidget(keyRow_);
    } else if (mode == AttributesFilterState::Mode::AddingWithKey && editorRow_) {
        // A filter being added has no line of its own, so its editor goes at the end of the
        // column.
        column_->addWidget(editorRow_);
    }
    // A child made after its parent became visible starts out hidden, so the rows are shown
    // explicitly.
    if (editorRow_) editorRow_->show();
    if (keyRow_) keyRow_->show();
}

}  // namespace vardelo
