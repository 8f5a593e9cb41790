/*
 * Holds the state of the viewer's nodes and turns JSON values into text. A node is an object, a
 * list or a leaf with a value; changing its collapsed, highlighted or focused flag also calls its
 * listeners. nodeToJson() rebuilds a Json value from a subtree of nodes. valueText() gives the
 * full text of a value and shownValueText() one cut to a length. A number kept as its source text
 * travels as a marked binary value, made by sourceNumber() and read by sourceNumberText().
 */
#include "json_data_explorer/node_view_model_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vardelo::json_explorer {

ChangeNotifier::ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
    const ListenerId id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void ChangeNotifier::notifyListeners() const {
    // A listener removed by another one in the same round is still called, since the loop runs
    // over the copy; what it captures must live until the round ends.
    if (listeners_.empty())
        return;
    // A listener may remove itself while being called.
    const auto copy = listeners_;
    for (const auto& entry : copy)
        entry.second();
}

NodeViewModelState NodeViewModelState::fromClass(QString key, NodeViewModelState* parent,
                                                 int treeDepth) {
    NodeViewModelState node(std::move(key), parent, treeDepth);
    node.isClass_ = true;
    return node;
}

NodeViewModelState NodeViewModelState::fromArray(QString key, NodeViewModelState* parent,
                                                 int treeDepth) {
    NodeViewModelState node(std::move(key), parent, treeDepth);
    node.isArray_ = true;
    return node;
}

NodeViewModelState NodeViewModelState::fromProperty(QString key, Json value,
                                                    NodeViewModelState* parent, int treeDepth) {
    NodeViewModelState node(std::move(key), parent, treeDepth);
    node.value_ = std::move(value);
    return node;
}

// A leaf has no child nodes but can hold a list as its value, and then the list's entries are
// counted. A leaf with any other value gives 0.
int NodeViewModelState::childrenCount() const {
    if (isClass_ || isArray_)
        return static_cast<int>(children_.size());
    return value_.is_array() ? static_cast<int>(value_.size()) : 0;
}

// Listeners are called even when the node was open already; the nodes below keep their own state.
void NodeViewModelState::expand() {
    isCollapsed_ = false;
    notifyListeners();
}

void NodeViewModelState::collapse() {
    isCollapsed_ = true;
    notifyListeners();
}

void NodeViewModelState::highlight(bool isHighlighted) {
    // Iterative: documents may nest deeper than the stack allows.
    std::vector<NodeViewModelState*> pending{this};
    while (!pending.empty()) {
        NodeViewModelState* node = pending.back();
        pending.pop_back();
        node->isHighlighted_ = isHighlighted;
        node->notifyListeners();
        // Children go on in reverse, so the first is taken off first and listeners hear of the
        // nodes in document order, parents before children. The stack holds bare pointers: a
        // listener must not delete nodes of this subtree.
        pending.insert(pending.end(), node->children_.rbegin(), node->children_.rend());
    }
}

void NodeViewModelState::focus(bool isFocused) {
    isFocused_ = isFocused;
    notifyListeners();
}

Json NodeViewModelState::nodeToJson() const {
    // Iterative, as the tree may be deeper than the stack allows. A container's entries are
    // all added before any is filled in, so their addresses stay put.
    auto shell = [](const NodeViewModelState* node) {
        if (node->isClass_)
            return Json(Json::object());
        if (node->isArray_)
            return Json(Json::array());
        // A leaf's value may itself be deeply nested, and Json's copy constructor recurses, hence
        // deepCopy().
        return deepCopy(node->value_);
    };
    Json root = shell(this);
    std::vector<std::pair<const NodeViewModelState*, Json*>> pending;
    if (!isLeaf())
        pending.emplace_back(this, &root);
    while (!pending.empty()) {
        const auto [node, out] = pending.back();
        pending.pop_back();
        if (node->isClass_) {
            // Appending straight to the member vector skips the search for an equal name that
            // ordered_json does on a normal insert, which would make filling a large object
            // quadratic.
            auto& members = out->get_ref<Json::object_t&>();
            members.reserve(node->children_.size());
            // Member names of a decoded object are unique, so entry i is child i.
            for (const NodeViewModelState* child : node->children_)
                members.emplace_back(child->key_.toStdString(), shell(child));
            // Leaves are complete after shell(), so just containers are queued, each with the
            // address where its entries belong.
            for (std::size_t i = 0; i < node->children_.size(); ++i)
                if (!node->children_[i]->isLeaf())
                    pending.emplace_back(node->children_[i], &(members.begin() + static_cast<std::ptrdiff_t>(i))->second);
        } else {
            auto& items = out->get_ref<Json::array_t&>();
            items.reserve(node->children_.size());
            for (const NodeViewModelState* child : node->children_)
                items.push_back(shell(child));
            for (std::size_t i = 0; i < node->children_.size(); ++i)
                if (!node->children_[i]->isLeaf())
                    pending.emplace_back(node->children_[i], &items[i]);
        }
    }
    return root;
}

