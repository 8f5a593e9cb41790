#pragma once

// An info button that opens a help card over the whole window; a click beside the card
// closes it.

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>

class QLabel;

namespace vardelo {

// The transparent layer over the window holding the centred card.
class InfoOverlayLayer : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxCardWidth = 500;
    static constexpr int kMaxCardHeight = 400;
    static constexpr int kMargin = 16;
    static constexpr int kTextPixelSize = 16;
    static constexpr int kElevation = 10;

    InfoOverlayLayer(QWidget* window, const QString& text, std::function<void()> onOutsideClick);

    QFrame* card() const { return card_; }
    QLabel* textLabel() const { return text_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();

    QFrame* card_;
    QLabel* text_;
    std::function<void()> onOutsideClick_;
};

class InfoButtonWithOverlay : public QToolButton {
    Q_OBJECT
  public:
    explicit InfoButtonWithOverlay(const QString& helpText, QWidget* parent = nullptr);
    ~InfoButtonWithOverlay() override;

    const QString& helpText() const { return helpText_; }
    bool isOverlayOpen() const { return !overlay_.isNull(); }
    InfoOverlayLayer* overlay() const { return overlay_; }

    // Opens the card unless one is open already.
    void _showOverlay();
    InfoOverlayLayer* _createOverlayEntry();
    void _removeOverlay();

  signals:
    void overlayChanged(bool open);

  private:
    QString helpText_;
    QPointer<InfoOverlayLayer> overlay_;
};

}  // namespace vardelo
