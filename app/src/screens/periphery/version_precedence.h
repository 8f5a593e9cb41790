#pragma once

// Version texts of the form major.minor.patch, optionally "-" and dot-separated
// pre-release identifiers, optionally "+" and dot-separated build identifiers, and their
// precedence.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace vardelo {

class VersionTextError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    QStringList preRelease;
    QStringList build;

    // None for a text of another form.
    static std::optional<SemanticVersion> tryParse(const QString& text);
    // Throws VersionTextError for a text of another form.
    static SemanticVersion parse(const QString& text);

    bool isPreRelease() const { return !preRelease.isEmpty(); }
};

// Negative, zero or positive as a is lower than, equal to or greater than b. Build
// identifiers count: a version without them is lower than one with.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b);
// The same on texts; throws VersionTextError when either cannot be compared.
int compareVersionTexts(const QString& a, const QString& b);

}  // namespace vardelo
