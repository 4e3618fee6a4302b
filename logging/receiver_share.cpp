#include "logging/receiver_share.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace trelvix {

namespace {

// One client's place. Its queue is a ring with running 64-bit counts: the
// reader thread alone advances `written` (after copying the bytes in), the
// server thread alone advances `taken` (after writing them to the socket).
// `session` is odd while a client holds the place; the server thread counts
// it up at each join and each close. The reader thread marks a client whose
// queue has no room with its session in `overflowed`, so that a mark made for
// a client that has since gone can never drop the next one in its place.
struct ShareSlot {
    std::atomic<uint32_t> session{0};
    std::atomic<uint32_t> overflowed{0};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> taken{0};
    std::atomic<uint32_t> limit{0};  // the queue's size for this session
    // The server thread's own.
    int fd = -1;
    bool blocked = false;  // the socket took no more: wait for POLLOUT
    char peer[64] = {};
    uint8_t ring[kShareQueueBytes];
};
static_assert((kShareQueueBytes & (kShareQueueBytes - 1)) == 0);

ShareSlot gSlots[kShareMaxClients];

std::atomic<bool> gRunning{false};
std::atomic<bool> gStopping{false};
// Set by the server thread before it sleeps in poll; whoever finds it set and
// clears it writes the wake-up descriptor.
std::atomic<bool> gServerSleeping{false};
std::atomic<int> gClients{0};
std::atomic<uint32_t> gDropped{0};
std::atomic<uint32_t> gRefused{0};
std::atomic<uint32_t> gQueueLimit{0};  // 0: kShareQueueBytes

// UI thread (start and stop) only, besides the server thread it starts.
int gListenFd = -1;
// The server thread's wake-up (an eventfd), made at the first start and kept
// for the program's life: a reader that wakes a server that has just ended
// writes to it and not to a descriptor reused since.
std::atomic<int> gWakeFd{-1};
std::thread gServer;

std::mutex gAddressLock;
char gAddress[kShareAddressUnits] = {};  // under gAddressLock
uint16_t gPort = 0;                      // under gAddressLock

// Set while no share runs; the thread's start orders them before its use.
ShareLogFunction gLog = nullptr;
void* gLogContext = nullptr;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (gLog != nullptr) {
        gLog(line, gLogContext);
        return;
    }
    char out[280];
    const int n = std::snprintf(out, sizeof out, "trelvix: %s\n", line);
    if (n > 0) {
        const ssize_t ignored = write(STDERR_FILENO, out, std::min(sizeof out - 1, size_t(n)));
        (void)ignored;
    }
}

void Wake() {
    const uint64_t one = 1;
    const ssize_t ignored = write(gWakeFd.load(std::memory_order_acquire), &one, sizeof one);
    (void)ignored;
}

void FormatAddress(const sockaddr_in& address, char* text, size_t size) {
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    std::snprintf(text, size, "%s:%u", host, unsigned{ntohs(address.sin_port)});
}

// The socket's own buffer counts towards a client's queue: it is kept to a
// quarter of the queue, so that a stalled client is dropped after about the
// queue's worth of data and the kernel holds little for it.
int SocketBufferFor(uint32_t queue) {
    return static_cast<int>(std::clamp<uint32_t>(queue / 4, 4096, 32768));
}

