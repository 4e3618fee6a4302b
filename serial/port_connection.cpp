#include "serial/port_connection.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "framing/stream_hints.h"
#include "framing/transmit_queue.h"
#include "logging/comm_report.h"
#include "logging/raw_log.h"
#include "logging/receiver_share.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/event.h"
#include "platform/port_hint.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "serial/port_discovery.h"

namespace trelvix {

using namespace platform;

PortConnectionRecord PortConnection;
uint32_t DriverBaudRate = 0;

namespace {

constexpr uint32_t kDcbLength = 28;
constexpr uint32_t kReaderEvents = EV_RXCHAR | EV_ERR;
// Between two failed attempts to write the same byte: the pause keeps a port
// that keeps failing from taking a whole processor while it stays open.
constexpr uint32_t kWriteRetryPauseMs = 100;

struct RateCheck {
    uint32_t rate;
    uint32_t flag;
    const char16_t* text;
};

constexpr RateCheck kRateChecks[] = {
    {1200, BAUD_1200, u"1200 baud is not supported on this com port."},
    {2400, BAUD_2400, u"2400 baud is not supported on this com port."},
    {4800, BAUD_4800, u"4800 baud is not supported on this com port."},
    {9600, BAUD_9600, u"9600 baud is not supported on this com port."},
    {19200, BAUD_19200, u"19200 baud is not supported on this com port."},
    {38400, BAUD_38400, u"38400 baud is not supported on this com port."},
    {57600, BAUD_57600, u"57600 baud is not supported on this com port."},
    {115200, BAUD_115200, u"115200 baud is not supported on this com port."},
};

CommReportWriter gReportWriter = WriteCommReport;

// The name the open port was opened by (UI thread).
char16_t gOpenPortName[16] = {};

// A reopen of a port that went away: no question, no box of its own.
bool gQuietOpen = false;  // UI thread

// Told when the open port's device goes away under the reader.
std::atomic<PortLostHandler> gPortLost{nullptr};

// The reader's port failed while still open: the handler takes it (true) or
// the failure is reported under caption (nullptr: ends silently, as a failed
// wait always has).
void PortFailed(const char16_t* caption) {
    const uint32_t error = GetLastError();
    PortLostHandler handler = gPortLost.load(std::memory_order_acquire);
    if (handler != nullptr && handler(error)) return;
    if (caption != nullptr) ReportError(caption);
}

// The writer thread's stop request.
std::atomic<bool> gWriterStop{false};

// Discards of received input: the UI thread counts up the request, the
// reader thread of the open port does the discard and sets done to the
// request it served.
std::atomic<uint32_t> gDiscardRequest{0};
std::atomic<uint32_t> gDiscardDone{0};

// The writer thread steps the queue's read index after each byte it wrote;
// closing the port empties the queue. Both happen under this lock, and every
// emptying starts a new queue generation, so a byte whose write finishes while
// the port is being closed never steps the read index of the emptied queue.
std::mutex gQueueLock;
uint32_t gQueueGeneration = 0;  // under gQueueLock

// The open port's device and open time, as the status bar names it (UI
// thread only); its name is gOpenPortName.
char gOpenDevice[64] = {};
uint32_t gOpenedTick = 0;
uint32_t gOpens = 0;

void EmptyQueue() {
    std::lock_guard<std::mutex> guard(gQueueLock);
    ++gQueueGeneration;
    EmptyTransmitQueue();
}

uint32_t QueueGeneration() {
    std::lock_guard<std::mutex> guard(gQueueLock);
    return gQueueGeneration;
}

bool BluetoothMarker(const COMMPROP& p) {
    return p.dwMaxBaud == BAUD_128K_ONLY_MARKER && p.dwSettableBaud == BAUD_128K_ONLY_MARKER;
}

// The check for a rate of the table that the driver does not list; nullptr
// when the rate is listed or outside the table (not checked).
const RateCheck* MissingRate(uint32_t rate, const COMMPROP& p) {
    for (const RateCheck& c : kRateChecks)
        if (c.rate == rate) return (p.dwSettableBaud & c.flag) == 0 ? &c : nullptr;
    return nullptr;
}

// The port's number: the fourth character of its name minus '0' ("COM5:"
// gives 5); -2 when that is no digit, which matches no discovered port.
int PortNumber(const char16_t* name) {
    for (int i = 0; i < 3; ++i)
        if (name[i] == 0) return -2;
    if (name[3] < u'0' || name[3] > u'9') return -2;
    return name[3] - u'0';
}

// 20000 / rate + 1 ms per byte. A port reporting a rate of 0 (a byte stream
// with no line rate) gets the allowance of the slowest rate of the table.
uint32_t WriteMultiplier(uint32_t baudRate) {
    if (baudRate == 0) baudRate = 1200;
    return 20000 / baudRate + 1;
}

bool FailOpen(const char16_t* caption) {
    ReportError(caption);
    ClosePortHandle();
    return false;
}
// The port just opened, for ReadOpenPortState: its device is the one the
// open used (a port of the test driver has none and is looked up by its
// number).
void NoteOpenedPort(const char16_t* name, CommHandle port) {
    Utf16Copy(gOpenPortName, std::size(gOpenPortName), name);
    gOpenDevice[0] = 0;
    std::string device;
    const int number = PortNumber(name);
    const bool known =
        GetCommDevicePath(port, &device) || (number >= 0 && ResolveComPort(number, &device));
    if (known && device.size() < sizeof gOpenDevice)
        std::memcpy(gOpenDevice, device.c_str(), device.size() + 1);
    gOpenedTick = TickCount();
    ++gOpens;
}

// The open itself failed: the system's text under "Cannot open COM5:", and
// the line that says what to do about it.
void ReportOpenFailure(const char16_t* name) {
    const uint32_t error = GetLastError();
    const std::string text = LastErrorText();
    char narrow[64];
    Utf16ToCodePage(name, narrow, sizeof narrow);
    char16_t caption[80];
    FormatWide(caption, 80, "Cannot open %s", narrow);
    ReportErrorWithHint(caption, text,
                        PortFailureHintFor(static_cast<int>(error), PortStep::Open, narrow, 0));
}

// SetCommState failed for the rate: reported as before, with the rate the
// driver refused named when that was the cause.
void ReportRateFailure(uint32_t baudRate) {
    const uint32_t error = GetLastError();
    const std::string text = LastErrorText();
    PortFailure failure;
    failure.error = static_cast<int>(error);
    failure.step = PortStep::SetRate;
    failure.baudRate = baudRate;
    ReportErrorWithHint(u"SetCommState", text, PortFailureHint(failure));
}

// One byte read from the port (and logged with its read): counted and,
// unless it is being discarded, framed.
void TakeReceivedByte(uint8_t byte, bool frame) {
    if (frame) FeedReceivedByte(byte);
    TallyReceivedBytes(&byte, 1);
    CountUp(LinkStatistics.bytesReceived);
}

// Reads up to count waiting bytes of the reader's port; got is 0 when none
// waits. False when the read failed: reported, unless StopPort closed the
// port meanwhile (then the failure is the close, not a fault of the line).
// What was read goes to the raw log at once, in one write and before any of
// it is framed: the log holds every byte read, in order, whatever the
// framer's consumers then do with it, and costs one system call per read
// instead of one per byte. The share's clients get the same bytes at the same
// place.
bool ReadBytes(CommHandle port, uint8_t* bytes, uint32_t count, uint32_t* got) {
    if (!ReadCommPort(port, bytes, count, got)) {
        if (PortHandle.load(std::memory_order_acquire) == port) PortFailed(u"ReadFile");
        return false;
    }
    if (*got > 0 && RawLogIsOpen()) WriteRawLogBytes(bytes, *got);
    if (*got > 0) ShareReceivedBytes(bytes, *got);
    return true;
}
constexpr uint32_t kReadChunk = 256;

// The reader's side of DiscardReceivedInput: drops the bytes waiting in the
// driver (still counted and logged, only not framed) and the unit the framer
// was collecting, clears ProtocolMode and says it is done. False when a read
// failed.
bool DiscardInput(CommHandle port, uint32_t request) {
    for (;;) {
        uint8_t bytes[kReadChunk];
        uint32_t got = 0;
        if (!ReadBytes(port, bytes, kReadChunk, &got)) return false;
        if (got == 0) break;
        for (uint32_t i = 0; i < got; ++i) TakeReceivedByte(bytes[i], false);
    }
    ReceiveFramer.state = FramerState::Hunt;
    ProtocolMode.store(kProtocolNone, std::memory_order_release);
    gDiscardDone.store(request, std::memory_order_release);
    return true;
}

uint32_t ReaderThread(void* context) {
    const CommHandle port = static_cast<CommHandle>(reinterpret_cast<intptr_t>(context));
    // A call that fails because StopPort closed the handle is the close, not a
    // fault of the line: the thread then ends without a message.
    auto stillOpen = [port] { return PortHandle.load(std::memory_order_acquire) == port; };
    // A discard asked for before this thread ran is still done.
    uint32_t discarded = gDiscardDone.load(std::memory_order_acquire);
    // Whether one is asked for: looked at before every byte is framed.
    auto discardAsked = [&discarded] {
        return gDiscardRequest.load(std::memory_order_acquire) != discarded;
    };
    auto discard = [&] {
        discarded = gDiscardRequest.load(std::memory_order_acquire);
        return DiscardInput(port, discarded);
    };
    // The decoders format numbers on this thread: with a point, whatever the
    // process locale says.
    UseClassicNumerics();

    if (!SetCommMask(port, kReaderEvents) && stillOpen()) ReportError(u"SetCommMask 1");
    while (stillOpen()) {
        if (discardAsked() && !discard()) return 0;
        uint32_t events = 0;
        if (!WaitCommEvent(port, &events) || !SetCommMask(port, kReaderEvents)) {
            if (stillOpen()) PortFailed(nullptr);
            return 0;
        }
        if ((events & EV_RXCHAR) != 0) {
            // What waits is read in one call and then taken one byte at a
            // time, in order, exactly as single-byte reads would take it: a
            // read per byte cost a system call for every byte on the line.
            for (;;) {
                uint8_t bytes[kReadChunk];
                uint32_t got = 0;
                if (!ReadBytes(port, bytes, kReadChunk, &got)) return 0;
                if (got == 0) break;
                for (uint32_t i = 0; i < got; ++i) {
                    if (discardAsked()) {
                        for (uint32_t k = i; k < got; ++k) TakeReceivedByte(bytes[k], false);
                        if (!discard()) return 0;
                        break;
                    }
                    TakeReceivedByte(bytes[i], true);
                }
            }
        }
        if ((events & EV_ERR) != 0) {
            uint32_t errors = 0;
            COMSTAT status{};
            if (ClearCommError(port, &errors, &status)) {
                if ((errors & CE_FRAME) != 0) CountUp(LinkStatistics.frameErrors);
                if ((errors & CE_RXPARITY) != 0) CountUp(LinkStatistics.parityErrors);
                if ((errors & CE_OVERRUN) != 0) CountUp(LinkStatistics.overrunErrors);
                if ((errors & CE_RXOVER) != 0) CountUp(LinkStatistics.queueOverflows);
            }
        }
    }
    return 0;
}

// Sends what is queued while the port it was woken for stays open.
void DrainQueue() {
    // A port that fails every write (a receiver unplugged with a command
    // queued) is reported once, not at every retry: a box ten times a second
    // would bury the dialog whose "Close" ends it and crowd every other
    // report out of the notice queue. A write that succeeds ends the streak.
    bool failing = false;
    for (;;) {
        if (gWriterStop.load(std::memory_order_acquire)) return;
        CommHandle port = PortHandle.load(std::memory_order_acquire);
        if (port == kInvalidCommHandle || TransmitQueueEmpty()) return;
        uint32_t generation = QueueGeneration();
        uint8_t bytes[255];
        const uint8_t queued = PeekQueuedRun(bytes);
        uint32_t written = 0;
        if (!WriteCommPort(port, bytes, queued, &written)) {
            // A write ended by the port's close is not reported.
            if (PortHandle.load(std::memory_order_acquire) != port) return;
            if (!failing) ReportError(u"WriteFile 1");
            failing = true;
            platform::Sleep(kWriteRetryPauseMs);
            continue;
        }
        if (written == 0) continue;  // time-out: the same bytes again
        failing = false;
        std::lock_guard<std::mutex> guard(gQueueLock);
        if (gQueueGeneration != generation) continue;
        for (uint32_t i = 0; i < written && i < queued; ++i) AdvanceQueueRead();
    }
}

uint32_t WriterThread(void* context) {
    Event* writeEvent = static_cast<Event*>(context);
    for (;;) {
        WaitEvent(writeEvent, kInfinite);
        if (gWriterStop.load(std::memory_order_acquire)) return 0;
        DrainQueue();
    }
}

}  // namespace

void ShowPortMessage(const char16_t* caption, const char16_t* text) {
    if (DetectionActive.load(std::memory_order_acquire) != 0 || gQuietOpen) return;
    MessageBox(text, caption, MB_OK | MB_ICONINFORMATION);
}

bool OpenPort(const char16_t* name, uint32_t baudRate) {
    // One port at a time: opening over an open port would lose its handle and
    // its reader thread. Nor while a log plays: its thread feeds the framer.
    if (PortIsOpen() || LogSourceActive.load(std::memory_order_acquire)) return false;

    // 1. Open.
    CommHandle port = CreateCommPort(name);
    if (port == kInvalidCommHandle) {
        if (DetectionActive.load(std::memory_order_acquire) == 0 && !gQuietOpen)
            ReportOpenFailure(name);
        return false;
    }
    PortHandle.store(port, std::memory_order_release);

    // 2.-6. What the driver says about the port.
    platform::Sleep(100);
    COMMPROP& properties = PortConnection.commProperties;
    std::memset(&properties, 0, sizeof properties);
    if (!GetCommProperties(port, &properties)) {
        platform::Sleep(1000);
        if (!GetCommProperties(port, &properties)) {
            ReportError(u"GetCommProperties 1");
            if (!GetCommProperties(port, &properties)) return FailOpen(u"GetCommProperties 2");
        }
    }
    DCB& dcb = PortConnection.portDcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = kDcbLength;
    if (!GetCommState(port, &dcb)) return FailOpen(u"GetCommState");
    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    if (!GetCommTimeouts(port, &timeouts)) return FailOpen(u"GetCommTimeouts");
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    uint32_t errors = 0;
    if (!ClearCommError(port, &errors, &status)) return FailOpen(u"ClearCommError");

    // 7. The diagnostics report, with the port as the driver had it.
    if (!(DetectionActive.load(std::memory_order_acquire) != 0 && baudRate != 0))
        gReportWriter(properties, dcb, timeouts, errors, status);

    // 8. Serial service.
    const int number = PortNumber(name);
    if ((properties.dwServiceMask & SP_SERIALCOMM) == 0) {
        ClosePortHandle();
        if (number == irCommPortNumber.load(std::memory_order_relaxed))
            ShowPortMessage(u"IrComm", u"IrComm is currently not supported by Trelvix.");
        else
            ShowPortMessage(u"Service Mask", u"Serial comm is not supported on this com port!");
        return false;
    }

    // 9.-10. The rate.
    DriverBaudRate = dcb.BaudRate;
    if (baudRate == 0) baudRate = dcb.BaudRate;
    if (BluetoothMarker(properties)) {
        if (DetectionActive.load(std::memory_order_acquire) == 0 && !gQuietOpen) {
            int answer = MessageBox(
                u"You are probably trying to connect to a Bluetooth GPS.\r"
                u"The serial port driver reports the only supported baudrate as 128000.\r\r"
                u"Open the port anyway?",
                u"Baudrate", MB_YESNO | MB_ICONQUESTION);
            if (answer == IDNO) {
                ClosePortHandle();
                return false;
            }
        }
    } else if (const RateCheck* missing = MissingRate(baudRate, properties)) {
        ClosePortHandle();
        ShowPortMessage(u"BaudRate", missing->text);
        return false;
    }

    // 11. Line settings.
    const uint32_t params = properties.dwSettableParams;
    if (dcb.BaudRate != baudRate && (params & SP_BAUD) != 0) dcb.BaudRate = baudRate;
    if (dcb.fParity) {
        if ((params & SP_PARITY_CHECK) != 0) {
            dcb.fParity = 0;
        } else if (dcb.Parity != NOPARITY) {
            if ((params & SP_PARITY) != 0)
                dcb.Parity = NOPARITY;
            else
                ShowPortMessage(u"Settable Parameters",
                                u"Parity none can not be set on this com port!");
        }
    }
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.wReserved = 0;
    if (dcb.ByteSize != 8) {
        if ((params & SP_DATABITS) != 0)
            dcb.ByteSize = 8;
        else
            ShowPortMessage(u"Settable Parameters",
                            u"ByteSize 8 is not supported on this com port.");
    }
    if (dcb.StopBits != ONESTOPBIT && (params & SP_STOPBITS) != 0) dcb.StopBits = ONESTOPBIT;

    // 12. Apply.
    if (dcb.DCBlength > kDcbLength) dcb.DCBlength = kDcbLength;
    if (!SetCommState(port, &dcb)) {
        ReportRateFailure(dcb.BaudRate);
        ClosePortHandle();
        return false;
    }

    // 13. Reads return at once with what is waiting; a byte may take twice
    // its time on the line before a write times out.
    std::memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = WriteMultiplier(baudRate);
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(port, &timeouts)) return FailOpen(u"SetCommTimeouts");

