/*
 * Shows the head of a text file as numbered lines, doing the slow part away from the UI thread.
 * The constructor builds two stacked pages, a status label and the text with its notice, and
 * starts one background task that reads the file, lays out the strings and builds the document.
 * When the task finishes, its callback either swaps in the document through showLines or puts a
 * message on the status page, and then emits loaded. The document belongs to LoadedText until the
 * view adopts it, so a viewer closed early leaks nothing.
 */
#include "screens/browser/viewers/simple_text_file_viewer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "core/background_task.h"
#include "logging/app_logger.h"
#include "screens/browser/viewers/numbered_text_view.h"
#include "ui_common/plain_label.h"

namespace vardelo::viewers {

namespace {

constexpr int kGap = 15;
constexpr int kLeftMargin = 8;

TextHead readOrErrorLine(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    try {
        TextHead head = readTextHead(path);
        qDebug().noquote() << QStringLiteral("Loading file took %1 ms").arg(timer.elapsed());
        return head;
    } catch (const NotUtf8Text& e) {
        // Said as what it is: nothing to retry, the file is of another kind.
        qDebug().noquote() << QStringLiteral("Error loading file: ") + QString::fromUtf8(e.what());
        return TextHead{{SimpleTextFileViewer::kNotUtf8Line}, false};
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error loading file: ") + QString::fromUtf8(e.what());
        return TextHead{{QStringLiteral("Error loading file")}, false};
    }
}

}  // namespace

// The lines as the viewer shows them, with their document made on the worker that read them.
struct LoadedText {
    TextLayout layout;
    bool empty = false;
    QTextDocument* document = nullptr;
    ~LoadedText() {
        // Frees a document that no view took, for instance when the viewer was closed during
        // loading. The last reference may be dropped on another thread than the document's, so the
        // deletion is left to the document's own event loop.
        if (document) document->deleteLater();
    }
};

// For 1200 lines, n is 1000: the numbers run from 1 to 1000, the text holds as many lines and the
// notice is shown. The notice text is filled in even when nothing was left out; showNotice decides
// whether it appears.
TextLayout layoutTextLines(const TextHead& head) {
    TextLayout layout;
    const qsizetype n = std::min<qsizetype>(head.lines.size(), kShownTextLines);
    QStringList numbers;
    numbers.reserve(n);
    for (qsizetype i = 1; i <= n; ++i) numbers.append(QString::number(i));
    layout.numbers = numbers.join(QLatin1Char('\n'));
    layout.text = head.lines.mid(0, n).join(QLatin1Char('\n'));
    layout.showNotice = n < head.lines.size() || head.truncated;
    // Lines left out: more lines than shown, or a head that stopped before the file's end
    // for another reason than a cut line.
    const bool more = n < head.lines.size() || (head.truncated && !head.linesShortened);
    if (head.linesShortened)
        layout.notice = more ? SimpleTextFileViewer::kShortenedAndMoreNotice
                             : SimpleTextFileViewer::kShortenedNotice;
    else
        layout.notice = SimpleTextFileViewer::kNotice;
    return layout;
}

rest::Future<TextHead> loadTextFile(const QString& path) {
    return runInBackground([path] { return readOrErrorLine(path); });
}

SimpleTextFileViewer::SimpleTextFileViewer(const QString& path, QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);

    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    stack_->addWidget(status_);

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    text_ = new NumberedTextView(page);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Sideways only when a line is wider than the view.
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(text_, 1);
    notice_ = new QLabel(kNotice, page);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setContentsMargins(12, 8, 12, 8);
    QFont noticeFont = notice_->font();
    noticeFont.setPixelSize(20);
    noticeFont.setBold(true);
    notice_->setFont(noticeFont);
    notice_->hide();
    column->addWidget(notice_);
    // This must stay the second page added, because showLines selects it by index 1.
    stack_->addWidget(page);

    // "Loading file..." only for the first 300 ms, then an empty area until the lines come.
    showStatus(QStringLiteral("Loading file..."), 16);
    loadingDelay_ = new QTimer(this);
    loadingDelay_->setSingleShot(true);
    loadingDelay_->setInterval(300);
    connect(loadingDelay_, &QTimer::timeout, this, [this] {
        // The timer is not stopped when loading ends, so the flag matters: an error shown after
        // 100 ms would otherwise be wiped at 300 ms.
        if (!loaded_) status_->clear();
    });
    loadingDelay_->start();

