#pragma once

// The frame of both member searches: a pill-shaped search bar; a tap on it or a change of
// its text opens the suggestion view over the rest of the control, Escape (wherever the
// focus is in the window) or the bar's close button closes it; below the bar, the chosen members.

#include <QPointer>
#include <QWidget>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QListView;

namespace vardelo::admin {

class MemberSearchFrame : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSideInset = 15;

    explicit MemberSearchFrame(QWidget* parent = nullptr);

    // The suggestion view's and the chosen list's models and row painters (owned elsewhere).
    void setSuggestions(QAbstractItemModel* model, QAbstractItemDelegate* delegate);
    void setChosen(QAbstractItemModel* model, QAbstractItemDelegate* delegate);

    QLineEdit* searchBar() const { return bar_; }
    // The line under the bar (a failed fetch, records left out); hidden while empty.
    void setNote(const QString& note);
    QLabel* noteLine() const { return note_; }
    QListView* suggestionView() const { return suggestions_; }
    QListView* chosenView() const { return chosen_; }
    bool isViewOpen() const { return open_; }
    void openView();
    void closeView();

  signals:
    // The view opened or its text changed: the suggestions are to be built for the text.
    void suggestionsWanted(const QString& text);
    // Enter on the suggestion the keyboard is on; Delete on a chosen member's row.
    void chooseRequested(int suggestionRow);
    void removeRequested(int chosenRow);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeSuggestions();

    QLineEdit* bar_;
    QLabel* note_;
    QListView* suggestions_;
    QListView* chosen_;
    // The window whose Escape closes the open view.
    QPointer<QWidget> escapeWatched_;
    bool open_ = false;
};

}  // namespace vardelo::admin
