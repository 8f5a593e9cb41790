#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>
#include <optional>

#include "rest/future.h"
#include "screens/browser/viewers/numbered_text_view.h"

class QLabel;
class QStackedLayout;

namespace vardelo::viewers {

class CodeHighlighter;

// The code field's analysis: never any issues, so nothing in the text is marked.
struct AnalysisResult {
    QStringList issues;
};
class NoAnalysis {
  public:
    AnalysisResult analyze(const QString&) const { return {}; }
};

// Read-only code with a gutter of right-aligned line numbers.
class CodeField : public NumberedTextView {
    Q_OBJECT
  public:
    static constexpr int kGutterWidth = 80;
    static constexpr int kGutterMargin = 10;

    explicit CodeField(QWidget* parent = nullptr);
};

// True when the file has more than 500 lines (LF, CRLF or CR); stops reading at line 501;
// fails when the file cannot be read as UTF-8.
rest::Future<bool> hasMoreThan500Lines(const QString& path);

// Above this size a code file goes to the plain text viewer without being counted, read
// whole or highlighted: one long line would otherwise be all of that on the UI thread.
inline constexpr qint64 kLargestHighlightedBytes = 256 * 1024;

// A source or configuration file, highlighted; files of more than 500 lines or above
// kLargestHighlightedBytes go to the plain text viewer. `darkScheme` none: taken from the
// application's palette. After a theme switch the colours follow the application's palette.
class CodeViewerWidget : public QWidget {
    Q_OBJECT
  public:
    explicit CodeViewerWidget(const QString& path, QWidget* parent = nullptr,
                              std::optional<bool> darkScheme = std::nullopt);

    enum class Shown { Pending, Error, PlainText, Code };
    Shown shown() const { return shown_; }
    CodeField* codeField() const { return field_; }
    QWidget* plainTextViewer() const { return plainText_; }
    QString language() const { return language_; }
    QString themeName() const { return themeName_; }
    bool isHighlighted() const { return highlighter_ != nullptr; }
    QString errorText() const;

  signals:
    void ready();

  private:
    void showPlainText();
    void showCode();
    void showError(const QString& error);
    void applyCodeTheme();

    QString path_;
    bool dark_;
    QStackedLayout* stack_;
    QLabel* error_ = nullptr;
    CodeField* field_ = nullptr;
    QWidget* plainText_ = nullptr;
    CodeHighlighter* highlighter_ = nullptr;
    QString language_;
    QString themeName_;
    Shown shown_ = Shown::Pending;
};

}  // namespace vardelo::viewers
