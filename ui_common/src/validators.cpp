#include "ui_common/validators.h"

#include <QRegularExpression>
#include <cmath>

namespace vardelo::ui {

std::optional<QString> validateRequired(const QString& text) {
    if (text.trimmed().isEmpty()) return QStringLiteral("This field is required");
    return std::nullopt;
}

std::optional<QString> validateMinLength(const QString& text, int minLength) {
    if (text.size() < minLength) return QStringLiteral("Must be at least %1 characters").arg(minLength);
    return std::nullopt;
}

std::optional<QString> validateWholeNumber(const QString& text) {
    // Any length of digits: a whole number too long for a machine integer is still one.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text.trimmed()).hasMatch()) return QStringLiteral("Must be a whole number");
    return std::nullopt;
}

std::optional<QString> validateNumeric(const QString& text) {
    // Decimal notation only: no hexadecimal, no "inf" or "nan".
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString t = text.trimmed();
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!pattern.match(t).hasMatch() || !ok || !std::isfinite(value)) return QStringLiteral("Must be a number");
    return std::nullopt;
}

}  // namespace vardelo::ui
