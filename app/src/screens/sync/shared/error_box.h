#pragma once

// A refusal as the console's dialogs show it: plain text wrapped anywhere (inside a long word
// too), at most kMaxHeight px high with a scroll bar beyond, hidden while there is none.

#include <QFrame>
#include <QString>
#include <optional>

class QTextEdit;
class QToolButton;

namespace vardelo {

class ErrorBox : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kMaxHeight = 240;
    // What is shown of a text at most: the start, with a mark where it was cut.
    static constexpr qsizetype kTextLimit = 20000;

    // closable: a close button clears and hides the box. monospace: for texts like pip output.
    explicit ErrorBox(QWidget* parent, bool closable = false, bool monospace = false);

    // Shows the text, or hides the box when there is none.
    void setError(const std::optional<QString>& text);
    void clear() { setError(std::nullopt); }
    QString text() const;
    QTextEdit* view() const { return view_; }
    QToolButton* closeButton() const { return close_; }

  signals:
    // The box showed, hid or took another height: its dialog re-fits.
    void refit();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The view's height for the text at its width, at most kMaxHeight.
    bool fitHeight();
    void announce();

    QTextEdit* view_;
    QToolButton* close_ = nullptr;
};

}  // namespace vardelo
