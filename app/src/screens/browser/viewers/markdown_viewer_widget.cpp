#include "screens/browser/viewers/markdown_viewer_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "core/background_task.h"
#include "screens/browser/viewers/document_work.h"
#include "logging/app_logger.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/text_reading.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "ui_common/url_launcher.h"
#include "utils/error_texts.h"
#include "ui_common/outside_text.h"
#include "ui_common/palette_follow.h"
#include "screens/browser/viewers/viewer_bounds.h"

namespace vardelo::viewers {

namespace {

constexpr int kQuoteBar = 4;
// The most that list nesting indents a line: eight levels at the toolkit's 40 pixels.
constexpr qreal kMostListIndentPixels = 320;

// A document built on a worker and moved to the UI thread, deleted there unless the view took it.
struct BuiltMarkdown {
    QTextDocument* document = nullptr;
    MarkdownTables tables;
    MarkdownParseCost cost;
    MarkdownBuildReport report;
    ~BuiltMarkdown() {
        if (document) document->deleteLater();
    }
};

std::atomic<int> buildsOnMainThread{0};
std::atomic<int> buildsElsewhere{0};

void checkStop(const WorkStop* stop) {
    if (stop && stop->requested()) throw WorkStopped();
}

// Where a kept piece of text may end: not between the halves of a surrogate pair.
int cutAt(const QString& text, int at) {
    return at > 0 && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

// Paragraphs longer than the block bound keep their start; words (runs between two break
// opportunities, without their trailing blanks) longer than the run bound keep theirs. Each
// cut ends in an ellipsis.
void shortenLongRuns(QTextDocument* document, MarkdownBuildReport& report, const WorkStop* stop) {
    const QString ellipsis(QChar(0x2026));
    QTextCursor cursor(document);
    // From the last block to the first: a cut moves nothing that is still to be looked at.
    for (QTextBlock block = document->lastBlock(); block.isValid(); block = block.previous()) {
        const QString text = block.text();
        if (text.size() <= kMostRenderedRunCharacters) continue;
        checkStop(stop);
        const int base = block.position();
        std::vector<std::pair<int, int>> cuts;
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        int start = 0;
        for (qsizetype next = breaks.toNextBoundary(); next > 0; next = breaks.toNextBoundary()) {
            int end = static_cast<int>(next);
            while (end > start && text[end - 1].isSpace()) --end;
            if (end - start > kMostRenderedRunCharacters)
                cuts.emplace_back(cutAt(text, start + kMostRenderedRunCharacters), end);
            start = static_cast<int>(next);
        }
        for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
            cursor.setPosition(base + it->first);
            cursor.setPosition(base + it->second, QTextCursor::KeepAnchor);
            cursor.insertText(ellipsis);
        }
        report.shortenedRuns += static_cast<int>(cuts.size());
        const QString kept = cuts.empty() ? text : block.text();
        if (kept.size() > kMostRenderedBlockCharacters) {
            cursor.setPosition(base + cutAt(kept, kMostRenderedBlockCharacters));
            cursor.setPosition(base + static_cast<int>(kept.size()), QTextCursor::KeepAnchor);
            cursor.insertText(ellipsis);
            ++report.shortenedBlocks;
        }
    }
}

}  // namespace

MarkdownBuilds markdownBuilds() {
    return {buildsOnMainThread.load(), buildsElsewhere.load()};
}

bool openMarkdownLink(const QString&, const QString& href, const QString&) {
    if (href.isEmpty()) return false;
    const QUrl url(href, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("mailto"))
        return false;
    try {
        return ui::launchUrl(url);
    } catch (const std::exception& e) {
        logger().e(QStringLiteral("Error opening link \"") + ui::addressForLog(href) +
                   QStringLiteral("\" from markdown: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(16);
}

QVariant MarkdownView::loadResource(int type, const QUrl&) {
    // A null picture would make the image handler load the path itself: a blank pixel.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray();
}

QTextDocument* buildMarkdownDocument(const QString& markdown, const QColor& quoteTint,
                                     MarkdownBuildReport* report, const WorkStop* stop) {
    const QCoreApplication* app = QCoreApplication::instance();
    ++(app && QThread::currentThread() == app->thread() ? buildsOnMainThread : buildsElsewhere);
    checkStop(stop);
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(16);
    // One edit block for the whole import: outside one, every piece of text the importer
    // inserts lays its paragraph out again to place the cursor, which grows with the square
    // of the pieces in a paragraph (1 MiB of emphasis took more than 14 minutes).
    QTextCursor edit(document.get());
    edit.beginEditBlock();
    // Raw HTML stays text: the importer would drop what follows some tags, and no tag of a
    // dataset's file gets to name resources.
    document->setMarkdown(markdown,
                          QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                          QTextDocument::MarkdownNoHTML));
    checkStop(stop);
    MarkdownBuildReport own;
    shortenLongRuns(document.get(), report ? *report : own, stop);
    // Deeply nested lists take a narrower step per level, so that the deepest item keeps room
    // for its text instead of one letter per line.
    int deepest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        int indent = block.blockFormat().indent();
        if (const QTextList* list = block.textList()) indent += list->format().indent();
        deepest = std::max(deepest, indent);
    }
    if (deepest > 0)
        document->setIndentWidth(std::min(document->indentWidth(), kMostListIndentPixels / deepest));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel)) continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setBackground(quoteTint);
        cursor.setBlockFormat(format);
    }
    edit.endEditBlock();
    checkStop(stop);
    return document.release();
}

