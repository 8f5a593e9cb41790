/*
 * Puts a snapshot of a widget on the clipboard as HTML, as PNG bytes and as the path of an image
 * file. saveImageToClipboard renders the view, encodes it in memory, writes the file, builds the
 * HTML and only then sets the clipboard, so a failed file write leaves the clipboard as it was. A
 * null view or a failed encoding returns false, while file errors are thrown as
 * std::runtime_error.
 */
#include "plot_environment/image_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "ui_common/clipboard.h"

namespace vardelo::plotenv {

namespace {

constexpr double kClipboardWidth = 650;
constexpr double kClipboardMaxHeight = 360;

// One pass over the input, so the ampersands of inserted entities are not escaped a second time.
QString attributeEscaped(const QString& text) {
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The error code is a parameter because cleanup calls made before the report may overwrite errno.
[[noreturn]] void fail(const QString& what, int error) {
    throw std::runtime_error((what + ": " + QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

}  // namespace

// Fits the size into 650 x 360 with its aspect ratio kept: 1200 x 800 first becomes 650 x 433.3,
// which is too high, and then 540 x 360. Small sizes are enlarged to the same box. A width of 0
// gives 650 x 0 instead of a division by zero.
QSizeF convertToSuitableSize(QSizeF pixels) {
    double w = kClipboardWidth;
    double h = pixels.width() > 0 ? pixels.height() * kClipboardWidth / pixels.width() : 0;
    if (h > kClipboardMaxHeight) {
        w = kClipboardWidth * kClipboardMaxHeight / h;
        h = kClipboardMaxHeight;
    }
    qDebug().noquote() << "output size : " + QString::number(w) + " " + QString::number(h);
    return {w, h};
}

// The image size counts device pixels, not the view's logical ones, but only the ratio of the
// sides affects the result.
QSizeF convertToSuitableSize(const QImage& image) { return convertToSuitableSize(QSizeF(image.size())); }

QString datasetLink(const QString& linkBase, const QString& datasetUuid) {
    QString id = datasetUuid;
    id.remove('-');
    static const QRegularExpression hex("^[0-9A-Fa-f]+$");
    // The pattern needs at least one character, so an empty id also gives the bare base.
    if (!hex.match(id).hasMatch()) return linkBase;
    return linkBase + id;
}

// The picture is embedded as base64 data, so the HTML does not depend on the image file. Width and
// height are cut to whole pixels: 433.3 is written as 433.
QString clipboardHtml(const QString& caption, const QString& link, const QByteArray& png, QSizeF size) {
    const QStringList lines{
        "<html>",
        "  <head>",
        "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
        "  </head>",
        "",
        "  <body style='font-family:Calibri;font-size:14.0pt'>",
        "  <p style='margin-top:0in;font-family:Calibri;font-size:11.0pt'>" + caption + "<br/></p>",
        "  <p style='margin-top:2in'>",
        "  <a href=\"" + attributeEscaped(link) + "\">",
        "  <img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) + "\" width=\"" +
            QString::number(std::int64_t(std::trunc(size.width()))) + "\" height=\"" +
            QString::number(std::int64_t(std::trunc(size.height()))) +
            "\" style=\"max-width:100%;height:auto;\"></a></p>",
        "",
        "  </body>",
        "</html>",
        QString(24, ' '),
    };
    return lines.join('\n');
}

QImage captureView(QWidget* view, qreal pixelRatio) {
    QImage image(view->size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is made, so that it draws in the view's logical coordinates.
    // Without it, a capture at ratio 3 would fill only the top left ninth of the image.
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage has uninitialised pixels, which would show through wherever the view paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->render(&painter, {}, {}, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // The painter has to let go of the image before the image is returned.
    painter.end();
    return image;
}

// Writes to a temporary file first and renames it at the end, so image.png is never seen half
// written. The name is fixed: each export into a folder replaces the one before it.
QString writeImageFile(const QString& folder, const QByteArray& png) {
    if (folder.isEmpty()) throw std::runtime_error("no folder for the image file");
    if (!QDir(folder).exists()) {
        // Normally the application's; made private when it is missing.
        if (!QDir().mkpath(folder)) throw std::runtime_error(("cannot make the folder " + folder).toStdString());
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString path = QDir(folder).filePath("image.png");
    const QByteArray target = QFile::encodeName(path);
    struct stat st {};
    // lstat reports on the link itself, where stat would follow it. If it fails, as when there is
    // no image.png yet, the export goes on.
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        throw std::runtime_error(("refusing to replace the link " + path).toStdString());
    // The temporary file is in the target folder because rename cannot cross file systems. mkstemp
    // replaces the X characters in this buffer, so later calls find the real name in it.
    QByteArray temp = QFile::encodeName(QDir(folder).filePath(".image.png.XXXXXX"));
    const int fd = ::mkstemp(temp.data());  // a new file of our own, mode 0600
    if (fd < 0) fail("cannot create a file in " + folder, errno);
    qint64 written = 0;
    while (written < png.size()) {
        // write may take fewer bytes than asked for, so each round continues after those already
        // written.
        const ssize_t n = ::write(fd, png.constData() + written, std::size_t(png.size() - written));
        // A signal interrupted the call before anything was written; the same part is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, because close and unlink can change errno.
            const int error = errno;
            ::close(fd);
            ::unlink(temp.constData());
            fail("cannot write " + path, error);
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail("cannot write " + path, error);
    }
    // rename replaces a plain file and never follows a link at the target.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail("cannot move the image into place at " + path, error);
    }
    return path;
}

bool saveImageToClipboard(QWidget* view, const QString& caption, const QString& datasetUuid,
                          const ImageExportSettings& settings) {
    if (!view) return false;
    // Three image pixels per logical pixel in each direction keep the picture sharp when it is
    // enlarged.
    const QImage image = captureView(view, 3);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) return false;
    const QString path = writeImageFile(settings.folder, png);
    const QSizeF size = convertToSuitableSize(image);
    const QString html = clipboardHtml(caption, datasetLink(settings.datasetWebLinkBase, datasetUuid), png, size);
    ui::clipboard().setRichItem({html, png, path});
    return true;
}

}  // namespace vardelo::plotenv
