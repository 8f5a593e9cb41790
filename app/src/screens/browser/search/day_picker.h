#pragma once

// The day control of the browser page's left panel: the selected day with steps to the
// previous and next day that holds datasets, and a calendar offering only those days.

#include <QCalendarWidget>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QWidget>

#include <functional>

#include "rest/future.h"
#include "utils/poll_failures.h"

class QToolButton;
class QTimer;

namespace vardelo {

class LocalDbManager;
class QuerySelectionNotifier;
class ServerGateway;

// Both are required.
struct DayPickerSources {
    std::function<rest::Future<QList<QDateTime>>()> serverDays;
    std::function<rest::Future<QList<QDateTime>>()> localDays;
};
// The gateway's and the local database's distinct days; both outlive the pickers that ask.
DayPickerSources daySourcesOf(ServerGateway& gateway, LocalDbManager& localDb);

// The picker's state and rules, without widgets.
class DatePickerState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 60000;

    // Loads the days at once, starts the refresh and follows the selection.
    DatePickerState(DayPickerSources sources, QuerySelectionNotifier& selection,
                    QObject* parent = nullptr);
    ~DatePickerState() override;

    static bool areDatesSame(const QDateTime& a, const QDateTime& b);
    static bool containsDate(const QList<QDateTime>& days, const QDateTime& day);
    // "E, dd-MM-yy" in English, for example "Mon, 14-12-26".
    static QString dayText(const QDateTime& day);

    // Adds the server's and the local database's days (only with a scope).
    void fetchDates();
    void getPreviousDate();
    void getNextDate();
    void resetDates();
    void onDateSelected(const QDateTime& day);
    void toggleCalendar();
    // Escape: the open calendar closes; answers whether it was open.
    bool closeCalendar();

    const QList<QDateTime>& availableDays() const { return available_; }
    const QList<QDateTime>& selectedDays() const { return selected_; }
    int idxFromDate(const QDateTime& day) const;
    bool isSelectable(const QDate& day) const;
    bool previousEnabled() const;
    bool nextEnabled() const;
    bool calendarShown() const { return calendarShown_; }
    QString labelText() const;
    QString calendarToolTip() const;
    QTimer* refreshTimer() const { return timer_; }
    // The server's answers handled so far, failed or not.
    int serverAnswersHandled() const { return serverFailures_.handled(); }

  signals:
    void changed();

  private:
    void onSelectionChanged();
    void select(const QDateTime& day);
    void addDays(const QList<QDateTime>& days);

    DayPickerSources sources_;
    QuerySelectionNotifier& selection_;
    QList<QDateTime> available_;
    QList<QDateTime> selected_;
    bool calendarShown_ = false;
    // Bumped at every selection change; a load that started for an older one is dropped.
    int generation_ = 0;
    PollFailures serverFailures_{QStringLiteral("failed fetching the days with datasets from the server: ")};
    PollFailures localFailures_{QStringLiteral("failed fetching the days with local datasets: ")};
    QTimer* timer_;
    std::vector<std::pair<int, int>> listeners_;
};

// A month calendar whose unavailable days are greyed and cannot be picked.
class AvailableDaysCalendar : public QCalendarWidget {
    Q_OBJECT
  public:
    explicit AvailableDaysCalendar(std::function<bool(const QDate&)> selectable,
                                   QWidget* parent = nullptr);
    // Picks the day when it is selectable (as a click does); a click on another day puts the
    // highlight back on the kept day.
    bool pick(const QDate& day);
    // The day the highlight belongs on: the selected day, or none.
    void keepSelectedDay(const QDate& day);
    // The month bar above the days (the widget's own child), in the theme's colours.
    QWidget* navigationBar() const;

  signals:
    void dayPicked(const QDate& day);

  protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
    void changeEvent(QEvent* event) override;

  private:
    void applyThemeToNavigation();
    std::function<bool(const QDate&)> selectable_;
    QDate kept_;
};

class DatePickerMeasurement : public QWidget {
    Q_OBJECT
  public:
    DatePickerMeasurement(DayPickerSources sources, QuerySelectionNotifier& selection,
                          QWidget* parent = nullptr);
    DatePickerState& state() { return *state_; }
    QToolButton* labelButton() const { return label_; }
    QToolButton* resetButton() const { return reset_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    AvailableDaysCalendar* calendar() const { return calendar_; }

  protected:
    // Escape inside the picker closes its open calendar (the calendar's own views leave the
    // key to it); otherwise the key goes on.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void redraw();

    DatePickerState* state_;
    QToolButton* label_;
    QToolButton* reset_;
    QToolButton* previous_;
    QToolButton* next_;
    AvailableDaysCalendar* calendar_;
    QWidget* gap_;
};

}  // namespace vardelo
