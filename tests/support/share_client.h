// A TCP client of the receiver's share, as the tests play one: it connects
// to 127.0.0.1, collects what it reads, and can stop reading (a stalled
// client) with a small receive buffer so that its queue fills soon.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/wait.h"

namespace sharetest {

class ShareClient {
  public:
    ShareClient() = default;
    ~ShareClient() { Close(); }
    ShareClient(const ShareClient&) = delete;
    ShareClient& operator=(const ShareClient&) = delete;

    // receiveBuffer > 0: SO_RCVBUF before the connection, so that a client
    // that does not read holds little in the kernel.
    bool Connect(uint16_t port, int receiveBuffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    bool Send(const std::string& bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Reads what is there now, without waiting; false once the share closed
    // the connection (an end or a reset).
    bool ReadAvailable() {
        while (fd_ >= 0 && !ended_) {
            char buffer[65536];
            const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                data_.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got < 0 && errno == EINTR) continue;
            ended_ = true;
        }
        return !ended_;
    }

    // Reads until `size` bytes came in all, or the connection ended; false
    // when that did not happen before the deadline.
    bool ReadUntilSize(size_t size) {
        const Deadline deadline;
        while (data_.size() < size && ReadAvailable()) {
            if (data_.size() >= size) break;
            if (deadline.Passed()) return false;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, deadline.RemainingMs());
        }
        return data_.size() >= size;
    }

    // Reads until the share closes the connection; false at the deadline.
    bool ReadUntilClosed() {
        const Deadline deadline;
        while (ReadAvailable()) {
            if (deadline.Passed()) return false;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, deadline.RemainingMs());
        }
        return true;
    }

    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    const std::string& data() const { return data_; }
    bool ended() const { return ended_; }

  private:
    int fd_ = -1;
    bool ended_ = false;
    std::string data_;
};

}  // namespace sharetest
