/*
 * Loads a PDF while the widget is being constructed and ends in one of two states: the pages in a
 * scrolling view, or a centred label saying why there are none. The load is synchronous, so the
 * outcome is settled when the constructor returns. Both the label and the log line derive from the
 * same error code, and the label's existence is what marks a failure afterwards.
 */
#include "screens/browser/viewers/pdf_viewer_widget.h"

#include <QFileInfo>
#include <QLabel>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QVBoxLayout>

#include "logging/app_logger.h"
#include "ui_common/plain_label.h"

namespace vardelo::viewers {

namespace {

QString reasonOf(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::None:
            // Reached when loading succeeded but the page count is 0, which the constructor also
            // treats as a failure.
            return QStringLiteral("the document has no pages");
        case QPdfDocument::Error::FileNotFound:
            return QStringLiteral("file not found");
        case QPdfDocument::Error::InvalidFileFormat:
            return QStringLiteral("the file is damaged or not a PDF");
        case QPdfDocument::Error::IncorrectPassword:
            return QStringLiteral("the document is password protected");
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return QStringLiteral("unsupported security scheme");
        case QPdfDocument::Error::DataNotYetAvailable:
            return QStringLiteral("the data is not available");
        case QPdfDocument::Error::Unknown:
            break;
    }
    return QStringLiteral("unknown error");
}

}  // namespace

QString pdfLoadErrorText(QPdfDocument::Error error) {
    // Only the label gets this fixed sentence; the log line calls reasonOf directly and so keeps
    // its usual "Error loading PDF" form.
    if (error == QPdfDocument::Error::IncorrectPassword) return kPdfPasswordProtected;
    return QStringLiteral("Error loading PDF: ") + reasonOf(error);
}

PDFViewerWidget::PDFViewerWidget(const QString& path, QWidget* parent)
    : QWidget(parent), document_(new QPdfDocument(this)), view_(new QPdfView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setDocumentMargins(QMargins(8, 8, 8, 8));
    view_->setPageSpacing(8);
    QPalette p = view_->palette();
    p.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    view_->setPalette(p);
    view_->viewport()->setAutoFillBackground(true);
    // The viewport fills itself with the Dark role, which is why the palette above sets that
    // colour and not Window alone.
    view_->viewport()->setBackgroundRole(QPalette::Dark);
    view_->setDocument(document_);
    const QPdfDocument::Error error = document_->load(path);
    if (error == QPdfDocument::Error::None && document_->pageCount() > 0) {
        view_->pageNavigator()->jump(0, {}, 0);
        return;
    }
    // A damaged, locked or empty document would otherwise be a blank grey area.
    const QString text = pdfLoadErrorText(error);
    logger().e(QStringLiteral("Error loading PDF ") + QFileInfo(path).fileName() +
               QStringLiteral(": ") + reasonOf(error));
    // The hidden view gives up its place in the layout, so the label added below fills the whole
    // widget.
    view_->hide();
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("pdfError"));
    ui::setPlainText(error_, text);
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setMargin(16);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_);
}

// The label is created only on failure, so a null pointer here means that pages are shown.
QString PDFViewerWidget::errorText() const {
    return error_ ? error_->text() : QString();
}

}  // namespace vardelo::viewers
