#pragma once

// Text fields with a floating list below them: the single one picks one text, the multiple
// one ticks any number. Typing filters the list; clicks in the list never take the focus
// from the field; a click elsewhere closes the list after a short check.

#include <QAbstractListModel>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QTimer;
class QVBoxLayout;

namespace vardelo {

// What both controls share: the options, the search text, the open flag and the close check.
class SearchableDropdownState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCloseCheckMs = 200;

    // Case-blind containment; an empty search text matches every text.
    static bool matches(const QString& text, const QString& search);

    const QStringList& options() const { return options_; }
    void setOptions(QStringList options);
    const QString& searchText() const { return search_; }
    // The field's text after an edit.
    void setSearchText(const QString& text);

    bool isOpen() const { return open_; }
    bool fieldHasFocus() const { return focused_; }
    bool closeCheckPending() const;

    // Gaining the focus while closed opens the list; losing it closes nothing.
    void _onFocusChanged(bool hasFocus);
    void _showOverlay();
    void _hideOverlay();
    // A press outside the floating list: 200 ms later, unless the field holds the focus
    // (again), the list closes, the field gives up the focus and the finished callback runs.
    // Presses while a check is pending add nothing.
    void onOutsideClick();
    // Done at once, as after a press outside: the list closes, the field gives up the focus
    // and the finished callback runs.
    void finishNow();

  signals:
    // The visible entries or their marks changed.
    void changed();
    void overlayChanged(bool open);
    // The field is to give up the focus.
    void focusReleaseRequested();

  protected:
    SearchableDropdownState(QStringList options, std::function<void()> finished, QObject* parent);
    void closeAndReleaseFocus();

    QStringList options_;
    QString search_;

  private:
    void closeCheck();

    std::function<void()> finished_;
    bool open_ = false;
    bool focused_ = false;
    QTimer* closeTimer_;
};

class SearchableSingleDropdownState : public SearchableDropdownState {
    Q_OBJECT
  public:
    SearchableSingleDropdownState(QStringList options,
                                  std::function<void(const QString&)> onSelected,
                                  std::function<void()> finished = {}, QObject* parent = nullptr);

    // The options that contain the search text, in their order.
    QStringList _filteredOptions() const;
    const std::optional<QString>& chosen() const { return chosen_; }
    // Chooses the text, shows it in the field, reports it and closes the list.
    void _selectItem(const QString& text);

  signals:
    void fieldTextChosen(const QString& text);

  private:
    std::function<void(const QString&)> onSelected_;
    std::optional<QString> chosen_;
};

class SearchableMultiDropdownState : public SearchableDropdownState {
    Q_OBJECT
  public:
    static inline const QString kSelectAllText = QStringLiteral("Select All Matches");
    static inline const QString kDeselectAllText = QStringLiteral("Deselect All Matches");

    // Given an initial selection, the control changes that very list, so its owner sees
    // every change.
    SearchableMultiDropdownState(QStringList options,
                                 std::function<void(const QStringList&)> onChanged,
                                 std::function<void()> finished = {},
                                 std::shared_ptr<QStringList> initialSelection = nullptr,
                                 QObject* parent = nullptr);

    // The visible entries: the matching options, then the matching selected texts that are
    // not among the options, in selection order.
    QStringList _filteredOptions() const;
    bool isSelected(const QString& text) const { return selected_->contains(text); }
    // A selected text the options no longer offer.
    bool isStale(const QString& text) const { return !options_.contains(text); }
    bool _areAllVisibleSelected() const;
    // The button below the rows is shown only with visible entries.
    bool showsToggleAll() const { return !_filteredOptions().isEmpty(); }
    QString toggleAllText() const {
        return _areAllVisibleSelected() ? kDeselectAllText : kSelectAllText;
    }

    // Removes the text from the selection or appends it.
    void _toggleItem(const QString& text);
    // All visible selected: those are removed; else every visible one not selected is
    // appended. Selections outside the filter stay.
    void _toggleAllVisible();

    const QStringList& selection() const { return *selected_; }
    const std::shared_ptr<QStringList>& selectionList() const { return selected_; }

  private:
    std::function<void(const QStringList&)> onChanged_;
    std::shared_ptr<QStringList> selected_;
};

