// The test driver: ten scriptable ports "COM0:" ... "COM9:" held in memory.
// A test defines what each port reports, makes any operation fail, puts bytes
// and line errors on the line and takes what the program wrote. Reads never
// wait: they return what has arrived.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/serial_port_device.h"
#include "platform/system_error.h"

namespace trelvix::platform {

namespace {

constexpr int kPorts = 10;
constexpr size_t kCalls = static_cast<size_t>(SerialCall::Count);

// Every field is read and written under gLock. The setup, the infrared flag, the written bytes,
// the write time-outs and the hold survive a close and reopen; opening clears only the mask, the
// received bytes and the errors.
struct TestPort {
    bool defined = false;
    TestSerialPortSetup setup{};  // properties, and the live state and time-outs
    bool open = false;
    bool infrared = false;
    uint32_t mask = 0;
    // Goes up on every successful SetMask, so a waiting WaitEvent notices the call even when the
    // new mask equals the old one.
    uint32_t maskGeneration = 0;
    std::deque<uint8_t> received;
    // Kept apart from errorEvent because they are used up separately: ClearError takes these bits
    // and WaitEvent takes the event, so neither hides the error from the other.
    uint32_t errors = 0;
    bool errorEvent = false;
    std::vector<uint8_t> written;
    unsigned writeTimeouts = 0;
    bool holdWrites = false;
    uint32_t openCount = 0;  // tells one open of the port from the next
};

struct Failure {
    uint32_t error = 0;
    // Calls still to fail: 0 means none, and kFailAlways is never counted down.
    unsigned times = 0;
};

// Atomic because it is read and written without gLock.
std::atomic<bool> gTestDriverSelected{false};
std::mutex gLock;
// One condition serves WaitEvent, held writes and WaitTestSerialWritten. Each change must
// therefore notify all waiters: waking a single one could pick a thread whose condition is still
// false.
std::condition_variable gChanged;
TestPort gPorts[kPorts];
Failure gFailures[kCalls];
unsigned gCalls[kCalls];
// Open counts alone cannot tell tests apart. A reset sets openCount back to 0, so the first open
// afterwards gets 1 again, the same as a device left over from the earlier test; the epoch still
// differs.
uint32_t gEpoch = 0;  // bumped by every reset: ports of an earlier test are gone

bool ValidIndex(int index) {
    return index >= 0 && index < kPorts;
}

// Counts the call; true (with the last error set) when it is to fail.
bool Failing(SerialCall call) {
    size_t c = static_cast<size_t>(call);
    // Counted before the failure is decided, so failed calls are in the count too.
    ++gCalls[c];
    if (gFailures[c].times == 0) return false;
    // With times set to 2, the next two calls fail and the third goes through.
    if (gFailures[c].times != kFailAlways) --gFailures[c].times;
    SetLastError(gFailures[c].error);
    return true;
}

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

// One open of a port. Each operation takes gLock, looks the port up again through Port() and only
// then asks Failing(). A closed or outdated device therefore gets EBADF without adding to the call
// count or using up a scripted failure.
class TestDevice final : public serial_detail::CommDevice {
  public:
    TestDevice(int index, uint32_t openCount)
        : index_(index), openCount_(openCount), epoch_(gEpoch) {}

