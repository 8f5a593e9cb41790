#pragma once

// The two conversions the screens and models apply between the std::string fields of records
// and replies and Qt texts.

#include <QString>
#include <string>

namespace vardelo {

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

inline std::string s(const QString& text) {
    return text.toStdString();
}

}  // namespace vardelo
