#pragma once

#include <QColor>
#include <QString>
#include <QTextBrowser>
#include <QWidget>
#include <memory>

#include "rest/future.h"
#include "screens/browser/viewers/viewer_bounds.h"

class QPushButton;
class QStackedLayout;
class QLabel;
class QTextDocument;

namespace vardelo::viewers {

class SimpleTextFileViewer;
class WorkStop;

// Opens a Markdown link's target through the URL launcher when it is a web or mail
// address; anything else (empty, relative, unparseable, other schemes) does nothing.
// Answers whether the link was handed on.
bool openMarkdownLink(const QString& text, const QString& href, const QString& title);

// Markdown files above this size, or whose tables are larger than the bounds of
// viewer_bounds.h (cells, characters), are not rendered: they go to the bounded text viewer with a notice (a document of several
// megabytes, or a large table, takes seconds to build and lay out).
inline constexpr qint64 kLargestRenderedMarkdownBytes = 1024 * 1024;

// The notices above the source of a file with too many table cells, or too much table text.
QString tooManyCellsNotice();
QString tooMuchTableTextNotice();
// The notice above the source of a file whose lists or paragraphs are too costly to parse.
QString tooCostlyToParseNotice(const MarkdownParseCost& cost);
// The notice above a rendering whose long words or paragraphs were shortened.
QString shortenedMarkdownNotice();

// The characters inside the document's tables: what the layout lays out in one piece.
qint64 documentTableCharacters(const QTextDocument* document);
// The cells and characters of the document's tables, in every container.
MarkdownTables documentTables(const QTextDocument* document);

// What building a document did: the words and paragraphs it shortened.
struct MarkdownBuildReport {
    int shortenedRuns = 0;
    int shortenedBlocks = 0;
    bool shortened() const { return shortenedRuns > 0 || shortenedBlocks > 0; }
};

// The document of the Markdown text, built on the calling thread (a worker's): GitHub dialect,
// raw HTML kept as text, block quotes tinted, words longer than kMostRenderedRunCharacters and
// paragraphs longer than kMostRenderedBlockCharacters shortened. The caller moves it to the
// thread that shows it. Throws WorkStopped when stop is asked for between its steps.
QTextDocument* buildMarkdownDocument(const QString& markdown, const QColor& quoteTint,
                                     MarkdownBuildReport* report = nullptr,
                                     const WorkStop* stop = nullptr);

// Documents built so far on the UI thread and on other threads.
struct MarkdownBuilds {
    int onMainThread = 0;
    int elsewhere = 0;
};
MarkdownBuilds markdownBuilds();

// Rendered Markdown with selectable text; block quotes get a tint and a left bar in the
// theme's primary colour.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit MarkdownView(QWidget* parent = nullptr);
    void setMarkdownText(const QString& markdown);
    // Shows a document made by buildMarkdownDocument (and moved to this thread), from its top
    // or, for a new look of the same text, where the old one stood.
    void adoptDocument(QTextDocument* document, bool keepPosition = false);
    QColor quoteTint() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Images and other resources named in a dataset's file are not fetched. The answer must
    // not be an empty variant: the document would then read the path from disk itself.
    QVariant loadResource(int type, const QUrl& name) override;
};

// A Markdown file rendered, with a button that switches to its source as numbered lines.
class MarkdownViewerWidget : public QWidget {
    Q_OBJECT
  public:
    explicit MarkdownViewerWidget(const QString& path, QWidget* parent = nullptr);
    // Tells the work still building its document to stop.
    ~MarkdownViewerWidget() override;

    bool showsSource() const { return showSource_; }
    QString buttonText() const;
    QPushButton* toggleButton() const { return button_; }
    MarkdownView* renderedView() const { return rendered_; }
    SimpleTextFileViewer* sourceView() const { return source_; }
    QString renderedStatus() const;  // the centred loading or error text, empty when rendered
    // Shown above the source instead of the rendering when the file is above
    // kLargestRenderedMarkdownBytes or its tables too large; empty otherwise.
    QString tooLargeNotice() const;
    // Shown above the rendering when long words or paragraphs were shortened; empty otherwise.
    QString shortenedNotice() const;
    void toggle();
    // Theme switches this viewer has followed, and the rebuilds of its rendering they started.
    int paletteSwitchesFollowed() const { return switchesFollowed_; }
    int restyleBuildsStarted() const { return restyleBuilds_; }

  signals:
    void markdownLoaded();
    // The rendering was built again for a new theme.
    void restyled();

  private:
    void rebuild();
    void showSourceWithNotice(const QString& text);
    void restyle();
    void _onTapLink(const QUrl& url);

    QString path_;
    bool showSource_ = false;
    rest::Future<QString> _loadFuture;
    QPushButton* button_;
    QStackedLayout* stack_;
    QLabel* status_;
    QLabel* notice_ = nullptr;
    QLabel* shortened_ = nullptr;
    std::shared_ptr<WorkStop> stop_;
    MarkdownView* rendered_;
    SimpleTextFileViewer* source_ = nullptr;
    int restyles_ = 0;
    int switchesFollowed_ = 0;
    int restyleBuilds_ = 0;
};

}  // namespace vardelo::viewers