QColor MarkdownView::quoteTint() const {
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.12f);
    return tint;
}

void MarkdownView::setMarkdownText(const QString& markdown) {
    adoptDocument(buildMarkdownDocument(markdown, quoteTint()));
}

void MarkdownView::adoptDocument(QTextDocument* built, bool keepPosition) {
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    built->setParent(this);  // resources are then asked of loadResource, which fetches nothing
    setDocument(built);      // deletes the document it replaces, which this view owned
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(keepPosition ? top : 0);
    horizontalScrollBar()->setValue(keepPosition ? left : 0);
}

void MarkdownView::paintEvent(QPaintEvent* event) {
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QColor bar = palette().color(QPalette::Highlight);
    // Only the blocks in view: asking for the rectangle of a block further down lays the
    // document out up to it, which for a long text is seconds on this thread.
    for (QTextBlock block = cursorForPosition(event->rect().topLeft()).block(); block.isValid();
         block = block.next()) {
        const QRectF r = document()->documentLayout()->blockBoundingRect(block).translated(offset);
        if (r.top() > event->rect().bottom()) break;
        if (!block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel)) continue;
        if (!r.intersects(event->rect())) continue;
        painter.fillRect(QRectF(r.left() + block.blockFormat().leftMargin() - kQuoteBar - 4,
                                r.top(), kQuoteBar, r.height()),
                         bar);
    }
}