    bool GetProperties(COMMPROP* properties) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::GetCommProperties)) return false;
        *properties = p->setup.properties;
        return true;
    }

    bool GetState(DCB* state) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::GetCommState)) return false;
        *state = p->setup.state;
        return true;
    }

    bool SetState(const DCB& state) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::SetCommState)) return false;
        p->setup.state = state;
        return true;
    }

    bool GetTimeouts(COMMTIMEOUTS* timeouts) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::GetCommTimeouts)) return false;
        *timeouts = p->setup.timeouts;
        return true;
    }

    bool SetTimeouts(const COMMTIMEOUTS& timeouts) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::SetCommTimeouts)) return false;
        p->setup.timeouts = timeouts;
        return true;
    }

    bool ClearError(uint32_t* errors, COMSTAT* status) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::ClearCommError)) return false;
        // A caller may pass null for the errors; they are cleared all the same. The status pointer
        // is written unconditionally and must be valid.
        if (errors != nullptr) *errors = p->errors;
        p->errors = 0;
        std::memset(status, 0, sizeof *status);
        // The receive queue is the only thing reported; the other status fields stay zero.
        status->cbInQue = static_cast<uint32_t>(p->received.size());
        return true;
    }

    // Only the two infrared functions are supported. Any other ends in EINVAL, but is counted as a
    // call first.
    bool Escape(uint32_t function) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::EscapeCommFunction)) return false;
        if (function == SETIR)
            p->infrared = true;
        else if (function == CLRIR)
            p->infrared = false;
        else
            return Fail(EINVAL);
        return true;
    }

    bool SetMask(uint32_t mask) override {
        {
            std::lock_guard<std::mutex> guard(gLock);
            TestPort* p = Port();
            if (p == nullptr) return false;
            if (Failing(SerialCall::SetCommMask)) return false;
            p->mask = mask;
            ++p->maskGeneration;
        }
        // Notified after the lock is released, so a woken thread does not run straight into a lock
        // still held here.
        gChanged.notify_all();
        return true;
    }

    // Blocks until a masked event is found, the mask is set again, or the device is closed or
    // reset. What arrived before the call counts too, so it may return at once.
    bool WaitEvent(uint32_t* events) override {
        *events = 0;
        std::unique_lock<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::WaitCommEvent)) return false;
        // With neither event in the mask, no byte or error could ever end the wait, so it is
        // refused.
        if ((p->mask & (EV_RXCHAR | EV_ERR)) == 0) return Fail(EINVAL);
        uint32_t generation = p->maskGeneration;
        for (;;) {
            // Looked up again after each wake-up, because the wait releases gLock and the port may
            // have been closed or reset meanwhile.
            p = Port();
            if (p == nullptr) return false;
            // A new mask ends the wait successfully with no events, even if bytes arrived at the
            // same time.
            if (p->maskGeneration != generation) return true;
            uint32_t found = 0;
            // Received bytes keep reporting EV_RXCHAR until they are read, whereas an error event
            // is reported once and then cleared.
            if ((p->mask & EV_RXCHAR) != 0 && !p->received.empty()) found |= EV_RXCHAR;
            if ((p->mask & EV_ERR) != 0 && p->errorEvent) {
                found |= EV_ERR;
                p->errorEvent = false;
            }
            if (found != 0) {
                *events = found;
                return true;
            }
            gChanged.wait(guard);
        }
    }

    bool Read(uint8_t* buffer, uint32_t count, uint32_t* done) override {
        std::lock_guard<std::mutex> guard(gLock);
        TestPort* p = Port();
        if (p == nullptr) return false;
        if (Failing(SerialCall::ReadFile)) return false;
        // The loop continues from the caller's *done, which must be 0 on entry. With five bytes
        // queued and count 3, *done ends at 3 and two bytes stay for the next read. An empty queue
        // is a success that leaves *done as it was.
        while (*done < count && !p->received.empty()) {
            buffer[(*done)++] = p->received.front();
            p->received.pop_front();
        }
        return true;
    }

    bool Write(const uint8_t* buffer, uint32_t count, uint32_t* done) override {
        {
            std::unique_lock<std::mutex> guard(gLock);
            TestPort* p = Port();
            if (p == nullptr) return false;
            if (Failing(SerialCall::WriteFile)) return false;
            // A timed-out write succeeds without touching *done, so nothing is recorded. Checked
            // before the hold, so such a write does not block on a held port.
            if (p->writeTimeouts > 0) {
                --p->writeTimeouts;
                return true;
            }
            if (p->holdWrites) {
                // The wait gives up gLock, which lets the test release the hold or reset the
                // driver meanwhile.
                gChanged.wait(guard, [this] {
                    return epoch_ != gEpoch || Port() == nullptr || !gPorts[index_].holdWrites;
                });
                // After a reset the slot belongs to the next test, whose record must not receive
                // these bytes.
                if (epoch_ != gEpoch) return Fail(EBADF);
                p = &gPorts[index_];
            }
            p->written.insert(p->written.end(), buffer, buffer + count);
            *done = count;
        }
        gChanged.notify_all();
        return true;
    }

    bool Close() override {
        bool ok;
        {
            std::lock_guard<std::mutex> guard(gLock);
            TestPort* p = Port();
            if (p == nullptr) return false;
            // A scripted failure changes only the result: the port is closed either way. A second
            // Close fails in Port().
            ok = !Failing(SerialCall::CloseHandle);
            p->open = false;
            closed_ = true;
        }
        gChanged.notify_all();
        return ok;
    }

  private:
    // The port while this open of it lasts (gLock held); nullptr with EBADF
    // once it is closed or the driver was reset.
    TestPort* Port() {
        if (closed_ || epoch_ != gEpoch || !gPorts[index_].open ||
            gPorts[index_].openCount != openCount_) {
            SetLastError(EBADF);
            return nullptr;
        }
        return &gPorts[index_];
    }

    const int index_;
    const uint32_t openCount_;
    const uint32_t epoch_;
    bool closed_ = false;  // under gLock
};

}  // namespace

