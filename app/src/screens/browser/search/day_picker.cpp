/*
 * Keeps the list of days that the server and the local database report, and lets one of them be
 * stepped to or picked as the day of the shared selection. A click goes from a button or the
 * calendar to DatePickerState, which writes the day to the selection and emits changed;
 * DatePickerMeasurement::redraw then copies the state back into the widgets. A new query, ranking,
 * scope or attribute filter empties the list and loads it afresh, while a timer keeps merging in
 * newly reported days. AvailableDaysCalendar holds no list of its own: it asks the state, through
 * a callback, whether a day may be picked.
 */
#include "screens/browser/search/day_picker.h"

#include <QKeyEvent>

#include <QApplication>

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <chrono>

#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "widgets/home_icons.h"

namespace vardelo {

namespace {
// Turns the database's time points into QDateTime by way of milliseconds since the epoch.
// fromMSecsSinceEpoch yields local time, so the calendar day is that of the user's zone: 23:30 UTC
// on 1 January counts as 2 January at UTC+1.
rest::Future<QList<QDateTime>> localDistinctDays(LocalDbManager& localDb) {
    return localDb.getDistinctDates().then([](const std::vector<fenlow::DateTime>& days) {
        QList<QDateTime> out;
        for (const auto& d : days) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count();
            out.append(QDateTime::fromMSecsSinceEpoch(ms));
        }
        return out;
    });
}
}  // namespace

// Both lambdas hold references, so the gateway and the database must outlive every DatePickerState
// built from these sources.
DayPickerSources daySourcesOf(ServerGateway& gateway, LocalDbManager& localDb) {
    return {[&gateway] { return gateway.getDistinctDates(); },
            [&localDb] { return localDistinctDays(localDb); }};
}

DatePickerState::DatePickerState(DayPickerSources sources, QuerySelectionNotifier& selection,
                                 QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      selection_(selection),
      timer_(new QTimer(this)) {
    // fetchDates calls both functions without testing them, so an empty one is refused here,
    // before any listener or timer exists.
    if (!sources_.serverDays || !sources_.localDays)
        throw std::invalid_argument("The day picker needs the server's and the local days");
    if (selection_.selectedDay()) selected_ = {*selection_.selectedDay()};
    auto changed = [this] { onSelectionChanged(); };
    // Each id is stored with the number of the notifier that issued it, because it can be removed
    // only there. The destructor's switch relies on the same numbers, so a new listener needs an
    // entry in both places.
    listeners_ = {{0, selection_.searchQueryNotifier().addListener(changed)},
                  {1, selection_.rankingNotifier().addListener(changed)},
                  {2, selection_.scopeUuidNotifier().addListener(changed)},
                  {3, selection_.attributesSelectionNotifier().addListener(changed)},
                  // The scope clears the day only after telling its own listeners.
                  {4, selection_.dateSelectionNotifier().addListener([this] {
                       // Only the chosen day is copied. The list and the generation stay as they
                       // are, so a load already under way still counts after a day is picked.
                       const auto& day = selection_.selectedDay();
                       selected_ = day ? QList<QDateTime>{*day} : QList<QDateTime>{};
                       emit this->changed();
                   })}};
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &DatePickerState::fetchDates);
    timer_->start();
    // The timer first fires after a whole interval, so the first load is started by hand.
    fetchDates();
}

// The listeners capture a bare this, so they must be gone before the state is; a later
// notification would otherwise call into a destroyed object.
DatePickerState::~DatePickerState() {
    for (auto [part, id] : listeners_) {
        switch (part) {
            case 0:
                selection_.searchQueryNotifier().removeListener(id);
                break;
            case 1:
                selection_.rankingNotifier().removeListener(id);
                break;
            case 2:
                selection_.scopeUuidNotifier().removeListener(id);
                break;
            case 3:
                selection_.attributesSelectionNotifier().removeListener(id);
                break;
            default:
                selection_.dateSelectionNotifier().removeListener(id);
                break;
        }
    }
}

// Compares calendar days and ignores the time of day, so 08:00 and 21:00 on one date are the same
// day. The look-ups and the removal of duplicates below all rest on this.
bool DatePickerState::areDatesSame(const QDateTime& a, const QDateTime& b) {
    return a.date() == b.date();
}

bool DatePickerState::containsDate(const QList<QDateTime>& days, const QDateTime& day) {
    return std::any_of(days.begin(), days.end(),
                       [&](const QDateTime& d) { return areDatesSame(d, day); });
}

