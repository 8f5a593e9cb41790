/*
 * Keeps at most one context menu open for the whole process, together with the widget that owns it
 * and the items it offers. Clicks and programmatic calls share the lookup in trigger, which
 * matches items by text, so with duplicate texts the first one runs.
 */
#include "plot_lib/gestures/context_menu.h"

#include <QMenu>

namespace vardelo::plot {

ContextMenuHost& ContextMenuHost::instance() {
    static ContextMenuHost host;
    return host;
}

void ContextMenuHost::show(QWidget* owner, QPoint globalPos, std::vector<Item> items) {
    closeAll();
    items_ = std::move(items);
    owner_ = owner;
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const Item& item : items_) {
        const QString text = item.text;
        // The lambda captures the text by value and looks the item up when clicked, so it holds no
        // reference into items_.
        menu->addAction(text, menu, [this, text] { trigger(text); });
    }
    menu_ = menu;
    menu->popup(globalPos);
}

void ContextMenuHost::closeAll() {
    if (menu_) menu_->close();
    menu_ = nullptr;
    owner_ = nullptr;
    items_.clear();
}

void ContextMenuHost::closeFor(const QWidget* owner) {
    if (isShownFor(owner)) closeAll();
}

bool ContextMenuHost::isShownFor(const QWidget* owner) const { return isShown() && owner_ == owner; }

bool ContextMenuHost::isShown() const { return !menu_.isNull(); }

QStringList ContextMenuHost::shownItems() const {
    QStringList out;
    if (!isShown()) return out;
    for (const Item& item : items_) out << item.text;
    return out;
}

bool ContextMenuHost::trigger(const QString& text) {
    if (!isShown()) return false;
    for (const Item& item : items_) {
        if (item.text == text) {
            // closeAll clears items_, which would destroy the stored function while it is still
            // running; the copy survives that.
            const auto action = item.action;  // the action may close the menu
            action();
            return true;
        }
    }
    return false;
}

}  // namespace vardelo::plot
