#pragma once

// The one "loading / empty / failed + Retry" view of the program's lists and dialogs, over the
// caller's own content page. `LoadState` holds which page shows and the failure text, without
// widgets; `LoadStateView` shows it: a spinner after a short delay, an icon over a muted text,
// the error icon over the message and a Retry button, or the content.

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "settings/theme_notifier.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vardelo {

class DelayedWidget;

class LoadState : public QObject {
    Q_OBJECT
  public:
    enum class Phase { loading, empty, failed, content };
    // The page's name as the screens report it: "loading", "empty", "error" or "content".
    static QString nameOf(Phase phase);
    // A load's outcome: loading first, then a failure, then no entries, else the content.
    static Phase phaseOf(bool loading, const std::optional<QString>& failure, bool empty);

    explicit LoadState(QObject* parent = nullptr) : QObject(parent) {}

    Phase phase() const { return phase_; }
    QString name() const { return nameOf(phase_); }
    const QString& failure() const { return failure_; }

    // A reload while the content shows keeps it (a list refreshed under the user's eyes).
    void setKeepsContentWhileLoading(bool keeps) { keepsContent_ = keeps; }

    void setLoading();
    void setEmpty() { enter(Phase::empty, {}); }
    void setFailed(const QString& message) { enter(Phase::failed, message); }
    void setContent() { enter(Phase::content, {}); }
    // The outcome as phaseOf reads it.
    void show(bool loading, const std::optional<QString>& failure, bool empty);

  signals:
    // Also for a new failure text in the failed phase.
    void changed();

  private:
    void enter(Phase phase, const QString& failure);

    Phase phase_ = Phase::loading;
    QString failure_;
    bool keepsContent_ = false;
};

class LoadStateView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSpinnerDelayMs = 300;
    explicit LoadStateView(QWidget* parent = nullptr);

    LoadState& state() const { return *state_; }

    // The page shown in the content phase; the view takes it.
    void setContent(QWidget* page);
    // The empty page's muted text, with an icon above it when one is named.
    void setEmpty(const QString& text, const QString& icon = {}, int iconSize = 48);
    // A bold title above that text (none by default).
    void setEmptyTitle(const QString& title);
    // A page of the caller's own for the empty phase instead (one with an action); the view takes
    // it.
    void setEmptyPage(QWidget* page);
    // The failed page's icon (the theme's error colour unless a tone is given), its bold title
    // above the message (none by default) and the text before the message.
    void setFailedIcon(const QString& icon, int size,
                       std::function<QColor(const ColorScheme&)> tone = {});
    void setFailedTitle(const QString& title);
    void setFailedPrefix(const QString& prefix);
    // Whether the message is in the error colour (by default) or the plain text colour.
    void setFailedTextInErrorColor(bool error);
    // A body of the caller's own for the failed page instead (an inline error under a toolbar
    // that has its own refresh); the view takes it, and the failed page's parts are gone.
    void setFailedBody(QWidget* body);
    // Widgets of the caller's own below Retry (details and their toggle).
    void addToFailedPage(QWidget* widget);
    void setFailedMargins(const QMargins& margins);
    void setSpinnerDelay(int ms);

    DelayedWidget* loadingPage() const { return loading_; }
    QWidget* emptyPage() const { return empty_; }
    // A scroll area: a long message or its details stay reachable.
    QScrollArea* failedPage() const { return failed_; }
    QWidget* contentPage() const { return content_; }
    QWidget* currentPage() const;
    QLabel* emptyText() const { return emptyText_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* failedIconLabel() const { return failedIcon_; }
    QLabel* failedTitle() const { return failedTitle_; }
    QLabel* failedText() const { return failedText_; }
    QPushButton* retryButton() const { return retry_; }

  signals:
    void retryRequested();

  private:
    void sync();
    void applyColors();

    LoadState* state_;
    QStackedWidget* stack_;
    DelayedWidget* loading_;
    QWidget* empty_;
    QLabel* emptyIcon_;
    QLabel* emptyTitle_;
    QLabel* emptyText_;
    QString emptyIconName_;
    int emptyIconSize_ = 48;
    QScrollArea* failed_;
    QVBoxLayout* failedColumn_;
    QLabel* failedIcon_;
    QLabel* failedTitle_;
    QLabel* failedText_;
    QPushButton* retry_;
    QString failedIconName_ = QStringLiteral("error_outline");
    int failedIconSize_ = 48;
    std::function<QColor(const ColorScheme&)> failedTone_;
    QString failedPrefix_;
    bool failedInErrorColor_ = true;
    QWidget* content_ = nullptr;
    std::optional<LoadState::Phase> shown_;
};

}  // namespace vardelo
