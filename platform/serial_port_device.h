// Inside the serial port layer: the operations each driver (termios devices,
// the test driver) implements behind the port handles.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace trelvix::platform::serial_detail {

// One open port. Calls may come from several threads at once (the reader
// thread waits while the UI thread changes the mask or closes the port).
class CommDevice {
  public:
    virtual ~CommDevice() = default;
    virtual bool GetProperties(COMMPROP* properties) = 0;
    virtual bool GetState(DCB* state) = 0;
    virtual bool SetState(const DCB& state) = 0;
    virtual bool GetTimeouts(COMMTIMEOUTS* timeouts) = 0;
    virtual bool SetTimeouts(const COMMTIMEOUTS& timeouts) = 0;
    virtual bool ClearError(uint32_t* errors, COMSTAT* status) = 0;
    virtual bool Escape(uint32_t function) = 0;
    virtual bool SetMask(uint32_t mask) = 0;
    virtual bool WaitEvent(uint32_t* events) = 0;
    virtual bool Read(uint8_t* buffer, uint32_t count, uint32_t* done) = 0;
    virtual bool Write(const uint8_t* buffer, uint32_t count, uint32_t* done) = 0;
    // Called once, when the handle is closed: calls in progress end and every
    // later call fails. The device's resources go when the last call is over.
    virtual bool Close() = 0;
    // The device file the port was opened from ("" when it has none).
    virtual std::string DevicePath() const { return {}; }
};

// The port number of "COM0:" ... "COM9:" (exactly that form), else -1.
int ComPortIndex(const char16_t* name);

// A Bluetooth serial port: named rfcomm*, or a node of the rfcomm driver
// (`st` of a device that is not there: zeroed).
bool IsRfcomm(const std::string& path, const struct stat& st);

// Open port `index` of each driver; nullptr with the last error set.
std::shared_ptr<CommDevice> OpenDevicePort(int index);
std::shared_ptr<CommDevice> OpenTestPort(int index);
bool TestDriverSelected();

// A process that has a device open.
struct DeviceHolder {
    int pid;
    char name[16];  // its command name, unprintable bytes as '?'
};

// The other processes that have the character device `device` (a device
// number) open, as far as this user may see their descriptors: the first
// `capacity` of them go into `holders`; returns how many there are. This
// process does not count, nor does the other side of a pseudo-terminal (a
// process that holds its master, even if it holds the device too).
//
// The search reads every open file of every process: most of a second on a
// machine with 100,000 open files. With `budgetMs` >= 0 it ends after about
// that many milliseconds; processes with few open files are looked at first.
// *complete (when given) tells whether every process was looked at; if not,
// the result counts those found so far.
size_t ListDeviceHolders(dev_t device, DeviceHolder* holders, size_t capacity, int budgetMs = -1,
                         bool* complete = nullptr);

// The holders of a busy device as a refused open names them: none unless the
// device is a terminal, and found within the holder search's time limit.
size_t ListBusyTerminalHolders(dev_t device, DeviceHolder* holders, size_t capacity,
                               bool* complete = nullptr);

// The holders found, as an error names them: "gpsd, pid 812; cat, pid 900",
// then "; 3 more" for those past the `capacity` listed and "; and possibly
// more" when the search was not complete.
std::string HolderList(const DeviceHolder* holders, size_t count, size_t capacity, bool complete);

}  // namespace trelvix::platform::serial_detail
