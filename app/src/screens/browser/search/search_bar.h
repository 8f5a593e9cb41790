#pragma once

// The search bar at the top of the browser page's left panel: the debounced dataset search
// and the attribute-selection view with one chip per attribute value.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "rest/future.h"
#include "gateway/server_gateway.h"

class QLineEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace vardelo {

class QuerySelectionNotifier;
class ServerGateway;

using DistinctAttributesFetch =
    std::function<rest::Future<AttributeValues>(kaplet_client::DatasetSelection)>;
// The gateway's distinct-attributes request; the gateway outlives the widgets that ask.
DistinctAttributesFetch distinctAttributesOf(ServerGateway& gateway);

// The chips' entries and rules, without widgets.
class AttributeSelectionState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDebounceMs = 300;

    // fetch may not be empty (distinctAttributesOf gives the gateway's request).
    AttributeSelectionState(DistinctAttributesFetch fetch, QuerySelectionNotifier& selection,
                            QObject* parent = nullptr);

    // Asks for the distinct attributes of the selection; the answer, sorted by the number
    // of values (fewest first), replaces the entries.
    void fetchAttributes();
    // The view's typed text; the shown entries follow it after the debounce.
    void setTypedText(const QString& text);
    const QString& typedText() const { return typed_; }

    const AttributeValues& loadedEntries() const { return loaded_; }
    // The last answer could not be read: the view says so and offers to ask again.
    bool unreadable() const { return unreadable_; }
    const AttributeValues& shownEntries() const { return shown_; }
    bool isSelected(const QString& key, const QString& value) const;
    // Adds or removes the filter, then loads the entries again; selecting clears the text.
    void toggleChip(const QString& key, const QString& value);

    static AttributeValues sortedByValueCount(AttributeValues entries);
    static AttributeValues filtered(const AttributeValues& entries, const QString& text);

  signals:
    // The shown entries changed.
    void changed();
    // The typed text was cleared by a chip.
    void typedTextCleared();

  private:
    void refilter();

    DistinctAttributesFetch fetch_;
    QuerySelectionNotifier& selection_;
    AttributeValues loaded_;
    AttributeValues shown_;
    bool unreadable_ = false;
    QString typed_;
    QTimer* debounce_;
};

// The chips panel over the state; built each time the view opens.
class AttributeSelectionWidget : public QWidget {
    Q_OBJECT
  public:
    AttributeSelectionWidget(DistinctAttributesFetch fetch, QuerySelectionNotifier& selection,
                             QWidget* parent = nullptr);
    AttributeSelectionState& state() { return *state_; }
    QLineEdit* searchField() const { return search_; }
    // The chip of that key and value, or none.
    QToolButton* chip(const QString& key, const QString& value) const;
    // The height that shows every chip at that width.
    int neededHeight(int width) const;

  private:
    void redraw();

    AttributeSelectionState* state_;
    QLineEdit* search_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QWidget* unreadable_;
};

class SearchBarApp : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDebounceMs = 300;
    static constexpr int kMaxViewHeight = 500;
    static constexpr int kPlainBarHeight = 50;

    SearchBarApp(DistinctAttributesFetch fetch, QuerySelectionNotifier& selection,
                 QWidget* parent = nullptr);

    QLineEdit* searchField() const { return field_; }
    // The plain search bar that takes the field's place while the attribute view is open.
    QLineEdit* plainSearchBar() const { return plain_; }
    QToolButton* attributesButton() const { return tune_; }
    // The open attribute-selection view, or none.
    AttributeSelectionWidget* attributeView() const { return view_; }
    void openAttributeView();
    void closeAttributeView();

  private:
    DistinctAttributesFetch fetch_;
    QuerySelectionNotifier& selection_;
    void fitAttributeView();
    void attributeViewClosed();

    QLineEdit* field_;
    QLineEdit* plain_;
    QToolButton* tune_;
    QTimer* debounce_;
    QPointer<QWidget> popup_;
    QPointer<AttributeSelectionWidget> view_;
};

}  // namespace vardelo
