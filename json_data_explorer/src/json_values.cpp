/*
 * Decodes JSON file bytes into a tree and writes tree nodes back out as text for copying. On the
 * way in, preprocessJsonString() quotes the special number words and DocumentBuilder builds the
 * tree from the parser's events, keeping numbers a double cannot hold as their text. On the way
 * out, dumpIndented() writes JSON, pythonContainerLiteral() turns that into Python, and
 * buildNodePath() supplies the left side of an assignment. copyRefusal() measures how deep such a
 * node nests. Walks over nested values use explicit stacks, and dumpIndented() throws
 * std::length_error on oversized text, which its callers here pass on.
 */
#include "json_data_explorer/json_values.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <charconv>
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
            // An escape is copied as a pair, so the quote in \" does not end the string, while in
            // \\" the two backslashes pair up and the quote does.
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
        // The callback writes its replacement to out itself and reports how much input that
        // covers: for ": NaN" it adds seven characters and returns 5.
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

void appendScalarJson(std::string& out, const Json& value) {
    // A number kept as source text is a binary value by type, and dump() would write that as an
    // object of bytes. It has to be caught first and goes out bare, without quotes.
    if (const std::optional<std::string> number = sourceNumberText(value)) {
        out += *number;
        return;
    }
    // Replacement rather than an exception for texts that are not UTF-8 (HDF5 attributes).
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The JSON writer's two-space form, without recursion: documents may nest deeper than the
// stack allows.
std::string dumpIndented(const Json& root) {
    std::string out;
    struct Frame {
        const Json* container;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto indent = [&out](std::size_t levels) { out.append(levels * 2, ' '); };
    auto open = [&](const Json& value) {
        if (value.is_structured() && !value.empty()) {
            out += value.is_array() ? '[' : '{';
            stack.push_back({&value, 0});
        } else if (value.is_array()) {
            out += "[]";
        } else if (value.is_object()) {
            out += "{}";
        } else {
            appendScalarJson(out, value);
        }
    };
    // The stack's height is the indent level. {"a":[1]} opens the brace at height 1, writes "a": [
    // after two spaces, 1 after four, then ] after two and } after none.
    open(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const Json& container = *frame.container;
        if (frame.next >= container.size()) {
            out += '\n';
            indent(stack.size() - 1);
            out += container.is_array() ? ']' : '}';
            stack.pop_back();
            continue;
        }
        // Tested before each entry, so the text can pass the bound by the entry added last and the
        // closing brackets. Callers must expect std::length_error.
        if (out.size() > kLargestCopiedBytes)
            throw std::length_error("copied text too large");
        out += frame.next > 0 ? ",\n" : "\n";
        indent(stack.size());
        // The index advances before open(), which may push to the stack and move its frames,
        // leaving the frame reference dangling.
        const std::size_t at = frame.next++;
        if (container.is_array()) {
            open(container[at]);
        } else {
            const auto& member = *std::next(container.get_ref<const Json::object_t&>().begin(),
                                            static_cast<std::ptrdiff_t>(at));
            // Passing the name as a Json value gives it the same quoting, escaping and UTF-8
            // replacement as a string value.
            appendScalarJson(out, Json(member.first));
            out += ": ";
            open(member.second);
        }
    }
    return out;
}

// A normal form in which equal numbers have equal fields: 1.50 and 15e-1 both become digits 15
// with exponent -1. While zero is true the other fields carry no meaning.
struct DecimalForm {
    bool zero = true;
    std::string digits;  // no leading or trailing zeros
    long long exponent = 0;  // value = digits x 10^exponent
    bool negative = false;
};

// A number in JSON's grammar (or the writer's "1.5e+19") as digits and a power of ten;
// none when it is not one (such as "inf").
std::optional<DecimalForm> decimalForm(std::string_view text) {
    DecimalForm form;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        form.negative = text[i++] == '-';
    std::string digits;
    long long fractionDigits = 0;
    bool point = false;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
            if (point)
                ++fractionDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        if (i >= text.size())
            return std::nullopt;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            // Growth stops once the exponent reaches a billion, far beyond that of a double, so a
            // long run of digits cannot overflow; the characters are still checked.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return form;  // zero, whatever its sign
    const std::size_t last = digits.find_last_not_of('0');
    form.zero = false;
    form.digits = digits.substr(first, last - first + 1);
    // Each trailing zero dropped raises the power by one and each fraction digit lowers it: 1200
    // gives 12 and 0 - 0 + 2 = 2, while 0.050 gives 5 and 0 - 3 + 1 = -2.
    form.exponent = exponent - fractionDigits + static_cast<long long>(digits.size() - 1 - last);
    return form;
}

// Whether the double is the very number the text names.
bool holdsExactly(double value, std::string_view text) {
    // The shortest text that reads back as this double is compared with the source. 0.1 matches
    // its own shortest form; 0.10000000000000000001 reads as the same double but differs in
    // digits. 1e-400 reads as zero, yet its text does not name zero, so it does not match either.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::optional<DecimalForm> shown = decimalForm(std::string_view(buffer, written.ptr - buffer));
    const std::optional<DecimalForm> source = decimalForm(text);
    if (!shown || !source)
        return false;
    if (shown->zero || source->zero)
        return shown->zero && source->zero;
    return shown->negative == source->negative && shown->digits == source->digits &&
           shown->exponent == source->exponent;
}

class TooManyValues : public std::exception {};

// The reader's tree builder, keeping numbers the double does not hold as their text and
// counting values against a bound.
class DocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    // The true makes the base class throw on a syntax error, which decodeJsonFileBytes() relies
    // on. A maxValues of 0 means no bound.
    DocumentBuilder(Json& root, std::size_t maxValues) : Base(root, true), maxValues_(maxValues) {}

    // The parser is a template over the handler's type, so these functions hide the base ones
    // without being virtual. Counting comes first, so the value that passes the bound is not
    // stored.
    bool null() { return count() && Base::null(); }
    bool boolean(bool value) { return count() && Base::boolean(value); }
    bool number_integer(Json::number_integer_t value) { return count() && Base::number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return count() && Base::number_unsigned(value); }
    // The parser also sends integers too large for 64 bits here. 123456789012345678901 has 21
    // digits, more than the 17 a double's shortest text can have, so it is stored as a binary
    // value with kSourceNumberSubtype, the mark sourceNumberText() looks for.
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        if (!count())
            return false;
        if (holdsExactly(value, text))
            return Base::number_float(value, text);
        Json::binary_t kept(Json::binary_t::container_type(text.begin(), text.end()), kSourceNumberSubtype);
        return Base::binary(kept);
    }
    bool string(Json::string_t& value) { return count() && Base::string(value); }
    bool start_object(std::size_t size) { return count() && Base::start_object(size); }
    bool start_array(std::size_t size) { return count() && Base::start_array(size); }

private:
    // Containers count as values but member names do not, as this class has no handler for keys:
    // {"a":1,"b":[2]} makes 4. With a bound of 4 it passes, with 3 the last value throws.
    bool count() {
        if (maxValues_ && ++values_ > maxValues_)
            throw TooManyValues();
        return true;
    }
    std::size_t maxValues_;
    std::size_t values_ = 0;
};

