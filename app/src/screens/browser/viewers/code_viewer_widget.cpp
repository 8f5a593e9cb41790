/*
 * Shows a source file in one of three ways and keeps its colours in step with the palette. The
 * constructor sorts by size, then by a line count made in the background. Its outcome leads to
 * showPlainText, showCode or showError, which add their page to the stack and set shown_, and
 * ready follows. showCode itself ends in showError when the file cannot be read. applyCodeTheme
 * sets palette, gutter and highlighter together, both at the first showing and after a palette
 * change.
 */
#include "screens/browser/viewers/code_viewer_widget.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTimer>
#include <utility>

#include "core/background_task.h"
#include "logging/app_logger.h"
#include "screens/browser/viewers/code_highlighter.h"
#include "screens/browser/viewers/code_languages.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/text_reading.h"
#include "settings/theme_notifier.h"
#include "ui_common/palette_follow.h"
#include "utils/error_texts.h"

namespace vardelo::viewers {

CodeField::CodeField(QWidget* parent) : NumberedTextView(parent) {
    setGutter(kGutterWidth, kGutterMargin);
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
    // The scheme given at the start holds until the application's palette changes.
    ui::followPalette(this, [first = true](QWidget* widget) mutable {
        // The first call only clears the flag, so dark_ keeps the value from the constructor;
        // later calls read the palette again.
        if (std::exchange(first, false)) return;
        auto* self = static_cast<CodeViewerWidget*>(widget);
        self->dark_ = paletteIsDark();
        // Before showCode there is no field to colour; showCode then picks up the dark_ stored
        // here.
        if (self->field_) self->applyCodeTheme();
    });
    // The widget may be deleted while the count is still running; the guarded pointer is then null
    // and the result is dropped.
    QPointer<CodeViewerWidget> self(this);
    if (QFileInfo(path).size() > kLargestHighlightedBytes) {
        // Put off to the event loop, so the caller can connect to ready after the constructor
        // returns.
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
            // Reached with 500 lines or fewer; a file of 501 goes to the plain viewer.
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
               QLatin1Char(' ') + error);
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
    // Must be set before applyCodeTheme, which looks up the grammar by it.
    language_ = getLanguageFromExtension(QFileInfo(path_).fileName());
    field_ = new CodeField(this);
    // The highlighter first: it then colours the lines as they arrive, and each is laid out
    // once, with its colours.
    applyCodeTheme();
    field_->setPlainText(text);
    stack_->addWidget(field_);
    stack_->setCurrentWidget(field_);
    shown_ = Shown::Code;
}

void CodeViewerWidget::applyCodeTheme() {
    themeName_ = codeThemeNameFor(dark_);
    const std::optional<CodeTheme> theme = codeTheme(themeName_);
    // Without a theme of that name the field takes the application's colours, without colours
    // of its own.
    QPalette p = QApplication::palette(field_);
    if (theme) {
        p.setColor(QPalette::Base, theme->background);
        p.setColor(QPalette::Text, theme->foreground);
        field_->setGutterColors(theme->gutterText, theme->background);
    } else {
        field_->setGutterColors({}, {});
    }
    field_->setPalette(p);
    const Grammar* grammar = grammarFor(language_);
    if (!theme || !grammar) {
        delete highlighter_;
        highlighter_ = nullptr;
    } else if (highlighter_) {
        // The language is set once, so an existing highlighter already has the right grammar and
        // needs only the new styles.
        highlighter_->setStyles(theme->styles);
    } else {
        highlighter_ = new CodeHighlighter(field_->document(), grammar, theme->styles);
    }
}

QString CodeViewerWidget::errorText() const {
    return error_ ? error_->text() : QString();
}

}  // namespace vardelo::viewers
