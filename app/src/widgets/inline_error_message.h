#pragma once

// One row under a form or dialog: the error icon and the message, wrapping, selectable. The
// message may come from a server: the row lays out a bounded prefix, wrapped anywhere, and
// message() keeps the whole text.

#include <QString>
#include <QWidget>

class QLabel;

namespace vardelo {

class InlineErrorMessage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kIconSize = 18;
    static constexpr int kGap = 8;
    static constexpr int kTopGap = 4;
    // The most characters of a message the row lays out.
    static constexpr int kShownChars = 300;

    explicit InlineErrorMessage(const QString& message = {}, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    QLabel* iconLabel() const { return icon_; }
    QLabel* messageLabel() const { return text_; }
    // The theme's error colour.
    QColor errorColor() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColors();

    QLabel* icon_;
    QLabel* text_;
    QString message_;
};

}  // namespace vardelo
