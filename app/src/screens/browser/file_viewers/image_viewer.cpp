/*
 * Shows one image file and lets the user copy it. The viewer starts an asynchronous decode in its
 * constructor, and the decode result and a delay timer each set flags and call rebuild(), which
 * alone decides what is visible, so the two may arrive in either order. A right click on the
 * picture leads to the copy path: the picture is captured as PNG, wrapped in HTML with a link to
 * the dataset, and handed to the clipboard as one item. The caption and HTML helpers do their own
 * escaping and expect raw texts, except for the finished caption.
 */
#include "screens/browser/file_viewers/image_viewer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <chrono>

#include "logging/app_logger.h"
#include "logging/stack_trace.h"
#include "platform/folders.h"
#include "plot_environment/image_export.h"
#include "screens/browser/file_viewers/image_decoding.h"
#include "screens/browser/file_viewers/image_gallery.h"
#include "session/session_settings.h"
#include "ui_common/clipboard.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"

namespace vardelo {

using namespace std::chrono_literals;

namespace {

// The apostrophe is replaced after the general escaping. The other way round, the ampersand of the
// new entity would itself be escaped and the entity would show up as text.
QString attributeEscaped(const QString& text) {
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
}

}  // namespace

QString shortDatasetUuid(const std::string& uuid) {
    QString id = QString::fromStdString(uuid);
    id.remove(u'-');
    // One character that fails the test empties the whole result. The length is not checked:
    // "ab-12" gives "ab12", while "ab-xy" gives nothing.
    for (const QChar c : id)
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f')) return {};
    return id;
}

QString imageClipboardCaption(const QString& datasetLink, const QString& shortUuid,
                              const QString& fileName,
                              const std::optional<std::string>& description,
                              const fenlow::AttrMap& attributes) {
    QString caption = QStringLiteral("<a href=\"") + attributeEscaped(datasetLink) +
                      QStringLiteral("\">") + shortUuid.toHtmlEscaped() + QStringLiteral("</a>");
    caption += QStringLiteral("  ||  ") + fileName.toHtmlEscaped();
    // A missing and an empty description are treated alike, so neither leaves a blank line in the
    // caption.
    if (description && !description->empty())
        caption += QStringLiteral("<br/>") + QString::fromStdString(*description).toHtmlEscaped();
    if (!attributes.empty()) {
        QStringList parts;
        for (const auto& [key, value] : attributes)
            parts.append(QString::fromStdString(key).toHtmlEscaped() + QStringLiteral(": ") +
                         QString::fromStdString(value).toHtmlEscaped());
        // The separator stands only between the parts: two attributes a=1 and b=2 give "a: 1  ||
        // b: 2" on one line.
        caption += QStringLiteral("<br/>") + parts.join(QStringLiteral("  ||  "));
    }
    return caption;
}

// The caption goes in as it is and must already be HTML, as imageClipboardCaption() returns it.
// The link is raw and is escaped here.
QString imageClipboardHtml(const QString& caption, const QString& datasetLink,
                           const QByteArray& png, bool onlyImage) {
    const QString link = attributeEscaped(datasetLink);
    // The picture travels inside the HTML as a data URI, so the pasted text does not depend on a
    // file that the next copy replaces.
    const QString data =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    QStringList lines;
    if (onlyImage) {
        lines << QStringLiteral("<a href=\"") + link + QStringLiteral("\">")
              << QStringLiteral("  <img src=\"") + data +
                     QStringLiteral("\" style=\"max-width:100%;height:auto;\">")
              << QStringLiteral("</a>");
    } else {
        lines << QStringLiteral("<p> ") + caption + QStringLiteral(" <br/></p>")
              << QStringLiteral("<p>")
              << QStringLiteral("<a href=\"") + link + QStringLiteral("\"> ")
              << QStringLiteral("<img src=\"") + data + QStringLiteral("\" ")
              << QStringLiteral("height=360></a></p>");
    }
    return lines.join(u'\n') + u'\n';
}

// ---- the copy menu ----

ClipboardImageWidget::ClipboardImageWidget(DatasetDBPtr dataset, FileDBPtr file, QWidget* image,
                                           QString localPath, QWidget* parent)
    : QWidget(parent),
      dataset_(std::move(dataset)),
      file_(std::move(file)),
      child_(image),
      localPath_(std::move(localPath)) {
    // Reparenting hands ownership to this widget: Qt deletes the picture widget together with it.
    child_->setParent(this);
}

void ClipboardImageWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // There is no layout here, so the child gets its size only from this call.
    child_->setGeometry(rect());
}