void Join(int fd, const sockaddr_in& from) {
    for (ShareSlot& slot : gSlots) {
        const uint32_t session = slot.session.load(std::memory_order_relaxed);
        if ((session & 1) != 0) continue;
        const uint32_t configured = gQueueLimit.load(std::memory_order_relaxed);
        const uint32_t limit =
            configured == 0 ? static_cast<uint32_t>(kShareQueueBytes) : configured;
        const int buffer = SocketBufferFor(limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        slot.fd = fd;
        slot.blocked = false;
        FormatAddress(from, slot.peer, sizeof slot.peer);
        slot.limit.store(limit, std::memory_order_relaxed);
        // The queue starts empty: whatever the reader wrote for the client
        // before is not this one's.
        slot.taken.store(slot.written.load(std::memory_order_acquire), std::memory_order_release);
        slot.session.store(session + 1, std::memory_order_release);
        // Told before counted, as every change of the clients.
        Log("share: client %s joined (%d clients)", slot.peer, gClients.load() + 1);
        gClients.fetch_add(1);
        return;
    }
    // Told and counted before the close: a client that sees its end finds
    // the refusal said.
    char peer[64];
    FormatAddress(from, peer, sizeof peer);
    Log("share: client %s refused: %d clients already", peer, kShareMaxClients);
    gRefused.fetch_add(1);
    close(fd);
}

// The client's end: told, then counted (in `also` too, when given), then its
// socket closed, so that whoever sees one of these sees what came before it.
void Leave(ShareSlot& slot, const char* why, std::atomic<uint32_t>* also = nullptr) {
    Log("share: client %s %s (%d clients)", slot.peer, why, gClients.load() - 1);
    if (also != nullptr) also->fetch_add(1);
    gClients.fetch_sub(1);
    slot.session.fetch_add(1, std::memory_order_release);
    close(slot.fd);
    slot.fd = -1;
}

void AcceptAll() {
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int fd = accept4(gListenFd, reinterpret_cast<sockaddr*>(&from), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Log("share: accept failed: %s", std::strerror(errno));
            return;
        }
        Join(fd, from);
    }
}

// The client's queue was full at a read: dropped, before anything after the
// gap could reach it.
bool DroppedForOverflow(ShareSlot& slot) {
    const uint32_t session = slot.session.load(std::memory_order_relaxed);
    if (slot.overflowed.load(std::memory_order_acquire) != session) return false;
    char why[96];
    std::snprintf(why, sizeof why, "dropped: its queue of %u bytes was full",
                  slot.limit.load(std::memory_order_relaxed));
    Leave(slot, why, &gDropped);
    return true;
}

// Writes what waits in the client's queue until it is empty or the socket
// takes no more.
void SendQueued(ShareSlot& slot) {
    uint64_t taken = slot.taken.load(std::memory_order_relaxed);
    const uint64_t written = slot.written.load(std::memory_order_acquire);
    while (taken < written) {
        const size_t at = static_cast<size_t>(taken & (kShareQueueBytes - 1));
        const size_t waiting = static_cast<size_t>(written - taken);
        const size_t first = std::min(waiting, kShareQueueBytes - at);
        iovec parts[2] = {{slot.ring + at, first}, {slot.ring, waiting - first}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = waiting > first ? 2 : 1;
        const ssize_t sent = sendmsg(slot.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                slot.blocked = true;
                break;
            }
            slot.taken.store(taken, std::memory_order_release);
            char why[96];
            std::snprintf(why, sizeof why, "left (%s)", std::strerror(errno));
            Leave(slot, why);
            return;
        }
        taken += static_cast<uint64_t>(sent);
        if (static_cast<size_t>(sent) < waiting) {
            slot.blocked = true;
            break;
        }
    }
    slot.taken.store(taken, std::memory_order_release);
}

