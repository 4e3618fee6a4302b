// Port handles: a small table from handle numbers to open ports.
//
// A handle number is never the device's file descriptor and is not reused
// soon after its port closes, so a thread still holding the number of a closed
// port gets a failure, never another file. Each call holds a reference to its
// port for its duration: closing a port while the reader thread waits on it
// ends that wait, and the descriptors go only when the last call is over.
#include "platform/serial_port.h"

#include <cerrno>
#include <climits>
#include <mutex>

#include "platform/serial_port_device.h"
#include "platform/system_error.h"

namespace trelvix::platform {

using serial_detail::CommDevice;

namespace {

// Ports of the device driver and the test driver share this table, so the limit counts both
// together; with 16 open, the next open fails with EMFILE.
constexpr int kMaxOpenPorts = 16;

// A slot is free exactly when device is null. The handle of a free slot means nothing, so every
// search tests device first.
struct Slot {
    CommHandle handle = kInvalidCommHandle;
    std::shared_ptr<CommDevice> device;
};

// Guards gTable and gNextHandle. It is held only for table work, never during a device operation,
// so a thread blocked in a read or wait cannot keep another from closing the port.
std::mutex gTableLock;
Slot gTable[kMaxOpenPorts];
// Runs from 1 to INT_MAX and then back to 1, so it never equals kInvalidCommHandle.
CommHandle gNextHandle = 1;

// The caller must hold gTableLock; taking it again here would deadlock, as std::mutex is not
// recursive.
bool InUse(CommHandle handle) {
    for (const Slot& s : gTable)
        if (s.device != nullptr && s.handle == handle) return true;
    return false;
}

CommHandle Insert(std::shared_ptr<CommDevice> device) {
    std::lock_guard<std::mutex> guard(gTableLock);
    for (Slot& s : gTable) {
        if (s.device != nullptr) continue;
        // After a wrap a low number may still belong to an open port: with handle 1 open, 1 is
        // passed over and 2 is tried. This slot's device is still null, so InUse does not match
        // the number just put in it.
        do {
            s.handle = gNextHandle;
            gNextHandle = gNextHandle == INT_MAX ? 1 : gNextHandle + 1;
        } while (InUse(s.handle));
        s.device = std::move(device);
        return s.handle;
    }
    return kInvalidCommHandle;
}

// The returned copy adds a reference while the lock is held, so a Remove on another thread cannot
// destroy the device under the caller.
std::shared_ptr<CommDevice> Find(CommHandle handle) {
    if (handle != kInvalidCommHandle) {
        std::lock_guard<std::mutex> guard(gTableLock);
        for (const Slot& s : gTable)
            if (s.device != nullptr && s.handle == handle) return s.device;
    }
    SetLastError(EBADF);
    return nullptr;
}

std::shared_ptr<CommDevice> Remove(CommHandle handle) {
    if (handle != kInvalidCommHandle) {
        std::lock_guard<std::mutex> guard(gTableLock);
        for (Slot& s : gTable) {
            if (s.device != nullptr && s.handle == handle) {
                s.handle = kInvalidCommHandle;
                // Moving out leaves the slot's pointer null, which frees the slot. A second close
                // of the same number finds nothing and gets EBADF.
                return std::move(s.device);
            }
        }
    }
    SetLastError(EBADF);
    return nullptr;
}

}  // namespace

namespace serial_detail {

int ComPortIndex(const char16_t* name) {
    if (name == nullptr) return -1;
    // Tests run left to right and stop at the first mismatch, so a short name is not read past its
    // terminator. "COM7:" gives 7; "COM10:" fails at name[4], and "com7:" at name[0].
    if (name[0] != u'C' || name[1] != u'O' || name[2] != u'M') return -1;
    if (name[3] < u'0' || name[3] > u'9' || name[4] != u':' || name[5] != 0) return -1;
    return name[3] - u'0';
}

}  // namespace serial_detail

CommHandle CreateCommPort(const char16_t* name) {
    int index = serial_detail::ComPortIndex(name);
    std::shared_ptr<CommDevice> device;
    if (serial_detail::TestDriverSelected()) {
        device = serial_detail::OpenTestPort(index);
    } else if (index < 0) {
        SetLastError(ENOENT);
    } else {
        device = serial_detail::OpenDevicePort(index);
    }
    if (device == nullptr) return kInvalidCommHandle;
    // Insert consumes its argument even when the table is full; this second reference is what lets
    // the port be closed then.
    std::shared_ptr<CommDevice> keep = device;
    CommHandle handle = Insert(std::move(device));
    if (handle == kInvalidCommHandle) {
        keep->Close();
        // Set after Close, so the caller sees EMFILE whatever Close left as the last error.
        SetLastError(EMFILE);
    }
    return handle;
}

bool GetCommDevicePath(CommHandle port, std::string* path) {
    auto device = Find(port);
    if (device == nullptr) return false;
    *path = device->DevicePath();
    return !path->empty();
}

bool GetCommProperties(CommHandle port, COMMPROP* properties) {
    auto device = Find(port);
    return device != nullptr && device->GetProperties(properties);
}

bool GetCommState(CommHandle port, DCB* state) {
    auto device = Find(port);
    return device != nullptr && device->GetState(state);
}

bool SetCommState(CommHandle port, const DCB* state) {
    auto device = Find(port);
    return device != nullptr && device->SetState(*state);
}

bool GetCommTimeouts(CommHandle port, COMMTIMEOUTS* timeouts) {
    auto device = Find(port);
    return device != nullptr && device->GetTimeouts(timeouts);
}

bool SetCommTimeouts(CommHandle port, const COMMTIMEOUTS* timeouts) {
    auto device = Find(port);
    return device != nullptr && device->SetTimeouts(*timeouts);
}

bool ClearCommError(CommHandle port, uint32_t* errors, COMSTAT* status) {
    auto device = Find(port);
    return device != nullptr && device->ClearError(errors, status);
}

bool EscapeCommFunction(CommHandle port, uint32_t function) {
    auto device = Find(port);
    return device != nullptr && device->Escape(function);
}

bool SetCommMask(CommHandle port, uint32_t mask) {
    auto device = Find(port);
    return device != nullptr && device->SetMask(mask);
}

// May block for long, holding only its own reference and not the table lock; that is how
// SetCommMask or CloseCommPort can reach the same port and end the wait.
bool WaitCommEvent(CommHandle port, uint32_t* events) {
    auto device = Find(port);
    return device != nullptr && device->WaitEvent(events);
}

// The count is cleared before the lookup, so a bad handle also reports 0 bytes; done must not be
// null.
bool ReadCommPort(CommHandle port, uint8_t* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    auto device = Find(port);
    return device != nullptr && device->Read(buffer, count, done);
}

bool WriteCommPort(CommHandle port, const uint8_t* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    auto device = Find(port);
    return device != nullptr && device->Write(buffer, count, done);
}

bool CloseCommPort(CommHandle port) {
    // The handle leaves the table before the device closes, so new calls already fail with EBADF
    // while Close ends those in progress. The number is gone even when Close reports failure.
    auto device = Remove(port);
    return device != nullptr && device->Close();
}

}  // namespace trelvix::platform
