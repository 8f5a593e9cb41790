#pragma once

// The sliding side panel of a dataset panel that shows the HDF5 metadata of the selected
// file version: a tab button on its left edge that opens and closes it, a drag handle for
// its width, and the metadata view, made afresh for every file version.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/value_notifier.h"
#include "models/file_db.h"

class QPropertyAnimation;
class QToolButton;

namespace vardelo {

class MetadataSidePanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kDefaultWidth = 500;
    static constexpr double kMinWidth = 220;
    static constexpr double kMaxWidth = 1000;
    static constexpr int kButtonStrip = 35;
    static constexpr int kSlideMs = 250;
    static constexpr int kHandleWidth = 10;

    // Makes the metadata view of a file version (none: no file selected).
    using ViewerFactory = std::function<QWidget*(const FileDBPtr&, QWidget* parent)>;

    // Whether the side panel is there at all for a file of this type.
    static bool isShownFor(const FileDBPtr& file);
    // A drag by dx from width, limited to 220 ... 1000 (dragging left widens).
    static double draggedWidth(double width, double dx);

    // Puts the side panel over the host's right edge; it follows the host's size and the
    // selected file, and a key-down of Escape in the host closes it. None when building it
    // failed (logged). viewer makes its metadata views (none: the panel stays empty). The
    // selection outlives the side panel.
    static MetadataSidePanel* attach(QWidget& host, ValueNotifier<FileDBPtr>& selected,
                                     ViewerFactory viewer);

    explicit MetadataSidePanel(QWidget* parent, ViewerFactory viewer = {});

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void toggle() { setOpen(!open_); }
    double panelWidth() const { return width_; }
    void dragHandle(double dx);
    // The file whose metadata is shown; a new file key makes a new view.
    void setFile(const FileDBPtr& file);
    QWidget* viewer() const { return viewer_; }
    QToolButton* tabButton() const { return button_; }
    // Where the panel sits in its parent's rect when open or closed.
    QRect geometryIn(const QRect& area, bool open) const;
    // Places the panel in the area, sliding when animate is set.
    void place(const QRect& area, bool animate);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void updateButton();
    void styleButton();
    void updateMask();
    void follow(const FileDBPtr& file);

    ViewerFactory makeViewer_;
    bool open_ = false;
    double width_;
    QString fileKey_;
    bool hasFile_ = false;
    QRect area_;
    QToolButton* button_ = nullptr;
    QWidget* handle_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QWidget> viewer_;
    QPropertyAnimation* slide_ = nullptr;
};

}  // namespace vardelo