    // 14. Infrared.
    if (number == rawIrPortNumber.load(std::memory_order_relaxed) &&
        !EscapeCommFunction(port, SETIR))
        return FailOpen(u"EscapeCommFunction SETIR");

    // 15. The reader thread, with no good unit heard on this port yet.
    LinkStatistics.lastGoodUnit.store(0, std::memory_order_relaxed);
    NoteOpenedPort(name, port);
    PortConnection.readerThread =
        CreateThread(ReaderThread, reinterpret_cast<void*>(static_cast<intptr_t>(port)));
    if (PortConnection.readerThread == nullptr) return FailOpen(u"CreateThread");
    return true;
}

bool OpenPortQuietly(const char16_t* name, uint32_t baudRate) {
    gQuietOpen = true;
    const bool opened = OpenPort(name, baudRate);
    gQuietOpen = false;
    return opened;
}

bool ReopenPort(const char16_t* name, uint32_t baudRate) {
    const uint32_t driverRate = DriverBaudRate;
    const bool opened = OpenPortQuietly(name, baudRate);
    // "Default" goes on meaning the rate the port had when the user opened it.
    DriverBaudRate = driverRate;
    return opened;
}

void SetPortLostHandler(PortLostHandler handler) {
    gPortLost.store(handler, std::memory_order_release);
}

