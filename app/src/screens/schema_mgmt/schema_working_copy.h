#pragma once

// The schema dialog's working copy: the attribute rules as the user edits them, their
// clean-up before saving, and the definition that create and update send.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "kaplet_client/records/schemas.hpp"

namespace vardelo {

struct Attribute {
    QString name;
    bool acceptedValuesFlag = false;
    bool requiredFlag = false;
    bool regexFlag = false;
    std::optional<QStringList> acceptedValues;
    std::optional<QString> regexPattern;
    // What a loaded rule carried beyond the dialog's fields; sent back unchanged so a save
    // neither erases descriptions nor turns list attributes into single texts.
    std::optional<QString> description;
    kaplet_client::AttributeType type = kaplet_client::AttributeType::string;

    // Switching one of the two value rules on switches the other off.
    void setAcceptedValuesFlag(bool on);
    void setRegexFlag(bool on);

    bool operator==(const Attribute&) const = default;
};

struct Schema {
    std::vector<Attribute> attributes;
    QString name;
    bool restrictAttributes = false;

    bool operator==(const Schema&) const = default;
};

// The working copy of a record (its rules in order; both value rules as the record holds them).
Schema schemaFromSchemaRead(const kaplet_client::SchemaReadV3& record);

// The accepted values as the editor shows them: one empty value for a missing or empty
// list; of several empty values only the last stays. Applied to the attribute itself.
const QStringList& buildAttributeValues(Attribute& attribute);

// Before saving: drops blank and repeated accepted values (switching the rule off when none
// is left) and a blank pattern (switching the rule off). Names and kept texts stay as typed.
void cleanupAttributes(Schema& schema);

// The definition sent by create and update.
kaplet_client::SchemaDefinitionV3Input schemaDefinition(const Schema& schema);

}  // namespace vardelo