std::optional<QByteArray> ClipboardImageWidget::capture() const {
    if (captureOverride_) return captureOverride_();
    // A child that is hidden or has no area has nothing drawn to capture. The caller turns the
    // missing value into a notice.
    if (!child_->isVisible() || child_->width() <= 0 || child_->height() <= 0) return std::nullopt;
    const QImage image = plotenv::captureView(child_, 1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
    return png;
}

QMenu* ClipboardImageWidget::buildMenu() {
    auto* menu = new QMenu(this);
    // Each right click builds a new menu. Without this attribute the closed ones would pile up
    // until the widget is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ClipboardImageWidget> self(this);
    // The visibility is tested when the entry is chosen, not when the menu opens, because the
    // picture can go away while the menu is up.
    menu->addAction(kWithInfo, this, [self] {
        if (self && self->isVisible()) self->_copyToClipboard(false);
    });
    menu->addAction(kImageOnly, this, [self] {
        if (self && self->isVisible()) self->_copyToClipboard(true);
    });
    return menu;
}

void ClipboardImageWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) return QWidget::mouseReleaseEvent(event);
    // popup() returns at once and the menu deletes itself on closing, so nothing may keep the
    // pointer beyond this line.
    buildMenu()->popup(event->globalPosition().toPoint());
    event->accept();
}

// Works in three steps, each with its own notice on failure: capture the picture, build the item,
// hand it over. The clipboard is touched only when the item is complete, so an earlier failure
// leaves its content as it was.
void ClipboardImageWidget::_copyToClipboard(bool onlyImage) {
    const std::optional<QByteArray> png = capture();
    if (!png) {
        ui::showSnackBar(this, QStringLiteral("Error processing image."), 2s);
        return;
    }
    ui::RichClipboardItem item;
    try {
        // The picture also goes into a file of our own, replaced by every copy.
        plotenv::writeImageFile(imageFolder_.isEmpty() ? getDataTempDir() : imageFolder_, *png);
        const QString base = SessionSettings::datasetWebLinkBase();
        const QString shortUuid = dataset_ ? shortDatasetUuid(dataset_->uuid) : QString();
        // Without a dataset, or with a UUID that is not hexadecimal, the short form is empty and
        // the link is the bare base.
        const QString link = base + shortUuid;
        const QString caption = imageClipboardCaption(
            link, shortUuid, file_ ? QString::fromStdString(file_->filename) : QString(),
            dataset_ ? dataset_->description : std::nullopt,
            dataset_ ? dataset_->attributes : fenlow::AttrMap{});
        item.html = imageClipboardHtml(caption, link, *png, onlyImage);
        item.png = *png;
        // Targets that take only plain text receive the absolute path of the local file.
        item.text = QFileInfo(localPath_).absoluteFilePath();
    } catch (const std::exception& e) {
        ui::showSnackBar(
            this, QStringLiteral("Error processing image: ") + QString::fromUtf8(e.what()), 2s);
        return;
    }
    // A second try block keeps a refusal by the clipboard apart from an error in building the
    // item, so that the notice names the right step.
    try {
        ui::clipboard().setRichItem(item);
    } catch (const std::exception& e) {
        ui::showSnackBar(
            this, QStringLiteral("Failed to copy to clipboard: ") + QString::fromUtf8(e.what()),
            2s);
        return;
    }
    ui::showSnackBar(this, QStringLiteral("Image copied to clipboard"), 1s);
}

