#include "screens/browser/viewers/pdf_viewer_widget.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QVBoxLayout>

namespace vardelo::viewers {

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
    view_->viewport()->setBackgroundRole(QPalette::Dark);
    view_->setDocument(document_);
    document_->load(path);
    view_->pageNavigator()->jump(0, {}, 0);
}

}  // namespace vardelo::viewers
