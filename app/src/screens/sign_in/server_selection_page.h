#pragma once

// The server selection page ("/server_selection"): the user names one server of the
// published server list, helped by suggestions, and connects to it.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

#include "rest/future.h"
#include "screens/sign_in/sign_in_context.h"
#include "session/server_config.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace vardelo {

class ServerSelectionWidget : public QWidget {
    Q_OBJECT
  public:
    enum class State { loading, failed, ready };

    // Starts the server list request; the page never repeats it.
    explicit ServerSelectionWidget(SignInContext context, QWidget* parent = nullptr);

    State state() const { return state_; }
    const std::optional<ServerConfig>& chosenServer() const { return chosen_; }
    const std::vector<ServerConfig>& servers() const { return servers_; }
    // The names of the suggestions shown, in order.
    QStringList suggestions() const;

    QLineEdit* nameField() const { return nameField_; }
    QListWidget* suggestionList() const { return suggestionList_; }
    QPushButton* connectButton() const { return connectButton_; }
    QLabel* failureLabel() const { return failure_; }
    QLabel* headingLabel() const { return heading_; }
    QLabel* introLabel() const { return intro_; }
    // "No server named …" after a connect with a name that matches no server.
    QLabel* noServerLabel() const { return noServer_; }
    // Why a server the text names is not offered (its address is not trusted); hidden otherwise.
    QLabel* leftOutNotice() const { return leftOutNotice_; }
    // The notice for the text: the left-out server (name, address) the trimmed text of at least
    // 3 characters names most closely (its name, then the name ignoring case, then a part of
    // it); empty without one, and empty when the text is an offered server's name at least as
    // closely (ignoring case, say).
    static QString leftOutNoticeFor(const std::vector<std::pair<QString, QString>>& leftOut,
                                    const QString& text,
                                    const std::vector<ServerConfig>& offered = {});

    // The servers that the text suggests: at least 3 characters once trimmed, contained
    // (ignoring case) in the name, development servers left out, in the list's order.
    static std::vector<ServerConfig> suggestionsFor(const std::vector<ServerConfig>& servers,
                                                    const QString& text);
    // The first server of the whole list whose name equals the text ignoring case.
    static std::optional<ServerConfig> exactChoice(const std::vector<ServerConfig>& servers,
                                                   const QString& text);

  public slots:
    // Taps the suggestion of that row: it becomes the chosen server and its name the text.
    void chooseSuggestion(int row);
    // "Connect to this server".
    void submit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showServers(std::vector<ServerConfig> servers);
    void showFailure(std::exception_ptr failure);
    void refreshSuggestions();

    SignInContext context_;
    rest::Future<std::vector<ServerConfig>> serverAddressesFuture_;
    State state_ = State::loading;
    std::vector<ServerConfig> servers_;
    std::vector<ServerConfig> shown_;
    std::optional<ServerConfig> chosen_;
    std::vector<std::pair<QString, QString>> leftOut_;

    QStackedWidget* stack_;
    QProgressBar* progress_;
    QLabel* failure_;
    QLabel* heading_;
    QLabel* intro_;
    QLineEdit* nameField_;
    QListWidget* suggestionList_;
    QLabel* noServer_;
    QPushButton* connectButton_;
    QLabel* leftOutNotice_;
};

}  // namespace vardelo
