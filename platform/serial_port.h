// Serial ports in the manner of the handheld's port driver: a port is opened
// by its name "COM0:" ... "COM9:" and driven through its properties (COMMPROP),
// its line settings (DCB), its time-outs (COMMTIMEOUTS), an event mask and
// one-byte reads and writes.
//
// On this system "COMn:" is the device that the registry maps to that number
// (platform::ResolveComPort), driven through termios. A test driver with the
// same operations can take its place at run time (UseSerialTestDriver); the
// program's logic does not know which one runs.
//
// Every call returns a success flag; a failed call leaves the reason (an errno
// value) in platform::GetLastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvix::platform {

using CommHandle = int;
constexpr CommHandle kInvalidCommHandle = -1;

// --- port properties -------------------------------------------------------
struct COMMPROP {
    uint16_t wPacketLength;
    uint16_t wPacketVersion;
    uint32_t dwServiceMask;
    uint32_t dwReserved1;
    uint32_t dwMaxTxQueue;
    uint32_t dwMaxRxQueue;
    uint32_t dwMaxBaud;
    uint32_t dwProvSubType;
    uint32_t dwProvCapabilities;
    uint32_t dwSettableParams;
    uint32_t dwSettableBaud;
    uint16_t wSettableData;
    uint16_t wSettableStopParity;
    uint32_t dwCurrentTxQueue;
    uint32_t dwCurrentRxQueue;
    uint32_t dwProvSpec1;
    uint32_t dwProvSpec2;
    char16_t wcProvChar[1];
};

// dwServiceMask
constexpr uint32_t SP_SERIALCOMM = 0x1;

// dwMaxBaud and dwSettableBaud
constexpr uint32_t BAUD_075 = 0x1;
constexpr uint32_t BAUD_110 = 0x2;
constexpr uint32_t BAUD_134_5 = 0x4;
constexpr uint32_t BAUD_150 = 0x8;
constexpr uint32_t BAUD_300 = 0x10;
constexpr uint32_t BAUD_600 = 0x20;
constexpr uint32_t BAUD_1200 = 0x40;
constexpr uint32_t BAUD_1800 = 0x80;
constexpr uint32_t BAUD_2400 = 0x100;
constexpr uint32_t BAUD_4800 = 0x200;
constexpr uint32_t BAUD_7200 = 0x400;
constexpr uint32_t BAUD_9600 = 0x800;
constexpr uint32_t BAUD_14400 = 0x1000;
constexpr uint32_t BAUD_19200 = 0x2000;
constexpr uint32_t BAUD_38400 = 0x4000;
constexpr uint32_t BAUD_56K = 0x8000;
constexpr uint32_t BAUD_128K = 0x10000;
constexpr uint32_t BAUD_115200 = 0x20000;
constexpr uint32_t BAUD_57600 = 0x40000;
constexpr uint32_t BAUD_USER = 0x10000000;
// A Bluetooth serial port driver reports the 128000 flag alone as both its
// maximum and its settable rates: it has no line rate of its own, and the
// program asks before it opens such a port.
constexpr uint32_t BAUD_128K_ONLY_MARKER = BAUD_128K;

// dwProvSubType
constexpr uint32_t PST_UNSPECIFIED = 0x0;
constexpr uint32_t PST_RS232 = 0x1;

// dwProvCapabilities
constexpr uint32_t PCF_DTRDSR = 0x001;
constexpr uint32_t PCF_RTSCTS = 0x002;
constexpr uint32_t PCF_RLSD = 0x004;
constexpr uint32_t PCF_PARITY_CHECK = 0x008;
constexpr uint32_t PCF_XONXOFF = 0x010;
constexpr uint32_t PCF_SETXCHAR = 0x020;
constexpr uint32_t PCF_TOTALTIMEOUTS = 0x040;
constexpr uint32_t PCF_INTTIMEOUTS = 0x080;

// dwSettableParams
constexpr uint32_t SP_PARITY = 0x01;
constexpr uint32_t SP_BAUD = 0x02;
constexpr uint32_t SP_DATABITS = 0x04;
constexpr uint32_t SP_STOPBITS = 0x08;
constexpr uint32_t SP_HANDSHAKING = 0x10;
constexpr uint32_t SP_PARITY_CHECK = 0x20;
constexpr uint32_t SP_RLSD = 0x40;

// wSettableData
constexpr uint16_t DATABITS_5 = 0x01;
constexpr uint16_t DATABITS_6 = 0x02;
constexpr uint16_t DATABITS_7 = 0x04;
constexpr uint16_t DATABITS_8 = 0x08;