// The rows of the floating list.
class DropdownEntriesModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        CheckableRole = Qt::UserRole + 1,
        CheckedRole,
        StaleRole,
        ChosenRole,
        KeyboardRole,
        // The option's whole text; the display role holds what a row lays out of it.
        TextRole
    };
    struct Entry {
        QString text;
        bool checked = false;
        bool stale = false;
        bool chosen = false;
        // The row Up and Down have moved to.
        bool keyboard = false;
    };

    explicit DropdownEntriesModel(bool checkable, QObject* parent = nullptr);
    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    bool checkable_;
    std::vector<Entry> entries_;
};

// The field, the floating panel and the watch for presses outside it.
class SearchableDropdownBase : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMinRowHeight = 25;
    static constexpr int kEmptyBoxHeight = 50;
    static constexpr int kTextPixelSize = 14;
    static inline const QString kNoValuesText = QStringLiteral("No values available");

    ~SearchableDropdownBase() override;

    QLineEdit* field() const { return field_; }
    int maxListHeight() const { return maxHeight_; }
    DropdownEntriesModel* entriesModel() const { return entries_; }
    // The open floating list's parts (none while closed).
    QFrame* panel() const { return panel_; }
    QListView* listView() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    // The row Up and Down have moved to, or -1.
    int keyboardRow() const { return keyRow_; }
    // An editor that stands open until it is left: Escape, Enter with no row marked, and Tab
    // out of the field finish it as a press outside does, the keyboard going on to the next
    // control. Off by default.
    void setFinishesByKeys(bool on) { finishesByKeys_ = on; }

    // Paints the open list into an image (tests and screenshots read it).
    QImage renderPanel() const;

  protected:
    SearchableDropdownBase(SearchableDropdownState* state, bool checkable, int maxHeight,
                           const QString& hint, QWidget* parent);

    // Called after the first frame, once the field has taken the focus.
    virtual void onFirstShown() {}
    virtual void onRowClicked(const QString& text) = 0;
    virtual std::vector<DropdownEntriesModel::Entry> currentEntries() const = 0;
    // Room under the rows (the multiple control's button).
    virtual void addFooter(QVBoxLayout* column) { (void)column; }
    virtual void updateFooter() {}

    void _createOverlayEntry();
    void removeOverlay();
    void refreshList();
    void placePanel();
    // Down, Up, Enter and Escape in the field; true when the key was used.
    bool handleKey(int key);
    void finishByKey();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    SearchableDropdownState* baseState_;
    QLineEdit* field_;
    DropdownEntriesModel* entries_;
    QPointer<QFrame> panel_;
    QListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    int keyRow_ = -1;
    bool byKey_ = false;
    bool finishesByKeys_ = false;

  private:
    int maxHeight_;
    bool shownOnce_ = false;
    bool watching_ = false;
    qulonglong lastPress_ = 0;
};

class SearchableSingleDropdown : public SearchableDropdownBase {
    Q_OBJECT
  public:
    SearchableSingleDropdown(const QStringList& options,
                             std::function<void(const QString&)> onSelected, int maxHeight,
                             const QString& hint, std::function<void()> finished = {},
                             QWidget* parent = nullptr);
    SearchableSingleDropdownState& state() { return *state_; }

  protected:
    void onRowClicked(const QString& text) override;
    std::vector<DropdownEntriesModel::Entry> currentEntries() const override;

  private:
    SearchableSingleDropdownState* state_;
};

class SearchableMultiDropdown : public SearchableDropdownBase {
    Q_OBJECT
  public:
    SearchableMultiDropdown(const QStringList& options,
                            std::function<void(const QStringList&)> onChanged, int maxHeight,
                            const QString& hint, std::function<void()> finished = {},
                            std::shared_ptr<QStringList> initialSelection = nullptr,
                            QWidget* parent = nullptr);
    SearchableMultiDropdownState& state() { return *state_; }
    // The "Select All Matches" button of the open list, or none.
    QToolButton* toggleAllButton() const { return toggleAll_; }

  protected:
    void onFirstShown() override;
    void onRowClicked(const QString& text) override;
    std::vector<DropdownEntriesModel::Entry> currentEntries() const override;
    void addFooter(QVBoxLayout* column) override;
    void updateFooter() override;

  private:
    SearchableMultiDropdownState* state_;
    QPointer<QToolButton> toggleAll_;
};

}  // namespace vardelo
