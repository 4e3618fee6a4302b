// Serial ports on termios: the device that the registry maps to "COMn:".
//
// What the port driver reports is made from what the device is:
// - a terminal line (a UART, a USB serial adapter, a pseudo-terminal) offers
//   the rates termios knows, 5 to 8 data bits, one or two stop bits, every
//   parity and both kinds of flow control; rates beyond the fixed flags can be
//   set by number, which dwMaxBaud BAUD_USER says;
// - a Bluetooth RFCOMM line has no rate of its own: its driver reports the
//   128000 flag alone as maximum and settable rate (BAUD_128K_ONLY_MARKER);
// - another character device or a FIFO (the kernel's GNSS devices) is a plain
//   byte stream: no settable parameter, a BaudRate of 0, its settings taken
//   without effect, and a receive queue count of 0 where the device answers
//   no queue query.
// Line errors come from the kernel's counters (TIOCGICOUNT); a line without
// counters (a pseudo-terminal) has no errors. Settings made by SetCommState
// stay on the device after it closes, as a port driver keeps them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/registry.h"
#include "platform/serial_port_device.h"
#include "platform/system_error.h"

namespace trelvix::platform::serial_detail {

namespace {

// The kernel's major number of RFCOMM terminals.
constexpr unsigned kRfcommMajor = 216;
// The kernel's major number of pseudo-terminal slaves (/dev/pts/N is minor
// N), and the device number of the multiplexer that every master is opened
// from (/dev/ptmx).
constexpr unsigned kPtySlaveMajor = 136;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
// How many holders of a busy device its error names.
constexpr size_t kNamedHolders = 4;
// How often a wait for EV_ERR looks at the line-error counters: the kernel
// wakes no poll for a counted error, and an error without any byte received
// (an overrun that lost everything, a break) would otherwise go unseen.
constexpr int kErrorPollMs = 200;
// How long a line that brought bytes is left to gather more before a wait
// looks at it again, as the latency timer of a USB serial adapter does (16 ms
// is the common adapters' default): a fast line brings a few dozen bytes
// every few milliseconds, and a wake-up of the reader for each costs more
// than the bytes. Nothing is lost meanwhile (the kernel's buffer of a
// terminal holds 4 KiB, 350 ms at 115200 baud), the first bytes after a
// quiet spell are reported at once, and a close or a mask change ends the
// rest at once.
constexpr std::chrono::milliseconds kGather{16};

struct RateEntry {
    uint32_t rate;
    speed_t speed;
    uint32_t flag;  // 0: no BAUD_ flag
};

constexpr RateEntry kRates[] = {
    {50, B50, 0},
    {75, B75, BAUD_075},
    {110, B110, BAUD_110},
    {134, B134, BAUD_134_5},
    {150, B150, BAUD_150},
    {200, B200, 0},
    {300, B300, BAUD_300},
    {600, B600, BAUD_600},
    {1200, B1200, BAUD_1200},
    {1800, B1800, BAUD_1800},
    {2400, B2400, BAUD_2400},
    {4800, B4800, BAUD_4800},
    {9600, B9600, BAUD_9600},
    {19200, B19200, BAUD_19200},
    {38400, B38400, BAUD_38400},
    {57600, B57600, BAUD_57600},
    {115200, B115200, BAUD_115200},
    {230400, B230400, 0},
    {460800, B460800, 0},
    {500000, B500000, 0},
    {576000, B576000, 0},
    {921600, B921600, 0},
    {1000000, B1000000, 0},
    {1152000, B1152000, 0},
    {1500000, B1500000, 0},
    {2000000, B2000000, 0},
    {2500000, B2500000, 0},
    {3000000, B3000000, 0},
    {3500000, B3500000, 0},
    {4000000, B4000000, 0},
};

bool SpeedForRate(uint32_t rate, speed_t* speed) {
    for (const RateEntry& e : kRates) {
        if (e.rate == rate) {
            *speed = e.speed;
            return true;
        }
    }
    return false;
}

uint32_t RateForSpeed(speed_t speed) {
    for (const RateEntry& e : kRates)
        if (e.speed == speed) return e.rate;
    return 0;
}

uint32_t SettableBaudFlags() {
    uint32_t flags = 0;
    for (const RateEntry& e : kRates) flags |= e.flag;
    return flags;
}

bool Fail(int error) {
    SetLastError(static_cast<uint32_t>(error));
    return false;
}

// Raw 8-bit line: no echo, no line editing, no CR/LF translation, no flow
// control, no signals; the receiver and the line stay on.
void MakeRaw(termios* t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t->c_cflag |= CREAD | CLOCAL;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

// Milliseconds left until deadline (-1: none); 0 when it has passed.
int Remaining(bool limited, std::chrono::steady_clock::time_point deadline) {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

class TermiosPort final : public CommDevice {
  public:
    TermiosPort(int fd, bool terminal, bool rfcomm, int closeFd, int maskFd)
        : fd_(fd), terminal_(terminal), rfcomm_(rfcomm), closeFd_(closeFd), maskFd_(maskFd) {
        std::memset(&stored_, 0, sizeof stored_);
        stored_.DCBlength = sizeof(DCB);
        stored_.fBinary = 1;
        stored_.fDtrControl = DTR_CONTROL_ENABLE;
        stored_.fRtsControl = RTS_CONTROL_ENABLE;
        std::memset(&timeouts_, 0, sizeof timeouts_);
        if (terminal_) {
            haveCounters_ = ioctl(fd_, TIOCGICOUNT, &clearBase_) == 0;
            eventBase_ = clearBase_;
        }
    }

    ~TermiosPort() override {
        // The exclusive-open flag would outlive this close on a line whose
        // other side stays open (a pseudo-terminal), and keep everyone but
        // root from opening it again.
        if (terminal_) ioctl(fd_, TIOCNXCL);
        close(fd_);
        close(closeFd_);
        close(maskFd_);
    }

    bool GetProperties(COMMPROP* p) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        std::memset(p, 0, sizeof *p);
        p->wPacketLength = sizeof(COMMPROP);
        p->wPacketVersion = 2;
        p->dwServiceMask = SP_SERIALCOMM;
        p->dwProvSubType = PST_RS232;
        if (!terminal_) {
            p->dwSettableBaud = SettableBaudFlags();
            p->dwMaxBaud = BAUD_USER;
            return true;
        }
        p->dwProvCapabilities = PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_PARITY_CHECK |
                                PCF_XONXOFF | PCF_SETXCHAR | PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
        p->dwSettableParams = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING |
                              SP_PARITY_CHECK | SP_RLSD;
        if (rfcomm_) {
            p->dwMaxBaud = BAUD_128K_ONLY_MARKER;
            p->dwSettableBaud = BAUD_128K_ONLY_MARKER;
        } else {
            p->dwMaxBaud = BAUD_USER;
            p->dwSettableBaud = SettableBaudFlags() | BAUD_USER;
        }
        p->wSettableData = DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8;
        p->wSettableStopParity = STOPBITS_10 | STOPBITS_20 | PARITY_NONE | PARITY_ODD |
                                 PARITY_EVEN | PARITY_MARK | PARITY_SPACE;
        p->dwCurrentTxQueue = 4096;
        p->dwCurrentRxQueue = 4096;
        return true;
    }

    bool GetState(DCB* state) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        {
            std::lock_guard<std::mutex> guard(lock_);
            *state = stored_;
        }
        state->DCBlength = sizeof(DCB);
        if (!terminal_) {
            state->BaudRate = 0;
            state->ByteSize = 8;
            state->Parity = NOPARITY;
            state->StopBits = ONESTOPBIT;
            return true;
        }
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return Fail(errno);
        state->BaudRate = RateForSpeed(cfgetospeed(&t));
        state->fParity = (t.c_iflag & INPCK) != 0;
        bool rtscts = (t.c_cflag & CRTSCTS) != 0;
        state->fOutxCtsFlow = rtscts;
        if (rtscts)
            state->fRtsControl = RTS_CONTROL_HANDSHAKE;
        else if (state->fRtsControl == RTS_CONTROL_HANDSHAKE)
            state->fRtsControl = RTS_CONTROL_ENABLE;
        state->fOutX = (t.c_iflag & IXON) != 0;
        state->fInX = (t.c_iflag & IXOFF) != 0;
        switch (t.c_cflag & CSIZE) {
            case CS5:
                state->ByteSize = 5;
                break;
            case CS6:
                state->ByteSize = 6;
                break;
            case CS7:
                state->ByteSize = 7;
                break;
            default:
                state->ByteSize = 8;
                break;
        }
        if ((t.c_cflag & PARENB) == 0)
            state->Parity = NOPARITY;
        else if ((t.c_cflag & CMSPAR) != 0)
            state->Parity = (t.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
        else
            state->Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
        state->StopBits = (t.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
        state->XonChar = static_cast<char>(t.c_cc[VSTART]);
        state->XoffChar = static_cast<char>(t.c_cc[VSTOP]);
        return true;
    }

    bool SetState(const DCB& state) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        if (!terminal_) {
            std::lock_guard<std::mutex> guard(lock_);
            stored_ = state;
            return true;
        }
        speed_t speed;
        if (!SpeedForRate(state.BaudRate, &speed)) return Fail(EINVAL);
        tcflag_t size;
        switch (state.ByteSize) {
            case 5:
                size = CS5;
                break;
            case 6:
                size = CS6;
                break;
            case 7:
                size = CS7;
                break;
            case 8:
                size = CS8;
                break;
            default:
                return Fail(EINVAL);
        }
        tcflag_t parity;
        switch (state.Parity) {
            case NOPARITY:
                parity = 0;
                break;
            case ODDPARITY:
                parity = PARENB | PARODD;
                break;
            case EVENPARITY:
                parity = PARENB;
                break;
            case MARKPARITY:
                parity = PARENB | CMSPAR | PARODD;
                break;
            case SPACEPARITY:
                parity = PARENB | CMSPAR;
                break;
            default:
                return Fail(EINVAL);
        }
        // A line here has one or two stop bits; one and a half is refused.
        if (state.StopBits != ONESTOPBIT && state.StopBits != TWOSTOPBITS) return Fail(EINVAL);

        termios t{};
        if (tcgetattr(fd_, &t) != 0) return Fail(errno);
        MakeRaw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        t.c_cflag |= size | parity;
        if (state.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
        if (state.fParity) t.c_iflag |= INPCK;
        if (state.fOutX) t.c_iflag |= IXON;
        if (state.fInX) t.c_iflag |= IXOFF;
        if (state.XonChar != 0) t.c_cc[VSTART] = static_cast<cc_t>(state.XonChar);
        if (state.XoffChar != 0) t.c_cc[VSTOP] = static_cast<cc_t>(state.XoffChar);
        if (state.fOutxCtsFlow || state.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(errno);

        // The modem lines, where the line has them (a pseudo-terminal has
        // none; that is no failure).
        int dtr = TIOCM_DTR;
        if (state.fDtrControl == DTR_CONTROL_DISABLE) ioctl(fd_, TIOCMBIC, &dtr);
        if (state.fDtrControl == DTR_CONTROL_ENABLE) ioctl(fd_, TIOCMBIS, &dtr);
        int rts = TIOCM_RTS;
        if (state.fRtsControl == RTS_CONTROL_DISABLE) ioctl(fd_, TIOCMBIC, &rts);
        if (state.fRtsControl == RTS_CONTROL_ENABLE) ioctl(fd_, TIOCMBIS, &rts);

        std::lock_guard<std::mutex> guard(lock_);
        stored_ = state;
        return true;
    }

    bool GetTimeouts(COMMTIMEOUTS* timeouts) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        std::lock_guard<std::mutex> guard(lock_);
        *timeouts = timeouts_;
        return true;
    }

    bool SetTimeouts(const COMMTIMEOUTS& timeouts) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        std::lock_guard<std::mutex> guard(lock_);
        timeouts_ = timeouts;
        return true;
    }

    bool ClearError(uint32_t* errors, COMSTAT* status) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        uint32_t mask = 0;
        if (haveCounters_) {
            serial_icounter_struct now{};
            if (ioctl(fd_, TIOCGICOUNT, &now) != 0) return Fail(errno);
            std::lock_guard<std::mutex> guard(lock_);
            if (now.frame != clearBase_.frame) mask |= CE_FRAME;
            if (now.parity != clearBase_.parity) mask |= CE_RXPARITY;
            if (now.overrun != clearBase_.overrun) mask |= CE_OVERRUN;
            if (now.buf_overrun != clearBase_.buf_overrun) mask |= CE_RXOVER;
            if (now.brk != clearBase_.brk) mask |= CE_BREAK;
            clearBase_ = now;
        }
        // A device that answers no queue query (a GNSS device) has nothing
        // counted waiting.
        int waiting = 0;
        if (ioctl(fd_, FIONREAD, &waiting) != 0) {
            if (errno != ENOTTY) return Fail(errno);
            waiting = 0;
        }
        int queued = 0;
        if (terminal_ && ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
        std::memset(status, 0, sizeof *status);
        {
            std::lock_guard<std::mutex> guard(readLock_);
            status->cbInQue = static_cast<uint32_t>(waiting) + (tail_ - head_);
        }
        status->cbOutQue = static_cast<uint32_t>(queued);
        if (errors != nullptr) *errors = mask;
        return true;
    }

    bool Escape(uint32_t function) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        // No serial line here has an infrared mode: switching it on fails,
        // switching it off is always done.
        if (function == SETIR) return Fail(EOPNOTSUPP);
        if (function == CLRIR) return true;
        return Fail(EINVAL);
    }

    bool SetMask(uint32_t mask) override {
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        mask_.store(mask, std::memory_order_release);
        maskGeneration_.fetch_add(1, std::memory_order_acq_rel);
        Signal(maskFd_);
        return true;
    }

    bool WaitEvent(uint32_t* events) override {
        *events = 0;
        uint32_t mask = mask_.load(std::memory_order_acquire);
        uint32_t generation = maskGeneration_.load(std::memory_order_acquire);
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        if ((mask & (EV_RXCHAR | EV_ERR)) == 0) return Fail(EINVAL);
        bool watchErrors = (mask & EV_ERR) != 0 && haveCounters_;
        if ((mask & EV_RXCHAR) != 0) Rest(generation);
        for (;;) {
            if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
            if (maskGeneration_.load(std::memory_order_acquire) != generation) return true;
            uint32_t found = 0;
            if ((mask & EV_RXCHAR) != 0 && Buffered() > 0) found |= EV_RXCHAR;
            if (watchErrors && ErrorsSinceLastEvent()) found |= EV_ERR;
            if (found != 0) {
                if ((found & EV_RXCHAR) != 0) NoteBytes();
                *events = found;
                return true;
            }
            pollfd p[3] = {{fd_, static_cast<short>((mask & EV_RXCHAR) != 0 ? POLLIN : 0), 0},
                           {closeFd_, POLLIN, 0},
                           {maskFd_, POLLIN, 0}};
            int r = poll(p, 3, watchErrors ? kErrorPollMs : -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                return Fail(errno);
            }
            if ((p[2].revents & POLLIN) != 0) Drain(maskFd_);
            if (p[0].revents != 0 && (mask & EV_RXCHAR) != 0) {
                // Bytes, or a line that hung up: the read that follows
                // tells which.
                found |= EV_RXCHAR;
            } else if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return Fail(EIO);
            }
            if (found != 0 && !closed_.load(std::memory_order_acquire) &&
                maskGeneration_.load(std::memory_order_acquire) == generation) {
                if (watchErrors && ErrorsSinceLastEvent()) found |= EV_ERR;
                if ((found & EV_RXCHAR) != 0) NoteBytes();
                *events = found;
                return true;
            }
        }
    }

