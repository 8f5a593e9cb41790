/*
 * Takes version texts apart and orders them. tryParse() cuts off the build part, then the
 * pre-release part, and expects exactly three numbers in the rest; parse() turns a refusal into an
 * exception. compareVersions() goes through major, minor, patch, pre-release and build and stops
 * at the first difference. Identifiers stay texts and may have more digits than a 64-bit number
 * holds; the three core numbers may not.
 */
#include "screens/periphery/version_precedence.h"

namespace vardelo {

namespace {

// ASCII ranges only; QChar's own letter and digit tests would let in other alphabets.
bool isIdentifierChar(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('-');
}

bool isNumeric(const QString& identifier) {
    for (QChar c : identifier)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return !identifier.isEmpty();
}

// Only digits reach the conversion, so a sign or a blank is refused. Leading zeros are accepted,
// and a value beyond 64 bits gives none.
std::optional<std::uint64_t> number(const QString& part) {
    if (!isNumeric(part)) return std::nullopt;
    bool ok = false;
    const std::uint64_t value = part.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Splitting keeps empty parts, so "1.2.3-" and "1.2.3-a..b" are both refused.
std::optional<QStringList> identifiers(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    for (const QString& part : parts) {
        if (part.isEmpty()) return std::nullopt;
        for (QChar c : part)
            if (!isIdentifierChar(c)) return std::nullopt;
    }
    return parts;
}

// Numbers against numbers by value (digits of any length), texts by character codes, a
// number below a text, a shorter list below a longer one with equal shared positions.
int compareIdentifiers(const QStringList& a, const QStringList& b) {
    const qsizetype shared = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const QString& x = a[i];
        const QString& y = b[i];
        const bool xNum = isNumeric(x);
        const bool yNum = isNumeric(y);
        if (xNum && yNum) {
            // Without leading zeros the longer text is the larger number, and equal lengths
            // compare digit by digit: "2" is below "10", and "007" equals "7". The last digit is
            // kept, so "00" becomes "0".
            QString xs = x, ys = y;
            while (xs.size() > 1 && xs.startsWith(QLatin1Char('0'))) xs.remove(0, 1);
            while (ys.size() > 1 && ys.startsWith(QLatin1Char('0'))) ys.remove(0, 1);
            if (xs.size() != ys.size()) return xs.size() < ys.size() ? -1 : 1;
            const int c = xs.compare(ys);
            if (c != 0) return c < 0 ? -1 : 1;
        } else if (xNum != yNum) {
            return xNum ? -1 : 1;
        } else {
            const int c = x.compare(y);
            if (c != 0) return c < 0 ? -1 : 1;
        }
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Compared rather than subtracted, because an unsigned difference would wrap around.
int compareNumbers(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::tryParse(const QString& text) {
    QString rest = text;
    SemanticVersion version;
    // The plus comes first because a build identifier may contain a dash: "1.4.0+a-b" has no
    // pre-release. "1.4.0-rc.2+7" gives the build "7", then the pre-release "rc" and "2", and
    // leaves "1.4.0".
    const qsizetype plus = rest.indexOf(QLatin1Char('+'));
    if (plus >= 0) {
        auto build = identifiers(rest.mid(plus + 1));
        if (!build) return std::nullopt;
        version.build = *build;
        rest.truncate(plus);
    }
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        auto pre = identifiers(rest.mid(dash + 1));
        if (!pre) return std::nullopt;
        version.preRelease = *pre;
        rest.truncate(dash);
    }
    const QStringList core = rest.split(QLatin1Char('.'));
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]);
    auto minor = number(core[1]);
    auto patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

SemanticVersion SemanticVersion::parse(const QString& text) {
    auto version = tryParse(text);
    if (!version)
        throw VersionTextError("the version text \"" + text.toStdString() +
                               "\" cannot be compared");
    return *version;
}

int compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
    if (int c = compareNumbers(a.major, b.major)) return c;
    if (int c = compareNumbers(a.minor, b.minor)) return c;
    if (int c = compareNumbers(a.patch, b.patch)) return c;
    // 1.3.0-rc.1 is below 1.3.0. Without this step the empty list of 1.3.0 would count as the
    // shorter one and come out lower.
    if (a.isPreRelease() != b.isPreRelease()) return a.isPreRelease() ? -1 : 1;
    if (int c = compareIdentifiers(a.preRelease, b.preRelease)) return c;
    const bool aBuild = !a.build.isEmpty();
    const bool bBuild = !b.build.isEmpty();
    // Running 1.2.0 is therefore older than a latest version of 1.2.0+1.
    if (aBuild != bBuild) return aBuild ? 1 : -1;
    return compareIdentifiers(a.build, b.build);
}

int compareVersionTexts(const QString& a, const QString& b) {
    return compareVersions(SemanticVersion::parse(a), SemanticVersion::parse(b));
}

}  // namespace vardelo