// What a client sends is read and thrown away; a client that has gone
// leaves.
void DiscardInput(ShareSlot& slot) {
    for (;;) {
        uint8_t scratch[512];
        const ssize_t got = recv(slot.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        Leave(slot, got == 0 ? "left" : "left (read failed)");
        return;
    }
}

// Something for the server to do: a queue to drop, or bytes to write to a
// socket that takes them.
bool Waiting(const ShareSlot& slot) {
    const uint32_t session = slot.session.load(std::memory_order_relaxed);
    if ((session & 1) == 0) return false;
    if (slot.overflowed.load() == session) return true;
    return !slot.blocked && slot.written.load() != slot.taken.load(std::memory_order_relaxed);
}

void ServeClients() {
    pollfd fds[2 + kShareMaxClients];
    int slotOf[2 + kShareMaxClients];
    while (!gStopping.load(std::memory_order_acquire)) {
        // Everything the reader has queued goes out first.
        bool pending = false;
        for (ShareSlot& slot : gSlots) {
            if ((slot.session.load(std::memory_order_relaxed) & 1) == 0) continue;
            if (DroppedForOverflow(slot)) continue;
            if (!slot.blocked) SendQueued(slot);
        }
        // About to sleep: a read queued after this sees the flag and wakes
        // the thread; one queued before it is seen here.
        gServerSleeping.store(true);
        for (const ShareSlot& slot : gSlots) pending = pending || Waiting(slot);
        nfds_t count = 0;
        fds[count] = {gWakeFd.load(std::memory_order_relaxed), POLLIN, 0};
        slotOf[count++] = -1;
        fds[count] = {gListenFd, POLLIN, 0};
        slotOf[count++] = -1;
        for (int i = 0; i < kShareMaxClients; ++i) {
            const ShareSlot& slot = gSlots[i];
            if ((slot.session.load(std::memory_order_relaxed) & 1) == 0) continue;
            fds[count] = {slot.fd, static_cast<short>(POLLIN | (slot.blocked ? POLLOUT : 0)), 0};
            slotOf[count++] = i;
        }
        const int ready = poll(fds, count, pending ? 0 : -1);
        gServerSleeping.store(false);
        if (ready < 0) continue;  // EINTR
        if ((fds[0].revents & POLLIN) != 0) {
            uint64_t wakes;
            const ssize_t ignored = read(fds[0].fd, &wakes, sizeof wakes);
            (void)ignored;
        }
        if ((fds[1].revents & POLLIN) != 0) AcceptAll();
        for (nfds_t n = 2; n < count; ++n) {
            ShareSlot& slot = gSlots[slotOf[n]];
            if (slot.fd != fds[n].fd || fds[n].revents == 0) continue;
            if ((fds[n].revents & POLLOUT) != 0) slot.blocked = false;
            if ((fds[n].revents & (POLLIN | POLLHUP | POLLERR)) != 0) DiscardInput(slot);
        }
    }
    for (ShareSlot& slot : gSlots) {
        if ((slot.session.load(std::memory_order_relaxed) & 1) != 0) Leave(slot, "closed");
    }
}

}  // namespace

