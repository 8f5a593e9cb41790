// The plot image export: the PNG written as "image.png" into the private folder the caller
// names, and one clipboard item of HTML, PNG and the PNG's path.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

class QWidget;

namespace vardelo::plotenv {

// Where the image goes and what the HTML links to; both come from the application.
struct ImageExportSettings {
    QString folder;              // the per-user "data_temp" folder
    QString datasetWebLinkBase;  // ends in "/dataset/"
};

// 650 wide, at most 360 high, keeping the aspect ratio.
QSizeF convertToSuitableSize(const QImage& image);
QSizeF convertToSuitableSize(QSizeF pixels);

// The dataset page address: the base and the UUID without dashes (the base alone when the
// UUID is not hexadecimal text).
QString datasetLink(const QString& linkBase, const QString& datasetUuid);
// The 14-line clipboard HTML. The caption is an HTML fragment and goes in as given.
QString clipboardHtml(const QString& caption, const QString& link, const QByteArray& png, QSizeF size);

// The view drawn at pixel ratio 3.
QImage captureView(QWidget* view, qreal pixelRatio = 3);

// Writes the bytes as folder/"image.png" through a new file renamed into place; an existing
// link at that name is left untouched and the write refused. Answers the file's path;
// throws std::runtime_error on failure.
QString writeImageFile(const QString& folder, const QByteArray& png);

// Capture, encode, write, copy. Throws std::runtime_error when a step fails; answers false
// when there was nothing to capture or the encoding gave nothing.
bool saveImageToClipboard(QWidget* view, const QString& caption, const QString& datasetUuid,
                          const ImageExportSettings& settings);

}  // namespace vardelo::plotenv