// ASCII digits alone; QChar::isDigit() would take digits of other scripts too. An empty key is no
// number and ends up quoted.
bool isDecimalDigits(const QString& key) {
    if (key.isEmpty())
        return false;
    for (QChar c : key)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// An object counts even when empty, a list just when it has entries. childrenCount() also counts
// the entries of a list held in a leaf's value, so such leaves are written out as containers too.
bool copiesAsContainer(const NodeViewModelState& node) {
    return node.isClass() || node.childrenCount() > 0;
}

}  // namespace

// A word is quoted where it follows a colon and one space: {"a": NaN} becomes {"a": "NaN"}. The
// same characters inside a string stay as they are. Once decoded, these values are strings, not
// numbers.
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
    return decodeJsonFileBytes(utf8, 0, errorMessage);
}

// A maxValues of 0 lifts the bound, which is how the shorter overload calls it. Both output
// pointers may be null; the flag is cleared first, so it is true just when the bound was passed.
std::optional<Json> decodeJsonFileBytes(const QByteArray& utf8, std::size_t maxValues, QString* errorMessage,
                                        bool* tooManyValues) {
    if (tooManyValues)
        *tooManyValues = false;
    try {
        const std::string text =
            preprocessJsonString(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        Json root;
        DocumentBuilder builder(root, maxValues);
        // The result needs no check: a syntax error, empty input or text after the document leaves
        // as an exception.
        Json::sax_parse(text, &builder);
        return root;
    } catch (const TooManyValues&) {
        if (tooManyValues)
            *tooManyValues = true;
        if (errorMessage)
            *errorMessage = QStringLiteral("the document holds more than %1 values").arg(maxValues);
        return std::nullopt;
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
    // Pointers into the containers stay valid because scalars are replaced in place and nothing is
    // added or removed.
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
    // Walks from the node up to the root, putting each segment in front. A root named data adds
    // none, and keys made of digits go in unquoted: data, items, 0 gives json_data['items'][0].
    const NodeViewModelState* current = &node;
    for (; current->parent(); current = current->parent())
        segments.prepend(segment(current->key()));
    if (current->key() != QLatin1String("data"))
        segments.prepend(segment(current->key()));
    return QStringLiteral("json_data") + segments.join(QString());
}

std::optional<QString> copyRefusal(const NodeViewModelState& node) {
    auto jsonDepth = [](const Json& root) {
        int deepest = 0;
        std::vector<std::pair<const Json*, int>> pending{{&root, 0}};
        while (!pending.empty()) {
            const auto [value, depth] = pending.back();
            pending.pop_back();
            if (!value->is_structured())
                continue;
            deepest = std::max(deepest, depth + 1);
            if (deepest > kDeepestCopiedLevels)
                return deepest;
            for (const Json& item : *value)
                pending.emplace_back(&item, depth + 1);
        }
        return deepest;
    };
    std::vector<const NodeViewModelState*> pending{&node};
    while (!pending.empty()) {
        const NodeViewModelState* current = pending.back();
        pending.pop_back();
        // Levels are counted from the copied node. A container adds one for itself, a scalar leaf
        // nothing, and a leaf holding a list the depth of that list: [[1]] in a leaf two steps
        // down makes 2 + 2 = 4.
        const int levels = current->treeDepth() - node.treeDepth() +
                           (current->isLeaf() ? jsonDepth(current->value()) : 1);
        if (levels > kDeepestCopiedLevels)
            return kCopyTooDeep;
        pending.insert(pending.end(), current->children().begin(), current->children().end());
    }
    return std::nullopt;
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
            // No test for word ends is needed: outside strings, written JSON has no longer words
            // these could be part of.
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
        // A number kept as source text is binary by type, so is_number() alone would miss it and
        // it would end up quoted.
        const Json& value = node.value();
        if (value.is_string())
            literal = pythonStringLiteral(node.valueText());
        else if (value.is_number() || sourceNumberText(value))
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
    // A long text is no address, and parsing it on every paint would stall the rows.
    if (!value.is_string() || value.get_ref<const std::string&>().size() > 64 * 1024)
        return false;
    const QUrl url(QString::fromStdString(value.get_ref<const std::string&>()), QUrl::StrictMode);
    // The path must start with a slash, so an address with a bare host fails and a plain path such
    // as /a/b passes. The scheme is left to isLaunchableLink().
    return url.isValid() && url.path().startsWith(QLatin1Char('/'));
}

bool isLaunchableLink(const QString& text) {
    // Text without a scheme yields an empty one and is refused, as are file and other schemes.
    const QString scheme = QUrl(text).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

}  // namespace vardelo::json_explorer
