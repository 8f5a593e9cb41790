#pragma once

#include <QWidget>

class QPdfDocument;
class QPdfView;

namespace vardelo::viewers {

// A PDF file in the PDF renderer's view from its first page: pages 8 pixels apart on a
// grey background, the renderer's own zoom, scrolling and keys.
class PDFViewerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PDFViewerWidget(const QString& path, QWidget* parent = nullptr);

    QPdfDocument* document() const { return document_; }
    QPdfView* view() const { return view_; }

private:
    QPdfDocument* document_;
    QPdfView* view_;
};

}  // namespace vardelo::viewers
