/*
 * Registers the program as the handler of its URL scheme for the current user. On Windows it
 * writes a command under the user's registry classes; elsewhere it builds a desktop entry, with
 * the executable path quoted, and saves it in the given folder.
 */
#include "platform/url_scheme.h"

#include <QDir>
#include <QSaveFile>
#include <QSettings>
#include <stdexcept>

#include "platform/platform_paths.h"

namespace vardelo::platform {

namespace {

// Quoting of one Exec argument as desktop entries want it; '%' is doubled, since the
// launcher reads it as a field code.
QString quoteExecArgument(const QString& arg) {
    QString quoted;
    for (QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            // escaped once for the quoting and once more for the string value
            quoted += QStringLiteral("\\\\\\\\");
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')) {
            // Two backslashes go into the file: reading the string value leaves one, which then
            // escapes the character inside the quotes.
            quoted += QStringLiteral("\\\\") + c;
        } else if (c == QLatin1Char('%')) {
            quoted += QStringLiteral("%%");
        } else {
            quoted += c;
        }
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString desktopEntryText(const QString& executablePath) {
    // Both markers are filled in a single arg call, so a "%2" within the path is not taken for a
    // marker. "%u" is no marker for arg and stays for the launcher, which puts the link there.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Vardelo\n"
               "Comment=Opens vardelo links\n"
               "Exec=%1 %u\n"
               "Terminal=false\n"
               "NoDisplay=true\n"
               "MimeType=x-scheme-handler/%2;\n")
        .arg(quoteExecArgument(executablePath), QLatin1String(kUrlScheme));
}

QString registerLinksProtocol(const QString& executablePath, const QString& applicationsDir) {
#ifdef Q_OS_WIN
    Q_UNUSED(applicationsDir);
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + kUrlScheme;
    QSettings reg(key, QSettings::NativeFormat);
    reg.setValue(QStringLiteral("URL Protocol"), QString());
    // QSettings takes "." as the key's default value and each slash as a step into a subkey.
    // Windows puts the link in place of "%1".
    reg.setValue(
        QStringLiteral("shell/open/command/."),
        QLatin1Char('"') + QDir::toNativeSeparators(executablePath) + QStringLiteral("\" \"%1\""));
    // Writes may be held back until sync, so the status is checked after it.
    reg.sync();
    if (reg.status() != QSettings::NoError)
        throw std::runtime_error("cannot write the URL scheme to the registry");
    return key;
#else
    // Its filesystem_error is also a std::runtime_error, so callers need to catch just that type.
    createPrivateFolder(applicationsDir);
    const QString path = applicationsDir + QStringLiteral("/vardelo-url-handler.desktop");
    // Writes to a temporary file that replaces the entry on commit, so an existing entry stays
    // whole if anything fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    file.write(desktopEntryText(executablePath).toUtf8());
    // Also fails when an earlier write failed, which is why the result of write is not checked.
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    return path;
#endif
}

}  // namespace vardelo::platform