bool ParseShareAddress(const char* text, uint32_t* address, uint16_t* port) {
    if (text == nullptr || text[0] == 0) return false;
    const char* colon = std::strrchr(text, ':');
    const char* portText = colon != nullptr ? colon + 1 : text;
    in_addr host{htonl(INADDR_LOOPBACK)};
    if (colon != nullptr) {
        char name[INET_ADDRSTRLEN];
        const size_t length = static_cast<size_t>(colon - text);
        if (length == 0 || length >= sizeof name) return false;
        std::memcpy(name, text, length);
        name[length] = 0;
        if (inet_pton(AF_INET, name, &host) != 1) return false;
    }
    if (portText[0] < '0' || portText[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(portText, &end, 10);
    if (errno != 0 || *end != 0 || value > 65535) return false;
    *address = ntohl(host.s_addr);
    *port = static_cast<uint16_t>(value);
    return true;
}

bool StartShare(uint32_t address, uint16_t port, char* error, size_t errorSize) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address);
    where.sin_port = htons(port);
    char named[kShareAddressUnits];
    FormatAddress(where, named, sizeof named);
    if (gRunning.load(std::memory_order_acquire)) {
        std::snprintf(error, errorSize, "cannot share on %s: the receiver is shared already",
                      named);
        return false;
    }
    auto fail = [&](const char* step) {
        std::snprintf(error, errorSize, "cannot %s on %s: %s", step, named, std::strerror(errno));
        if (gListenFd >= 0) close(gListenFd);
        gListenFd = -1;
        return false;
    };
    gListenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (gListenFd < 0) return fail("open a socket");
    const int on = 1;
    setsockopt(gListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(gListenFd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        return fail("listen");
    if (listen(gListenFd, kShareMaxClients) != 0) return fail("listen");
    socklen_t length = sizeof where;
    if (getsockname(gListenFd, reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return fail("listen");
    if (gWakeFd.load() < 0) {
        const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0) return fail("wake the server");
        gWakeFd.store(wake, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> guard(gAddressLock);
        FormatAddress(where, gAddress, sizeof gAddress);
        gPort = ntohs(where.sin_port);
    }
    gClients.store(0);
    gDropped.store(0);
    gRefused.store(0);
    gStopping.store(false);
    gServerSleeping.store(false);
    try {
        gServer = std::thread(ServeClients);
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return fail("start the server thread");
    }
    gRunning.store(true, std::memory_order_release);
    return true;
}

bool StartShareFrom(const char* text, char* error, size_t errorSize) {
    uint32_t address = 0;
    uint16_t port = 0;
    if (!ParseShareAddress(text, &address, &port)) {
        std::snprintf(error, errorSize,
                      "cannot share on \"%s\": not [ADDRESS:]PORT (an IPv4 address, a port from "
                      "0 to 65535)",
                      text != nullptr ? text : "");
        return false;
    }
    return StartShare(address, port, error, errorSize);
}

void StopShare() {
    if (!gRunning.load(std::memory_order_acquire)) return;
    gRunning.store(false, std::memory_order_release);
    gStopping.store(true, std::memory_order_release);
    Wake();
    gServer.join();
    close(gListenFd);
    gListenFd = -1;
}

void ShareReceivedBytes(const uint8_t* bytes, size_t count) {
    if (count == 0 || !gRunning.load(std::memory_order_acquire)) return;
    bool queued = false;
    for (ShareSlot& slot : gSlots) {
        const uint32_t session = slot.session.load(std::memory_order_acquire);
        if ((session & 1) == 0) continue;
        if (slot.overflowed.load(std::memory_order_relaxed) == session) continue;
        const uint64_t written = slot.written.load(std::memory_order_relaxed);
        const uint64_t taken = slot.taken.load(std::memory_order_acquire);
        if (written - taken + count > slot.limit.load(std::memory_order_relaxed)) {
            slot.overflowed.store(session);
            queued = true;
            continue;
        }
        const size_t at = static_cast<size_t>(written & (kShareQueueBytes - 1));
        const size_t first = std::min(count, kShareQueueBytes - at);
        std::memcpy(slot.ring + at, bytes, first);
        std::memcpy(slot.ring, bytes + first, count - first);
        slot.written.store(written + count);
        queued = true;
    }
    // Pairs with the server's flag before its last look at the queues.
    if (queued && gServerSleeping.load() && gServerSleeping.exchange(false)) Wake();
}

void ReadShareStatus(ShareStatus* status) {
    *status = ShareStatus{};
    status->running = gRunning.load(std::memory_order_acquire);
    if (!status->running) return;
    {
        std::lock_guard<std::mutex> guard(gAddressLock);
        std::memcpy(status->address, gAddress, sizeof gAddress);
        status->port = gPort;
    }
    status->clients = gClients.load();
    status->dropped = gDropped.load();
    status->refused = gRefused.load();
}

void SetShareLogFunction(ShareLogFunction log, void* context) {
    gLog = log;
    gLogContext = context;
}

void SetShareQueueLimit(size_t bytes) {
    gQueueLimit.store(static_cast<uint32_t>(std::min(bytes, kShareQueueBytes)));
}

void ResetShare() {
    StopShare();
    SetShareLogFunction(nullptr, nullptr);
    SetShareQueueLimit(0);
}

}  // namespace trelvix
