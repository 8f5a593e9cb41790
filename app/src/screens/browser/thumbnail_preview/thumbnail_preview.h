#pragma once

// The large preview of a dataset thumbnail over the dataset tab strip. The preview notifier
// it is handed (its program's) decides whether and what it shows; the overlay steps it to the
// neighbouring thumbnails of the dataset (arrow keys, navigator) and clears it (Escape, the
// close button, a click on its background).

#include <QPointer>
#include <QWidget>
#include <functional>

#include "gateway/thumbnail_cache.h"
#include "core/value_notifier.h"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "services/app_key_filter.h"
#include "widgets/zoom_pan_image.h"

class QLabel;
class QStackedLayout;
class QToolButton;

namespace vardelo {

struct ThumbnailPreviewDeps {
    // The thumbnail's local file; required.
    std::function<ThumbnailCache::Result(const FileDBPtr&)> getThumbnail;
    // The key filter a shown preview takes its keys from; required, outlives the previews.
    AppKeyFilter* keys = nullptr;
    // The file version whose preview is open, or none; required, outlives the previews.
    ValueNotifier<FileDBPtr>* preview = nullptr;
    // ThumbnailCache::get through the gateway and its data's preview (which, like keys,
    // outlive the previews).
    static ThumbnailPreviewDeps of(ServerGateway& gateway, AppKeyFilter& keys);
};

// The preview of one file version; the host makes a new one for every file key.
class ThumbnailPreviewOverlay : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kNotAvailable = QStringLiteral("The image is not available.");
    static inline const QString kNotDisplayable =
        QStringLiteral("The image could not be displayed.");
    static inline const QString kCloseTip = QStringLiteral("Close preview (Esc)");
    static inline const QString kPreviousTip = QStringLiteral("Previous thumbnail (Left arrow)");
    static inline const QString kNextTip = QStringLiteral("Next thumbnail (Right arrow)");
    static constexpr int kMaxDecode = 4096;
    static constexpr int kInset = 12;
    static constexpr int kBackgroundAlpha = 235;
    static constexpr int kNavigatorAlpha = 240;
    // Up to 20 times the fitted size, about the centre; a press moves 4 pixels before it
    // pans, so that a click without dragging closes the preview.
    static constexpr ZoomPanImage::Options kPictureZoom{20, 1.15, false, 4};

    ThumbnailPreviewOverlay(FileDBPtr file, ThumbnailPreviewDeps deps, QWidget* parent = nullptr);
    ~ThumbnailPreviewOverlay() override;

    const FileDBPtr& file() const { return file_; }
    const QString& key() const { return key_; }
    // The first line of the dataset's name, "  |  " and the version's name.
    static QString titleFor(const FileDB& file);
    QString title() const { return title_; }

    // Position in the list by file UUID (versions are not compared), -1 when absent.
    static int _indexOf(const DatasetDB::FileList& list, const FileDB& file);
    // The thumbnails of the file's dataset, asked afresh every time.
    static DatasetDB::FileList thumbnailsOf(const FileDB& file);
    void _close();
    void _step(int step);
    bool _onKey(const QKeyEvent& event);
    void _prefetchNeighbours();
    // Stops listening to keys; the host hides the overlay and deletes it later.
    void retire();

    QToolButton* closeButton() const { return close_; }
    QWidget* navigator() const { return navigator_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QLabel* counter() const { return counter_; }
    // The text shown in place of the picture, empty while the picture (or nothing) shows.
    QString imageText() const;
    ZoomPanImage* picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* _navigator(const DatasetDB::FileList& list, int p);
    void _image();
    void showImageText(const QString& text);
    void placeNavigator();

    FileDBPtr file_;
    QString key_;
    QString title_;
    ThumbnailPreviewDeps deps_;
    AppKeyFilter::HandlerId keyHandler_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* imageArea_ = nullptr;
    QStackedLayout* imageStack_ = nullptr;
    QLabel* imageText_ = nullptr;
    ZoomPanImage* picture_ = nullptr;
    QToolButton* close_ = nullptr;
    QWidget* navigator_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* counter_ = nullptr;
};

// Shows its child filling its area and, while the handed preview notifier holds a file
// version, the preview of that version over it. The child is kept, never rebuilt.
class ThumbnailPreviewHost : public QWidget {
    Q_OBJECT
  public:
    ThumbnailPreviewHost(QWidget* child, QWidget* parent, ThumbnailPreviewDeps deps);
    ~ThumbnailPreviewHost() override;

    QWidget* child() const { return child_; }
    ThumbnailPreviewOverlay* overlay() const { return overlay_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void onPreviewChange();

    QWidget* child_;
    ThumbnailPreviewDeps deps_;
    QPointer<ThumbnailPreviewOverlay> overlay_;
    int listener_ = 0;
};

}  // namespace vardelo
