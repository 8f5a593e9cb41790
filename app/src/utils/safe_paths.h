#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace vardelo {

// A path built from server or shared-database data would leave its folder, or names
// something that is not a UUID where a UUID belongs.
class UnsafePathException : public std::runtime_error {
  public:
    explicit UnsafePathException(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Which UUID texts a check accepts: paths take the dashed form only; a link may also give
// the 32 digits without dashes.
enum class UuidForm { dashed, dashedOrUndashed };

// UUID text: 8-4-4-4-12 hexadecimal digits with dashes, either case (or, where the form
// allows it, the same 32 digits without dashes).
bool isUuidText(std::string_view text, UuidForm form = UuidForm::dashed);
// Throws UnsafePathException "<what> is not a UUID: <text>".
void requireUuidText(std::string_view text, const char* what, UuidForm form = UuidForm::dashed);
// The dashed lower-case form of a UUID text of either form; none for anything else.
std::optional<QString> dashedUuidText(std::string_view text);

// The name as one file-name component that every platform takes as it is: control
// characters (line breaks and tabs too) and <>:"|?* become "_"; bidirectional controls and
// invisible characters (those ui::outsideText shows as codes) dropped; "\" and "/" split it,
// empty, "." and ".." parts are dropped, the rest joined by "_"; trailing dots and spaces go,
// a run of spaces before the extension becomes one; a device name of Windows (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9, COM¹-COM³, LPT¹-LPT³, CONIN$, CONOUT$, alone or before an extension,
// any case) gets a "_" before it; nothing left gives "unnamed". So "../../x" gives "x", "a/b"
// "a_b" and "NUL.txt" "_NUL.txt".
QString safeFileComponent(const QString& name);
bool isSafeFileComponent(const QString& name);
// What two file names are told apart by on a file system that ignores case or Unicode
// normalization (NTFS, APFS by default): their case-folded NFC form. Names with one key are
// one file there.
QString fileNameKey(const QString& name);
// The largest name one path component may have on the usual file systems, in bytes.
inline constexpr qsizetype kMaxComponentBytes = 255;
// The component cut to at most 255 bytes of UTF-8 by dropping whole characters just before
// its last keepTail characters, so an extension or an identifying suffix survives.
QString fitComponentLength(const QString& component, qsizetype keepTail);
// Every file name the program makes from a server's or a record's name: safeFileComponent,
// then cut to 255 bytes keeping the extension ("../../x.txt" gives "x.txt", "a/b.txt"
// "a_b.txt", ".." "unnamed"). The same name gives the same result at every
// start, so a file stored under it is found again.
QString fittedFileName(const QString& name);
// The partial file written beside destination while it downloads or copies: "<name>.part",
// cut like the name so it stays one component.
QString partFilePath(const QString& destination);

// Whether path lies strictly inside root, judged on the cleaned absolute texts and, as far
// as they exist, on the real paths with symbolic links resolved.
bool isUnderRoot(const QString& path, const QString& root);
// Throws UnsafePathException "Path <path> lies outside <root>" unless isUnderRoot.
void requireUnderRoot(const QString& path, const QString& root);
// Whether path names a regular file (or a link to one) that this user can read.
bool isReadableRegularFile(const QString& path);

}  // namespace vardelo