    bool Read(uint8_t* buffer, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        if (count == 0) return true;
        COMMTIMEOUTS t;
        {
            std::lock_guard<std::mutex> guard(lock_);
            t = timeouts_;
        }
        // Interval MAXDWORD with both totals 0: return at once with what is
        // there. Interval and multiplier MAXDWORD with a constant: wait up to
        // the constant for the first byte, then return what is there.
        // Otherwise: wait for all bytes within multiplier * count + constant
        // (no limit when both are 0), and, with an interval time-out, return
        // once the line stays quiet that long after a byte.
        bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
        bool firstByte = t.ReadIntervalTimeout == MAXDWORD &&
                         t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                         t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
        auto start = std::chrono::steady_clock::now();
        bool limited;
        uint64_t totalMs;
        if (firstByte) {
            limited = true;
            totalMs = t.ReadTotalTimeoutConstant;
        } else {
            limited = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
            totalMs = static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * count +
                      t.ReadTotalTimeoutConstant;
        }
        auto deadline = start + std::chrono::milliseconds(totalMs);
        uint32_t interval =
            immediate || firstByte || t.ReadIntervalTimeout == MAXDWORD ? 0 : t.ReadIntervalTimeout;

        for (;;) {
            int error = 0;
            {
                std::lock_guard<std::mutex> guard(readLock_);
                if (head_ == tail_) error = Fill();
                uint32_t n = tail_ - head_;
                if (n > count - *done) n = count - *done;
                std::memcpy(buffer + *done, buffer_ + head_, n);
                head_ += n;
                *done += n;
            }
            if (*done == count) return true;
            if (error != 0 && error != EAGAIN) {
                // What came before the failure is delivered; the failure
                // shows on the next read.
                if (*done > 0) return true;
                return Fail(error);
            }
            if (immediate || (firstByte && *done > 0)) return true;
            int wait = Remaining(limited, deadline);
            if (interval != 0 && *done > 0 && (wait < 0 || static_cast<uint32_t>(wait) > interval))
                wait = static_cast<int>(interval);
            if (wait == 0) return true;
            pollfd p[2] = {{fd_, POLLIN, 0}, {closeFd_, POLLIN, 0}};
            int r = poll(p, 2, wait);
            if (r < 0 && errno != EINTR) return Fail(errno);
            if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
            if (r == 0 && interval != 0 && *done > 0) return true;
        }
    }