const char16_t* OpenPortName() {
    return PortIsOpen() ? gOpenPortName : u"";
}

bool SetPortBaudRate(uint32_t baudRate) {
    if (baudRate == 0) baudRate = DriverBaudRate;
    const COMMPROP& properties = PortConnection.commProperties;
    if (!BluetoothMarker(properties) && MissingRate(baudRate, properties) != nullptr) return false;
    DCB& dcb = PortConnection.portDcb;
    if (dcb.BaudRate != baudRate && (properties.dwSettableParams & SP_BAUD) != 0)
        dcb.BaudRate = baudRate;
    if (dcb.DCBlength > kDcbLength) dcb.DCBlength = kDcbLength;
    if (!SetCommState(PortHandle.load(std::memory_order_acquire), &dcb)) {
        ReportRateFailure(dcb.BaudRate);
        return false;
    }
    return true;
}

namespace {

// Ends the reader's wait for the next serial event, so that it does the
// discard now rather than when the next byte arrives.
void WakeReader() {
    CommHandle port = PortHandle.load(std::memory_order_acquire);
    if (port != kInvalidCommHandle) SetCommMask(port, kReaderEvents);
}

}  // namespace

void DiscardReceivedInput() {
    gDiscardRequest.fetch_add(1, std::memory_order_acq_rel);
    WakeReader();
}

