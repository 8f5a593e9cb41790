#pragma once

// Children laid over each other, one shown by key; the others stay alive and keep their
// state, so switching back does not rebuild them.

#include <QResizeEvent>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace vardelo {

// Which child of the insertion-ordered keys is shown.
template <class Key>
class KeywordStackState {
  public:
    // Index of a key, or none.
    std::optional<std::size_t> indexOf(const Key& key) const {
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] == key) return i;
        return std::nullopt;
    }
    // The child shown: the one whose key equals the current key; none without a current
    // key or for one that is not listed.
    std::optional<std::size_t> shownIndex() const {
        return current_ ? indexOf(*current_) : std::nullopt;
    }
    // A new key goes to the end; a known key keeps its place.
    std::size_t insert(const Key& key) {
        if (auto i = indexOf(key)) return *i;
        keys_.push_back(key);
        return keys_.size() - 1;
    }
    bool remove(const Key& key) {
        auto i = indexOf(key);
        if (!i) return false;
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(*i));
        return true;
    }
    void setCurrentKey(std::optional<Key> key) { current_ = std::move(key); }
    const std::optional<Key>& currentKey() const { return current_; }
    const std::vector<Key>& keys() const { return keys_; }

  private:
    std::vector<Key> keys_;
    std::optional<Key> current_;
};

template <class Key>
class KeywordStack : public QWidget {
  public:
    explicit KeywordStack(QWidget* parent = nullptr) : QWidget(parent) {}

    // Adds the child under its key, or replaces (and deletes) the child the key had.
    void setChild(const Key& key, QWidget* child) {
        const std::size_t index = state_.insert(key);
        if (index < children_.size()) {
            if (children_[index] == child) return;
            delete children_[index];
            children_[index] = child;
        } else {
            children_.push_back(child);
        }
        child->setParent(this);
        child->setGeometry(rect());
        showCurrent();
    }
    // Deletes the key's child; false when the key is not listed.
    bool removeChild(const Key& key) {
        auto index = state_.indexOf(key);
        if (!index) return false;
        delete children_[*index];
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(*index));
        state_.remove(key);
        showCurrent();
        return true;
    }
    void setCurrentKey(std::optional<Key> key) {
        state_.setCurrentKey(std::move(key));
        showCurrent();
    }
    const std::optional<Key>& currentKey() const { return state_.currentKey(); }
    const std::vector<Key>& keys() const { return state_.keys(); }
    QWidget* child(const Key& key) const {
        auto index = state_.indexOf(key);
        return index ? children_[*index] : nullptr;
    }
    // The child shown, or none.
    QWidget* shownChild() const {
        auto index = state_.shownIndex();
        return index ? children_[*index] : nullptr;
    }

    QSize sizeHint() const override {
        QWidget* shown = shownChild();
        return shown ? shown->sizeHint() : QSize(0, 0);
    }

  protected:
    // Every child is laid over the whole stack, shown or not, so a switch needs no layout.
    void resizeEvent(QResizeEvent* event) override {
        for (QWidget* child : children_) child->setGeometry(rect());
        QWidget::resizeEvent(event);
    }

  private:
    // Offstage children are hidden: not painted, no pointer input, but built and alive.
    void showCurrent() {
        const auto shown = state_.shownIndex();
        for (std::size_t i = 0; i < children_.size(); ++i)
            children_[i]->setVisible(shown && *shown == i);
        updateGeometry();
    }

    KeywordStackState<Key> state_;
    std::vector<QWidget*> children_;
};

}  // namespace vardelo