// ---- the viewer ----

ImageViewer::ImageViewer(QString path, DatasetDBPtr dataset, FileDBPtr file, QWidget* parent,
                         std::function<void(const QString&)> logError)
    : QWidget(parent),
      path_(std::move(path)),
      dataset_(std::move(dataset)),
      file_(std::move(file)),
      logError_(logError ? std::move(logError) : [](const QString& m) { logger().e(m); }) {
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("imageSizeNotice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignCenter);
    // The backdrop stays light grey in both themes: the text keeps a dark colour on it.
    notice_->setStyleSheet(QStringLiteral("QLabel { color: #303030; }"));
    notice_->hide();
    // It is created without a parent because the clipboard widget adopts it in the next statement.
    image_ = new ZoomPanImage(kZoom);
    clipboard_ = new ClipboardImageWidget(dataset_, file_, image_, path_, this);
    clipboard_->hide();
    auto* stack = new QStackedLayout(this);
    // With StackAll the layout does not hide the pages that are not current, which leaves the
    // visibility of both to rebuild().
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(clipboard_);
    stack->addWidget(notice_);

    // A picture that decodes within 500 ms never shows the size notice, which avoids a short
    // flicker. Passing this as context cancels the call if the viewer is destroyed first.
    QTimer::singleShot(kNoticeDelayMs, this, [this] {
        noticeDue_ = true;
        rebuild();
    });
    // The decode can outlast the viewer, so the callback tests a guarded pointer before it touches
    // any member.
    QPointer<ImageViewer> self(this);
    decodeImageAsync(path_, std::nullopt, this, [self](const DecodedImage& decoded) {
        if (!self) return;
        if (decoded.ok())
            self->_onImageLoaded(decoded.image);
        else
            self->_onImageError(decoded.error, decoded.shortText());
    });
}

bool ImageViewer::noticeShown() const {
    // Asks whether the label would show once the viewer does, so the answer also holds while the
    // viewer itself is not on screen.
    return notice_->isVisibleTo(this);
}
QString ImageViewer::noticeText() const {
    return notice_->text();
}

void ImageViewer::_onImageLoaded(const QImage& image) {
    // The first result wins: once loaded_ is set, a later picture or error no longer changes the
    // display.
    if (loaded_) return;
    loaded_ = true;
    image_->setImage(image);
    rebuild();
    emit loadedChanged();
}

void ImageViewer::_onImageError(const QString& error, const QString& shown) {
    // Logging comes before the test, so an error that arrives after a result is still recorded.
    logError_(QStringLiteral("Error loading image: ") + error);
    if (loaded_) return;
    loaded_ = true;
    // rebuild() reads an empty failure_ as "no failure", so an error without a short text needs a
    // substitute.
    failure_ = shown.isEmpty() ? kImageNotDisplayable : shown;
    rebuild();
    emit loadedChanged();
}

// Derives everything from the flags and can be called at any time. Pending and not yet due shows
// neither child, pending and due shows the size notice, loaded with a failure shows the failure
// text, and loaded with a picture shows the picture.
void ImageViewer::rebuild() {
    const bool showNotice = !loaded_ && noticeDue_;
    // The length is read at each build while the picture is pending.
    if (showNotice) notice_->setText(renderingNoticeText(QFileInfo(path_).size()));
    // A picture that was refused or could not be decoded leaves a short text in its place.
    if (loaded_ && !failure_.isEmpty()) ui::setPlainText(notice_, failure_);
    notice_->setVisible(showNotice || (loaded_ && !failure_.isEmpty()));
    clipboard_->setVisible(loaded_ && !image_->image().isNull());
    if (clipboard_->isVisible()) clipboard_->raise();
}

void ImageViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBackdrop));
}

}  // namespace vardelo