MarkdownViewerWidget::MarkdownViewerWidget(const QString& path, QWidget* parent)
    : QWidget(parent), path_(path) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    button_ = new QPushButton(this);
    button_->setFlat(true);
    button_->setIconSize(QSize(18, 18));
    top->addWidget(button_);
    column->addLayout(top);
    stack_ = new QStackedLayout;
    column->addLayout(stack_, 1);
    status_ = new QLabel(QStringLiteral("Loading file..."), this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(status_);
    rendered_ = new MarkdownView(this);
    stack_->addWidget(rendered_);
    connect(rendered_, &QTextBrowser::anchorClicked, this, &MarkdownViewerWidget::_onTapLink);
    connect(button_, &QPushButton::clicked, this, &MarkdownViewerWidget::toggle);

    QPointer<MarkdownViewerWidget> self(this);
    stop_ = std::make_shared<WorkStop>();
    const qint64 size = QFileInfo(path).size();
    if (size > kLargestRenderedMarkdownBytes) {
        // Too large to render: the source in the bounded text viewer, with a notice above it.
        const SizeTexts sizes = sizeAgainstLimit(size, kLargestRenderedMarkdownBytes);
        showSourceWithNotice(
            QStringLiteral("This Markdown file is too large to render (%1; at most %2 are "
                           "rendered). It is shown as text.")
                .arg(sizes.size, sizes.limit));
        _loadFuture = rest::Future<QString>::ready(QString());
        QTimer::singleShot(0, this, [self] {
            if (self) emit self->markdownLoaded();
        });
        return;
    }
    // The file is read, its tables counted and its document built on a worker; only the
    // finished document reaches this thread. The tables are counted twice: in the text, which
    // spares the parse of a table too large to lay out, and in what the parse built, where
    // tables in quotes and list items count as well.
    QThread* ui = thread();
    const QColor tint = rendered_->quoteTint();
    auto built = std::make_shared<BuiltMarkdown>();
    _loadFuture = runDocumentWork(stop_, [path, ui, tint, built](const WorkStop& stop) {
        QString text = readWholeUtf8File(path);
        if (stop.requested()) throw WorkStopped();
        built->tables = markdownTables(text);
        if (built->tables.tooLargeToRender()) return QString();
        built->cost = markdownParseCost(text);
        if (built->cost.tooCostlyToParse()) return QString();
        if (stop.requested()) throw WorkStopped();
        std::unique_ptr<QTextDocument> document(buildMarkdownDocument(text, tint, &built->report, &stop));
        built->tables = documentTables(document.get());
        if (built->tables.tooLargeToRender()) return QString();
        document->moveToThread(ui);
        built->document = document.release();
        return text;
    });
    _loadFuture.onFinished([self, built](const rest::Future<QString>& f) {
        if (!self) return;
        if (f.hasError()) {
            logger().e(QStringLiteral("Error loading markdown file: ") + exceptionText(f.error()));
            ui::setPlainText(self->status_,
                             QStringLiteral("Error loading file: ") + exceptionText(f.error()));
        } else if (built->tables.cells > kMostRenderedTableCells) {
            self->showSourceWithNotice(tooManyCellsNotice());
        } else if (built->tables.characters > kMostRenderedTableCharacters) {
            self->showSourceWithNotice(tooMuchTableTextNotice());
        } else if (built->cost.tooCostlyToParse()) {
            self->showSourceWithNotice(tooCostlyToParseNotice(built->cost));
        } else if (built->document) {
            self->rendered_->adoptDocument(std::exchange(built->document, nullptr));
            if (built->report.shortened()) {
                self->shortened_ = new QLabel(self);
                self->shortened_->setTextFormat(Qt::PlainText);
                self->shortened_->setWordWrap(true);
                self->shortened_->setContentsMargins(12, 6, 12, 6);
                ui::setPlainText(self->shortened_, shortenedMarkdownNotice());
                static_cast<QVBoxLayout*>(self->layout())->insertWidget(1, self->shortened_);
            }
        }
        self->rebuild();
        emit self->markdownLoaded();
    });
    rebuild();
    // The document holds the theme's tint and link colour: after a switch it is built again,
    // from the text already read, on a worker.
    ui::followPalette(this, [first = true](QWidget* widget) mutable {
        if (std::exchange(first, false)) return;
        auto* self = static_cast<MarkdownViewerWidget*>(widget);
        self->rebuild();  // the button's icon takes the new text colour
        self->restyle();
        ++self->switchesFollowed_;
    });
}

MarkdownViewerWidget::~MarkdownViewerWidget() {
    if (stop_) stop_->request();
}

QString shortenedMarkdownNotice() {
    return QStringLiteral(
               "Words longer than %1 characters and paragraphs longer than %2 characters are "
               "shortened in this view. Save the file and open it with a text editor to view "
               "the full content.")
        .arg(countText(kMostRenderedRunCharacters), countText(kMostRenderedBlockCharacters));
}

QString tooCostlyToParseNotice(const MarkdownParseCost& cost) {
    if (cost.listItems > kMostRenderedListItems)
        return QStringLiteral(
                   "This Markdown file has too many items in one list to render (more than %1). It "
                   "is shown as text.")
            .arg(countText(kMostRenderedListItems));
    return QStringLiteral(
               "This Markdown file has too many web or mail addresses in one paragraph to render "
               "(more than %1). It is shown as text.")
        .arg(countText(kMostRenderedParagraphAddresses));
}

QString tooManyCellsNotice() {
    return QStringLiteral(
               "This Markdown file has too many table cells to render (more than %1). It is shown "
               "as text.")
        .arg(countText(kMostRenderedTableCells));
}

QString tooMuchTableTextNotice() {
    return QStringLiteral(
               "This Markdown file has too much text in its tables to render (more than %1 "
               "characters). It is shown as text.")
        .arg(countText(kMostRenderedTableCharacters));
}

qint64 documentTableCharacters(const QTextDocument* document) {
    qint64 characters = 0;
    // Tables stand in frames, which may nest (a table in a list item, a quote).
    std::vector<const QTextFrame*> frames{document->rootFrame()};
    while (!frames.empty()) {
        const QTextFrame* frame = frames.back();
        frames.pop_back();
        for (const QTextFrame* child : frame->childFrames()) frames.push_back(child);
        const auto* table = qobject_cast<const QTextTable*>(frame);
        if (!table) continue;
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                characters += cell.lastPosition() - cell.firstPosition();
            }
    }
    return characters;
}

