#include "ui_common/validators.h"

#include <QRegularExpression>
#include <cmath>

namespace vardelo::ui {

namespace {
const QString kEmpty = QStringLiteral("This field cannot be empty.");

bool isWholeNumber(const QString& trimmed) {
    // Any length of digits: a whole number too long for a machine integer is still one.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+|0[xX][0-9a-fA-F]+)$"));
    return pattern.match(trimmed).hasMatch();
}
}  // namespace

std::optional<QString> validateRequired(const QString& text) {
    if (text.trimmed().isEmpty()) return kEmpty;
    return std::nullopt;
}

std::optional<QString> validateRequiredValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return kEmpty;
    switch (value.typeId()) {
        case QMetaType::QString:
            return validateRequired(value.toString());
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            if (value.toList().isEmpty()) return kEmpty;
            return std::nullopt;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            if (value.toMap().isEmpty() && value.toHash().isEmpty()) return kEmpty;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<QString> validateMinLength(const QString& text, int minLength) {
    if (text.size() < minLength || text.isEmpty())
        return QStringLiteral("Value must have a length greater than or equal to %1.").arg(minLength);
    return std::nullopt;
}

std::optional<QString> validateWholeNumber(const QString& text) {
    if (!isWholeNumber(text.trimmed())) return QStringLiteral("This field requires a valid integer.");
    return std::nullopt;
}

std::optional<QString> validateNumeric(const QString& text) {
    // Decimal notation or a whole number; no "inf" or "nan", nothing beyond a double's range.
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString t = text.trimmed();
    if (isWholeNumber(t)) return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!pattern.match(t).hasMatch() || !ok || !std::isfinite(value)) return QStringLiteral("Value must be numeric.");
    return std::nullopt;
}

}  // namespace vardelo::ui
