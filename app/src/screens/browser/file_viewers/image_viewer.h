#pragma once

// The viewer of one image file version: the picture fitted on a grey backdrop with zoom and
// pan, a size notice while a large picture decodes, and the copy menu that puts the picture
// with a link to its dataset on the clipboard.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/dataset_db.h"
#include "models/file_db.h"
#include "widgets/zoom_pan_image.h"

class QLabel;
class QMenu;
class QStackedLayout;

namespace vardelo {

// The caption of a copied image: the short-UUID link, "  ||  " and the file name, then the
// description and the attributes on lines of their own. Texts are HTML-escaped.
QString imageClipboardCaption(const QString& datasetLink, const QString& shortUuid,
                              const QString& fileName,
                              const std::optional<std::string>& description,
                              const fenlow::AttrMap& attributes);
// The clipboard HTML: five lines with the caption, three for the image only.
QString imageClipboardHtml(const QString& caption, const QString& datasetLink,
                           const QByteArray& png, bool onlyImage);
// The dataset UUID without dashes when it is hexadecimal text, else empty.
QString shortDatasetUuid(const std::string& uuid);

// Wraps the shown picture: a right click opens "Copy image with info" and "Copy image only".
class ClipboardImageWidget : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kWithInfo = QStringLiteral("Copy image with info");
    static inline const QString kImageOnly = QStringLiteral("Copy image only");

    ClipboardImageWidget(DatasetDBPtr dataset, FileDBPtr file, QWidget* image, QString localPath,
                         QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    // The child as drawn, as PNG bytes; none when it is not on screen.
    std::optional<QByteArray> capture() const;
    // Builds the clipboard item and copies it; every failure ends in a notice.
    void _copyToClipboard(bool onlyImage = false);
    // The menu as the right click opens it (for tests: opened, not executed).
    QMenu* buildMenu();
    // Replaces the capture (tests); none restores the real one.
    void setCaptureForTest(std::function<std::optional<QByteArray>()> capture) {
        captureOverride_ = std::move(capture);
    }
    // The folder "image.png" is written to; defaults to the per-user temporary data folder.
    void setImageFolder(QString folder) { imageFolder_ = std::move(folder); }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    DatasetDBPtr dataset_;
    FileDBPtr file_;
    QWidget* child_;
    QString localPath_;
    QString imageFolder_;
    std::function<std::optional<QByteArray>()> captureOverride_;
};

class ImageViewer : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kNoticeDelayMs = 500;
    static constexpr QRgb kBackdrop = 0xFFC7C7C7;
    // Up to 100 times the fitted size, about the pointer; a press pans at once. A right
    // click goes on to the copy menu.
    static constexpr ZoomPanImage::Options kZoom{100, 1.2, true, 0};

    ImageViewer(QString path, DatasetDBPtr dataset, FileDBPtr file, QWidget* parent = nullptr,
                std::function<void(const QString&)> logError = {});

    bool loaded() const { return loaded_; }
    bool noticeShown() const;
    QString noticeText() const;
    ClipboardImageWidget* clipboardWidget() const { return clipboard_; }
    ZoomPanImage* imageView() const { return image_; }

  signals:
    void loadedChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void _onImageLoaded(const QImage& image);
    // shown: the short text put where the picture would be.
    void _onImageError(const QString& error, const QString& shown);
    void rebuild();

    QString path_;
    DatasetDBPtr dataset_;
    FileDBPtr file_;
    std::function<void(const QString&)> logError_;
    bool loaded_ = false;
    bool noticeDue_ = false;
    QString failure_;
    QLabel* notice_ = nullptr;
    ZoomPanImage* image_ = nullptr;
    ClipboardImageWidget* clipboard_ = nullptr;
};

}  // namespace vardelo