bool ReceivedInputDiscarded() {
    if (gDiscardDone.load(std::memory_order_acquire) ==
        gDiscardRequest.load(std::memory_order_acquire))
        return true;
    // A reader that looked for a request just before it came and only then
    // began to wait was not woken by it: it is woken again.
    WakeReader();
    return false;
}

void StopPort() {
    EmptyQueue();
    CommHandle port = PortHandle.load(std::memory_order_acquire);
    if (port == kInvalidCommHandle) return;
    SetCommMask(port, 0);
    ClosePortHandle();
    // The reader thread never waits for the UI thread: its control writes
    // return at once and its message boxes are posted notices. So it ends by
    // itself once the port is closed, and this wait needs to serve nothing.
    Thread* reader = PortConnection.readerThread;
    uint32_t code = 0;
    while (GetExitCodeThread(reader, &code) && code == STILL_ACTIVE) platform::Sleep(10);
    CloseThreadHandle(reader);
    PortConnection.readerThread = nullptr;
}

bool ClosePortHandle() {
    EmptyQueue();
    CommHandle port = PortHandle.load(std::memory_order_acquire);
    if (port == kInvalidCommHandle) return false;
    EscapeCommFunction(port, CLRIR);
    // Marked closed before the close: a call of the reader or writer thread
    // that fails because of it finds the port closed and stays quiet, and
    // both stop at once.
    PortHandle.store(kInvalidCommHandle, std::memory_order_release);
    bool closed = CloseCommPort(port);
    if (!closed) ReportError(u"CloseHandle");
    return closed;
}