// The locale is fixed to English, so the weekday does not follow the system language: 5 March 2024
// gives "Tue, 05-03-24".
QString DatePickerState::dayText(const QDateTime& day) {
    return QLocale(QLocale::English).toString(day.date(), QStringLiteral("ddd, dd-MM-yy"));
}

// The generation rises before the new load starts, which makes answers still on their way for the
// old selection count as stale. Until the new answer comes the list is empty, so both arrows are
// disabled and no day can be picked. Without a scope fetchDates returns at once and it stays that
// way.
void DatePickerState::onSelectionChanged() {
    ++generation_;
    available_.clear();
    const auto& day = selection_.selectedDay();
    selected_ = day ? QList<QDateTime>{*day} : QList<QDateTime>{};
    emit changed();
    fetchDates();
}

// Asks the server first and the local database only after the server has answered; the days are
// added once both have succeeded. Ticks may overlap within one generation without harm, since
// addDays skips days it already has.
void DatePickerState::fetchDates() {
    if (!selection_.scopeUuid()) return;
    // The answers may arrive after the state is destroyed; the QPointer is null by then and the
    // callbacks stop before touching any member.
    QPointer<DatePickerState> self(this);
    const int generation = generation_;
    auto local = sources_.localDays;
    rest::Future<QList<QDateTime>> server;
    // A source can throw at once instead of returning a future that fails, so both ways are
    // reported to the same place.
    try {
        server = sources_.serverDays();
    } catch (...) {
        serverFailures_.failed(std::current_exception());
        return;
    }
    // A failed load changes no day; the next tick or selection change loads again.
    server.onFinished([self, generation, local](const auto& serverDone) {
        if (!self) return;
        if (serverDone.hasError()) {
            self->serverFailures_.failed(serverDone.error());
            return;
        }
        self->serverFailures_.succeeded();
        // Drops an answer that belongs to an earlier selection. Asked at generation 4 and answered
        // at 5, it would mix the old selection's days into the new list. The success is still
        // recorded above, as the server did respond.
        if (self->generation_ != generation) return;
        const QList<QDateTime> serverDays = serverDone.value();
        rest::Future<QList<QDateTime>> localAnswer;
        try {
            localAnswer = local();
        } catch (...) {
            self->localFailures_.failed(std::current_exception());
            return;
        }
        localAnswer.onFinished([self, generation, serverDays](const auto& localDone) {
            if (!self) return;
            if (localDone.hasError()) {
                self->localFailures_.failed(localDone.error());
                return;
            }
            self->localFailures_.succeeded();
            // Checked a second time because the selection may have changed while the local query
            // was running.
            if (self->generation_ != generation) return;
            // Local days go first: addDays keeps the first entry of a date, so for a day new to
            // the list and reported by both, the local time is the one kept.
            self->addDays(localDone.value() + serverDays);
        });
    });
}

// Merges and never removes: a day that is no longer reported stays until onSelectionChanged clears
// the list. The ascending sort is what lets the stepping methods treat the first entry as the
// oldest and the last as the newest.
void DatePickerState::addDays(const QList<QDateTime>& days) {
    for (const auto& d : days)
        if (!containsDate(available_, d)) available_.append(d);
    std::sort(available_.begin(), available_.end());
    emit changed();
}

int DatePickerState::idxFromDate(const QDateTime& day) const {
    for (int i = 0; i < available_.size(); ++i)
        if (areDatesSame(available_[i], day)) return i;
    return -1;
}

// The midnight time is only there to form a QDateTime; the comparison looks at the date alone.
bool DatePickerState::isSelectable(const QDate& day) const {
    return containsDate(available_, QDateTime(day, QTime(0, 0)));
}

// selected_ is set before the selection is told, so a listener run by updateDate already finds the
// new day here.
void DatePickerState::select(const QDateTime& day) {
    selected_ = {day};
    selection_.updateDate(day);
    emit changed();
}

// With no day chosen it starts at the newest. Otherwise the index is held at 0 or above: from
// index 2 it goes to 1, from 0 it stays, and a day outside the list gives -1 - 1 = -2, hence the
// oldest day.
void DatePickerState::getPreviousDate() {
    if (available_.isEmpty()) return;
    if (selected_.isEmpty()) return select(available_.last());
    select(available_[std::max(idxFromDate(selected_.first()) - 1, 0)]);
}

