/*
 * Writes go to the system clipboard unless setClipboard has installed another board. clipboard()
 * decides this at each call, so a reference kept from earlier still names the board it was taken
 * from.
 */
#include "ui_common/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace vardelo::ui {

namespace {

Clipboard*& clipboardOverride() {
    static Clipboard* board = nullptr;
    return board;
}

}  // namespace

Clipboard::~Clipboard() = default;

void SystemClipboard::setText(const QString& text) {
    if (auto* board = QGuiApplication::clipboard()) board->setText(text);
}

void SystemClipboard::setRichItem(const RichClipboardItem& item) {
    auto* board = QGuiApplication::clipboard();
    if (!board) return;
    auto* data = new QMimeData;
    if (!item.html.isEmpty()) data->setHtml(item.html);
    if (!item.text.isEmpty()) data->setText(item.text);
    if (!item.png.isEmpty()) {
        // The bytes go in as given, even when they do not decode; the decoded image joins them for
        // programs that ask for an image instead.
        data->setData(QStringLiteral("image/png"), item.png);
        const QImage image = QImage::fromData(item.png, "PNG");
        if (!image.isNull()) data->setImageData(image);
    }
    board->setMimeData(data);  // the clipboard owns it
}

void RecordingClipboard::setText(const QString& text) { texts.append(text); }

void RecordingClipboard::setRichItem(const RichClipboardItem& item) { items.push_back(item); }

Clipboard& clipboard() {
    static SystemClipboard system;
    return clipboardOverride() ? *clipboardOverride() : system;
}

// Not owned: the board must stay alive while it is set. nullptr brings the system clipboard back.
void setClipboard(Clipboard* board) { clipboardOverride() = board; }

}  // namespace vardelo::ui
