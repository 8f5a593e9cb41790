#include "json_data_explorer/json_values.h"

#include <QUrl>

#include <array>
#include <cmath>

namespace vardelo::json_explorer {

namespace {

// Calls onOutside(position) for each character outside string literals; it returns how many
// characters it consumed (0: copy this one). Inside strings characters are copied as they are.
template <typename OnOutside>
std::string rewriteOutsideStrings(std::string_view text, OnOutside onOutside) {
    std::string out;
    out.reserve(text.size() + 16);
    bool inString = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[i + 1];
                i += 2;
                continue;
            }
            if (c == '"')
                inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        const size_t used = onOutside(text, i, out);
        if (used == 0) {
            out += c;
            ++i;
        } else {
            i += used;
        }
    }
    return out;
}

std::string dumpIndented(const Json& value) {
    // Replacement rather than an exception for texts that are not UTF-8 (HDF5 attributes).
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

bool isDecimalDigits(const QString& key) {
    if (key.isEmpty())
        return false;
    for (QChar c : key)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool copiesAsContainer(const NodeViewModelState& node) {
    return node.isClass() || node.childrenCount() > 0;
}

}  // namespace

std::string preprocessJsonString(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kTokens{{
        {": -Infinity", ": \"-Infinity\""},
        {": Infinity", ": \"Infinity\""},
        {": NaN", ": \"NaN\""},
    }};
    return rewriteOutsideStrings(text, [](std::string_view all, size_t at, std::string& out) {
        if (all[at] != ':')
            return size_t{0};
        for (const auto& [from, to] : kTokens) {
            if (all.substr(at, from.size()) == from) {
                out += to;
                return from.size();
            }
        }
        return size_t{0};
    });
}

QString preprocessJsonString(const QString& text) {
    return QString::fromStdString(preprocessJsonString(text.toStdString()));
}

std::optional<Json> decodeJsonFileText(const QString& text, QString* errorMessage) {
    return decodeJsonFileBytes(text.toUtf8(), errorMessage);
}

std::optional<Json> decodeJsonFileBytes(const QByteArray& utf8, QString* errorMessage) {
    try {
        return Json::parse(
            preprocessJsonString(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))));
    } catch (const Json::exception& e) {
        if (errorMessage)
            *errorMessage = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

Json ensureStringKeys(const Json& value) { return value; }
Json ensureStringKeys(Json&& value) { return std::move(value); }

void replaceSpecialValues(Json& value) {
    if (!value.is_structured())
        return;
    std::vector<Json*> pending{&value};
    while (!pending.empty()) {
        Json* current = pending.back();
        pending.pop_back();
        for (Json& entry : *current) {
            if (entry.is_structured()) {
                pending.push_back(&entry);
            } else if (entry.is_number_float()) {
                const double d = entry.get<double>();
                if (std::isnan(d))
                    entry = "NaN";
                else if (std::isinf(d))
                    entry = d > 0 ? "Infinity" : "-Infinity";
            }
        }
    }
}

QString buildNodePath(const NodeViewModelState& node) {
    auto segment = [](const QString& key) {
        return isDecimalDigits(key) ? QLatin1Char('[') + key + QLatin1Char(']')
                                    : QStringLiteral("[") + pythonStringLiteral(key) +
                                          QLatin1Char(']');
    };
    QStringList segments;
    const NodeViewModelState* current = &node;
    for (; current->parent(); current = current->parent())
        segments.prepend(segment(current->key()));
    if (current->key() != QLatin1String("data"))
        segments.prepend(segment(current->key()));
    return QStringLiteral("json_data") + segments.join(QString());
}

QString copyValueText(const NodeViewModelState& node) {
    if (copiesAsContainer(node))
        return QString::fromStdString(dumpIndented(node.nodeToJson()));
    if (node.isArray())
        return QStringLiteral("[]");
    return node.valueText();
}

QString pythonStringLiteral(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\'': out += QStringLiteral("\\'"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString pythonContainerLiteral(const Json& value) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kLiterals{{
        {"true", "True"}, {"false", "False"}, {"null", "None"}}};
    const std::string json = dumpIndented(value);
    return QString::fromStdString(
        rewriteOutsideStrings(json, [](std::string_view all, size_t at, std::string& out) {
            for (const auto& [from, to] : kLiterals) {
                if (all.substr(at, from.size()) == from) {
                    out += to;
                    return from.size();
                }
            }
            return size_t{0};
        }));
}

QString copyPathValueText(const NodeViewModelState& node) {
    QString literal;
    if (copiesAsContainer(node)) {
        literal = pythonContainerLiteral(node.nodeToJson());
    } else if (node.isArray()) {
        literal = pythonStringLiteral(QStringLiteral("[]"));
    } else {
        const Json& value = node.value();
        if (value.is_string())
            literal = pythonStringLiteral(node.valueText());
        else if (value.is_number())
            literal = node.valueText();
        else if (value.is_boolean())
            literal = value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
        else if (value.is_null())
            literal = QStringLiteral("None");
        else
            literal = pythonStringLiteral(node.valueText());
    }
    return buildNodePath(node) + QStringLiteral(" = ") + literal;
}

bool valueIsUrl(const Json& value) {
    if (!value.is_string())
        return false;
    const QUrl url(QString::fromStdString(value.get_ref<const std::string&>()), QUrl::StrictMode);
    return url.isValid() && url.path().startsWith(QLatin1Char('/'));
}

bool isLaunchableLink(const QString& text) {
    const QString scheme = QUrl(text).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

}  // namespace vardelo::json_explorer
