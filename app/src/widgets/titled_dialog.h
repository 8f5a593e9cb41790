#pragma once

// The frame of the small dialogs of the title bar's menu: a title row (with an optional
// icon), the body, and the actions at the bottom right. Deleted when closed.

#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>

#include "widgets/dialog_barrier.h"

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace vardelo {

class TitledDialog : public QDialog, public TypedWork {
    Q_OBJECT
  public:
    TitledDialog(const QString& title, QWidget* parent, const QIcon& icon = {});

    // The body goes between the title and the actions.
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    QPushButton* addAction(const QString& text);
    // The button of that text, or none.
    QPushButton* action(const QString& text) const;
    QString title() const { return title_; }
    // A dialog that turns to a second phase names it; a null icon keeps the icon.
    void setTitle(const QString& title, const QIcon& icon = {});

    // A press beside the dialog closes it as "Close" would; open() then shows it over a shade
    // of the window instead of as a window-modal dialog.
    void setClosesOnOutsidePress();
    // open() shows it inside its parent's window, over a shade that holds the window's input,
    // instead of as a window of its own: what is typed right after the click that opened it
    // reaches its fields, with no window to be mapped first.
    void setOpensInsideWindow() { insideWindow_ = true; }
    void open() override;

    // Whether closing now would lose typed work. When it says so, Escape, a press outside and
    // reject() ask "Discard changes?" first and close only on "Discard changes". Defined beside
    // that question (discard_question.cpp), which is a titled dialog itself.
    void setHasChanges(std::function<bool()> hasChanges);
    bool hasChanges() const { return hasChanges_ && hasChanges_(); }
    void reject() override;
    // Typed work is what hasChanges says; it is named by its title unless given a name.
    bool holdsTypedWork() const override { return hasChanges(); }
    QString typedWorkName() const override;
    void setTypedWorkName(const QString& name) { typedWorkName_ = name; }

    // Where a dialog opened from `from` stacks: above the dialog it was opened from, else
    // over the window.
    static QWidget* hostFor(QWidget* from);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Opens on the body's first field unless its owner gave the focus to something.
    void showEvent(QShowEvent* event) override;

  private:
    QString title_;
    QVBoxLayout* layout_;
    QHBoxLayout* actions_;
    QWidget* body_ = nullptr;
    QWidget* barrier_ = nullptr;
    bool insideWindow_ = false;
    QString typedWorkName_;
    std::function<bool()> hasChanges_;
    // Asked before reject() closes: runs `close` now, later or not at all.
    std::function<void(std::function<void()> close)> beforeReject_;
};

}  // namespace vardelo
