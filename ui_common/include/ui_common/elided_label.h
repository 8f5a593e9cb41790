#pragma once

#include <QLabel>
#include <QString>

namespace vardelo::ui {

// One line of plain text that ends in "…" where its width ends, instead of being cut
// through a letter. Its size hint stays that of the whole (capped) text, so eliding never
// makes the layout give it less room.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The text before eliding (its first line, capped).
    QString fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
};

}  // namespace vardelo::ui
