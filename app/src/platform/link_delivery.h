#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QLocalServer;

namespace vardelo::platform {

// Delivers links of the program's URL scheme to the running program. The system starts
// the program with the link as its argument; a second start hands the link over a
// user-only local socket to the first one and ends.
class LinkService : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxLinkBytes = 4096;

    explicit LinkService(QObject* parent = nullptr);
    ~LinkService() override;

    // Socket name for one per-user base folder, so separate users and test folders do
    // not meet; every spelling of one folder gives the same name.
    static QString serverNameFor(const QString& baseFolder);
    // The folder as an absolute path with links resolved where it exists.
    static QString canonicalFolder(const QString& folder);
    // The first argument that is a link of the scheme, if any.
    static std::optional<QString> linkFromArguments(const QStringList& arguments);
    // True when a running program took the link.
    static bool sendToRunningInstance(const QString& serverName, const QString& link,
                                      int timeoutMs = 1000);
    // True when a running program took the request to bring its window to the front.
    static bool askRunningInstanceToShow(const QString& serverName, int timeoutMs = 1000);
    // A second start on the same profile: hands the link (or else the request to come to the
    // front) to the running program. True when it took either; the second start then ends,
    // saying kAlreadyRunning.
    static bool handOverToRunningInstance(const QString& serverName,
                                          const std::optional<QString>& link,
                                          int timeoutMs = 1000);
    static constexpr const char* kAlreadyRunning = "Vardelo is already running for this user.";
    // Only links of the program's own scheme are accepted.
    static bool isAcceptedLink(const QString& link);

    // Starts listening; false when another program already listens on the name.
    bool listen(const QString& serverName);
    bool isListening() const;

    // A link of the scheme opened from inside the program (the URL launcher): emitted as
    // if it had come from a second start. False for a link that is not accepted.
    bool deliverLocal(const QString& link);
    // Makes this service the URL launcher's target for links of the own scheme, until it
    // is destroyed.
    void becomeOwnLinkTarget();

    // A link given at start, kept until taken.
    void setInitialLink(const QString& link);
    std::optional<QString> takeInitialLink();

  signals:
    void linkReceived(const QString& link);
    // A second start asked for the window: after a link it brought, or on its own.
    void frontRequested();

  private:
    // Writes one line and waits for the answer; true when it starts with "ok".
    static bool sendLine(const QString& serverName, const QByteArray& line, int timeoutMs);
    void onNewConnection();
    QLocalServer* server_ = nullptr;
    std::optional<QString> initialLink_;
};

}  // namespace vardelo::platform
