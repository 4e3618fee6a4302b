// Inside the serial port layer: the operations each driver (termios devices,
// the test driver) implements behind the port handles.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/serial_port.h"

namespace platform::serial_detail {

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
};

// The port number of "COM0:" ... "COM9:" (exactly that form), else -1.
int ComPortIndex(const char16_t* name);

// Open port `index` of each driver; nullptr with the last error set.
std::shared_ptr<CommDevice> OpenDevicePort(int index);
std::shared_ptr<CommDevice> OpenTestPort(int index);
bool TestDriverSelected();

}  // namespace platform::serial_detail
