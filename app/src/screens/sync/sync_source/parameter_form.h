#pragma once

// The rules of the connector parameter form, without widgets: the field a parameter gets
// (control, texts, initial value, checks), the prefill from a source's stored configuration,
// the conversion of the submitted values into "config_data", and the indented text form of
// a configuration as the detail panel shows it.

#include <nlohmann/json.hpp>

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sync_client/records.hpp"

namespace vardelo::sync_source {

using Json = nlohmann::ordered_json;
using ParameterKind = sync_client::ConnectorParameteType;

enum class FieldControl { checkbox, line, multiline };

struct ParameterField {
    QString name;    // the form's field name and the configuration key
    QString label;   // a text field's label, or a checkbox's title
    QString helper;  // a text field's helper or a checkbox's subtitle; empty: none
    QString icon;    // the icon before a path field's text; empty: none
    FieldControl control = FieldControl::line;
    ParameterKind kind = ParameterKind::string;
    bool required = false;
    bool numericInput = false;  // integer and float fields
};

ParameterField parameterField(const sync_client::ConnectorParameterInfo& parameter);

// A field's value before the user touches it in the create dialog: false for a checkbox,
// "[]" and "{}" for list and dict, else the empty text. The parameter's default is never used.
QVariant createInitialValue(ParameterKind kind);
// The edit dialog's prefill from the stored configuration.
QVariant getInitialValue(const sync_client::ConnectorParameterInfo& parameter,
                         const wire::MapOf<sync_client::Json>& configData);

// The first failing check of a field's value, in order: required (only when the parameter
// is), then the kind's own.
std::optional<QString> validateParameter(const ParameterField& field, const QVariant& value);

class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The configuration map of the parameters, in their order, from the form's values (by
// field name). A parameter the form holds no value for is left out, so is an optional list
// or dict whose text was emptied. Throws ConversionError with the text to show.
std::vector<std::pair<std::string, Json>> convertParameters(
    const std::vector<sync_client::ConnectorParameterInfo>& parameters, const QVariantMap& values);

// A scalar as the configuration text shows it: texts quoted when empty, holding ":", "#"
// or a line feed, or reading "true", "false" or "null".
QString yamlScalar(const Json& value);
// The indented text of a configuration, one line feed after every line.
QString formatYaml(const Json& value);
// The stored configuration as one JSON object, in its order.
Json configDataToMap(const wire::MapOf<sync_client::Json>& configData);

}  // namespace vardelo::sync_source
