// The one context menu of the application: showing one closes the one shown before.
#pragma once

#include <functional>
#include <vector>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

class QMenu;
class QWidget;

namespace vardelo::plot {

class ContextMenuHost {
  public:
    struct Item {
        QString text;
        std::function<void()> action;
    };
    static ContextMenuHost& instance();

    // Shows the items at a global position for owner, closing any other menu first.
    void show(QWidget* owner, QPoint globalPos, std::vector<Item> items);
    void closeAll();
    // Closes the menu only when owner's menu is the one shown.
    void closeFor(const QWidget* owner);
    bool isShownFor(const QWidget* owner) const;
    bool isShown() const;
    QStringList shownItems() const;
    // Runs the shown item with that text as a click would; false when there is none.
    bool trigger(const QString& text);

  private:
    QPointer<QMenu> menu_;
    QPointer<QWidget> owner_;
    std::vector<Item> items_;
};

}  // namespace vardelo::plot