QString NodeViewModelState::valueText() const {
    // The namespace is spelled out because this method hides the free function of the same name.
    return isLeaf() ? json_explorer::valueText(value_) : QString();
}

void NodeViewModelState::prepareSearchTexts() {
    searchKey_ = key_.toLower();
    if (isLeaf())
        searchValue_ = json_explorer::valueText(value_).toLower();
}

QString realText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // -0.0 equals 0 in a comparison, so the sign bit tells the two apart.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits and the decimal exponent, then laid out by magnitude.
    char buffer[64];
    // The shortest form of a double has at most 24 characters, as in -1.7976931348623157e+308, so
    // the buffer suffices and the error code is not tested.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QString scientific = QString::fromLatin1(buffer, result.ptr - buffer);
    const bool negative = scientific.startsWith(QLatin1Char('-'));
    const qsizetype ePos = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(QLatin1Char('.'));
    const int exponent = scientific.mid(ePos + 1).toInt();

    QString text;
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        const int pointAt = exponent + 1;  // digits before the decimal point
        // 1.23e-03 has digits 123 and pointAt -2, which gives 0.00123. 1.2e+03 has digits 12 and
        // pointAt 4, which gives 1200.0. 1.2345e+03 has pointAt 4 within five digits, which gives
        // 1234.5.
        if (pointAt <= 0) {
            text = QStringLiteral("0.") + QString(-pointAt, QLatin1Char('0')) + digits;
        } else if (pointAt >= digits.size()) {
            text = digits + QString(pointAt - digits.size(), QLatin1Char('0')) +
                   QStringLiteral(".0");
        } else {
            text = digits.left(pointAt) + QLatin1Char('.') + digits.mid(pointAt);
        }
    } else {
        // to_chars pads the exponent to two digits, and going through an int removes that: 1.5e-07
        // becomes 1.5e-7.
        text = digits.left(1);
        if (digits.size() > 1)
            text += QLatin1Char('.') + digits.mid(1);
        text += exponent < 0 ? QStringLiteral("e-") : QStringLiteral("e+");
        text += QString::number(std::abs(exponent));
    }
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

