#include "screens/browser/viewers/simple_text_file_viewer.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/background_task.h"
#include "logging/app_logger.h"
#include "ui_common/plain_label.h"

namespace vardelo::viewers {

namespace {

constexpr int kFontPixels = 14;
constexpr int kGap = 15;

QFont monospace() {
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(kFontPixels);
    return f;
}

// A text field that is exactly as tall as its text at line height 1.5.
QTextEdit* makeColumn(QWidget* parent, Qt::Alignment alignment) {
    auto* edit = new QTextEdit(parent);
    edit->setReadOnly(true);
    edit->setAcceptRichText(false);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setFont(monospace());
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->document()->setDocumentMargin(0);
    edit->setProperty("columnAlignment", static_cast<int>(alignment));
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    return edit;
}

void setColumnText(QTextEdit* edit, const QString& text) {
    edit->setPlainText(text);
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    format.setAlignment(static_cast<Qt::Alignment>(edit->property("columnAlignment").toInt()));
    cursor.mergeBlockFormat(format);
    edit->document()->setTextWidth(-1);
    // The layout of a long text goes on in steps after this returns; the last block's
    // rectangle is laid out on request, so it gives the whole height now.
    QTextDocument* document = edit->document();
    const QRectF last = document->documentLayout()->blockBoundingRect(document->lastBlock());
    const QSizeF size(
        document->size().width(),
        std::max(document->size().height(), last.bottom() + document->documentMargin()));
    const int bar = edit->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
                        ? edit->horizontalScrollBar()->sizeHint().height()
                        : 0;
    edit->setFixedHeight(static_cast<int>(std::ceil(size.height())) + bar + 2);
}

}  // namespace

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
    return runInBackground([path]() -> TextHead {
        QElapsedTimer timer;
        timer.start();
        try {
            TextHead head = readTextHead(path);
            qDebug().noquote() << QStringLiteral("Loading file took %1 ms").arg(timer.elapsed());
            return head;
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("Error loading file: ") +
                                      QString::fromUtf8(e.what()) + QLatin1Char('\n') +
                                      applog::StackTrace::current().toString();
            return TextHead{{QStringLiteral("Error loading file")}, false};
        }
    });
}

SimpleTextFileViewer::SimpleTextFileViewer(const QString& path, QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);

    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    stack_->addWidget(status_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    auto* row = new QHBoxLayout;
    row->setSpacing(kGap);
    numbers_ = makeColumn(content, Qt::AlignRight);
    numbers_->setTextInteractionFlags(Qt::NoTextInteraction);
    numbers_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    numbers_->setFocusPolicy(Qt::NoFocus);
    text_ = makeColumn(content, Qt::AlignLeft);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    row->addWidget(numbers_, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
    column->addLayout(row);
    notice_ = new QLabel(kNotice, content);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    QFont noticeFont = notice_->font();
    noticeFont.setPixelSize(20);
    noticeFont.setBold(true);
    notice_->setFont(noticeFont);
    notice_->hide();
    column->addWidget(notice_);
    column->addStretch(1);
    scroll->setWidget(content);
    stack_->addWidget(scroll);

    // "Loading file..." only for the first 300 ms, then an empty area until the lines come.
    showStatus(QStringLiteral("Loading file..."), 16);
    loadingDelay_ = new QTimer(this);
    loadingDelay_->setSingleShot(true);
    loadingDelay_->setInterval(300);
    connect(loadingDelay_, &QTimer::timeout, this, [this] {
        if (!loaded_) status_->clear();
    });
    loadingDelay_->start();

    loadTextFuture_ = loadTextFile(path);
    QPointer<SimpleTextFileViewer> self(this);
    loadTextFuture_.onFinished([self](const rest::Future<TextHead>& f) {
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
            logger().e(message + QLatin1Char('\n') + applog::StackTrace::current().toString());
            self->loaded_ = true;
            self->showStatus(QStringLiteral("Error: ") + message, 14);
        } else if (f.value().lines.isEmpty()) {
            self->loaded_ = true;
            self->showStatus(QStringLiteral("No data available"), 14);
        } else {
            self->showLines(f.value());
        }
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

void SimpleTextFileViewer::showLines(const TextHead& head) {
    loaded_ = true;
    const TextLayout layout = layoutTextLines(head);
    setColumnText(numbers_, layout.numbers);
    setColumnText(text_, layout.text);
    const QFontMetrics metrics(monospace());
    numbers_->setFixedWidth(
        metrics.horizontalAdvance(layout.numbers.section(QLatin1Char('\n'), -1)) + 4);
    QPalette p = numbers_->palette();
    QColor faded = palette().color(QPalette::WindowText);
    faded.setAlphaF(0.45f);
    p.setColor(QPalette::Text, faded);
    numbers_->setPalette(p);
    notice_->setText(layout.notice);
    notice_->setVisible(layout.showNotice);
    status_->clear();
    stack_->setCurrentIndex(1);
    // The columns changed height while their page was hidden; the page's layout would keep
    // the notice where the first lines ended.
    if (QLayout* column = notice_->parentWidget()->layout()) {
        column->invalidate();
        column->activate();
    }
}

QString SimpleTextFileViewer::numbersText() const {
    return numbers_->toPlainText();
}
QString SimpleTextFileViewer::shownText() const {
    return text_->toPlainText();
}
bool SimpleTextFileViewer::noticeShown() const {
    return !notice_->isHidden();
}
QString SimpleTextFileViewer::noticeText() const {
    return ui::displayedText(notice_);
}
QString SimpleTextFileViewer::statusText() const {
    return stack_->currentWidget() == status_ ? status_->text() : QString();
}

}  // namespace vardelo::viewers
