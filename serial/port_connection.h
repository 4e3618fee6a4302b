// The port connection: the one serial port through which the program talks
// to the receiver, with the reader thread of the open port and the writer
// thread that lives for the whole program.
//
// The handle of the open port is PortHandle (framing/port_handle.h), -1 while
// no port is open; the UI thread alone opens, re-rates and closes the port.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"
#include "platform/thread.h"

namespace trelvix {

struct PortConnectionRecord {
    platform::COMMPROP commProperties;  // as the driver reported it at open
    platform::DCB portDcb;              // read at open, adjusted, applied; reused for rate changes
    platform::Thread* readerThread;     // of the open port
    platform::Thread* writerThread;     // from start-up to the end of the program
};
extern PortConnectionRecord PortConnection;

// The name the open port was opened by ("COM9:"); "" when no port is open.
// UI thread.
const char16_t* OpenPortName();

// The BaudRate of the port's DCB as read at open, before any change: the rate
// the baud-rate choice "Default" means.
extern uint32_t DriverBaudRate;

// Opens the port by name ("COM1:") at baudRate (0: keep the port's rate),
// checks and configures it and starts the reader thread. Only while no port is
// open (otherwise it fails without a message and changes nothing).
bool OpenPort(const char16_t* name, uint32_t baudRate);
// OpenPort with nothing asked or shown: a failure leaves its reason in
// GetLastError (the port doctor, whose findings say it instead).
bool OpenPortQuietly(const char16_t* name, uint32_t baudRate);
// OpenPortQuietly for a port that went away and came back; DriverBaudRate
// keeps the rate of the user's open.
bool ReopenPort(const char16_t* name, uint32_t baudRate);
// Called on the reader thread when the open port fails under it (a read or
// the wait for the next event: the device was unplugged, hung up, or its
// link dropped), with the system's error, before the reader ends. True: the
// loss is taken care of and no "ReadFile" box is shown. It must return at
// once. nullptr: none.
using PortLostHandler = bool (*)(uint32_t error);
void SetPortLostHandler(PortLostHandler handler);
// Changes the open port's rate (0: DriverBaudRate). A rate the driver does not
// list fails without a message.
bool SetPortBaudRate(uint32_t baudRate);
// Port detection, right after a rate change: has the reader thread drop what
// it has not framed yet (the bytes waiting in the driver, which may have come
// at the old rate, and the unit the framer was collecting) and then set
// ProtocolMode to 0, so that nothing received before the change is taken as
// an answer at the new rate. Returns at once (UI thread). Until
// ReceivedInputDiscarded, ProtocolMode may still tell of the old rate; after
// it, only of bytes framed since the discard; while it is false it wakes the
// reader again, so that a reader that began to wait just after the request
// does not wait for the next byte to do the discard. A reader that starts
// later does a discard still asked for first.
void DiscardReceivedInput();
bool ReceivedInputDiscarded();
// Closes the open port and waits for its reader thread to end; after it
// returns no received byte reaches the framer.
void StopPort();
// What the status bar tells of the port (UI thread).
struct OpenPortState {
    bool open;            // a port is open (PortHandle)
    bool readerEnded;     // its reader thread ended by itself: a read failed
    char16_t name[8];     // as opened: "COM9:"
    char devicePath[64];  // the device "COM9:" stands for, "" when unknown
    uint32_t baudRate;    // the port's rate now
    uint32_t openedTick;  // TickCount at the open
    uint32_t opens;       // ports opened since program start
};
void ReadOpenPortState(OpenPortState* state);

// Closes the port handle only.
bool ClosePortHandle();
// An information box with OK, unless DetectionActive is set.
void ShowPortMessage(const char16_t* caption, const char16_t* text);

// Start-up: creates the transmit queue's write event and the writer thread
// ("CreateEvent" / "CreateWriteThread" on failure).
bool StartWriterThread();
// Ends the writer thread and frees the write event (program end, tests).
void StopWriterThread();

// The diagnostics report the open writes (WriteCommReport); tests may put
// their own in its place, nullptr restores it.
using CommReportWriter = void (*)(const platform::COMMPROP& properties, const platform::DCB& state,
                                  const platform::COMMTIMEOUTS& timeouts, uint32_t errors,
                                  const platform::COMSTAT& status);
void SetCommReportWriter(CommReportWriter writer);

// Program-start state: the port closed, its reader ended, the writer thread
// stopped, the record cleared (tests).
void ResetPortConnection();

}  // namespace trelvix