    bool Write(const uint8_t* buffer, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        COMMTIMEOUTS t;
        {
            std::lock_guard<std::mutex> guard(lock_);
            t = timeouts_;
        }
        bool limited = t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0;
        uint64_t totalMs = static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * count +
                           t.WriteTotalTimeoutConstant;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        while (*done < count) {
            ssize_t n = write(fd_, buffer + *done, count - *done);
            if (n > 0) {
                *done += static_cast<uint32_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return Fail(errno);
            int wait = Remaining(limited, deadline);
            if (wait == 0) return true;  // time-out: *done tells how much went
            pollfd p[2] = {{fd_, POLLOUT, 0}, {closeFd_, POLLIN, 0}};
            int r = poll(p, 2, wait);
            if (r < 0 && errno != EINTR) return Fail(errno);
            if (closed_.load(std::memory_order_acquire)) return Fail(EBADF);
        }
        return true;
    }

    bool Close() override {
        if (closed_.exchange(true, std::memory_order_acq_rel)) return Fail(EBADF);
        Signal(closeFd_);
        return true;
    }

  private:
    using Clock = std::chrono::steady_clock;

    // A wait reported bytes now.
    void NoteBytes() {
        lastBytes_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    // Until kGather after the last bytes reported, the line is left to
    // gather more; a close or a change of the mask from `generation` ends
    // the rest.
    void Rest(uint32_t generation) {
        const Clock::time_point end =
            Clock::time_point(Clock::duration(lastBytes_.load(std::memory_order_relaxed))) +
            kGather;
        if (Clock::now() >= end) return;
        // A signal of a mask set before this wait began (the reader sets it
        // after every event) would end the rest at once; a change since is
        // seen by the generation.
        Drain(maskFd_);
        for (;;) {
            if (closed_.load(std::memory_order_acquire) ||
                maskGeneration_.load(std::memory_order_acquire) != generation)
                return;
            const auto left = end - Clock::now();
            if (left <= Clock::duration::zero()) return;
            // Rounded up: a poll of 0 ms would not rest at all.
            const int ms =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            pollfd p[2] = {{closeFd_, POLLIN, 0}, {maskFd_, POLLIN, 0}};
            const int r = poll(p, 2, ms);
            if (r > 0 || (r < 0 && errno != EINTR)) return;
        }
    }

    static void Signal(int eventFd) {
        uint64_t one = 1;
        ssize_t ignored = write(eventFd, &one, sizeof one);
        (void)ignored;
    }

    static void Drain(int eventFd) {
        uint64_t value;
        ssize_t ignored = read(eventFd, &value, sizeof value);
        (void)ignored;
    }

    uint32_t Buffered() {
        std::lock_guard<std::mutex> guard(readLock_);
        return tail_ - head_;
    }

    // Reads what the line holds into the buffer (readLock_ held, buffer
    // empty). Returns 0 or the errno of the failure; EAGAIN when nothing is
    // waiting. A terminal that reads end-of-file has hung up (its other end
    // closed or the device went away): that is an I/O error.
    int Fill() {
        head_ = tail_ = 0;
        for (;;) {
            ssize_t n = read(fd_, buffer_, sizeof buffer_);
            if (n > 0) {
                tail_ = static_cast<uint32_t>(n);
                return 0;
            }
            if (n == 0) return EIO;
            if (errno != EINTR) return errno;
        }
    }

    bool ErrorsSinceLastEvent() {
        serial_icounter_struct now{};
        if (ioctl(fd_, TIOCGICOUNT, &now) != 0) return false;
        std::lock_guard<std::mutex> guard(lock_);
        bool changed = now.frame != eventBase_.frame || now.parity != eventBase_.parity ||
                       now.overrun != eventBase_.overrun ||
                       now.buf_overrun != eventBase_.buf_overrun || now.brk != eventBase_.brk;
        eventBase_ = now;
        return changed;
    }

    const int fd_;
    const bool terminal_;
    const bool rfcomm_;
    const int closeFd_;  // readable once the handle is closed
    const int maskFd_;   // signalled by every SetCommMask
    std::atomic<bool> closed_{false};
    std::atomic<uint32_t> mask_{0};
    std::atomic<uint32_t> maskGeneration_{0};
    std::atomic<Clock::rep> lastBytes_{0};  // when a wait last reported bytes

    std::mutex lock_;  // stored_, timeouts_, the counter bases
    DCB stored_;
    COMMTIMEOUTS timeouts_;
    bool haveCounters_ = false;
    serial_icounter_struct clearBase_{};
    serial_icounter_struct eventBase_{};

    std::mutex readLock_;  // the read buffer
    uint8_t buffer_[512];
    uint32_t head_ = 0;
    uint32_t tail_ = 0;
};

// A name of /proc that is a number (a process, a descriptor).
bool ParseNumber(const char* name, long* number) {
    char* end = nullptr;
    *number = std::strtol(name, &end, 10);
    return end != name && *end == 0;
}

bool ReadSmallFile(const char* path, char* text, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, text, size - 1);
    close(fd);
    if (n < 0) return false;
    text[n] = 0;
    return true;
}

// The index of the pseudo-terminal whose master is descriptor `fd` of process
// `pid`, or -1.
long PtyIndexOfMaster(long pid, long fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/fdinfo/%ld", pid, fd);
    char text[512];
    if (!ReadSmallFile(path, text, sizeof text)) return -1;
    const char* at = std::strstr(text, "tty-index:");
    return at != nullptr ? std::strtol(at + 10, nullptr, 10) : -1;
}

// "Device or resource busy", followed by the processes that hold the device
// when any can be seen: " (held by gpsd, pid 812; cat, pid 900)".
void SetBusyError(const DeviceHolder* holders, size_t count) {
    std::string detail;
    for (size_t i = 0; i < count && i < kNamedHolders; ++i)
        detail += (i == 0 ? " (held by " : "; ") + std::string(holders[i].name) + ", pid " +
                  std::to_string(holders[i].pid);
    if (count > kNamedHolders) detail += "; " + std::to_string(count - kNamedHolders) + " more";
    if (count > 0) detail += ")";
    SetLastErrorDetail(EBUSY, detail.c_str());
}

// The busy error for the character device `st` describes (the plain one for
// anything else).
void SetBusyError(const struct stat& st) {
    DeviceHolder holders[kNamedHolders];
    size_t count = S_ISCHR(st.st_mode) ? ListDeviceHolders(st.st_rdev, holders, kNamedHolders) : 0;
    SetBusyError(holders, count);
}

bool IsRfcomm(const std::string& path, const struct stat& st) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.compare(0, 6, "rfcomm") == 0 || major(st.st_rdev) == kRfcommMajor;
}

}  // namespace