// wSettableStopParity
constexpr uint16_t STOPBITS_10 = 0x0001;
constexpr uint16_t STOPBITS_15 = 0x0002;
constexpr uint16_t STOPBITS_20 = 0x0004;
constexpr uint16_t PARITY_NONE = 0x0100;
constexpr uint16_t PARITY_ODD = 0x0200;
constexpr uint16_t PARITY_EVEN = 0x0400;
constexpr uint16_t PARITY_MARK = 0x0800;
constexpr uint16_t PARITY_SPACE = 0x1000;

// --- line settings ---------------------------------------------------------
struct DCB {
    uint32_t DCBlength;
    uint32_t BaudRate;
    uint32_t fBinary : 1;
    uint32_t fParity : 1;  // parity checking on received bytes
    uint32_t fOutxCtsFlow : 1;
    uint32_t fOutxDsrFlow : 1;
    uint32_t fDtrControl : 2;
    uint32_t fDsrSensitivity : 1;
    uint32_t fTXContinueOnXoff : 1;
    uint32_t fOutX : 1;
    uint32_t fInX : 1;
    uint32_t fErrorChar : 1;
    uint32_t fNull : 1;
    uint32_t fRtsControl : 2;
    uint32_t fAbortOnError : 1;
    uint32_t fDummy2 : 17;
    uint16_t wReserved;
    uint16_t XonLim;
    uint16_t XoffLim;
    uint8_t ByteSize;
    uint8_t Parity;
    uint8_t StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    uint16_t wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB is 28 bytes");

// Parity
constexpr uint8_t NOPARITY = 0;
constexpr uint8_t ODDPARITY = 1;
constexpr uint8_t EVENPARITY = 2;
constexpr uint8_t MARKPARITY = 3;
constexpr uint8_t SPACEPARITY = 4;
// StopBits
constexpr uint8_t ONESTOPBIT = 0;
constexpr uint8_t ONE5STOPBITS = 1;
constexpr uint8_t TWOSTOPBITS = 2;
// fDtrControl
constexpr uint32_t DTR_CONTROL_DISABLE = 0;
constexpr uint32_t DTR_CONTROL_ENABLE = 1;
constexpr uint32_t DTR_CONTROL_HANDSHAKE = 2;
// fRtsControl
constexpr uint32_t RTS_CONTROL_DISABLE = 0;
constexpr uint32_t RTS_CONTROL_ENABLE = 1;
constexpr uint32_t RTS_CONTROL_HANDSHAKE = 2;
constexpr uint32_t RTS_CONTROL_TOGGLE = 3;

// --- time-outs -------------------------------------------------------------
struct COMMTIMEOUTS {
    uint32_t ReadIntervalTimeout;
    uint32_t ReadTotalTimeoutMultiplier;
    uint32_t ReadTotalTimeoutConstant;
    uint32_t WriteTotalTimeoutMultiplier;
    uint32_t WriteTotalTimeoutConstant;
};
constexpr uint32_t MAXDWORD = 0xFFFFFFFFu;

// --- line errors and status ------------------------------------------------
struct COMSTAT {
    uint32_t fCtsHold : 1;
    uint32_t fDsrHold : 1;
    uint32_t fRlsdHold : 1;
    uint32_t fXoffHold : 1;
    uint32_t fXoffSent : 1;
    uint32_t fEof : 1;
    uint32_t fTxim : 1;
    uint32_t fReserved : 25;
    uint32_t cbInQue;
    uint32_t cbOutQue;
};

// Error mask bits of ClearCommError.
constexpr uint32_t CE_RXOVER = 0x0001;
constexpr uint32_t CE_OVERRUN = 0x0002;
constexpr uint32_t CE_RXPARITY = 0x0004;
constexpr uint32_t CE_FRAME = 0x0008;
constexpr uint32_t CE_BREAK = 0x0010;

// Event mask bits.
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_ERR = 0x0080;

// EscapeCommFunction codes: infrared mode on and off.
constexpr uint32_t SETIR = 10;
constexpr uint32_t CLRIR = 11;

// --- operations ------------------------------------------------------------
// Opens "COM0:" ... "COM9:" for reading and writing, not shared, existing
// devices only (CreateFile). A name the registry does not map fails like a
// missing device (ENOENT). A port open elsewhere fails with EBUSY: open in
// this process, or a device that another program locks (flock) or keeps to
// itself (TIOCEXCL, as gpsd does). For a terminal the error's text
// (LastErrorText) then names the programs this user may see: "Device or
// resource busy (held by gpsd, pid 812)"; they are looked for only when the
// text is asked for, for a bounded time ("; and possibly more" when it ran
// out). Another program that has the device open without either is not
// looked for: that would cost the search on every open.
//
// The line's settings are read before anything changes: until SetCommState
// the port reports rate, frame, parity checking, flow control and read
// time-outs (from VMIN/VTIME) as the line had them. The open only stops the
// line's echo, line editing and character translation; SetCommState makes it
// a raw 8-bit line with the DCB's settings. CloseCommPort gives the line back
// every setting it had when it was opened.
CommHandle CreateCommPort(const char16_t* name);
// How long that search for the holders of a refused terminal may take, in
// milliseconds (-1: until every process was looked at). Tests that count on
// every holder being named lift the limit; ResetSerialTestDriver sets the
// default again.
constexpr int kDefaultHolderSearchMs = 50;
void SetHolderSearchLimit(int milliseconds);
// The device file an open port was opened from, as found at the open
// ("/dev/ttyUSB0"); false for a port without one (the test driver's).
bool GetCommDevicePath(CommHandle port, std::string* path);
bool GetCommProperties(CommHandle port, COMMPROP* properties);
bool GetCommState(CommHandle port, DCB* state);
bool SetCommState(CommHandle port, const DCB* state);
bool GetCommTimeouts(CommHandle port, COMMTIMEOUTS* timeouts);
bool SetCommTimeouts(CommHandle port, const COMMTIMEOUTS* timeouts);
// The line errors since the last call (CE_ bits) and the port's status.
bool ClearCommError(CommHandle port, uint32_t* errors, COMSTAT* status);
bool EscapeCommFunction(CommHandle port, uint32_t function);
// Sets the events WaitCommEvent waits for; a wait in progress on another
// thread ends at once, reporting no event.
bool SetCommMask(CommHandle port, uint32_t mask);
// Waits until one of the masked events happens and returns it in *events
// (0 when SetCommMask ended the wait). Fails when the port is closed meanwhile.
bool WaitCommEvent(CommHandle port, uint32_t* events);
// Reads up to count bytes as the time-outs say; *done may be 0 (time-out).
bool ReadCommPort(CommHandle port, uint8_t* buffer, uint32_t count, uint32_t* done);
// Writes up to count bytes within the write time-out; *done may be short.
bool WriteCommPort(CommHandle port, const uint8_t* buffer, uint32_t count, uint32_t* done);
// Closes the handle (CloseHandle). A call in progress on another thread
// returns with a failure; the handle is never valid again.
bool CloseCommPort(CommHandle port);

// --- test driver -----------------------------------------------------------
// While on, CreateCommPort opens the test driver's ports instead of devices
// (ports already open keep their driver).
void UseSerialTestDriver(bool on);

// A test port "COM<index>:": what the driver reports and starts with.
struct TestSerialPortSetup {
    COMMPROP properties;
    DCB state;
    COMMTIMEOUTS timeouts;
};
// An ordinary cable port: serial service, every parameter and the rates
// 1200..115200 settable, 8N1 at the given rate.
TestSerialPortSetup TypicalTestSerialPort(uint32_t baudRate);
// Defines (or redefines) port index 0..9; undefined ports cannot be opened.
void DefineTestSerialPort(int index, const TestSerialPortSetup& setup);

// The operations, for making one fail on demand.
enum class SerialCall : uint8_t {
    CreateFile,
    GetCommProperties,
    GetCommState,
    SetCommState,
    GetCommTimeouts,
    SetCommTimeouts,
    ClearCommError,
    EscapeCommFunction,
    SetCommMask,
    WaitCommEvent,
    ReadFile,
    WriteFile,
    CloseHandle,
    Count
};
constexpr unsigned kFailAlways = 0xFFFFFFFFu;
// The next `times` calls of that operation fail with `error` (kFailAlways:
// until ResetSerialTestDriver). A failing CloseHandle still closes the port.
void FailSerialCall(SerialCall call, uint32_t error, unsigned times = 1);
// How often the operation was called since the last reset.
unsigned SerialCallCount(SerialCall call);

// Bytes arriving on the line (EV_RXCHAR).
void InjectTestSerialBytes(int index, const uint8_t* bytes, size_t n);
// Line errors (CE_ bits) that ClearCommError reports next (EV_ERR).
void RaiseTestSerialErrors(int index, uint32_t errors);
// The next `count` writes time out without writing anything.
void TimeOutTestSerialWrites(int index, unsigned count);
// While held, a write waits; it completes (the bytes count as sent) when the
// hold ends or the port closes meanwhile.
void HoldTestSerialWrites(int index, bool hold);
// The bytes written to the port so far, taken out of the capture.
std::vector<uint8_t> TakeTestSerialWritten(int index);
// Waits until at least n bytes were captured or timeoutMs passed.
bool WaitTestSerialWritten(int index, size_t n, uint32_t timeoutMs);

// What the port holds now.
bool TestSerialPortIsOpen(int index);
DCB TestSerialPortState(int index);
COMMTIMEOUTS TestSerialPortTimeouts(int index);
bool TestSerialPortInfrared(int index);

// No ports, no failures, no counts, the device driver selected again and the
// holder search's default limit.
void ResetSerialTestDriver();

}  // namespace trelvix::platform
