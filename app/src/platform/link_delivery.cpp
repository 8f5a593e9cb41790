/*
 * Passes links and "come to the front" requests from a second start to the running program over a
 * local socket. Both sides derive the socket name from the base folder. The sender writes one line
 * and waits for "ok"; the listening side checks the line, answers and then emits its signals.
 * Links opened inside the program skip the socket but pass the same isAcceptedLink() check.
 */
#include "platform/link_delivery.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>
#include <string_view>

#include "ui_common/url_launcher.h"

#include "platform/url_scheme.h"

namespace vardelo::platform {

// The launcher picks out own links by its own constant; if the two differed, deliverLocal() would
// refuse what the launcher hands over.
static_assert(std::string_view(kUrlScheme) == std::string_view(ui::kOwnUrlScheme));

LinkService::LinkService(QObject* parent) : QObject(parent) {}

LinkService::~LinkService() = default;

QString LinkService::canonicalFolder(const QString& folder) {
    // The deepest part that exists is resolved (links followed); what does not exist yet
    // is only cleaned, so one folder has one name before and after it is made.
    QString rest;
    // With /home/a a link to /data/a and nothing below it yet, /home/a/x/y loses "/y", then "/x";
    // /home/a resolves and the result is /data/a/x/y.
    QString part = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    for (int depth = 0; depth < 4096; ++depth) {
        const QString resolved = QFileInfo(part).canonicalFilePath();
        if (!resolved.isEmpty()) return QDir::cleanPath(resolved + rest);
        const int cut = part.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0) break;
        rest.prepend(part.mid(cut));
        part.truncate(cut);
    }
    return QDir::cleanPath(part + rest);
}

QString LinkService::serverNameFor(const QString& baseFolder) {
    // 16 hex digits keep the name at 30 characters however long the folder path is.
    const QByteArray hash =
        QCryptographicHash::hash(canonicalFolder(baseFolder).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QStringLiteral("vardelo-links-") + QString::fromLatin1(hash);
}

bool LinkService::isAcceptedLink(const QString& link) {
    // Counted in UTF-8 bytes, as sent over the socket: 3000 two-byte letters make 6000 bytes and
    // are refused.
    if (link.toUtf8().size() > kMaxLinkBytes) return false;
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() &&
           url.scheme().compare(QLatin1String(kUrlScheme), Qt::CaseInsensitive) == 0;
}

std::optional<QString> LinkService::linkFromArguments(const QStringList& arguments) {
    // Argument 0 is the program itself.
    for (int i = 1; i < arguments.size(); ++i) {
        if (isAcceptedLink(arguments[i])) return arguments[i];
    }
    return std::nullopt;
}

namespace {

// Not a link of the scheme, so it cannot be taken for one.
const QByteArray kShowLine = QByteArrayLiteral("show");

}  // namespace

bool LinkService::sendToRunningInstance(const QString& serverName, const QString& link,
                                        int timeoutMs) {
    if (!isAcceptedLink(link)) return false;
    return sendLine(serverName, link.toUtf8(), timeoutMs);
}

bool LinkService::askRunningInstanceToShow(const QString& serverName, int timeoutMs) {
    return sendLine(serverName, kShowLine, timeoutMs);
}

bool LinkService::handOverToRunningInstance(const QString& serverName,
                                            const std::optional<QString>& link, int timeoutMs) {
    // A link that is refused or not taken still leads to the request to show the window.
    if (link && sendToRunningInstance(serverName, *link, timeoutMs)) return true;
    return askRunningInstanceToShow(serverName, timeoutMs);
}

// Each of the three waits has the full timeout, so with 1000 ms one line can block for about 3
// seconds, and a link followed by the show request for about 6.
bool LinkService::sendLine(const QString& serverName, const QByteArray& line, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The receiver acts only on a complete line, so the line end is needed.
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The receiver answers once it has taken the link.
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readAll().startsWith("ok");
}

bool LinkService::listen(const QString& serverName) {
    // A second call starts nothing; it reports how the first one stands.
    if (server_) return server_->isListening();
    // Listening would silently take the name over from a running program, so ask first.
    {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        if (probe.waitForConnected(300)) return false;
    }
    // What is left is a socket of a program that ended without cleaning up.
    QLocalServer::removeServer(serverName);
    server_ = new QLocalServer(this);
    // Must be set before listen() to have an effect on the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName)) return false;
    connect(server_, &QLocalServer::newConnection, this, &LinkService::onNewConnection);
    return true;
}

bool LinkService::isListening() const {
    return server_ && server_->isListening();
}

void LinkService::onNewConnection() {
    // One signal can stand for several waiting connections, so all are taken.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A link of 4096 bytes and its line end make 4097; more than that without a line
                // end is too long to accept, and the connection is dropped.
                if (socket->bytesAvailable() > kMaxLinkBytes + 1) socket->abort();
                return;
            }
            const QString link = QString::fromUtf8(socket->readLine(kMaxLinkBytes + 2)).trimmed();
            if (link.toUtf8() == kShowLine) {
                // The answer goes out before the signal, since the sender waits only for its
                // timeout and the slots may take longer.
                socket->write("ok\n");
                socket->flush();
                emit frontRequested();
            } else if (isAcceptedLink(link)) {
                socket->write("ok\n");
                socket->flush();
                emit linkReceived(link);
                emit frontRequested();
            } else {
                socket->write("rejected\n");
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool LinkService::deliverLocal(const QString& link) {
    if (!isAcceptedLink(link)) return false;
    emit linkReceived(link);
    return true;
}

void LinkService::becomeOwnLinkTarget() {
    QPointer<LinkService> self(this);
    // The launcher may keep this handler after the service is gone; the QPointer is null by then
    // and the call does nothing.
    ui::setOwnLinkHandler([self](const QUrl& url) {
        if (self) self->deliverLocal(url.toString(QUrl::FullyEncoded));
    });
}

void LinkService::setInitialLink(const QString& link) {
    if (isAcceptedLink(link)) initialLink_ = link;
}

std::optional<QString> LinkService::takeInitialLink() {
    // Cleared on taking, so a start link is handled once.
    auto link = initialLink_;
    initialLink_.reset();
    return link;
}

}  // namespace vardelo::platform
