#pragma once

// File-name globs: "*" (any run of characters), "?" (one character), "[0-2]" and "[!a]"
// (one character of or outside a set), "{a,b}" (one of the alternatives, nestable) and "\"
// (the next character as itself). Letter case is ignored only on Windows.

#include <QRegularExpression>
#include <QString>
#include <optional>

namespace vardelo {

class GlobPattern {
  public:
    // None when the pattern does not parse (an unclosed "[" or "{", a trailing "\").
    static std::optional<GlobPattern> compile(const QString& pattern,
                                              bool ignoreCase = defaultIgnoreCase());
    static constexpr bool defaultIgnoreCase() {
#ifdef Q_OS_WIN
        return true;
#else
        return false;
#endif
    }

    // Whether the whole name matches.
    bool matches(const QString& name) const;
    const QString& pattern() const {
        return pattern_;
    }

  private:
    GlobPattern(QString pattern, QRegularExpression regex)
        : pattern_(std::move(pattern)), regex_(std::move(regex)) {}
    QString pattern_;
    QRegularExpression regex_;
};

}  // namespace vardelo
