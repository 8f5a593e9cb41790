/*
 * Carries a schema from the server's record into the copy that the user edits, and from there into
 * the definition that is sent. schemaFromSchemaRead derives both rule flags from whether the
 * record holds any values or a pattern. During editing the flags decide which rule counts, while
 * the texts of a rule that is off stay in the copy. cleanupAttributes belongs before
 * schemaDefinition, which sends names and texts as it finds them and blanks only the rules whose
 * flag is off.
 */
#include "screens/schema_mgmt/schema_working_copy.h"

#include <QSet>

namespace vardelo {

namespace kc = kaplet_client;

// Switching off leaves the other flag alone, so both rules can be off; list and pattern are kept
// for switching back.
void Attribute::setAcceptedValuesFlag(bool on) {
    acceptedValuesFlag = on;
    if (on) regexFlag = false;
}

void Attribute::setRegexFlag(bool on) {
    regexFlag = on;
    if (on) acceptedValuesFlag = false;
}

Schema schemaFromSchemaRead(const kc::SchemaReadV3& record) {
    Schema schema;
    schema.name = QString::fromStdString(record.name());
    const kc::SchemaDefinitionV3Output definition = record.schema();
    schema.restrictAttributes = definition.restrictAttributes().value_or(false);
    if (const auto rules = definition.attributes()) {
        for (const kc::SchemaAttributeV3& rule : *rules) {
            Attribute a;
            a.name = QString::fromStdString(rule.name());
            a.requiredFlag = rule.isRequired().value_or(false);
            if (const auto values = rule.acceptedValues()) {
                QStringList list;
                for (const std::string& v : *values) list.append(QString::fromStdString(v));
                a.acceptedValues = list;
                a.acceptedValuesFlag = !list.isEmpty();
            }
            if (const auto pattern = rule.regexValidation()) {
                a.regexPattern = QString::fromStdString(*pattern);
                a.regexFlag = !pattern->empty();
            }
            if (const auto description = rule.description())
                a.description = QString::fromStdString(*description);
            a.type = rule.type();
            schema.attributes.push_back(std::move(a));
        }
    }
    return schema;
}

// The result refers into the attribute, so it must not be used after the accepted values are
// reset, as cleanupAttributes may do. QString() equals any empty text: for {"", "a", ""} the count
// is 2, the first empty value is skipped and lowers it to 1, and {"a", ""} remains.
const QStringList& buildAttributeValues(Attribute& attribute) {
    if (!attribute.acceptedValues || attribute.acceptedValues->isEmpty())
        attribute.acceptedValues = QStringList{QString()};
    QStringList& values = *attribute.acceptedValues;
    qsizetype empties = values.count(QString());
    QStringList kept;
    for (const QString& v : values) {
        if (v.isEmpty() && empties > 1) {
            --empties;
            continue;
        }
        kept.append(v);
    }
    values = kept;
    return values;
}

void cleanupAttributes(Schema& schema) {
    for (Attribute& a : schema.attributes) {
        if (a.acceptedValuesFlag && a.acceptedValues) {
            QStringList kept;
            QSet<QString> seen;
            for (const QString& v : *a.acceptedValues) {
                // Blankness is judged on the trimmed text, repetition on the exact one: "a" and "
                // a" both stay.
                if (v.trimmed().isEmpty() || seen.contains(v)) continue;
                seen.insert(v);
                kept.append(v);
            }
            if (kept.isEmpty()) {
                a.acceptedValuesFlag = false;
                a.acceptedValues.reset();
            } else {
                a.acceptedValues = kept;
            }
        }
        if (a.regexFlag && (!a.regexPattern || a.regexPattern->trimmed().isEmpty())) {
            a.regexFlag = false;
            a.regexPattern.reset();
        }
    }
}

kc::SchemaDefinitionV3Input schemaDefinition(const Schema& schema) {
    return kc::SchemaDefinitionV3Input::make([&](kc::SchemaDefinitionV3InputBuilder& b) {
        b.restrictAttributes(schema.restrictAttributes);
        auto list = b.attributes();
        for (const Attribute& a : schema.attributes) {
            list.add(kc::SchemaAttributeV3::make([&](kc::SchemaAttributeV3Builder& r) {
                r.name(a.name.toStdString()).isRequired(a.requiredFlag).type(a.type);
                // A rule that is off goes out as an empty pattern or list, which
                // schemaFromSchemaRead reads back as off.
                r.regexValidation(a.regexFlag && a.regexPattern ? a.regexPattern->toStdString()
                                                                : std::string());
                std::vector<std::string> values;
                if (a.acceptedValuesFlag && a.acceptedValues)
                    for (const QString& v : *a.acceptedValues) values.push_back(v.toStdString());
                r.acceptedValues(values);
                if (a.description) r.description(a.description->toStdString());
            }));
        }
    });
}

}  // namespace vardelo
