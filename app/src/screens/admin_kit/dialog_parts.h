#pragma once

// Pieces the user and group dialogs share: the scope section that follows its load, a
// form row with its rule message, the headings, and the actions row with what its
// buttons and the model's ends do.

#include <QLabel>
#include <QStackedWidget>
#include <QString>

#include <functional>

#include "screens/admin_kit/admin_dialog_state.h"

namespace vardelo {
class AdminDialogState;
class InlineErrorMessage;
class TitledDialog;
}  // namespace vardelo

class QDialog;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vardelo::admin {

// Progress, the failure text, a fixed text, or the selection (made once its load is done).
class ScopeSection : public QStackedWidget {
    Q_OBJECT
  public:
    ScopeSection(QString failureText, QString fixedText,
                 std::function<QWidget*(QWidget*)> makeSelection, QWidget* parent = nullptr);
    void showPhase(LoadPhase phase, bool fixed);
    // The selection control once made.
    QWidget* selection() const { return selection_; }
    QString shownText() const;

  private:
    std::function<QWidget*(QWidget*)> makeSelection_;
    QLabel* text_;
    QWidget* progress_;
    QWidget* selection_ = nullptr;
    QString failureText_;
    QString fixedText_;
};

QLabel* heading(const QString& text, QWidget* parent);
// The error line under a dialog's form: a bounded start of the text (the whole in its
// tooltip) in at most a few lines, so that a long refusal leaves the form its room; hidden
// while empty.
void showErrorLine(InlineErrorMessage* line, const QString& text);
// The red rule message under a field (hidden while empty).
QLabel* ruleMessage(const char* name, QWidget* parent);
void setRuleMessage(QLabel* label, const std::optional<QString>& message);
// A label over a field, added to the column.
void addLabelled(QVBoxLayout* column, const QString& label, QWidget* field);
// A load that failed, said in place of what it would have shown: the message (plain text,
// set by the caller through `text`) over a Retry button, centred.
QWidget* retryPanel(const char* name, const char* textName, const char* retryName,
                    std::function<void()> onRetry, QWidget* parent, QLabel** text);

struct DeleteAction {
    QString text;      // the button's
    const char* name;  // its object name
    QString doneText;  // the snack bar after a deletion
    std::function<void()> onClicked;
};
// Fills the dialog's actions row: the red delete button first when `deletion` is given,
// then Close and Submit; the model's close request accepts the dialog and a deletion shows
// its snack bar on the dialog's parent. Returns the Submit button (and the delete button).
QPushButton* addDialogActions(TitledDialog* dialog, AdminDialogState* model,
                              std::optional<DeleteAction> deletion, std::function<void()> onSubmit,
                              QPushButton** deleteButton);

// The height a dialog's body may take so that the whole dialog, its frame, title and buttons
// (measured from its layout, so called once the body and the actions are in) stay on the
// screen and inside the window it covers, below the window's title bar: the wanted height, or
// less (the body's form scrolls). The dialog then shows centred in that room.
int fittedBodyHeight(QDialog* dialog, const QWidget* body, QWidget* host, int wanted);

// Tab goes through the form's rows top to bottom, then the actions row: also through form
// parts made later (selections that wait for their loads), which would otherwise come last.
void orderTabs(QDialog* dialog, QWidget* form);

// Asks "Are you sure you want to delete <what> "<name>"? …" and, confirmed, runs `confirmed`.
void confirmDeletion(QWidget* from, const QString& title, const QString& what, const QString& name,
                     std::function<void()> confirmed);

}  // namespace vardelo::admin