void DatePickerState::getNextDate() {
    if (available_.isEmpty()) return;
    if (selected_.isEmpty()) return select(available_.last());
    // With three days, index 1 steps to 2, and index 2 stays there because min(3, 2) is 2.
    const int p = idxFromDate(selected_.first());
    // A day outside the list steps to the oldest one.
    select(available_[p < 0 ? 0 : std::min(p + 1, static_cast<int>(available_.size()) - 1)]);
}

void DatePickerState::resetDates() {
    selection_.updateDate(std::nullopt);
    selected_.clear();
    emit changed();
}

void DatePickerState::onDateSelected(const QDateTime& day) {
    select(day);
}

void DatePickerState::toggleCalendar() {
    calendarShown_ = !calendarShown_;
    emit changed();
}

// Tells whether there was anything to close, so that keyPressEvent consumes Escape only in that
// case.
bool DatePickerState::closeCalendar() {
    if (!calendarShown_) return false;
    calendarShown_ = false;
    emit changed();
    return true;
}

// A chosen day outside the list has index -1, which differs from 0, so the button stays enabled
// and leads back into the list. nextEnabled works the same way at the other end.
bool DatePickerState::previousEnabled() const {
    if (available_.isEmpty()) return false;
    return selected_.isEmpty() || idxFromDate(selected_.first()) != 0;
}

bool DatePickerState::nextEnabled() const {
    if (available_.isEmpty()) return false;
    return selected_.isEmpty() || idxFromDate(selected_.first()) != available_.size() - 1;
}

QString DatePickerState::labelText() const {
    if (selected_.isEmpty()) return QStringLiteral("Select a date..");
    if (selected_.size() > 1) return QStringLiteral("multiple dates");
    return dayText(selected_.first());
}

QString DatePickerState::calendarToolTip() const {
    return calendarShown_ ? QStringLiteral("Hide calendar") : QStringLiteral("Show calendar");
}

AvailableDaysCalendar::AvailableDaysCalendar(std::function<bool(const QDate&)> selectable,
                                             QWidget* parent)
    : QCalendarWidget(parent), selectable_(std::move(selectable)) {
    setGridVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    setMaximumSize(330, 200);
    // clicked comes from the mouse only, so setSelectedDate, called by pick and keepSelectedDay,
    // does not lead back into pick.
    connect(this, &QCalendarWidget::clicked, this, [this](QDate day) { pick(day); });
    applyThemeToNavigation();
}

// The bar is found by the object name Qt gives it internally, so the result can be null and
// callers must check it.
QWidget* AvailableDaysCalendar::navigationBar() const {
    return findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
}

void AvailableDaysCalendar::applyThemeToNavigation() {
    // The widget paints its month bar in a palette of its own, taken once from the highlight
    // colours: the theme's surface and text instead, again at every theme switch.
    QWidget* bar = navigationBar();
    if (!bar) return;
    const QColor background = palette().color(QPalette::Button);
    const QColor text = palette().color(QPalette::ButtonText);
    QPalette p = bar->palette();
    for (const auto role :
         {QPalette::Window, QPalette::Button, QPalette::Base, QPalette::Highlight})
        p.setColor(role, background);
    for (const auto role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText})
        p.setColor(role, text);
    bar->setPalette(p);
    bar->setAutoFillBackground(true);
    for (auto* b : bar->findChildren<QToolButton*>()) b->setPalette(p);
    if (auto* prev = bar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setIcon(homeMaterialIcon(QStringLiteral("chevron_left"), text, 18));
    if (auto* next = bar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(homeMaterialIcon(QStringLiteral("chevron_right"), text, 18));
}

// The new palette is set on the bar and its buttons, not on the calendar itself, so applying it
// does not bring this event back here.
void AvailableDaysCalendar::changeEvent(QEvent* event) {
    QCalendarWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyThemeToNavigation();
}

// An invalid date means that no day is chosen. The widget's own selection then stays where it was,
// and kept_ is what tells pick and paintCell that it carries no meaning.
void AvailableDaysCalendar::keepSelectedDay(const QDate& day) {
    kept_ = day;
    if (day.isValid() && selectedDate() != day) setSelectedDate(day);
}

// An accepted day is not stored here: it returns through dayPicked, the state and redraw, which
// calls keepSelectedDay. After a refused click with nothing kept, the highlight remains on the
// clicked day, but paintCell draws that day grey like any unavailable one.
bool AvailableDaysCalendar::pick(const QDate& day) {
    if (!selectable_(day)) {
        // The calendar has already moved its highlight to the clicked day.
        if (kept_.isValid() && selectedDate() != kept_) setSelectedDate(kept_);
        return false;
    }
    emit dayPicked(day);
    return true;
}

void AvailableDaysCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
    // The widget always holds a selected day; with no day chosen it is drawn as any other.
    if (selectable_(date) && !(date == selectedDate() && !kept_.isValid())) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    // Reached only for an available day that the widget has selected while none is chosen; it is
    // drawn by hand because the base class would highlight it.
    if (selectable_(date)) {
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Base));
        painter->setPen(palette().color(QPalette::Text));
        painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
        return;
    }
    painter->save();
    QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    painter->setPen(grey);
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