size_t ListDeviceHolders(dev_t device, DeviceHolder* holders, size_t capacity) {
    const bool pty = major(device) == kPtySlaveMajor;
    const long ptyIndex = static_cast<long>(minor(device));
    const dev_t ptmx = makedev(kPtmxMajor, kPtmxMinor);
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    size_t found = 0;
    while (dirent* process = readdir(proc)) {
        long pid = 0;
        if (!ParseNumber(process->d_name, &pid) || pid == self) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
        DIR* fds = opendir(path);
        if (fds == nullptr) continue;  // gone, or another user's
        bool holds = false;
        bool peer = false;
        while (dirent* entry = readdir(fds)) {
            long fd = 0;
            if (!ParseNumber(entry->d_name, &fd)) continue;
            char link[64];
            std::snprintf(link, sizeof link, "/proc/%ld/fd/%ld", pid, fd);
            // Only device nodes are looked at: a stat of a file on a hung
            // network file system would never return.
            char target[8];
            if (readlink(link, target, sizeof target) < 5 || std::memcmp(target, "/dev/", 5) != 0)
                continue;
            struct stat st {};
            if (stat(link, &st) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == device)
                holds = true;
            else if (pty && st.st_rdev == ptmx && PtyIndexOfMaster(pid, fd) == ptyIndex)
                peer = true;
        }
        closedir(fds);
        if (!holds || peer) continue;
        if (found < capacity) {
            DeviceHolder& h = holders[found];
            std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
            if (!ReadSmallFile(path, h.name, sizeof h.name)) continue;  // it has ended
            h.name[std::strcspn(h.name, "\n")] = 0;
            for (char* c = h.name; *c != 0; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
                    *c = '?';
            h.pid = static_cast<int>(pid);
        }
        ++found;
    }
    closedir(proc);
    return found;
}

std::shared_ptr<CommDevice> OpenDevicePort(int index) {
    std::string path;
    if (!ResolveComPort(index, &path)) {
        SetLastError(ENOENT);
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st {};
        // A terminal another program opened for itself alone.
        if (error == EBUSY && stat(path.c_str(), &st) == 0)
            SetBusyError(st);
        else
            SetLastError(static_cast<uint32_t>(error));
        return nullptr;
    }
    auto fail = [fd](int error) -> std::shared_ptr<CommDevice> {
        close(fd);
        SetLastError(static_cast<uint32_t>(error));
        return nullptr;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) return fail(ENODEV);
    // Not shared: one open at a time, also against other programs that lock
    // the device the same way, and none while another program has the
    // device open: that one would take the bytes and this one would see
    // none. The line is not touched before.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(errno);
        close(fd);
        SetBusyError(st);
        return nullptr;
    }
    if (S_ISCHR(st.st_mode)) {
        DeviceHolder holders[kNamedHolders];
        size_t count = ListDeviceHolders(st.st_rdev, holders, kNamedHolders);
        if (count > 0) {
            close(fd);
            SetBusyError(holders, count);
            return nullptr;
        }
    }
    bool terminal = isatty(fd) != 0;
    bool rfcomm = false;
    if (terminal) {
        termios t{};
        if (tcgetattr(fd, &t) != 0) return fail(errno);
        MakeRaw(&t);
        if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(errno);
        rfcomm = IsRfcomm(path, st);
    }
    int closeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (closeFd < 0) return fail(errno);
    int maskFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (maskFd < 0) {
        int error = errno;
        close(closeFd);
        return fail(error);
    }
    // Programs that do not lock see the line busy too while it is open here
    // (except root's); the port clears this again when it closes.
    if (terminal) ioctl(fd, TIOCEXCL);
    auto port = std::make_shared<TermiosPort>(fd, terminal, rfcomm, closeFd, maskFd);
    return port;
}

}  // namespace trelvix::platform::serial_detail
