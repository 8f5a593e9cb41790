/*
 * Shows HTML in a page either from memory or, above the inline limit, through a temporary file
 * owned by the page. Both ways set the two properties before the load starts, because they
 * describe that load. The file way needs the web view set-up to have run first.
 */
#include "webview/web_page_loading.h"

#include <QDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QWebEnginePage>
#include <stdexcept>

#include "webview/web_view_setup.h"

namespace vardelo::platform {

void setHtmlContent(QWebEnginePage* page, const QString& html) {
    const QByteArray bytes = html.toUtf8();
    // A page shown before may have left its file behind; it goes with the next content.
    for (QTemporaryFile* old :
         page->findChildren<QTemporaryFile*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    // At the limit, 1,400,000 bytes become 1,866,668 in base64, still under 2 MB.
    if (bytes.size() <= kLargestInlinePage) {
        page->setProperty(kOwnPageProperty, QUrl());
        page->setProperty(kOwnLoadProperty, true);
        page->setContent(bytes, QStringLiteral("text/html;charset=UTF-8"), QUrl());
        return;
    }
    const QString folder = webPagesFolder();
    if (folder.isEmpty()) throw std::runtime_error("The web view has not been set up");
    auto* file = new QTemporaryFile(folder + QStringLiteral("/page_XXXXXX.html"), page);
    // The flush pushes buffered bytes out, so a full disk can show here instead of as a cut-off
    // page.
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush()) {
        const QString reason = file->errorString();
        delete file;
        throw std::runtime_error(
            ("Could not write the page's temporary file: " + reason).toStdString());
    }
    // Closing leaves the file on disk for the engine to read; it is removed when the object is
    // destroyed.
    file->close();
    const QUrl url = QUrl::fromLocalFile(file->fileName());
    page->setProperty(kOwnPageProperty, url);
    page->setProperty(kOwnLoadProperty, true);
    page->load(url);
}

}  // namespace vardelo::platform