DatePickerMeasurement::DatePickerMeasurement(DayPickerSources sources,
                                             QuerySelectionNotifier& selection, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("datePicker"));
    // Created before the calendar and the connections, which all use it. Its constructor already
    // starts a load, and the redraw at the end shows whatever the state holds by then.
    state_ = new DatePickerState(std::move(sources), selection, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    auto button = [this](const QString& icon, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setIcon(homeMaterialIcon(icon, {}, 18));
        b->setToolTip(tip);
        return b;
    };
    label_ = button(QStringLiteral("calendar_today"), QString());
    label_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reset_ = button(QStringLiteral("close"), QStringLiteral("Reset"));
    previous_ = button(QStringLiteral("chevron_left"), QStringLiteral("Previous Date"));
    next_ = button(QStringLiteral("chevron_right"), QStringLiteral("Next Date"));
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(reset_);
    row->addWidget(previous_);
    row->addWidget(next_);
    column->addLayout(row);
    calendar_ =
        new AvailableDaysCalendar([this](const QDate& d) { return state_->isSelectable(d); }, this);
    column->addWidget(calendar_);
    gap_ = new QWidget(this);
    gap_->setFixedHeight(5);
    column->addWidget(gap_);
    connect(label_, &QToolButton::clicked, state_, &DatePickerState::toggleCalendar);
    connect(reset_, &QToolButton::clicked, state_, &DatePickerState::resetDates);
    connect(previous_, &QToolButton::clicked, state_, &DatePickerState::getPreviousDate);
    connect(next_, &QToolButton::clicked, state_, &DatePickerState::getNextDate);
    connect(calendar_, &AvailableDaysCalendar::dayPicked, state_,
            [this](const QDate& d) { state_->onDateSelected(QDateTime(d, QTime(0, 0))); });
    connect(state_, &DatePickerState::changed, this, &DatePickerMeasurement::redraw);
    redraw();
}

// closeCalendar stands last in the condition because it has an effect: it runs only for Escape
// without modifiers. If the calendar was already hidden, the key goes to the base class and so can
// reach the parent widget.
void DatePickerMeasurement::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        state_->closeCalendar()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DatePickerMeasurement::redraw() {
    label_->setText(state_->labelText());
    label_->setToolTip(state_->calendarToolTip());
    previous_->setEnabled(state_->previousEnabled());
    next_->setEnabled(state_->nextEnabled());
    if (!state_->calendarShown() && calendar_->isVisible()) {
        // Hidden with the focus inside, the calendar would pass it on as by Tab and ring the
        // next control after a mouse click; the date button takes it instead.
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == calendar_ || calendar_->isAncestorOf(focus)))
            label_->setFocus(Qt::OtherFocusReason);
    }
    // Worked out before setVisible, since afterwards the calendar's visibility no longer tells an
    // opening from a redraw with the month already open.
    const bool opening = state_->calendarShown() && !calendar_->isVisible();
    calendar_->setVisible(state_->calendarShown());
    gap_->setVisible(!state_->calendarShown());
    if (opening && isVisible()) {
        // Opened by a click, the button takes no focus: the keyboard stayed where it was (the
        // search field, say) and Escape went there. The month takes it, so Escape closes.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (focus != this && !isAncestorOf(focus)))
            calendar_->setFocus(Qt::PopupFocusReason);
    }
    calendar_->keepSelectedDay(
        state_->selectedDays().isEmpty() ? QDate() : state_->selectedDays().first().date());
    calendar_->update();
}

}  // namespace vardelo
