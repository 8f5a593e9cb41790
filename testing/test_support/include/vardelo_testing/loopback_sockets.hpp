#pragma once
// Loopback ports that do not answer: one nobody listens on, and a listener that never
// completes a connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vardelo_testing {

// A loopback port on which nothing listens.
inline int unusedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

// A loopback listener whose accept queue is full, so that a new connection never completes;
// with fillers = 0 the connection is made but nobody ever reads from it.
class StalledListener {
  public:
    explicit StalledListener(int fillers = 4) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, fillers > 0 ? 0 : 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Fill the queue with connections nobody accepts.
        for (int i = 0; i < fillers; ++i) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(s);
        }
        // The queue is full once the first filler is connected; the ceiling only ends a hang.
        if (!fillers_.empty()) {
            pollfd connected{fillers_.front(), POLLOUT, 0};
            (void)::poll(&connected, 1, 30000);
        }
    }
    ~StalledListener() {
        for (int s : fillers_) ::close(s);
        ::close(listener_);
    }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A loopback listener that accepts every connection, counts it and never reads or writes on
// it: a peer that stalls each handshake, whose count tells how many attempts were made.
class SilentAcceptor {
  public:
    SilentAcceptor() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd ready{listener_, POLLIN, 0};
                if (::poll(&ready, 1, 20) <= 0) continue;
                const int s = ::accept(listener_, nullptr, nullptr);
                if (s < 0) continue;
                taken_.push_back(s);
                ++accepted_;
            }
        });
    }
    ~SilentAcceptor() {
        stop_ = true;
        thread_.join();
        for (int s : taken_) ::close(s);
        ::close(listener_);
    }
    SilentAcceptor(const SilentAcceptor&) = delete;
    SilentAcceptor& operator=(const SilentAcceptor&) = delete;
    int port() const { return port_; }
    int accepted() const { return accepted_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> taken_;  // the acceptor's thread only, until it ends
    std::thread thread_;
};

}  // namespace vardelo_testing