namespace serial_detail {

// The acquire load pairs with the release store in UseSerialTestDriver, so a thread that sees the
// driver selected also sees what was written before the selection.
bool TestDriverSelected() {
    return gTestDriverSelected.load(std::memory_order_acquire);
}

std::shared_ptr<CommDevice> OpenTestPort(int index) {
    std::lock_guard<std::mutex> guard(gLock);
    // Asked first, so a scripted failure wins over ENOENT and EBUSY, and attempts on undefined
    // ports are counted as well.
    if (Failing(SerialCall::CreateFile)) return nullptr;
    if (!ValidIndex(index) || !gPorts[index].defined) {
        SetLastError(ENOENT);
        return nullptr;
    }
    TestPort& p = gPorts[index];
    if (p.open) {
        SetLastError(EBUSY);
        return nullptr;
    }
    p.open = true;
    // Raised before the device is made, so that it carries this open's number and devices of
    // earlier opens no longer match.
    ++p.openCount;
    p.mask = 0;
    p.received.clear();
    p.errors = 0;
    p.errorEvent = false;
    // Must stay under gLock, because the constructor reads gEpoch.
    return std::make_shared<TestDevice>(index, p.openCount);
}

}  // namespace serial_detail

void UseSerialTestDriver(bool on) {
    gTestDriverSelected.store(on, std::memory_order_release);
}

TestSerialPortSetup TypicalTestSerialPort(uint32_t baudRate) {
    TestSerialPortSetup s;
    // Leaves everything not set below at zero, including all time-outs.
    std::memset(&s, 0, sizeof s);
    s.properties.wPacketLength = sizeof(COMMPROP);
    s.properties.wPacketVersion = 2;
    s.properties.dwServiceMask = SP_SERIALCOMM;
    s.properties.dwMaxBaud = BAUD_115200;
    s.properties.dwProvSubType = PST_RS232;
    s.properties.dwSettableParams =
        SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
    s.properties.dwSettableBaud = BAUD_1200 | BAUD_2400 | BAUD_4800 | BAUD_9600 | BAUD_19200 |
                                  BAUD_38400 | BAUD_57600 | BAUD_115200;
    s.properties.wSettableData = DATABITS_7 | DATABITS_8;
    s.properties.wSettableStopParity = STOPBITS_10 | PARITY_NONE | PARITY_ODD | PARITY_EVEN;
    s.state.DCBlength = sizeof(DCB);
    // Taken as given, without a check against the rates listed above.
    s.state.BaudRate = baudRate;
    s.state.fBinary = 1;
    s.state.fDtrControl = DTR_CONTROL_ENABLE;
    s.state.fRtsControl = RTS_CONTROL_ENABLE;
    s.state.ByteSize = 8;
    s.state.Parity = NOPARITY;
    s.state.StopBits = ONESTOPBIT;
    s.state.XonChar = 0x11;
    s.state.XoffChar = 0x13;
    return s;
}

// Defining a port again replaces its live state and time-outs too, but does not close it.
void DefineTestSerialPort(int index, const TestSerialPortSetup& setup) {
    std::lock_guard<std::mutex> guard(gLock);
    if (!ValidIndex(index)) return;
    gPorts[index].defined = true;
    gPorts[index].setup = setup;
}

