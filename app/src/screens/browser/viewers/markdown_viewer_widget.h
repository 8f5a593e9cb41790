#pragma once

#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include "rest/future.h"

class QPushButton;
class QStackedLayout;
class QLabel;

namespace vardelo::viewers {

class SimpleTextFileViewer;

// Opens a Markdown link's target through the URL launcher when it is a web or mail
// address; anything else (empty, relative, unparseable, other schemes) does nothing.
// Answers whether the link was handed on.
bool openMarkdownLink(const QString& text, const QString& href, const QString& title);

// Rendered Markdown with selectable text; block quotes get a tint and a left bar in the
// theme's primary colour.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget* parent = nullptr);
    void setMarkdownText(const QString& markdown);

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

    bool showsSource() const { return showSource_; }
    QString buttonText() const;
    QPushButton* toggleButton() const { return button_; }
    MarkdownView* renderedView() const { return rendered_; }
    SimpleTextFileViewer* sourceView() const { return source_; }
    QString renderedStatus() const;  // the centred loading or error text, empty when rendered
    void toggle();

signals:
    void markdownLoaded();

private:
    void rebuild();
    void _onTapLink(const QUrl& url);

    QString path_;
    bool showSource_ = false;
    rest::Future<QString> _loadFuture;
    QPushButton* button_;
    QStackedLayout* stack_;
    QLabel* status_;
    MarkdownView* rendered_;
    SimpleTextFileViewer* source_ = nullptr;
};

}  // namespace vardelo::viewers
