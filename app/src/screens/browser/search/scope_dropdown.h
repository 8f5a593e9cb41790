#pragma once

// The scope chooser of the browser page's left panel: the scopes the server gives the
// signed-in user, refreshed every 15 s while connected, with a search box in the open menu.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "session/server_reachability.h"
#include "utils/poll_failures.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace vardelo {

class QuerySelectionNotifier;
class ServerGateway;

struct ScopeDropdownSources {
    // Required.
    std::function<rest::Future<std::vector<kaplet_client::ScopeReadV3>>()> fetchScopes;
    // Empty: the connectivity checker.
    std::function<bool()> connected;
};
// The gateway's scope request (the gateway outlives the choosers that ask) and the
// connectivity checker.
ScopeDropdownSources scopeSourcesOf(ServerGateway& gateway);

// The chooser's state and rules, without widgets.
class ScopeDropdownState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 15000;
    static inline const QString kLoadingText = QStringLiteral(" Loading scopes..");
    static inline const QString kNoScopesText = QStringLiteral(" No scopes assigned yet");
    static inline const QString kUnreadableText = QStringLiteral(" ") + QLatin1String(kUnreadableAnswerText);

    // Loads the scopes at once and starts the refresh timer.
    ScopeDropdownState(ScopeDropdownSources sources, QuerySelectionNotifier& selection,
                       QObject* parent = nullptr);

    // One tick: nothing while not connected; else asks for the scopes and keeps or replaces
    // the selection once they arrive. While the server cannot be reached before any list
    // came, the selected scope's record (the one stored on this computer) is the list.
    void fetchScopes();
    void onScopeSelected(const kaplet_client::ScopeReadV3& scope);

    const std::optional<kaplet_client::ScopeReadV3>& selectedScope() const { return selected_; }
    const std::optional<std::vector<kaplet_client::ScopeReadV3>>& scopes() const { return scopes_; }
    bool loaded() const { return loaded_; }
    // Whether the drop-down is shown (else statusText()).
    bool showsDropdown() const { return loaded_ && scopes_ && !scopes_->empty(); }
    // No list yet, and the last answer could not be read: the view offers to ask again.
    bool offersRetry() const { return !loaded_ && unreadable_; }
    QString statusText() const;
    // The selected scope's name, or empty (the hint shows then).
    QString selectedName() const;
    QTimer* refreshTimer() const { return timer_; }

    // Positions of the scopes whose name contains the text, letter case ignored.
    static std::vector<int> matchingScopes(const std::vector<kaplet_client::ScopeReadV3>& scopes,
                                           const QString& text);

  signals:
    void changed();

  private:
    void applyScopes(std::vector<kaplet_client::ScopeReadV3> scopes);
    void fetchFailed(std::exception_ptr failure);

    ScopeDropdownSources sources_;
    QuerySelectionNotifier& selection_;
    std::optional<kaplet_client::ScopeReadV3> selected_;
    std::optional<std::vector<kaplet_client::ScopeReadV3>> scopes_;
    bool loaded_ = false;
    bool unreadable_ = false;
    // The failure of this streak is logged (the server away fails every tick).
    PollFailures failures_{QStringLiteral("failed fetching the scopes: ")};
    QTimer* timer_;
};

// The picker over a given scope list: a button with the chosen scope's name (or the hint),
// opening a menu with a search box that keeps the scopes whose name holds the typed text.
// The search text goes when the menu closes. Knows nothing of where the scopes come from.
class ScopePicker : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kHint = QStringLiteral("Select scope");
    static inline const QString kSearchHint = QStringLiteral("Search scope...");

    explicit ScopePicker(QWidget* parent = nullptr);
    ~ScopePicker() override;

    void setScopes(std::vector<kaplet_client::ScopeReadV3> scopes);
    const std::vector<kaplet_client::ScopeReadV3>& scopes() const { return scopes_; }
    // The chosen scope's uid; one that names none of the scopes shows as the uid itself.
    void setSelectedUid(std::optional<QString> uid);
    const std::optional<QString>& selectedUid() const { return selected_; }
    // The button's text: the chosen scope's name, the bare uid, or the hint.
    QString shownText() const;

    QPushButton* button() const { return button_; }
    // The open menu's parts (none while it is closed).
    QWidget* menu() const { return menu_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* menuList() const { return list_; }
    void setMenuLimits(int maxHeight, int rowHeight);

    void openMenu();
    void closeMenu();

  signals:
    // A scope was chosen in the menu (the picker shows it already).
    void scopeChosen(const QString& uid);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void redraw();
    void filterMenu();
    void chooseItem(QListWidgetItem* item);

    std::vector<kaplet_client::ScopeReadV3> scopes_;
    std::optional<QString> selected_;
    QPushButton* button_;
    QPointer<QWidget> menu_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    int maxHeight_ = 260;
    int rowHeight_ = 0;
};

class ScopeDropdown : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kHint = ScopePicker::kHint;
    static inline const QString kSearchHint = ScopePicker::kSearchHint;

    ScopeDropdown(ScopeDropdownSources sources, QuerySelectionNotifier& selection,
                  QWidget* parent = nullptr);

    ScopeDropdownState& state() { return *state_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* retryButton() const { return retry_; }
    ScopePicker* picker() const { return picker_; }
    QPushButton* button() const { return picker_->button(); }
    QWidget* menu() const { return picker_->menu(); }
    QLineEdit* searchField() const { return picker_->searchField(); }
    QListWidget* menuList() const { return picker_->menuList(); }

    void openMenu() { picker_->openMenu(); }
    void closeMenu() { picker_->closeMenu(); }

  private:
    void redraw();

    ScopeDropdownState* state_;
    QLabel* status_;
    QPushButton* retry_;
    ScopePicker* picker_;
};

}  // namespace vardelo
