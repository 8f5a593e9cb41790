#include "screens/browser/viewers/code_viewer_widget.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTimer>

#include "core/background_task.h"
#include "logging/app_logger.h"
#include "screens/browser/viewers/code_highlighter.h"
#include "screens/browser/viewers/code_languages.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/text_reading.h"
#include "settings/theme_notifier.h"
#include "utils/error_texts.h"

namespace vardelo::viewers {

namespace {

class Gutter : public QWidget {
  public:
    explicit Gutter(CodeField* field) : QWidget(field), field_(field) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        field_->paintGutter(painter, event->rect());
    }

  private:
    CodeField* field_;
};

}  // namespace

CodeField::CodeField(QWidget* parent) : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(kGutterWidth, 0, 0, 0);
    document()->setDocumentMargin(0);
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(14);
    setFont(f);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
}

void CodeField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), kGutterWidth, r.height()));
}

void CodeField::paintGutter(QPainter& painter, const QRect& area) {
    painter.fillRect(
        area, gutterBackground_.isValid() ? gutterBackground_ : palette().color(QPalette::Base));
    painter.setFont(font());
    painter.setPen(gutterColor_);
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= area.bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= area.top())
            painter.drawText(0, top, kGutterWidth - kGutterMargin, lineHeight,
                             Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        top += height;
        block = block.next();
    }
}

rest::Future<bool> hasMoreThan500Lines(const QString& path) {
    return runInBackground([path] { return hasMoreLinesThan(path, 500); });
}

CodeViewerWidget::CodeViewerWidget(const QString& path, QWidget* parent,
                                   std::optional<bool> darkScheme)
    : QWidget(parent),
      path_(path),
      dark_(darkScheme.value_or(paletteIsDark())),
      stack_(new QStackedLayout(this)) {
    stack_->addWidget(new QWidget(this));  // empty while the lines are counted
    QPointer<CodeViewerWidget> self(this);
    if (QFileInfo(path).size() > kLargestHighlightedBytes) {
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            self->showPlainText();
            emit self->ready();
        });
        return;
    }
    hasMoreThan500Lines(path).onFinished([self](const rest::Future<bool>& f) {
        if (!self) return;
        if (f.hasError()) {
            self->showError(exceptionText(f.error()));
        } else if (f.value()) {
            self->showPlainText();
        } else {
            self->showCode();
        }
        emit self->ready();
    });
}

void CodeViewerWidget::showPlainText() {
    plainText_ = new SimpleTextFileViewer(path_, this);
    stack_->addWidget(plainText_);
    stack_->setCurrentWidget(plainText_);
    shown_ = Shown::PlainText;
}

void CodeViewerWidget::showError(const QString& error) {
    logger().e(QStringLiteral("Error loading file: ") + QFileInfo(path_).fileName() +
               QLatin1Char(' ') + error + QLatin1Char('\n') +
               applog::StackTrace::current().toString());
    error_ = new QLabel(QStringLiteral("Error loading file."), this);
    error_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(error_);
    stack_->setCurrentWidget(error_);
    shown_ = Shown::Error;
}

void CodeViewerWidget::showCode() {
    QString text;
    try {
        text = readWholeUtf8File(path_);
    } catch (const std::exception& e) {
        showError(QStringLiteral("Failed to read file: ") + QString::fromUtf8(e.what()));
        return;
    }
    themeName_ = codeThemeNameFor(dark_);
    language_ = getLanguageFromExtension(QFileInfo(path_).fileName());
    field_ = new CodeField(this);
    field_->setPlainText(text);
    if (const std::optional<CodeTheme> theme = codeTheme(themeName_)) {
        QPalette p = field_->palette();
        p.setColor(QPalette::Base, theme->background);
        p.setColor(QPalette::Text, theme->foreground);
        field_->setPalette(p);
        field_->setGutterColors(theme->gutterText, theme->background);
        if (const Grammar* grammar = grammarFor(language_))
            highlighter_ = new CodeHighlighter(field_->document(), grammar, theme->styles);
    }
    stack_->addWidget(field_);
    stack_->setCurrentWidget(field_);
    shown_ = Shown::Code;
}

QString CodeViewerWidget::errorText() const {
    return error_ ? error_->text() : QString();
}

}  // namespace vardelo::viewers
