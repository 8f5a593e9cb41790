#pragma once

// The personal API tokens box of the own account page: the heading with the create
// button, the header row and the painted token list with a bin per row.

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

#include "screens/user_me/api_token_model.h"
#include "services/page_services.h"

class QToolButton;

namespace vardelo {

class TitledDialog;

// A section heading: a 15-pixel gap, the title with an optional control at its right end,
// and a divider below.
QWidget* buildTitleRow(const QString& title, QWidget* trailing, QWidget* parent);

// Paints one token row: the name, the last use (grey, 12 px) and the bin at the right.
class ApiTokenDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 40;
    static constexpr int kBinSize = 32;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the row's bin lies; the name and last-use columns share the rest 3 : 2.
    static QRect binRect(const QRect& row);
    static QRect nameRect(const QRect& row);
    static QRect lastUsedRect(const QRect& row);
};

// The list view: a click on a row's bin asks for that row's token to be deleted; the bin
// has the tooltip "Delete".
class ApiTokenListView : public QListView {
    Q_OBJECT
  public:
    explicit ApiTokenListView(QWidget* parent = nullptr);
    // The bin's centre of a row, in viewport coordinates (tests click there).
    QPoint binCenter(int row) const;

  signals:
    void deleteRequested(const QString& uid, const QString& name);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};

class APITokenListWidget : public QWidget {
    Q_OBJECT
  public:
    APITokenListWidget(QWidget* parent, const PageServices& services);

    ApiTokenListModel& model() { return model_; }
    ApiTokenListView* view() const { return view_; }
    QToolButton* createButton() const { return create_; }

    // The creation flow: the name dialog, the request, the "Token Created" dialog.
    void onNewToken();
    // The confirmation, then the deletion of that token.
    void askToDelete(const QString& uid, const QString& name);

    // The dialog open now, if any (tests).
    TitledDialog* openDialog() const { return dialog_; }

  private:
    void showCreatedToken(const QString& text);

    ApiTokenListModel model_;
    ApiTokenDelegate delegate_;
    ApiTokenListView* view_;
    QToolButton* create_;
    QPointer<TitledDialog> dialog_;
};

}  // namespace vardelo
