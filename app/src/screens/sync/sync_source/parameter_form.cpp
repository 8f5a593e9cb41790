/*
 * Takes connector parameters through the form: which control each gets, what it starts with,
 * whether its value passes, and which JSON value it is sent as. Between these steps a value
 * travels as a QVariant, a bool for a checkbox and text for the other kinds, with lists and dicts
 * as JSON text. validateParameter yields messages to show beside a field, while convertParameters
 * parses the text again by itself and throws on the first value it can't convert. The last part
 * writes a stored configuration as indented text. Nothing is kept between calls.
 */
#include "screens/sync/sync_source/parameter_form.h"

#include <QStringList>
#include <cmath>

#include "ui_common/validators.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"

namespace vardelo::sync_source {

namespace {

// Only a true bool or the exact text "true" counts; "True", "1" or a number reads as false.
bool isTrue(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("true");
}

// A whole number in decimal or "0x" hexadecimal, optionally signed; none when the text is
// none or does not fit 64 bits.
std::optional<std::int64_t> readWholeNumber(const QString& raw) {
    // The sign is taken off first so that it can stand before "0x" too: "-0x10" leaves "0x10",
    // which reads as 16 in base 16 and returns -16.
    QString t = raw.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    bool ok = false;
    qint64 value = 0;
    // The digit test keeps a second sign out: "--5" leaves "-5" here, whose first character is no
    // digit, so ok stays false and there is no number.
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && t.at(0).isDigit())
        value = t.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return negative ? -value : value;
}

// An empty text passes, because whether a value is needed is decided by the required check that
// validateParameter makes before this one.
std::optional<QString> jsonCheck(const QString& value, bool array) {
    if (value.isEmpty()) return std::nullopt;
    // With exceptions turned off the parser hands back a discarded value for bad syntax, which
    // gets another message than valid JSON of the wrong shape, such as {} for a list.
    const Json parsed = Json::parse(value.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        return array ? QStringLiteral("Invalid JSON array format")
                     : QStringLiteral("Invalid JSON object format");
    if (array && !parsed.is_array()) return QStringLiteral("Must be a valid JSON array");
    if (!array && !parsed.is_object()) return QStringLiteral("Must be a valid JSON object");
    return std::nullopt;
}

}  // namespace

ParameterField parameterField(const sync_client::ConnectorParameterInfo& parameter) {
    ParameterField f;
    f.name = q(parameter.name());
    f.label = f.name;
    f.kind = parameter.type();
    f.required = parameter.isRequired();
    const QString description = parameter.description() ? q(*parameter.description()) : QString();
    f.helper = description;
    switch (f.kind) {
        case ParameterKind::boolean:
            f.control = FieldControl::checkbox;
            break;
        case ParameterKind::integer:
        case ParameterKind::float_:
            f.numericInput = true;
            break;
        case ParameterKind::string:
            break;
        case ParameterKind::path:
        case ParameterKind::dirPath:
        case ParameterKind::filePath:
            if (!parameter.description()) f.helper = QStringLiteral("Enter a valid path");
            f.icon = f.kind == ParameterKind::path      ? QStringLiteral("folder_open")
                     : f.kind == ParameterKind::dirPath ? QStringLiteral("folder")
                                                        : QStringLiteral("insert_drive_file");
            break;
        case ParameterKind::list:
            f.control = FieldControl::multiline;
            if (!parameter.description())
                f.helper = QStringLiteral("Enter a JSON array, e.g., [\"item1\", \"item2\"]");
            break;
        case ParameterKind::dict:
            f.control = FieldControl::multiline;
            if (!parameter.description())
                f.helper = QStringLiteral("Enter a JSON object, e.g., {\"key\": \"value\"}");
            break;
    }
    return f;
}

QVariant createInitialValue(ParameterKind kind) {
    switch (kind) {
        case ParameterKind::boolean:
            return false;
        case ParameterKind::list:
            return QStringLiteral("[]");
        case ParameterKind::dict:
            return QStringLiteral("{}");
        default:
            return QString();
    }
}

QVariant getInitialValue(const sync_client::ConnectorParameterInfo& parameter,
                         const wire::MapOf<sync_client::Json>& configData) {
    // A parameter without a stored value starts as it would in the create dialog. A stored null is
    // a value and goes on to the switch.
    const auto stored = configData.get(parameter.name());
    if (!stored) return createInitialValue(parameter.type());
    const Json& value = *stored;
    switch (parameter.type()) {
        case ParameterKind::boolean:
            // A checkbox is ticked for the stored bool and also for the text "true", the same two
            // forms isTrue accepts on the way out.
            return value == Json(true) || value == Json("true");
        case ParameterKind::list:
        case ParameterKind::dict:
            // The compact JSON text goes into the field, so an untouched list can be parsed back
            // by convertParameters: the stored array [1,2] shows as "[1,2]".
            return q(value.dump());
        default:
            if (value.is_null()) return QString();
            return jsonTextForm(value);
    }
}

std::optional<QString> validateParameter(const ParameterField& field, const QVariant& value) {
    // Runs before the kind's check so that a missing required value is reported as missing and not
    // as a malformed number or list.
    if (field.required) {
        if (auto failed = ui::validateRequiredValue(value)) return failed;
    }
    const QString t = value.toString();
    switch (field.kind) {
        case ParameterKind::integer:
            return ui::validateWholeNumber(t);
        case ParameterKind::float_:
            return ui::validateNumeric(t);
        case ParameterKind::list:
            return jsonCheck(t, true);
        case ParameterKind::dict:
            return jsonCheck(t, false);
        default:
            return std::nullopt;
    }
}

std::vector<std::pair<std::string, Json>> convertParameters(
    const std::vector<sync_client::ConnectorParameterInfo>& parameters, const QVariantMap& values) {
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& parameter : parameters) {
        const QString name = q(parameter.name());
        auto found = values.constFind(name);
        // A name the map lacks and an invalid QVariant are treated alike: the parameter is skipped
        // and its key does not appear in the result.
        if (found == values.constEnd() || !found->isValid()) continue;
        const QVariant& value = *found;
        const QString t = value.toString();
        Json converted;
        switch (parameter.type()) {
            case ParameterKind::integer: {
                const auto number = readWholeNumber(t);
                if (!number)
                    throw ConversionError(("Invalid integer for " + name + ": " + t).toStdString());
                converted = *number;
                break;
            }
            case ParameterKind::float_: {
                bool ok = false;
                const double number = t.trimmed().toDouble(&ok);
                if (ok && std::isfinite(number)) {
                    converted = number;
                } else if (const auto whole = readWholeNumber(t)) {
                    // Hexadecimal passes the numeric check: it goes out as the number it reads.
                    converted = static_cast<double>(*whole);
                } else {
                    converted = t.toStdString();
                }
                break;
            }
            case ParameterKind::boolean:
                converted = isTrue(value);
                break;
            case ParameterKind::list:
            case ParameterKind::dict: {
                // An optional list or dict whose text was emptied is simply not sent.
                if (t.trimmed().isEmpty()) continue;
                try {
                    // This parse throws, unlike the one in jsonCheck, so that the parser's own
                    // message can go into the error. Only the syntax is tested here; that a list
                    // is an array is left to validateParameter.
                    converted = Json::parse(t.toStdString());
                } catch (const std::exception& e) {
                    const char* what = parameter.type() == ParameterKind::list
                                           ? "Invalid list format for "
                                           : "Invalid dict format for ";
                    throw ConversionError(what + parameter.name() + ": " + e.what());
                }
                break;
            }
            default:
                converted = t.toStdString();
                break;
        }
        // The emptied list or dict above never gets here: its continue goes to the next parameter,
        // not just out of the switch.
        out.emplace_back(parameter.name(), std::move(converted));
    }
    return out;
}

