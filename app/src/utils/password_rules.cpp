/*
 * Checks a new password and words the result as one sentence. Broken rules are collected first and
 * joined at the end, so the user sees them together. The limits stand both in the check and in the
 * text of passwordRulesText, and must be changed in both.
 */
#include "utils/password_rules.h"

#include <QRegularExpression>

namespace vardelo {

QString joinWithAnd(const QStringList& phrases) {
    // value(0) gives an empty text for an empty list, where an index would be out of range.
    if (phrases.size() <= 1) return phrases.value(0);
    if (phrases.size() == 2) return phrases[0] + QStringLiteral(" and ") + phrases[1];
    return QStringList(phrases.mid(0, phrases.size() - 1)).join(QStringLiteral(", ")) +
           QStringLiteral(", and ") + phrases.last();
}

QString passwordRulesText() {
    // Two lines, each short enough for the field it stands beside.
    return QStringLiteral("8-128 characters, including a lowercase letter,\n"
                          "an uppercase letter, a digit, and a special character.");
}

std::optional<QString> validatePassword(const std::optional<QString>& password) {
    if (!password || password->isEmpty()) return QStringLiteral("Password is required");
    const QString& text = *password;
    QStringList rules;
    if (text.size() < 8 || text.size() > 128)
        rules.append(QStringLiteral("be 8-128 characters long"));
    static const QRegularExpression lower(QStringLiteral("[a-z]"));
    static const QRegularExpression upper(QStringLiteral("[A-Z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    // Whatever is not an ASCII letter or digit counts, so a space or "é" is special, and "é" is no
    // lowercase letter.
    static const QRegularExpression special(QStringLiteral("[^A-Za-z0-9]"));
    QStringList lacking;
    if (!text.contains(lower)) lacking.append(QStringLiteral("a lowercase letter"));
    if (!text.contains(upper)) lacking.append(QStringLiteral("an uppercase letter"));
    if (!text.contains(digit)) lacking.append(QStringLiteral("a digit"));
    if (!text.contains(special)) lacking.append(QStringLiteral("a special character"));
    if (!lacking.isEmpty()) rules.append(QStringLiteral("include ") + joinWithAnd(lacking));
    if (rules.isEmpty()) return std::nullopt;
    // "abc" gives "Password must be 8-128 characters long, and include an uppercase letter, a
    // digit, and a special character."
    return QStringLiteral("Password must ") + rules.join(QStringLiteral(", and ")) +
           QLatin1Char('.');
}

}  // namespace vardelo
