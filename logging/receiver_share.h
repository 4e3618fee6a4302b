// The receiver's share: every byte read from the receiver, as it arrives, to
// TCP clients (gpsd as a network source, a logger, a second viewer), while the
// program alone talks to the receiver. Read-only: what a client sends is read
// and thrown away.
//
// The reader thread hands each read to ShareReceivedBytes, beside the raw
// log. It never waits there: it copies the bytes into each client's queue (a
// fixed ring per client) and, when the server thread sleeps, wakes it. The
// server thread (started by StartShare) accepts clients, writes their queues
// out on non-blocking sockets and reads what they send. A client whose queue
// has no room for a read is dropped: it never gets a stream with a hole in it,
// and the others and the reader go on as before. At most kShareMaxClients at
// once; one more is accepted and closed at once.
//
// What happens to clients (joined, left, dropped, refused) is told one line
// at a time to the share's log function: standard error by default
// ("trelvix: share: ..."), as the program's other diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvix {

constexpr int kShareMaxClients = 16;
// Each client's queue: about 11 s of a 115200 baud line.
constexpr size_t kShareQueueBytes = size_t{1} << 17;
constexpr size_t kShareAddressUnits = 64;
constexpr size_t kShareErrorUnits = 160;

// Reads "[ADDR:]PORT": ADDR a numeric IPv4 address ("0.0.0.0": every
// interface), 127.0.0.1 when left out; PORT 0 to 65535 (0: any free port, as
// the system picks). False for anything else.
bool ParseShareAddress(const char* text, uint32_t* address, uint16_t* port);

// Listens on address:port (host order) and starts the server thread. False
// with the reason in error ("cannot listen on 127.0.0.1:2947: Address already
// in use") when the socket cannot be had, the thread cannot start, or a share
// runs already. UI thread.
bool StartShare(uint32_t address, uint16_t port, char* error, size_t errorSize);
// The same from "[ADDR:]PORT" (--share): "[ADDR:]PORT" that does not parse
// fails with its own reason.
bool StartShareFrom(const char* text, char* error, size_t errorSize);
// Closes every client and the listening socket and ends the server thread;
// returns when it has ended. Nothing while no share runs. UI thread.
void StopShare();

// The reader thread's part: bytes read from the receiver, in order. Copies
// them into every client's queue and returns; never waits, never allocates.
void ShareReceivedBytes(const uint8_t* bytes, size_t count);

struct ShareStatus {
    bool running;
    char address[kShareAddressUnits];  // "127.0.0.1:2947", the port as bound
    uint16_t port;                     // as bound
    int clients;                       // connected now
    uint32_t dropped;                  // since the start, for a full queue
    uint32_t refused;                  // since the start, one too many
};
// Any thread.
void ReadShareStatus(ShareStatus* status);

// Where the share's lines go (server thread); nullptr: standard error.
using ShareLogFunction = void (*)(const char* line, void* context);
void SetShareLogFunction(ShareLogFunction log, void* context);

// A queue of `bytes` (at most kShareQueueBytes) in place of the full size for
// clients that join from now on: tests drop a stalled client without waiting
// for seconds of data. 0 restores the full size.
void SetShareQueueLimit(size_t bytes);

// Program-start state: the share stopped, the log function and queue size
// back to their defaults (tests).
void ResetShare();

}  // namespace trelvix