// Scripts belong to the call, not to a port: whichever port makes the call next fails. A new
// script replaces the old one, and times 0 cancels it.
void FailSerialCall(SerialCall call, uint32_t error, unsigned times) {
    std::lock_guard<std::mutex> guard(gLock);
    // Count is the size of the tables, so using it as an index would run past their end.
    if (call >= SerialCall::Count) return;
    gFailures[static_cast<size_t>(call)] = {error, times};
}

unsigned SerialCallCount(SerialCall call) {
    std::lock_guard<std::mutex> guard(gLock);
    if (call >= SerialCall::Count) return 0;
    return gCalls[static_cast<size_t>(call)];
}

void InjectTestSerialBytes(int index, const uint8_t* bytes, size_t n) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        // Bytes for a closed port are dropped, so the port must be opened before the test sends
        // any.
        if (!ValidIndex(index) || !gPorts[index].open) return;
        gPorts[index].received.insert(gPorts[index].received.end(), bytes, bytes + n);
    }
    gChanged.notify_all();
}

void RaiseTestSerialErrors(int index, uint32_t errors) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (!ValidIndex(index) || !gPorts[index].open) return;
        // Bits add up until ClearError: raising 2 and then 8 gives 10. If no wait ran in between,
        // both show as a single EV_ERR.
        gPorts[index].errors |= errors;
        gPorts[index].errorEvent = true;
    }
    gChanged.notify_all();
}

// Sets the number of writes to time out rather than adding to it. A write already held is past
// this check and is not affected.
void TimeOutTestSerialWrites(int index, unsigned count) {
    std::lock_guard<std::mutex> guard(gLock);
    if (ValidIndex(index)) gPorts[index].writeTimeouts = count;
}

void HoldTestSerialWrites(int index, bool hold) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (ValidIndex(index)) gPorts[index].holdWrites = hold;
    }
    gChanged.notify_all();
}

std::vector<uint8_t> TakeTestSerialWritten(int index) {
    std::lock_guard<std::mutex> guard(gLock);
    std::vector<uint8_t> out;
    // The swap empties the record, so the next call returns only later writes. It works on a
    // closed port too.
    if (ValidIndex(index)) out.swap(gPorts[index].written);
    return out;
}

// Counts what is in the record since it was last taken, not all writes ever made: after five bytes
// are taken, waiting for 3 needs three new ones. Returns false on time-out or a bad index.
bool WaitTestSerialWritten(int index, size_t n, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(gLock);
    if (!ValidIndex(index)) return false;
    return gChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return gPorts[index].written.size() >= n; });
}

bool TestSerialPortIsOpen(int index) {
    std::lock_guard<std::mutex> guard(gLock);
    return ValidIndex(index) && gPorts[index].open;
}

DCB TestSerialPortState(int index) {
    std::lock_guard<std::mutex> guard(gLock);
    DCB state{};
    if (ValidIndex(index)) state = gPorts[index].setup.state;
    return state;
}

COMMTIMEOUTS TestSerialPortTimeouts(int index) {
    std::lock_guard<std::mutex> guard(gLock);
    COMMTIMEOUTS timeouts{};
    if (ValidIndex(index)) timeouts = gPorts[index].setup.timeouts;
    return timeouts;
}

bool TestSerialPortInfrared(int index) {
    std::lock_guard<std::mutex> guard(gLock);
    return ValidIndex(index) && gPorts[index].infrared;
}

void ResetSerialTestDriver() {
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (TestPort& p : gPorts) p = TestPort();
        for (Failure& f : gFailures) f = Failure();
        std::fill(std::begin(gCalls), std::end(gCalls), 0u);
        // Done in the same locked section as the clearing, so no thread sees emptied ports under
        // the old epoch.
        ++gEpoch;
    }
    // Wakes threads blocked in WaitEvent or a held write, which then find the new epoch and fail
    // with EBADF.
    gChanged.notify_all();
    UseSerialTestDriver(false);
    SetHolderSearchLimit(kDefaultHolderSearchMs);
}

}  // namespace trelvix::platform
