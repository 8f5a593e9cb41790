#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "rest/future.h"
#include "screens/browser/viewers/text_reading.h"

class QLabel;
class QStackedLayout;
class QTextDocument;
class QTimer;

namespace vardelo::viewers {

class NumberedTextView;
struct LoadedText;

inline constexpr int kShownTextLines = 1000;

// What the text viewer lays out for the lines it read.
struct TextLayout {
    QString numbers;  // "1\n2\n..." up to the shown count
    QString text;     // the shown lines joined with "\n"
    bool showNotice = false;
    QString notice;  // what the notice says: that lines were shortened, were left out, or both
};
TextLayout layoutTextLines(const TextHead& head);

// Reads the head of the file on a worker thread; a failure yields one line (written to the
// debug console), never an error: kNotUtf8Line for a file that is not UTF-8 text, else
// "Error loading file".
rest::Future<TextHead> loadTextFile(const QString& path);

// A plain text file as numbered lines, at most the first 1000, with a notice below when
// the file holds more. The file is read once, streamed, when the viewer is made; its document
// is built on the same worker, and the view lays out only the lines it shows.
class SimpleTextFileViewer : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kNotUtf8Line =
        QStringLiteral("This file is not UTF-8 text (it may be UTF-16 or binary data), so it cannot be shown here.");
    static inline const QString kNotice = QStringLiteral(
        "Only the first 1000 lines are displayed. Save the file and open it with a text editor to "
        "view the "
        "full content.");
    static inline const QString kShortenedNotice = QStringLiteral(
        "Long lines were shortened. Save the file and open it with a text editor to view the full "
        "content.");
    static inline const QString kShortenedAndMoreNotice = QStringLiteral(
        "Only the first 1000 lines are displayed, and long lines were shortened. Save the file and "
        "open it with a "
        "text editor to view the full content.");

    explicit SimpleTextFileViewer(const QString& path, QWidget* parent = nullptr);

    // Tests: the parts shown once the lines are there.
    bool isLoaded() const { return loaded_; }
    QString numbersText() const;
    QString shownText() const;
    bool noticeShown() const;
    QString statusText() const;  // the centred loading or error text, empty when none
    NumberedTextView* textField() const { return text_; }
    QLabel* noticeLabel() const { return notice_; }
    QString noticeText() const;

  signals:
    void loaded();

  private:
    void showLines(const TextLayout& layout, QTextDocument* document);
    void showStatus(const QString& text, int pointSize);

    QStackedLayout* stack_ = nullptr;
    QLabel* status_ = nullptr;
    NumberedTextView* text_ = nullptr;
    QString numbers_;
    QLabel* notice_ = nullptr;
    QTimer* loadingDelay_ = nullptr;
    rest::Future<std::shared_ptr<LoadedText>> loadTextFuture_;
    bool loaded_ = false;
};

}  // namespace vardelo::viewers
