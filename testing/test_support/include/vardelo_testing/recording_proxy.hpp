#pragma once
// A stand-in for every address off this machine: while an OutsideRouting lives, each request
// of the process to a host that is not loopback goes to a recording HTTP proxy on 127.0.0.1,
// which answers 502 and keeps what it was sent. Tests use it to show that nothing reaches an
// outside address without ever dialling one, even when the code under test is wrong.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace vardelo_testing {

class RecordingProxy {
  public:
    RecordingProxy() : server_(std::make_unique<QTcpServer>()) {
        server_->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server_.get(), &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                ++connections_;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received_ += socket->readAll();
                    if (!socket->property("answered").toBool()) {
                        socket->setProperty("answered", true);
                        socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_->serverPort(); }
    int connections() const { return connections_; }
    const QByteArray& received() const { return received_; }

  private:
    std::unique_ptr<QTcpServer> server_;
    int connections_ = 0;
    QByteArray received_;
};

class OutsideRouting {
  public:
    explicit OutsideRouting(const RecordingProxy& proxy) {
        QNetworkProxyFactory::setApplicationProxyFactory(new Factory(proxy.port()));
    }
    ~OutsideRouting() { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }
    OutsideRouting(const OutsideRouting&) = delete;
    OutsideRouting& operator=(const OutsideRouting&) = delete;

  private:
    class Factory : public QNetworkProxyFactory {
      public:
        explicit Factory(quint16 port) : port_(port) {}
        QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
            const QString host = query.peerHostName();
            const QHostAddress address(host);
            const bool local = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                               (!address.isNull() && address.isLoopback());
            if (local) return {QNetworkProxy(QNetworkProxy::NoProxy)};
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port_)};
        }

      private:
        quint16 port_;
    };
};

}  // namespace vardelo_testing
