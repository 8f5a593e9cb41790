#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QToolButton;
class QWindow;

namespace vardelo::platform {

// The desktop window service: a frameless top-level window that draws its own title bar,
// with maximise, restore, minimise and close, and the events of maximising and restoring.
class WindowService : public QObject {
    Q_OBJECT
  public:
    explicit WindowService(QObject* parent = nullptr);

    bool isInitialized() const { return initialized_; }
    // Prepares the service; the window itself is attached with attach().
    void initialize();
    void attach(QWidget* window);
    QWidget* window() const { return window_; }

    // Runs the callback once the window can be shown (on the next turn of the event loop).
    void waitUntilReadyToShow(std::function<void()> ready);
    void maximize();
    void restore();
    void minimize();
    void close();
    bool isMaximized() const;
    // Shows the window again if minimised, raises it and gives it the keyboard.
    void bringToFront();

  signals:
    void maximized();
    void restored();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Follows the window's native window, which Qt may create anew.
    void watchHandle();
    bool initialized_ = false;
    QPointer<QWidget> window_;
    QPointer<QWindow> watchedHandle_;
    bool hadKeyboard_ = false;
    QRect normalGeometry_;
};

// A strip that moves the window when dragged; a double click maximises or restores.
class WindowDragArea : public QWidget {
    Q_OBJECT
  public:
    explicit WindowDragArea(WindowService& service, QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    WindowService& service_;
};

// Minimise, maximise/restore and close buttons in the style of a window caption.
class WindowCaptionButtons : public QWidget {
    Q_OBJECT
  public:
    explicit WindowCaptionButtons(WindowService& service, QWidget* parent = nullptr);
    QToolButton* minimizeButton() const { return minimize_; }
    QToolButton* maximizeButton() const { return maximize_; }
    QToolButton* closeButton() const { return close_; }

  private:
    void updateMaximizeButton();
    WindowService& service_;
    QToolButton* minimize_;
    QToolButton* maximize_;
    QToolButton* close_;
};

// The frame around every page of a frameless window: a thin border whose edges resize it.
class WindowFrame : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBorder = 4;
    // Throws std::invalid_argument when page is null.
    WindowFrame(QWidget* page, QWidget* parent = nullptr);
    QWidget* page() const { return page_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    Qt::Edges edgesAt(const QPoint& pos) const;
    QWidget* page_;
};

}  // namespace vardelo::platform
