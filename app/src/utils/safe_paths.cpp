#include "utils/safe_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <string>

#include "ui_common/outside_text.h"

namespace vardelo {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The real path of the deepest existing ancestor, with the missing rest appended.
QString resolvedPath(const QString& cleanAbsolute) {
    QString existing = cleanAbsolute;
    QStringList rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) return cleanAbsolute;
        rest.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty()) return cleanAbsolute;
    return rest.isEmpty() ? real : real + QLatin1Char('/') + rest.join(QLatin1Char('/'));
}

bool strictlyInside(const QString& path, const QString& root) {
    if (root.isEmpty()) return false;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

}  // namespace

bool isUuidText(std::string_view text, UuidForm form) {
    if (form == UuidForm::dashedOrUndashed && text.size() == 32)
        return std::all_of(text.begin(), text.end(), [](char c) { return isHexDigit(c); });
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHexDigit(text[i])) return false;
    }
    return true;
}

std::optional<QString> dashedUuidText(std::string_view text) {
    if (!isUuidText(text, UuidForm::dashedOrUndashed)) return std::nullopt;
    std::string digits;
    for (char c : text)
        if (c != '-')
            digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return QString::fromLatin1(digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' +
                               digits.substr(12, 4) + '-' + digits.substr(16, 4) + '-' +
                               digits.substr(20));
}

void requireUuidText(std::string_view text, const char* what, UuidForm form) {
    if (!isUuidText(text, form)) {
        throw UnsafePathException(
            QString::fromLatin1(what) + QStringLiteral(" is not a UUID: ") +
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

namespace {

// Characters one of the platforms refuses in a name or reads as something else: control
// characters (a line break splits the name in listings and scripts) and Windows' <>:"|?*
// (a ":" names an alternate data stream there).
bool refusedInFileName(QChar c) {
    return c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c);
}

// Windows' device names, alone or before an extension, in any case: such a file opens the
// device. The ports take 0 and the superscript digits too, and the console has two names of
// its own.
bool isReservedDeviceName(const QString& component) {
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|com[0-9\u00B9\u00B2\u00B3]|lpt[0-9\u00B9\u00B2\u00B3]|"
                       "conin\\$|conout\\$)$"),
        QRegularExpression::CaseInsensitiveOption);
    QString base = component.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' '))) base.chop(1);
    return device.match(base).hasMatch();
}

// Windows drops trailing dots and spaces, which changes the extension a name shows; a run
// of spaces before the extension pushes it out of sight in a file list.
QString withPlainEnding(QString text) {
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' '))) text.chop(1);
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot > 1 && text.at(dot - 1) == QLatin1Char(' ')) {
        qsizetype start = dot - 1;
        while (start > 0 && text.at(start - 1) == QLatin1Char(' ')) --start;
        if (start > 0) text.replace(start, dot - start, QStringLiteral(" "));
    }
    return text;
}

}  // namespace

QString safeFileComponent(const QString& name) {
    // A bidirectional override or an invisible character would make a file manager show
    // another name, another extension, than the file has.
    QString text = name;
    for (QChar& c : text)
        if (refusedInFileName(c)) c = QLatin1Char('_');
    text = ui::withoutHiddenCharacters(text);
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : text.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) continue;
        parts << part;
    }
    text = withPlainEnding(parts.join(QLatin1Char('_')));
    if (text.isEmpty()) return QStringLiteral("unnamed");
    return isReservedDeviceName(text) ? QLatin1Char('_') + text : text;
}

QString fitComponentLength(const QString& component, qsizetype keepTail) {
    if (component.toUtf8().size() <= kMaxComponentBytes) return component;
    keepTail = std::clamp<qsizetype>(keepTail, 0, component.size());
    QString tail = component.right(keepTail);
    // A tail that alone takes most of the room is not worth keeping whole.
    if (tail.toUtf8().size() > kMaxComponentBytes / 2) tail.clear();
    QString head = component.left(component.size() - tail.size());
    const qsizetype room = kMaxComponentBytes - tail.toUtf8().size();
    while (!head.isEmpty() && head.toUtf8().size() > room) {
        head.chop(1);
        // Never half a surrogate pair.
        if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    }
    return head + tail;
}

QString fittedFileName(const QString& name) {
    const QString safe = safeFileComponent(name);
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    const QString fitted = fitComponentLength(safe, dot > 0 ? safe.size() - dot : 0);
    // A cut may end on a space or a dot.
    return fitted == safe ? fitted : safeFileComponent(fitted);
}

QString partFilePath(const QString& destination) {
    static const QString kPart = QStringLiteral(".part");
    const qsizetype slash = destination.lastIndexOf(QLatin1Char('/'));
    const QString folder = destination.left(slash + 1);
    return folder + fitComponentLength(destination.mid(slash + 1) + kPart, kPart.size());
}

QString fileNameKey(const QString& name) {
    return name.normalized(QString::NormalizationForm_D)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

bool isSafeFileComponent(const QString& name) {
    return !name.isEmpty() && safeFileComponent(name) == name;
}

bool isUnderRoot(const QString& path, const QString& root) {
    if (path.isEmpty() || root.isEmpty() || path.contains(QChar(u'\0'))) return false;
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    if (!strictlyInside(cleanPath, cleanRoot)) return false;
    return strictlyInside(resolvedPath(cleanPath), resolvedPath(cleanRoot));
}

void requireUnderRoot(const QString& path, const QString& root) {
    if (!isUnderRoot(path, root)) {
        throw UnsafePathException(QStringLiteral("Path %1 lies outside %2").arg(path, root));
    }
}

bool isReadableRegularFile(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0'))) return false;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

}  // namespace vardelo
