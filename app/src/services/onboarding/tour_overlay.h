#pragma once

// The guided-tour overlay: named tours over step anchors. A started tour dims the window
// around its current step's target (black at 55 %, a cut-out 8 px larger than the target)
// and shows the tour card beside it. Owners register a tour with a finish and a dismiss
// callback; steps register themselves under their anchor key.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace vardelo::onboarding {

struct TourStep {
    QPointer<QWidget> target;
    QString tourName;
    QString title;
    QString description;
    std::function<void()> onTargetClick;
};

class TourCard;
class TourDimmer;

class TourOverlay : public QObject {
    Q_OBJECT
  public:
    static constexpr double kDimOpacity = 0.55;
    static constexpr int kCutoutMargin = 8;
    static constexpr int kMaxCardWidth = 520;

    explicit TourOverlay(QObject* parent = nullptr) : QObject(parent) {}

    void registerTour(const QString& name, std::function<void()> onFinish,
                      std::function<void()> onDismiss);
    // Ends a shown or pending run without calling either callback.
    void unregisterTour(const QString& name);
    bool isRegistered(const QString& name) const;

    void addStep(const QString& key, TourStep step);
    void removeStep(const QString& key);
    bool hasStep(const QString& key) const;

    // Starts the tour on the anchors after the delay; anchors without a step are passed over.
    // Does nothing for a tour that is not registered.
    void start(const QString& name, const QStringList& keys,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    bool isPending(const QString& name) const;
    bool isStepShown(const QString& name) const;
    std::optional<QString> currentStepKey(const QString& name) const;
    // The next step, or the finish after the last one.
    void next(const QString& name);
    void dismiss(const QString& name);
    // A click on the highlighted target: with its step's action the tour finishes and the
    // action runs; without one nothing happens.
    void clickTarget(const QString& name);

    // The shown card and dimmer of a tour (tests, screenshots).
    TourCard* card(const QString& name) const;
    TourDimmer* dimmer(const QString& name) const;

    // The card's width for a window width: half of it, at most 520.
    static int cardWidthFor(int windowWidth);

    // Where the keyboard goes when a step's shade hides: given the window and the widget that
    // had the focus before the shade. Unset, that widget gets it back when it still shows.
    using KeyboardReturn = std::function<void(QWidget* window, QWidget* previous)>;
    void setKeyboardReturn(KeyboardReturn give) { keyboardReturn_ = std::move(give); }
    const KeyboardReturn& keyboardReturn() const { return keyboardReturn_; }

    // The bottom of the window's own title bar (0 without one): a step's shade leaves the bar
    // uncovered but for the step's cut-out, so that its close button still works.
    using UncoveredTop = std::function<int(const QWidget* window)>;
    void setUncoveredTop(UncoveredTop top) { uncoveredTop_ = std::move(top); }
    const UncoveredTop& uncoveredTop() const { return uncoveredTop_; }

  private:
    KeyboardReturn keyboardReturn_;
    UncoveredTop uncoveredTop_;
    struct Run {
        std::function<void()> onFinish;
        std::function<void()> onDismiss;
        QStringList keys;
        int index = -1;
        QPointer<QTimer> pending;
        QPointer<TourDimmer> dimmer;
    };
    void show(const QString& name);
    void hide(Run& run);
    void advanceTo(const QString& name, int index);

    std::map<QString, Run> tours_;
    std::map<QString, TourStep> steps_;
};

// The card of a step: title, description, "Skip" and "Click to continue".
class TourCard : public QWidget {
    Q_OBJECT
  public:
    TourCard(const QString& title, const QString& description, QWidget* parent);
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QPushButton* skipButton() const { return skip_; }

  signals:
    void tapped();
    void skipped();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* title_;
    QLabel* description_;
    QPushButton* skip_;
};

// The dimmed cover of the window with the cut-out around the target.
class TourDimmer : public QWidget {
    Q_OBJECT
  public:
    // The keyboard goes back as the overlay's keyboard return says, when it has one.
    TourDimmer(QWidget* window, QWidget* target, TourCard* card, TourOverlay* overlay = nullptr);
    ~TourDimmer() override;
    TourCard* card() const { return card_; }
    // The cut-out in the dimmer's coordinates.
    QRect cutout() const;

  signals:
    void targetClicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keys go to the card, not to the page behind: Enter or Space goes on, the rest is kept
    // (shortcuts included); Escape is the application's (it skips the tour).
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void relayout();
    QPointer<QWidget> target_;
    TourCard* card_;
    // The shade drawn over the window's own title bar: seen there, but it lets the bar's
    // presses through (the dimmer itself leaves the bar out, its cut-out excepted).
    QPointer<QWidget> barShade_;
    QPointer<TourOverlay> overlay_;
    // Where the keys went before the tour took them.
    QPointer<QWidget> previousFocus_;
};

}  // namespace vardelo::onboarding