bool StartWriterThread() {
    if (PortConnection.writerThread != nullptr) return true;
    Event* writeEvent = CreateAutoResetEvent();
    if (writeEvent == nullptr) {
        ReportError(u"CreateEvent");
        return false;
    }
    gWriterStop.store(false, std::memory_order_release);
    TransmitQueue.writeEvent.store(writeEvent, std::memory_order_release);
    PortConnection.writerThread = CreateThread(WriterThread, writeEvent);
    if (PortConnection.writerThread == nullptr) {
        ReportError(u"CreateWriteThread");
        TransmitQueue.writeEvent.store(nullptr, std::memory_order_release);
        DestroyEvent(writeEvent);
        return false;
    }
    return true;
}

void StopWriterThread() {
    Thread* writer = PortConnection.writerThread;
    if (writer == nullptr) return;
    Event* writeEvent = TransmitQueue.writeEvent.load(std::memory_order_acquire);
    gWriterStop.store(true, std::memory_order_release);
    SetEvent(writeEvent);
    uint32_t code = 0;
    while (GetExitCodeThread(writer, &code) && code == STILL_ACTIVE) platform::Sleep(10);
    CloseThreadHandle(writer);
    PortConnection.writerThread = nullptr;
    TransmitQueue.writeEvent.store(nullptr, std::memory_order_release);
    DestroyEvent(writeEvent);
}