QString yamlScalar(const Json& value) {
    if (value.is_null()) return QStringLiteral("null");
    if (value.is_string()) {
        const QString s = q(value.get<std::string>());
        // The quotes tell a text from the value it looks like: the text "true" shows with quotes,
        // the bool true without. "a:b" is quoted as well, since a bare colon would read as a key.
        if (s.isEmpty() || s.contains(QLatin1Char(':')) || s.contains(QLatin1Char('#')) ||
            s.contains(QLatin1Char('\n')) || s == QStringLiteral("true") ||
            s == QStringLiteral("false") || s == QStringLiteral("null"))
            return QLatin1Char('"') + s + QLatin1Char('"');
        return s;
    }
    return q(value.dump());
}

namespace {

// One step of the walk: a finished line, or a value to expand at its level.
struct Step {
    QString line;
    // Points into the JSON tree passed to formatWalk, which must stay unchanged for the whole
    // walk. Null marks a step whose line is ready to print.
    const Json* value = nullptr;
    int level = 0;
};

// The agent's configuration may nest deeply: the walk keeps its own stack instead of the
// call stack. Steps are pushed in reverse so they come out in order.
QString formatWalk(const Json& root) {
    // For {"a":1,"b":{"c":true}} the root expands to the lines "a: 1" and "b:" and a value step at
    // level 1, which later expands to "  c: true". An empty nested object or array adds nothing
    // below its key or dash.
    QString out;
    std::vector<Step> stack;
    stack.push_back({QString(), &root, 0});
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        if (!step.value) {
            out += step.line;
            continue;
        }
        const Json& v = *step.value;
        const QString prefix(step.level * 2, QLatin1Char(' '));
        std::vector<Step> steps;
        auto nested = [](const Json& x) { return x.is_object() || x.is_array(); };
        if (v.is_object()) {
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (nested(it.value())) {
                    steps.push_back({prefix + q(it.key()) + QStringLiteral(":\n")});
                    steps.push_back({QString(), &it.value(), step.level + 1});
                } else {
                    steps.push_back({prefix + q(it.key()) + QStringLiteral(": ") +
                                     yamlScalar(it.value()) + QLatin1Char('\n')});
                }
            }
        } else if (v.is_array()) {
            for (const Json& item : v) {
                if (nested(item)) {
                    steps.push_back({prefix + QStringLiteral("-\n")});
                    steps.push_back({QString(), &item, step.level + 1});
                } else {
                    steps.push_back(
                        {prefix + QStringLiteral("- ") + yamlScalar(item) + QLatin1Char('\n')});
                }
            }
        } else {
            steps.push_back({prefix + yamlScalar(v) + QLatin1Char('\n')});
        }
        // The stack hands back the last step pushed, so pushing from the end brings out the first
        // one next, and a nested value is expanded in full before its following siblings.
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

}  // namespace

QString formatYaml(const Json& value) {
    // The panel should show something whatever the walk runs into, so a failure falls back to the
    // JSON text of the whole value.
    try {
        return formatWalk(value);
    } catch (...) {
        return jsonTextForm(value);
    }
}

Json configDataToMap(const wire::MapOf<sync_client::Json>& configData) {
    Json map = Json::object();
    // Json is the ordered kind, so keys stay in the order they are inserted; with a plain
    // nlohmann::json they would come out sorted.
    for (const auto& [key, value] : configData.entries()) map[key] = value;
    return map;
}

}  // namespace vardelo::sync_source
