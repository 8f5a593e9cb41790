#pragma once

// The image gallery of a dataset tab: square tiles of its pictures with a slider for the
// tile width. formatBytes, the short size text of the tiles and the image viewer, lives with
// the viewers' bounds.

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/file_db.h"
#include "rest/future.h"
#include "screens/browser/viewers/viewer_bounds.h"

class QListView;
class QSlider;
class QLabel;

namespace vardelo {

// Columns of the gallery: the window's width over the tile width, rounded down, at least 1.
int galleryColumnCount(double windowWidth, double tileWidth);

// The collection day of a tile in local time: "Mon, 02-03-2024".
QString galleryDayText(fenlow::DateTime collected);

// "Rendering large image... \n size: 2.50 MB"
QString renderingNoticeText(qint64 fileLength);

enum class ImageFit { contain, cover };

// Where the tiles get their files and report failures; the defaults are the file view's
// own download and the application log. The tiles and the model fill an empty function with
// its default when they are made (filled), so none is called empty.
struct GalleryDeps {
    std::function<rest::Future<std::optional<QString>>(const FileDBPtr&)> fetch;
    std::function<void(const QString&)> logError;
    static GalleryDeps defaults();
    static GalleryDeps filled(GalleryDeps deps);
};

// One tile's state: its file fetched once when the tile is first built, then the picture
// decoded at a width of 600.
class ImageGalleryItem : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDecodeWidth = 600;
    static constexpr int kNoticeDelayMs = 500;
    enum class Phase { pending, failed, noFile, file };

    ImageGalleryItem(FileDBPtr file, const GalleryDeps& deps, QObject* parent = nullptr);

    const FileDBPtr& file() const { return file_; }
    Phase phase() const { return phase_; }
    const QString& localPath() const { return path_; }
    const QImage& picture() const { return picture_; }
    // The picture's own size: its aspect ratio is kept when the tile draws the (smaller) picture.
    QSize pictureSize() const {
        return pictureSize_.isValid() && !pictureSize_.isEmpty() ? pictureSize_ : picture_.size();
    }
    bool decoded() const { return decoded_; }
    // After a refused or failed decode: the short text shown in the picture's place.
    const QString& decodeFailure() const { return decodeFailure_; }
    // The rendering notice is due once 500 ms have passed since the tile was built.
    bool noticeDue() const { return noticeDue_; }
    qint64 fileLength() const;
    QString dayText() const { return galleryDayText(file_->collected); }
    // Only a tile with a file reacts to the pointer and to taps.
    bool interactive() const { return phase_ == Phase::file; }

  signals:
    void changed();

  private:
    void _getFile();

    FileDBPtr file_;
    GalleryDeps deps_;
    Phase phase_ = Phase::pending;
    QString path_;
    QImage picture_;
    QSize pictureSize_;
    QString decodeFailure_;
    bool decoded_ = false;
    bool noticeDue_ = false;
};

// Paints one tile into any painter: the busy text, the failure text, the "No Image" box, or
// the rounded picture with the rendering notice beneath it and, while hovered, the veil
// with the name and the day.
void paintGalleryTile(QPainter& painter, const QRectF& rect, const ImageGalleryItem& item,
                      ImageFit fit, bool hovered);

// The tiles in the given order; each tile's state is made when the tile is first painted.
class ImageGalleryModel : public QAbstractListModel {
    Q_OBJECT
  public:
    ImageGalleryModel(std::vector<FileDBPtr> files, GalleryDeps deps, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const FileDBPtr& fileAt(int row) const { return files_.at(std::size_t(row)); }
    // The tile's state, made on first use when `create`.
    ImageGalleryItem* item(int row, bool create);

  private:
    std::vector<FileDBPtr> files_;
    GalleryDeps deps_;
    std::vector<ImageGalleryItem*> items_;
};

class ImageGalleryDelegate : public QStyledItemDelegate {
  public:
    ImageGalleryDelegate(ImageGalleryModel& model, std::function<ImageFit()> fit, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setCellSize(int size) { cell_ = size; }
    int cellSize() const { return cell_; }

  private:
    ImageGalleryModel& model_;
    std::function<ImageFit()> fit_;
    int cell_ = 400;
};

class ImageGallery : public QWidget {
    Q_OBJECT
  public:
    using OnTap = std::function<void(const FileDBPtr&)>;
    static constexpr double kInitialTileWidth = 400;
    static constexpr int kMinTileWidth = 150;
    static constexpr int kMaxTileWidth = 600;
    static constexpr int kGap = 10;
    static inline const QString kNoImagesText = QStringLiteral("No images available.");

    ImageGallery(std::vector<FileDBPtr> files, OnTap onTap, QWidget* parent = nullptr,
                 GalleryDeps deps = GalleryDeps::defaults());
    ~ImageGallery() override;

    double tileWidth() const { return tileWidth_; }
    void setTileWidth(double width);
    int columnCount() const;
    // The side of one cell for the current width and column count.
    int cellSize() const;
    ImageFit fit() const;
    QString widthLabel() const;
    QListView* view() const { return view_; }
    QSlider* slider() const { return slider_; }
    ImageGalleryModel* model() const { return model_; }
    // A tap on the tile of that row, as the view's click does it.
    void tapRow(int row);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void relayout();
    void placeSliderRow();

    OnTap onTap_;
    double tileWidth_ = kInitialTileWidth;
    ImageGalleryModel* model_ = nullptr;
    ImageGalleryDelegate* delegate_ = nullptr;
    QListView* view_ = nullptr;
    QWidget* sliderRow_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* empty_ = nullptr;
    int fitListener_ = 0;
    QPointer<QWidget> watchedWindow_;
};

}  // namespace vardelo
