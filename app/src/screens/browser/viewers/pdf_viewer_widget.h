#pragma once

#include <QPdfDocument>
#include <QWidget>

class QLabel;
class QPdfView;

namespace vardelo::viewers {

// What the viewer says instead of pages when the renderer cannot open the document.
inline const QString kPdfPasswordProtected =
    QStringLiteral("This PDF is password protected and cannot be shown.");
// "Error loading PDF: <reason>", or the password notice.
QString pdfLoadErrorText(QPdfDocument::Error error);

// A PDF file in the PDF renderer's view from its first page: pages 8 pixels apart on a
// grey background, the renderer's own zoom, scrolling and keys. A document that does not
// open shows why, centred, and the reason is logged.
class PDFViewerWidget : public QWidget {
    Q_OBJECT
  public:
    explicit PDFViewerWidget(const QString& path, QWidget* parent = nullptr);

    QPdfDocument* document() const { return document_; }
    QPdfView* view() const { return view_; }
    // The centred failure text, empty while pages are shown.
    QString errorText() const;

  private:
    QPdfDocument* document_;
    QPdfView* view_;
    QLabel* error_ = nullptr;
};

}  // namespace vardelo::viewers
