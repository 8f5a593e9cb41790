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

int NodeViewModelState::childrenCount() const {
    if (isClass_ || isArray_)
        return static_cast<int>(children_.size());
    return value_.is_array() ? static_cast<int>(value_.size()) : 0;
}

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
        pending.insert(pending.end(), node->children_.rbegin(), node->children_.rend());
    }
}

void NodeViewModelState::focus(bool isFocused) {
    isFocused_ = isFocused;
    notifyListeners();
}

Json NodeViewModelState::nodeToJson() const {
    if (isClass_) {
        Json object = Json::object();
        for (const NodeViewModelState* child : children_)
            object[child->key_.toStdString()] = child->nodeToJson();
        return object;
    }
    if (isArray_) {
        Json array = Json::array();
        for (const NodeViewModelState* child : children_)
            array.push_back(child->nodeToJson());
        return array;
    }
    return value_;
}

QString NodeViewModelState::valueText() const {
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
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits and the decimal exponent, then laid out by magnitude.
    char buffer[64];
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
        if (pointAt <= 0) {
            text = QStringLiteral("0.") + QString(-pointAt, QLatin1Char('0')) + digits;
        } else if (pointAt >= digits.size()) {
            text = digits + QString(pointAt - digits.size(), QLatin1Char('0')) +
                   QStringLiteral(".0");
        } else {
            text = digits.left(pointAt) + QLatin1Char('.') + digits.mid(pointAt);
        }
    } else {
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

void appendValueText(QString& out, const Json& value) {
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
    case Json::value_t::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const Json& item : value) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            appendValueText(out, item);
        }
        out += QLatin1Char(']');
        break;
    }
    case Json::value_t::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto& [name, item] : value.items()) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += QString::fromStdString(name);
            out += QStringLiteral(": ");
            appendValueText(out, item);
        }
        out += QLatin1Char('}');
        break;
    }
    case Json::value_t::binary:
        out += QString::fromStdString(value.dump());
        break;
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += QStringLiteral("null");
        break;
    }
}

}  // namespace

QString valueText(const Json& value) {
    QString out;
    appendValueText(out, value);
    return out;
}

}  // namespace vardelo::json_explorer