    // Read, split and made into a document on a worker: only the finished document reaches
    // this thread, and the view lays out the lines it shows.
    QThread* ui = thread();
    // The task captures the path and the thread but not the widget, so the viewer may be destroyed
    // while it runs.
    loadTextFuture_ = runInBackground([path, ui] {
        auto loaded = std::make_shared<LoadedText>();
        const TextHead head = readOrErrorLine(path);
        loaded->empty = head.lines.isEmpty();
        if (loaded->empty) return loaded;
        loaded->layout = layoutTextLines(head);
        loaded->document = buildPlainTextDocument(loaded->layout.text);
        // Qt lets an object be moved away only from the thread it lives in, so the worker has to
        // do this before returning.
        loaded->document->moveToThread(ui);
        return loaded;
    });
    QPointer<SimpleTextFileViewer> self(this);
    loadTextFuture_.onFinished([self](const rest::Future<std::shared_ptr<LoadedText>>& f) {
        // The viewer may be gone by now; the document then stays with LoadedText and is freed by
        // its destructor.
        if (!self) return;
        if (f.hasError()) {
            QString message;
            try {
                std::rethrow_exception(f.error());
            } catch (const std::exception& e) {
                message = QString::fromUtf8(e.what());
            } catch (...) {
                message = QStringLiteral("unknown error");
            }
            logger().e(message);
            self->loaded_ = true;
            self->showStatus(QStringLiteral("Error: ") + message, 14);
        } else if (!f.value() || f.value()->empty) {
            self->loaded_ = true;
            self->showStatus(QStringLiteral("No data available"), 14);
        } else {
            LoadedText& loaded = *f.value();
            // Emptying the pointer passes ownership to the view. Without it, the destructor of
            // LoadedText would delete the document being shown.
            self->showLines(loaded.layout, std::exchange(loaded.document, nullptr));
        }
        // Sent after errors and empty files as well, so a receiver must not take it to mean that
        // lines are shown.
        emit self->loaded();
    });
}

void SimpleTextFileViewer::showStatus(const QString& text, int pixelSize) {
    QFont f = status_->font();
    f.setPixelSize(pixelSize);
    status_->setFont(f);
    ui::setPlainText(status_, text);
    stack_->setCurrentWidget(status_);
}

// The gutter is sized for as many nines as the line count has digits: 1000 lines measure "9999".
// If that is 32 pixels wide, the gutter is 8 + 32 + 15 = 55. The numbers_ string is kept for
// numbersText; the gutter counts the blocks itself.
void SimpleTextFileViewer::showLines(const TextLayout& layout, QTextDocument* document) {
    loaded_ = true;
    numbers_ = layout.numbers;
    text_->adoptDocument(document);
    const QFontMetrics metrics(NumberedTextView::textFont());
    const int widest = metrics.horizontalAdvance(QString(
        QString::number(std::max(1, text_->document()->blockCount())).size(), QLatin1Char('9')));
    text_->setGutter(kLeftMargin + widest + kGap, kGap);
    notice_->setText(layout.notice);
    notice_->setVisible(layout.showNotice);
    status_->clear();
    stack_->setCurrentIndex(1);
}

QString SimpleTextFileViewer::numbersText() const {
    return numbers_;
}
QString SimpleTextFileViewer::shownText() const {
    return text_->toPlainText();
}
bool SimpleTextFileViewer::noticeShown() const {
    // Tests the notice's own hidden flag, since isVisible would also be false while the window is
    // not yet shown.
    return !notice_->isHidden();
}
QString SimpleTextFileViewer::noticeText() const {
    return ui::displayedText(notice_);
}
// Empty while the text page is in front, and also during a slow load once the 300 ms have passed.
QString SimpleTextFileViewer::statusText() const {
    return stack_->currentWidget() == status_ ? status_->text() : QString();
}

}  // namespace vardelo::viewers
