#pragma once

// A routed screen's wrapper that puts the "No Internet Connection" notice over it while the
// machine has no network connection, checking every 5 seconds.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "session/connectivity.h"

class QTimer;

namespace vardelo {

// The notice's rules, without widgets.
class ConnectionNoticeState {
  public:
    enum class Action { None, Open, Close };
    // One tick: open while disconnected and none is open, close while connected and one
    // is open; nothing without a status yet.
    Action tick(std::optional<ConnectionStatus> status) const;
    bool isNoticeOpen() const { return open_; }
    void noticeOpened() { open_ = true; }
    // However it closed (by itself, by OK, by the user beside it): forgotten.
    void noticeClosed() { open_ = false; }

  private:
    bool open_ = false;
};

class ConnectionAwareWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCheckIntervalMs = 5000;
    static inline const QString kTitle = QStringLiteral("No Internet Connection");
    static inline const QString kMessage =
        QStringLiteral("Please connect to the internet to continue using the application.");

    // Empty source: the process's connCheck().
    explicit ConnectionAwareWidget(QWidget* child,
                                   std::function<std::optional<ConnectionStatus>()> status = {},
                                   QWidget* parent = nullptr);
    ~ConnectionAwareWidget() override;

    QWidget* child() const { return child_; }
    // The open notice, or none.
    QDialog* notice() const { return notice_; }
    const ConnectionNoticeState& state() const { return state_; }
    // Tests shorten the period or tick by hand.
    void setCheckInterval(int ms);
    void tick();

  signals:
    void noticeChanged(bool open);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void openNotice();
    void closeNotice();

    QWidget* child_;
    std::function<std::optional<ConnectionStatus>()> status_;
    ConnectionNoticeState state_;
    QTimer* timer_;
    QPointer<QDialog> notice_;
};

// The page a route shows, through any wrappers around it (other wrappers hold their child
// among their own children, searched before anything deeper).
template <class Page>
Page* routePage(QWidget* routed) {
    while (routed) {
        if (auto* page = qobject_cast<Page*>(routed)) return page;
        auto* wrapper = qobject_cast<ConnectionAwareWidget*>(routed);
        if (!wrapper) return routed->findChild<Page*>();
        routed = wrapper->child();
    }
    return nullptr;
}

}  // namespace vardelo
