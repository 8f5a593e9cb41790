#pragma once

// The active attribute filters of the browser page's left panel: one line per filter, its
// removal and editing, and "Add Filter" with a key and then values the server offers.

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "models/query_selection.h"
#include "screens/browser/search/search_bar.h"
#include "widgets/searchable_dropdown.h"

class QToolButton;
class QVBoxLayout;

namespace vardelo {

// The list's state and rules, without widgets.
class AttributesFilterState : public QObject {
    Q_OBJECT
  public:
    using AttributeFilters = QuerySelectionNotifier::AttributeFilters;
    static constexpr int kListMaxHeight = 300;
    static inline const QString kKeysHint = QStringLiteral("Search keys..");
    static inline const QString kValuesHint = QStringLiteral("Search values..");

    enum class Mode { Idle, AddingWithoutKey, AddingWithKey, Editing };

    // One line of the list, top to bottom.
    struct Line {
        enum Kind { Filter, InlineEditor } kind;
        QString key;
        QStringList values;
        bool operator==(const Line&) const = default;
    };

    // Loads the available attributes (not awaited) and follows the selection.
    AttributesFilterState(DistinctAttributesFetch fetch, QuerySelectionNotifier& selection,
                                   QObject* parent = nullptr);
    ~AttributesFilterState() override;

    // Asks for the distinct attributes of the selection without the edited key's filter;
    // `done` learns whether the answer arrived (it is skipped once the state is gone).
    void fetchAttributes(std::function<void(bool ok)> done = {});
    // The selection body that fetchAttributes sends.
    kaplet_client::DatasetSelection fetchBody() const;

    // "Add Filter": loads, then opens the editor (not when the load fails).
    void addFilter();
    // A click on a filter line's text.
    void startEditing(const QString& key);
    // The line's close button.
    void removeFilter(const QString& key);
    void _handleKeySelect(const QString& key);
    // Every tick of the values drop-down.
    void onValuesChanged(const QStringList& values);
    void _finishedEditingFilter();

    Mode mode() const;
    bool adding() const { return adding_; }
    const std::optional<QString>& editedKey() const { return editedKey_; }
    const std::optional<QString>& chosenKey() const { return chosenKey_; }
    const AttributeFilters& filters() const { return filters_; }
    const AttributeFilters& available() const { return available_; }

    QList<Line> lines() const;
    bool showsAddButton() const { return !adding_ && !editedKey_; }
    // The key drop-down's items: available keys not yet filtered, in the server's order.
    QStringList keyOptions() const;
    // The key of the values drop-down: the edited key, else the chosen one.
    std::optional<QString> valuesKey() const;
    QStringList valueOptions() const;
    // The values drop-down's first selection: the filter's current values.
    QStringList currentValues(const QString& key) const;

    // "key: " and the values joined by ", ".
    static QString lineValuesText(const QStringList& values);
    // The tooltip under the bold "key: ": each value on a line of its own, indented.
    static QString toolTipBody(const QStringList& values);

  signals:
    void changed();

  private:
    void onQuerySelectionChanged();

    DistinctAttributesFetch fetch_;
    QuerySelectionNotifier& selection_;
    AttributeFilters filters_;
    AttributeFilters available_;
    bool adding_ = false;
    std::optional<QString> editedKey_;
    std::optional<QString> chosenKey_;
    int selectionListener_ = 0;
    int scopeListener_ = 0;
};

// The text of a filter line: the bold key, then the values cut with an ellipsis. A click
// starts editing; hovering shows every value.
class FilterLineText : public QWidget {
    Q_OBJECT
  public:
    FilterLineText(const QString& key, const QStringList& values, QWidget* parent = nullptr);
    const QString& key() const { return key_; }
    // What the line shows at its current width.
    QString shownValues() const;
    // The open tooltip, or none.
    QWidget* toolTipCard() const { return tip_; }
    void showToolTipAt(const QPoint& globalPos);
    void paintInto(QPainter& painter, const QRect& rect) const;
    QSize sizeHint() const override;

  signals:
    void clicked();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString key_;
    // What is painted and measured of it.
    QString shownKey_;
    QStringList values_;
    QPointer<QWidget> tip_;
};

class AttributesFilterWidget2 : public QWidget {
    Q_OBJECT
  public:
    AttributesFilterWidget2(DistinctAttributesFetch fetch, QuerySelectionNotifier& selection,
                                     QWidget* parent = nullptr);
    ~AttributesFilterWidget2() override;

    AttributesFilterState& state() { return *state_; }
    // The parts shown now (none when absent).
    QPushButton* addButton() const { return add_; }
    SearchableSingleDropdown* keyDropdown() const { return keys_; }
    SearchableMultiDropdown* valuesDropdown() const { return values_; }
    QList<FilterLineText*> filterTexts() const;
    QToolButton* removeButton(const QString& key) const;
    // Whether a redraw waits on the event loop.
    bool redrawPending() const { return pending_; }

  private:
    void scheduleRedraw();
    void redraw();
    QWidget* makeFilterLine(const QString& key, const QStringList& values);
    QWidget* makeEditorRow();

    AttributesFilterState* state_;
    QVBoxLayout* column_;
    QList<QWidget*> lines_;
    QPointer<QPushButton> add_;
    QPointer<QWidget> keyRow_;
    QPointer<SearchableSingleDropdown> keys_;
    QPointer<QWidget> editorRow_;
    QPointer<SearchableMultiDropdown> values_;
    std::optional<QString> editorKey_;
    bool pending_ = false;
};

}  // namespace vardelo
