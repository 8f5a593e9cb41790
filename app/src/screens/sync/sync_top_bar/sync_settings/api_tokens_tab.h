#pragma once

// The API Tokens tab: the tokens the active agent keeps, as painted cards in a list view,
// and the dialog in which the agent makes a new one.

#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_state.h"
#include "widgets/titled_dialog.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace vardelo {
class ErrorBox;
class LoadStateView;
}  // namespace vardelo

namespace vardelo::sync_settings {

class TokenListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit TokenListModel(const ApiTokensState& state, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const sync_client::APITokenReadLocal& tokenAt(int row) const;
    std::optional<bool> checkAt(int row) const;
    // Takes the state's list again.
    void refresh();

  private:
    const ApiTokensState& state_;
    int rows_ = 0;
};

// Paints one token card and answers clicks and tooltips on its three buttons. On the view it
// watches, Left and Right choose the current card's button, Enter and Space press it.
class TokenCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 84;
    enum class Button { check, copy, remove };
    struct Geometry {
        QRect card;
        QRect key;
        QRect title;
        QRect mark;   // empty without a check result
        QRect check;  // empty without a UID
        QRect copy;
        QRect remove;
        QRect details;
    };

    explicit TokenCardDelegate(TokenListModel& model, QObject* parent = nullptr);
    Geometry geometry(const QRect& rowRect, int row) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The details line: "User: …", "UID: …" when there is one, "Server: …" when present.
    static QString detailsText(const sync_client::APITokenReadLocal& token);
    // The keys of the view go through the delegate from now on.
    void watchKeys(QAbstractItemView* view);
    // The button of the current card the keyboard is on.
    Button keyButton() const;

  signals:
    void clicked(int row, TokenCardDelegate::Button button);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The card's buttons that can be pressed, left to right.
    std::vector<Button> pressable(int row) const;
    // The chosen button, or the card's first one when it has not that button.
    Button keyButtonOf(int row) const;

    TokenListModel& model_;
    QAbstractItemView* keyView_ = nullptr;
    Button keyButton_ = Button::check;
};

class ApiTokensTab : public QWidget {
    Q_OBJECT
  public:
    explicit ApiTokensTab(sync_client::SyncMgr& sync, QWidget* parent = nullptr);

    ApiTokensState& state() const { return *state_; }
    QListView* list() const { return list_; }
    TokenCardDelegate* delegate() const { return delegate_; }

    void checkToken(const QString& uid);
    void copyUid(int row);
    void deleteToken(const sync_client::APITokenReadLocal& token);
    void addToken();

  private:
    void rebuild();

    sync_client::SyncMgr& sync_;
    ApiTokensState* state_;
    TokenListModel* model_;
    TokenCardDelegate* delegate_;
    LoadStateView* load_;
    QWidget* mainPage_;
    QWidget* emptyView_;
    QListView* list_;
};

class ApiTokenCreateDialog : public TitledDialog {
    Q_OBJECT
  public:
    // Opens the dialog above from; result() is true after "Done", false after "Cancel".
    static ApiTokenCreateDialog* show(QWidget* from, sync_client::SyncMgr& sync);
    using QDialog::show;
    rest::Future<bool> result() const { return promise_.future(); }

    ApiTokenCreateState& state() const { return *state_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    ErrorBox* errorLabel() const { return error_; }
    bool inResultPhase() const { return resultShown_; }
    bool isBusy() const { return state_->busy(); }
    ~ApiTokenCreateDialog() override;

  private:
    ApiTokenCreateDialog(sync_client::SyncMgr& mgr, QWidget* parent);
    void create();
    void sync();
    void showResult(const sync_client::APITokenCreateResponse& created);

    sync_client::SyncMgr& sync_;
    ApiTokenCreateState* state_;
    rest::Promise<bool> promise_;
    bool resultShown_ = false;
    QWidget* form_;
    QLineEdit* name_;
    ErrorBox* error_;
    QPushButton* create_;
    QPushButton* cancel_;
    QPushButton* done_ = nullptr;
    QWidget* resultPage_;
};

}  // namespace vardelo::sync_settings
