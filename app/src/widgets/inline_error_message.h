#pragma once

// One row under a form or dialog: the error icon and the message, wrapping, selectable.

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
};

}  // namespace vardelo
