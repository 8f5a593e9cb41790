#pragma once

// One node of a JSON tree: an object node, an array node or a leaf.

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardelo::json_explorer {

using Json = nlohmann::ordered_json;

// Listeners called synchronously on every change. Nodes are many, so this is a plain
// callback list rather than a QObject.
class ChangeNotifier {
public:
    using ListenerId = int;
    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);
    bool hasListeners() const { return !listeners_.empty(); }

protected:
    void notifyListeners() const;

private:
    std::vector<std::pair<ListenerId, std::function<void()>>> listeners_;
    ListenerId nextId_ = 1;
};

class NodeViewModelState : public ChangeNotifier {
public:
    static NodeViewModelState fromClass(QString key, NodeViewModelState* parent, int treeDepth);
    static NodeViewModelState fromArray(QString key, NodeViewModelState* parent, int treeDepth);
    static NodeViewModelState fromProperty(QString key, Json value, NodeViewModelState* parent,
                                           int treeDepth);

    const QString& key() const { return key_; }
    int treeDepth() const { return treeDepth_; }
    bool isClass() const { return isClass_; }
    bool isArray() const { return isArray_; }
    bool isLeaf() const { return !isClass_ && !isArray_; }
    bool isHighlighted() const { return isHighlighted_; }
    bool isFocused() const { return isFocused_; }
    bool isCollapsed() const { return isCollapsed_; }
    NodeViewModelState* parent() const { return parent_; }

    // A leaf's value (text, number, boolean, null, or an inner array as a plain list);
    // null for object and array nodes, whose content is children().
    const Json& value() const { return value_; }
    // Object members in member order, array elements in index order; empty for a leaf.
    const std::vector<NodeViewModelState*>& children() const { return children_; }
    int childrenCount() const;

    void expand();
    void collapse();
    // The flag on this node and its whole subtree.
    void highlight(bool isHighlighted = true);
    // The flag on this node alone.
    void focus(bool isFocused = true);

    // The node back as a plain JSON value (built without recursion).
    Json nodeToJson() const;

    // The leaf's value as shown and searched (see valueText); empty for containers.
    QString valueText() const;

    // Lower-case key and value text, kept for the search.
    const QString& searchKey() const { return searchKey_; }
    const QString& searchValue() const { return searchValue_; }

    // Used while the tree is built.
    void addChild(NodeViewModelState* child) { children_.push_back(child); }
    void prepareSearchTexts();

private:
    NodeViewModelState(QString key, NodeViewModelState* parent, int treeDepth)
        : key_(std::move(key)), parent_(parent), treeDepth_(treeDepth) {}

    QString key_;
    QString searchKey_;
    QString searchValue_;
    NodeViewModelState* parent_ = nullptr;
    Json value_;
    std::vector<NodeViewModelState*> children_;
    int treeDepth_ = 0;
    bool isClass_ = false;
    bool isArray_ = false;
    bool isHighlighted_ = false;
    bool isFocused_ = false;
    bool isCollapsed_ = false;
};

// A value's text form: texts without quotes, integers in decimal, reals with at least one
// fractional digit (exponent form below 1e-6 and from 1e21), true/false/null, lists as
// "[a, b]" and objects as "{name: value}"; a number kept as written (sourceNumber) as
// written.
QString valueText(const Json& value);
// The same, cut after maxChars characters with "…" (only the head of a long text is
// decoded).
QString shownValueText(const Json& value, qsizetype maxChars);
// A text cut after maxChars characters with "…", never between the halves of a surrogate pair.
QString shownText(QString text, qsizetype maxChars);
// A copy made without recursion, for values that nest deeper than the stack allows.
Json deepCopy(const Json& value);

// A number whose text the double does not hold exactly (2^64 + 1, 1e-400) is kept as its
// source text in a binary value of this subtype; JSON text never decodes to binary.
inline constexpr std::uint8_t kSourceNumberSubtype = 0x4e;
Json sourceNumber(const std::string& text);
// The source text of such a number, none for any other value.
std::optional<std::string> sourceNumberText(const Json& value);
// A real number in that form.
QString realText(double value);

}  // namespace vardelo::json_explorer