void SetCommReportWriter(CommReportWriter writer) {
    gReportWriter = writer != nullptr ? writer : WriteCommReport;
}

void ReadOpenPortState(OpenPortState* state) {
    *state = OpenPortState{};
    state->opens = gOpens;
    state->open = PortIsOpen();
    if (!state->open) return;
    uint32_t code = 0;
    state->readerEnded = PortConnection.readerThread != nullptr &&
                         GetExitCodeThread(PortConnection.readerThread, &code) &&
                         code != STILL_ACTIVE;
    Utf16Copy(state->name, std::size(state->name), gOpenPortName);
    std::memcpy(state->devicePath, gOpenDevice, sizeof gOpenDevice);
    state->baudRate = PortConnection.portDcb.BaudRate;
    state->openedTick = gOpenedTick;
}

void ResetPortConnection() {
    if (PortConnection.readerThread != nullptr) {
        StopPort();
    } else {
        // A handle a test set by hand: no reader to wait for, nothing to say.
        EmptyQueue();
        CommHandle port = PortHandle.exchange(kInvalidCommHandle, std::memory_order_acq_rel);
        if (port != kInvalidCommHandle) CloseCommPort(port);
    }
    StopWriterThread();
    gDiscardRequest.store(0, std::memory_order_release);
    gDiscardDone.store(0, std::memory_order_release);
    std::memset(&PortConnection, 0, sizeof PortConnection);
    DriverBaudRate = 0;
    gOpenPortName[0] = 0;
    SetCommReportWriter(nullptr);
    gOpenDevice[0] = 0;
    gOpenedTick = 0;
    gOpens = 0;
    gQuietOpen = false;
    gPortLost.store(nullptr, std::memory_order_release);
}

}  // namespace trelvix
