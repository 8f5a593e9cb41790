#pragma once

// A multi-selection of records by identifier: a drop-down button whose menu has a search
// field and one tick entry per record, and below it one removable chip per selected
// identifier. The selection is the owner's list, changed in place; a locked record can be
// neither ticked nor removed here.

#include <QAbstractListModel>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;

namespace vardelo {
class SearchableMultiDropdownState;
}
namespace vardelo::ui {
class FlowLayout;
}

namespace vardelo::admin {

struct NamedOption {
    QString uid;
    QString name;   // what the menu's search looks in
    QString label;  // what the entry and the chip show
    bool locked = false;
};

class NamedMultiSelectionState : public QObject {
    Q_OBJECT
  public:
    NamedMultiSelectionState(std::vector<NamedOption> options,
                             std::shared_ptr<QStringList> selection, QObject* parent = nullptr);
    ~NamedMultiSelectionState() override;

    const std::vector<NamedOption>& options() const { return options_; }
    // The options whose lower-cased name holds the lower-cased search text, in their order.
    std::vector<NamedOption> visibleOptions() const;
    const QString& searchText() const { return search_; }
    void setSearchText(const QString& text);
    // Closing the menu empties its search.
    void menuClosed() { setSearchText(QString()); }

    const QStringList& selection() const;
    bool isSelected(const QString& uid) const { return selection().contains(uid); }
    bool isLocked(const QString& uid) const;
    // Removes the identifier when selected, else appends it; nothing for a locked record.
    void toggle(const QString& uid);
    // The chip's close button; nothing for a locked record.
    void removeChip(const QString& uid);
    // A chip's text: the record's label, or the identifier itself when no record has it.
    QString chipLabel(const QString& uid) const;

  signals:
    // The menu's entries or their ticks changed.
    void changed();
    // The selected list changed (the chips follow it).
    void selectionChanged();

  private:
    const NamedOption* find(const QString& uid) const;

    std::vector<NamedOption> options_;
    SearchableMultiDropdownState* toggles_;
    QString search_;
};

// The entries of the open menu.
class NamedOptionsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { UidRole = Qt::UserRole + 1, CheckedRole, LockedRole };
    explicit NamedOptionsModel(NamedMultiSelectionState& state, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void refresh();

  private:
    NamedMultiSelectionState& state_;
    std::vector<NamedOption> rows_;
};

// A tick box and the label; locked entries in grey.
class NamedOptionDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 40;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class NamedMultiSelection : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kButtonHeight = 40;
    static constexpr int kSearchHeight = 50;
    static constexpr int kChipGap = 6;
    // The widest a chip's name is laid out.
    static constexpr int kChipTextWidth = 240;

    NamedMultiSelection(std::vector<NamedOption> options, std::shared_ptr<QStringList> selection,
                        const QString& hint, QWidget* parent = nullptr);

    NamedMultiSelectionState& state() { return *state_; }
    QPushButton* button() const { return button_; }
    // The open menu and its parts (none while closed).
    QFrame* menu() const { return menu_; }
    QLineEdit* menuSearch() const { return menuSearch_; }
    QListView* menuList() const { return menuList_; }
    // The chips, in selection order.
    QList<QWidget*> chips() const;

    void openMenu();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuildChips();

    NamedMultiSelectionState* state_;
    QPushButton* button_;
    QWidget* chipBox_;
    ui::FlowLayout* chipLayout_;
    QPointer<QFrame> menu_;
    QPointer<QLineEdit> menuSearch_;
    QPointer<QListView> menuList_;
    NamedOptionsModel* model_;
};

}  // namespace vardelo::admin
