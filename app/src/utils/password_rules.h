#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vardelo {

// Checks a new password against the rules: 8 to 128 UTF-16 code units with at least one
// lower-case letter, one upper-case letter, one digit and one other character. Answers
// none when it is acceptable, else one sentence naming every broken rule
// ("Password must be 8-128 characters long, and include a digit.").
std::optional<QString> validatePassword(const std::optional<QString>& password);

// The rules as shown beside the new password before anything is typed, in two lines.
QString passwordRulesText();

// "a", "a and b", "a, b, and c".
QString joinWithAnd(const QStringList& phrases);

}  // namespace vardelo