MarkdownTables documentTables(const QTextDocument* document) {
    long long cells = 0;
    std::vector<const QTextFrame*> frames{document->rootFrame()};
    while (!frames.empty()) {
        const QTextFrame* frame = frames.back();
        frames.pop_back();
        for (const QTextFrame* child : frame->childFrames()) frames.push_back(child);
        if (const auto* table = qobject_cast<const QTextTable*>(frame))
            cells += static_cast<long long>(table->rows()) * table->columns();
    }
    return {static_cast<int>(std::min<long long>(cells, INT_MAX)), documentTableCharacters(document)};
}

void MarkdownViewerWidget::showSourceWithNotice(const QString& text) {
    if (!notice_) {
        notice_ = new QLabel(this);
        notice_->setTextFormat(Qt::PlainText);
        notice_->setWordWrap(true);
        notice_->setContentsMargins(12, 6, 12, 6);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, notice_);
    }
    ui::setPlainText(notice_, text);
    button_->hide();
    showSource_ = true;
    rebuild();
}

void MarkdownViewerWidget::restyle() {
    if (!_loadFuture.hasValue() || _loadFuture.value().isEmpty() || notice_) return;
    QThread* ui = thread();
    const QColor tint = rendered_->quoteTint();
    const QString text = _loadFuture.value();
    const int generation = ++restyles_;
    ++restyleBuilds_;
    auto built = std::make_shared<BuiltMarkdown>();
    QPointer<MarkdownViewerWidget> self(this);
    runDocumentWork(stop_, [text, ui, tint, built](const WorkStop& stop) {
        std::unique_ptr<QTextDocument> document(buildMarkdownDocument(text, tint, nullptr, &stop));
        document->moveToThread(ui);
        built->document = document.release();
        return true;
    }).onFinished([self, built, generation](const rest::Future<bool>& f) {
        // The newest switch decides.
        if (!self || generation != self->restyles_ || f.hasError() || !built->document) return;
        self->rendered_->adoptDocument(std::exchange(built->document, nullptr), true);
        emit self->restyled();
    });
}

void MarkdownViewerWidget::toggle() {
    showSource_ = !showSource_;
    rebuild();
}

void MarkdownViewerWidget::rebuild() {
    // The notice of shortened words belongs to the rendering; the source says its own.
    if (shortened_) shortened_->setVisible(!showSource_);
    if (showSource_) {
        button_->setText(QStringLiteral("Rendered"));
        button_->setIcon(ui::materialIcon(QStringLiteral("visibility"),
                                          palette().color(QPalette::ButtonText), 18));
        // The source is read afresh each time it is shown.
        if (!source_) {
            source_ = new SimpleTextFileViewer(path_, this);
            stack_->addWidget(source_);
        }
        stack_->setCurrentWidget(source_);
        return;
    }
    button_->setText(QStringLiteral("Source"));
    button_->setIcon(
        ui::materialIcon(QStringLiteral("code"), palette().color(QPalette::ButtonText), 18));
    if (source_) {
        stack_->removeWidget(source_);
        source_->deleteLater();
        source_ = nullptr;
    }
    stack_->setCurrentWidget(_loadFuture.hasValue() ? static_cast<QWidget*>(rendered_) : status_);
}

void MarkdownViewerWidget::_onTapLink(const QUrl& url) {
    if (openMarkdownLink(QString(), url.toString(QUrl::FullyEncoded), QString())) return;
    // A web or mail address the system could not open is said; other links stay refused quietly.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto"))
        ui::showSnackBar(
            this,
            QStringLiteral("Could not open the link: no browser or mail program could be started"),
            ui::SnackTone::failure);
}

QString MarkdownViewerWidget::buttonText() const {
    return button_->text();
}
QString MarkdownViewerWidget::shortenedNotice() const {
    return shortened_ ? ui::displayedText(shortened_) : QString();
}
QString MarkdownViewerWidget::tooLargeNotice() const {
    return notice_ ? ui::displayedText(notice_) : QString();
}
QString MarkdownViewerWidget::renderedStatus() const {
    return stack_->currentWidget() == status_ ? status_->text() : QString();
}

}  // namespace vardelo::viewers