namespace {

// Strings go out raw, without quotes or escapes. Containers add nothing, as appendValueText()
// opens them itself.
void appendScalarText(QString& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        out += QString::fromStdString(value.get_ref<const std::string&>());
        break;
    case Json::value_t::number_integer:
        out += QString::number(value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += QString::number(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        out += realText(value.get<double>());
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case Json::value_t::binary:
        if (const std::optional<std::string> number = sourceNumberText(value))
            out += QString::fromStdString(*number);
        else
            out += QString::fromStdString(value.dump());
        break;
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += QStringLiteral("null");
        break;
    case Json::value_t::array:
    case Json::value_t::object:
        break;
    }
}

// Iterative: an inner list may nest deeper than the stack allows. Stops adding once `limit`
// characters are there (a negative limit: no limit).
void appendValueText(QString& out, const Json& root, qsizetype limit) {
    struct Frame {
        const Json* container;
        std::size_t next;
    };
    auto full = [&out, limit] { return limit >= 0 && out.size() >= limit; };
    std::vector<Frame> stack;
    auto open = [&](const Json& value) {
        if (value.is_array() || value.is_object()) {
            out += value.is_array() ? QLatin1Char('[') : QLatin1Char('{');
            stack.push_back({&value, 0});
        } else {
            appendScalarText(out, value);
        }
    };
    open(root);
    // The limit is tested between entries, so one long string can run past it, and a text stopped
    // early lacks its closing brackets. shownText() makes the final cut.
    while (!stack.empty() && !full()) {
        Frame& frame = stack.back();
        const Json& container = *frame.container;
        if (frame.next >= container.size()) {
            out += container.is_array() ? QLatin1Char(']') : QLatin1Char('}');
            stack.pop_back();
            continue;
        }
        if (frame.next > 0)
            out += QStringLiteral(", ");
        // Taken and advanced before open(), which may grow the stack and leave frame dangling.
        // Member names are written bare, so {"a":[1,"x"]} reads {a: [1, x]}.
        const std::size_t at = frame.next++;
        if (container.is_array()) {
            open(container[at]);
        } else {
            const auto& member = *std::next(container.get_ref<const Json::object_t&>().begin(),
                                            static_cast<std::ptrdiff_t>(at));
            out += QString::fromStdString(member.first);
            out += QStringLiteral(": ");
            open(member.second);
        }
    }
}

}  // namespace

QString valueText(const Json& value) {
    QString out;
    appendValueText(out, value, -1);
    return out;
}

QString shownValueText(const Json& value, qsizetype maxChars) {
    QString out;
    if (value.is_string()) {
        // Only the head of a long text is decoded.
        const std::string& text = value.get_ref<const std::string&>();
        // A UTF-8 character has at most four bytes, so this covers at least maxChars + 1
        // characters or the whole text: 100 gives 404 bytes. That lets shownText() see that
        // something is missing, and a character split at the end falls beyond its cut. maxChars
        // must not be negative, as it is cast to an unsigned type.
        const std::size_t bytes = std::min<std::size_t>(text.size(), std::size_t(maxChars) * 4 + 4);
        out = QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes));
    } else {
        // One character more than is shown, so shownText() can tell a cut text from one that fits
        // exactly.
        appendValueText(out, value, maxChars + 1);
    }
    return shownText(std::move(out), maxChars);
}

QString shownText(QString text, qsizetype maxChars) {
    if (text.size() > maxChars) {
        text.truncate(maxChars);
        // Cutting between the halves of a surrogate pair would leave a broken character, so the
        // lone first half goes too. With the ellipsis the result can be maxChars + 1 long.
        if (text.size() > 0 && text.back().isHighSurrogate())
            text.chop(1);
        text += QChar(0x2026);
    }
    return text;
}

// Does without Json's copy constructor for containers, which recurses and could run out of stack
// on deep documents. Source and copy are walked side by side: shell() puts scalars over whole and
// containers empty, and the containers are queued to be filled in.
Json deepCopy(const Json& root) {
    if (!root.is_structured())
        return root;
    Json copy = root.is_array() ? Json::array() : Json::object();
    // Each container's entries are all added before any is descended into, so the
    // addresses of the entries stay put.
    std::vector<std::pair<const Json*, Json*>> pending{{&root, &copy}};
    auto shell = [](const Json& from) {
        if (from.is_array())
            return Json(Json::array());
        if (from.is_object())
            return Json(Json::object());
        return from;
    };
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (from->is_array()) {
            to->get_ref<Json::array_t&>().reserve(from->size());
            for (const Json& item : *from)
                to->push_back(shell(item));
            for (std::size_t i = 0; i < from->size(); ++i)
                if ((*from)[i].is_structured())
                    pending.emplace_back(&(*from)[i], &(*to)[i]);
        } else {
            auto& members = to->get_ref<Json::object_t&>();
            members.reserve(from->size());
            for (const auto& member : from->get_ref<const Json::object_t&>())
                members.emplace_back(member.first, shell(member.second));
            std::size_t i = 0;
            for (const auto& member : from->get_ref<const Json::object_t&>()) {
                if (member.second.is_structured())
                    pending.emplace_back(&member.second, &(members.begin() + static_cast<std::ptrdiff_t>(i))->second);
                // Counts scalars too, so that i stays the position of the same member in the copy.
                ++i;
            }
        }
    }
    return copy;
}

// JSON text has no binary type, so the type is free to carry a number's spelling, with the subtype
// as its mark. The text is not checked here.
Json sourceNumber(const std::string& text) {
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kSourceNumberSubtype);
}

std::optional<std::string> sourceNumberText(const Json& value) {
    if (!value.is_binary())
        return std::nullopt;
    const Json::binary_t& bytes = value.get_binary();
    // Binary data with no subtype or another one is not taken for a number.
    if (!bytes.has_subtype() || bytes.subtype() != kSourceNumberSubtype)
        return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace vardelo::json_explorer
