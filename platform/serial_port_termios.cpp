// Serial ports on termios: the device that the registry maps to "COMn:".
//
// What the port driver reports is made from what the device is:
// - a terminal line (a UART, a USB serial adapter, a pseudo-terminal) offers
//   the rates termios knows, 5 to 8 data bits, one or two stop bits, every
//   parity and software flow control; rates beyond the fixed flags can be
//   set by number, which dwMaxBaud BAUD_USER says;
// - a line with modem lines (one that answers TIOCMGET: a UART, a USB serial
//   adapter, an RFCOMM line) is an RS-232 port with the DTR/DSR and RTS/CTS
//   handshakes and carrier detect; a pseudo-terminal has no modem lines and
//   claims none of these, and its kind is unspecified (PST_UNSPECIFIED): no
//   line is behind it, and what holds its other side (the simulator, socat
//   bridging a network socket, a terminal) cannot be told from here;
// - a Bluetooth RFCOMM line has no rate of its own: its driver reports the
//   128000 flag alone as maximum and settable rate (BAUD_128K_ONLY_MARKER);
// - another character device or a FIFO (the kernel's GNSS devices) is a plain
//   byte stream of no known kind: no settable parameter, a BaudRate of 0, its
//   settings taken without effect, and a receive queue count of 0 where the
//   device answers no queue query.
// Line errors come from the kernel's counters (TIOCGICOUNT); a line without
// counters (a pseudo-terminal) has no errors.
//
// The port shows the line as it was found: the open changes only what no
// line setting shows (echo, line editing, character translation, signals),
// so that nothing is echoed to the receiver meanwhile, and leaves rate,
// frame, flow control and the read time-outs (VMIN/VTIME) as they are until
// SetCommState. When the port closes, the line gets back every setting it
// had when it was opened.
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
// How long the search for them may take: it looks at every open file of
// every process it may see, which takes most of a second on a machine with
// 100,000 of them (SetHolderSearchLimit).
std::atomic<int> gHolderSearchMs{kDefaultHolderSearchMs};
// A process with more open files than this is looked at last, once every
// smaller one has been: a holder of a serial line (gpsd, a cat, a terminal
// program) has few, and one server with many thousands should not use up
// the search's time before the others are seen.
constexpr size_t kSmallFileTable = 256;
// How many such processes are put off; any further one is looked at in turn.
constexpr size_t kPutOff = 64;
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

// Raw 8-bit line discipline: no echo, no line editing, no CR/LF translation,
// no signals; the receiver and the line stay on. What the line settings (DCB)
// show is left alone: rate, frame, parity checking, flow control.
void MakeRaw(termios* t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXANY | IUCLC | IMAXBEL);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag |= CREAD | CLOCAL;
    // Reads are non-blocking and timed here (COMMTIMEOUTS); a minimum of 0
    // would make an empty line read as a hang-up.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

// The read time-outs that the line's VMIN and VTIME (tenths of a second)
// stand for: VMIN 0 and VTIME 0 return at once with what is there; VMIN 0
// waits up to VTIME for the first byte; VMIN > 0 with VTIME returns once the
// line stays quiet that long after a byte; VMIN > 0 alone waits for the
// bytes (no time-out). Nothing limits a write.
COMMTIMEOUTS TimeoutsOfLine(const termios& t) {
    COMMTIMEOUTS out{};
    const uint32_t vtimeMs = static_cast<uint32_t>(t.c_cc[VTIME]) * 100;
    if (t.c_cc[VMIN] == 0 && vtimeMs == 0) {
        out.ReadIntervalTimeout = MAXDWORD;
    } else if (t.c_cc[VMIN] == 0) {
        out.ReadIntervalTimeout = MAXDWORD;
        out.ReadTotalTimeoutMultiplier = MAXDWORD;
        out.ReadTotalTimeoutConstant = vtimeMs;
    } else {
        out.ReadIntervalTimeout = vtimeMs;
    }
    return out;
}

// Whether the two settings are the same line (what tcsetattr takes).
bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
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
    // original: the terminal's settings as they were found (restored at the
    // close); timeouts: what they stand for.
    TermiosPort(std::string path, int fd, bool terminal, bool rfcomm, const termios& original,
                const COMMTIMEOUTS& timeouts, int closeFd, int maskFd)
        : path_(std::move(path)),
          fd_(fd),
          terminal_(terminal),
          rfcomm_(rfcomm),
          original_(original),
          closeFd_(closeFd),
          maskFd_(maskFd),
          timeouts_(timeouts) {
        std::memset(&stored_, 0, sizeof stored_);
        stored_.DCBlength = sizeof(DCB);
        stored_.fBinary = 1;
        stored_.fDtrControl = DTR_CONTROL_ENABLE;
        stored_.fRtsControl = RTS_CONTROL_ENABLE;
        if (terminal_) {
            haveCounters_ = ioctl(fd_, TIOCGICOUNT, &clearBase_) == 0;
            eventBase_ = clearBase_;
            int lines = 0;
            modemLines_ = ioctl(fd_, TIOCMGET, &lines) == 0;
        }
    }

    ~TermiosPort() override {
        if (terminal_) {
            // The line as it was found, for the next program: a receiver
            // wired for RTS/CTS keeps its handshake. Pending output is not
            // waited for (a line held by its handshake would never drain).
            termios now{};
            if (tcgetattr(fd_, &now) == 0 && !SameLine(now, original_))
                tcsetattr(fd_, TCSANOW, &original_);
            // The exclusive-open flag would outlive this close on a line
            // whose other side stays open (a pseudo-terminal), and keep
            // everyone but root from opening it again.
            ioctl(fd_, TIOCNXCL);
        }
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
        p->dwProvSubType = modemLines_ ? PST_RS232 : PST_UNSPECIFIED;
        if (!terminal_) {
            p->dwSettableBaud = SettableBaudFlags();
            p->dwMaxBaud = BAUD_USER;
            return true;
        }
        p->dwProvCapabilities =
            PCF_PARITY_CHECK | PCF_XONXOFF | PCF_SETXCHAR | PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
        p->dwSettableParams =
            SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
        if (modemLines_) {
            p->dwProvCapabilities |= PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD;
            p->dwSettableParams |= SP_RLSD;
        }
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
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | INPCK);
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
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
        // none).
        if (modemLines_) {
            int dtr = TIOCM_DTR;
            if (state.fDtrControl == DTR_CONTROL_DISABLE) ioctl(fd_, TIOCMBIC, &dtr);
            if (state.fDtrControl == DTR_CONTROL_ENABLE) ioctl(fd_, TIOCMBIS, &dtr);
            int rts = TIOCM_RTS;
            if (state.fRtsControl == RTS_CONTROL_DISABLE) ioctl(fd_, TIOCMBIC, &rts);
            if (state.fRtsControl == RTS_CONTROL_ENABLE) ioctl(fd_, TIOCMBIS, &rts);
        }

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

    std::string DevicePath() const override { return path_; }

    bool Close() override {
        if (closed_.exchange(true, std::memory_order_acq_rel)) return Fail(EBADF);
        Signal(closeFd_);
        return true;
    }

  private:
    using Clock = std::chrono::steady_clock;

    const std::string path_;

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
    const termios original_;   // a terminal's settings when it was opened
    const int closeFd_;        // readable once the handle is closed
    const int maskFd_;         // signalled by every SetCommMask
    bool modemLines_ = false;  // DTR, RTS, CTS, DSR and DCD answer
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

// Whether the character device `device` is a terminal, for a device that
// could not be opened to ask: the kernel lists every terminal driver with its
// major number and range of minor numbers in /proc/tty/drivers
// ("usbserial  /dev/ttyUSB  188 0-511 serial").
bool IsTerminalDevice(dev_t device) {
    std::FILE* drivers = std::fopen("/proc/tty/drivers", "re");
    if (drivers == nullptr) return false;
    bool terminal = false;
    char line[256];
    while (!terminal && std::fgets(line, sizeof line, drivers) != nullptr) {
        unsigned major_ = 0;
        unsigned first = 0;
        unsigned last = 0;
        char range[32];
        if (std::sscanf(line, "%*s %*s %u %31s", &major_, range) != 2) continue;
        int n = std::sscanf(range, "%u-%u", &first, &last);
        if (n < 1) continue;
        if (n == 1) last = first;
        terminal = major(device) == major_ && minor(device) >= first && minor(device) <= last;
    }
    std::fclose(drivers);
    return terminal;
}

// The detail of a busy terminal: the processes that hold it, as far as they
// can be seen and found within the search's time: " (held by gpsd, pid 812;
// cat, pid 900)", with "; and possibly more" when the time ran out first.
std::string BusyDetail(uint64_t device) {
    DeviceHolder holders[kNamedHolders];
    bool complete = true;
    const size_t count =
        ListDeviceHolders(static_cast<dev_t>(device), holders, kNamedHolders,
                          gHolderSearchMs.load(std::memory_order_relaxed), &complete);
    if (count == 0) return "";
    return " (held by " + HolderList(holders, count, kNamedHolders, complete) + ")";
}

// "Device or resource busy". A terminal's holders are named, once the text
// is shown (BusyDetail); another device (/dev/null, a FIFO) is held by
// programs that have nothing to do with a receiver, and is not explained.
void SetBusyError(dev_t device, bool terminal) {
    if (terminal)
        SetLastErrorDeferredDetail(EBUSY, BusyDetail, static_cast<uint64_t>(device));
    else
        SetLastError(EBUSY);
}

}  // namespace

bool IsRfcomm(const std::string& path, const struct stat& st) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.compare(0, 6, "rfcomm") == 0 || major(st.st_rdev) == kRfcommMajor;
}

namespace {

// One search for the holders of a device.
struct HolderSearch {
    dev_t device;
    bool pty;       // a pseudo-terminal's slave: its peer does not count
    long ptyIndex;  // its number
    bool limited;
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;

    bool OutOfTime() {
        if (!timedOut && limited && std::chrono::steady_clock::now() >= deadline) timedOut = true;
        return timedOut;
    }
};

enum class Look : uint8_t { Holds, DoesNot, TooMany, OutOfTime };

// Whether process pid holds the device (other than as its peer). TooMany when
// it has more than `limit` descriptors, OutOfTime when the search's time ran
// out first: nothing is said about it then.
Look LookAtProcess(HolderSearch& search, long pid, size_t limit) {
    const dev_t ptmx = makedev(kPtmxMajor, kPtmxMinor);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
    DIR* fds = opendir(path);
    if (fds == nullptr) return Look::DoesNot;  // gone, or another user's
    bool holds = false;
    bool peer = false;
    size_t seen = 0;
    Look result = Look::DoesNot;
    while (dirent* entry = readdir(fds)) {
        long fd = 0;
        if (!ParseNumber(entry->d_name, &fd)) continue;
        if (++seen > limit) {
            result = Look::TooMany;
            break;
        }
        if (seen % 64 == 0 && search.OutOfTime()) {
            result = Look::OutOfTime;
            break;
        }
        char link[64];
        std::snprintf(link, sizeof link, "/proc/%ld/fd/%ld", pid, fd);
        // Only device nodes are looked at: a stat of a file on a hung
        // network file system would never return.
        char target[8];
        if (readlink(link, target, sizeof target) < 5 || std::memcmp(target, "/dev/", 5) != 0)
            continue;
        struct stat st {};
        if (stat(link, &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        if (st.st_rdev == search.device)
            holds = true;
        else if (search.pty && st.st_rdev == ptmx && PtyIndexOfMaster(pid, fd) == search.ptyIndex)
            peer = true;
    }
    closedir(fds);
    if (result != Look::DoesNot) return result;
    return holds && !peer ? Look::Holds : Look::DoesNot;
}

}  // namespace

size_t ListDeviceHolders(dev_t device, DeviceHolder* holders, size_t capacity, int budgetMs,
                         bool* complete) {
    HolderSearch search{device, major(device) == kPtySlaveMajor, static_cast<long>(minor(device)),
                        budgetMs >= 0,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs)};
    if (complete != nullptr) *complete = true;
    const pid_t self = getpid();
    size_t found = 0;
    // A holder is named with its command name; one that ended meanwhile is
    // not counted.
    auto note = [&](long pid) {
        if (found < capacity) {
            DeviceHolder& h = holders[found];
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
            if (!ReadSmallFile(path, h.name, sizeof h.name)) return;
            h.name[std::strcspn(h.name, "\n")] = 0;
            for (char* c = h.name; *c != 0; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
                    *c = '?';
            h.pid = static_cast<int>(pid);
        }
        ++found;
    };
    long putOff[kPutOff];
    size_t putOffCount = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (dirent* process = readdir(proc)) {
        long pid = 0;
        if (!ParseNumber(process->d_name, &pid) || pid == self) continue;
        if (search.OutOfTime()) break;
        const size_t limit = putOffCount < kPutOff ? kSmallFileTable : SIZE_MAX;
        const Look look = LookAtProcess(search, pid, limit);
        if (look == Look::TooMany) putOff[putOffCount++] = pid;
        if (look == Look::Holds) note(pid);
    }
    closedir(proc);
    for (size_t i = 0; i < putOffCount && !search.OutOfTime(); ++i)
        if (LookAtProcess(search, putOff[i], SIZE_MAX) == Look::Holds) note(putOff[i]);
    if (complete != nullptr && search.timedOut) *complete = false;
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
            SetBusyError(st.st_rdev, S_ISCHR(st.st_mode) && IsTerminalDevice(st.st_rdev));
        else
            SetLastError(static_cast<uint32_t>(error));
        return nullptr;
    }
    termios original{};
    bool changed = false;  // the line is no longer as found
    auto fail = [fd, &original, &changed](int error) -> std::shared_ptr<CommDevice> {
        if (changed) tcsetattr(fd, TCSANOW, &original);
        close(fd);
        SetLastError(static_cast<uint32_t>(error));
        return nullptr;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) return fail(ENODEV);
    const bool terminal = isatty(fd) != 0;
    // Not shared: one open at a time, also against other programs that lock
    // the device the same way or keep it to themselves (gpsd does; only root
    // gets this far then): that one would take the bytes and this one would
    // see none. Who holds it is looked for only when it is refused, and only
    // when the refusal is shown: that search reads every open file of every
    // process. The line is not touched before.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(errno);
        close(fd);
        SetBusyError(st.st_rdev, terminal);
        return nullptr;
    }
    int exclusive = 0;
    if (terminal && ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        close(fd);
        SetBusyError(st.st_rdev, true);
        return nullptr;
    }
    bool rfcomm = false;
    COMMTIMEOUTS timeouts{};
    if (terminal) {
        // The settings as found are kept before anything changes: the port
        // reports them until SetCommState, and gives them back at the close.
        if (tcgetattr(fd, &original) != 0) return fail(errno);
        timeouts = TimeoutsOfLine(original);
        termios t = original;
        MakeRaw(&t);
        if (!SameLine(t, original)) {
            if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(errno);
            changed = true;
        }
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
    auto port = std::make_shared<TermiosPort>(path, fd, terminal, rfcomm, original, timeouts,
                                              closeFd, maskFd);
    return port;
}

size_t ListBusyTerminalHolders(dev_t device, DeviceHolder* holders, size_t capacity,
                               bool* complete) {
    if (complete != nullptr) *complete = true;
    if (!IsTerminalDevice(device)) return 0;
    return ListDeviceHolders(device, holders, capacity,
                             gHolderSearchMs.load(std::memory_order_relaxed), complete);
}

std::string HolderList(const DeviceHolder* holders, size_t count, size_t capacity, bool complete) {
    std::string list;
    for (size_t i = 0; i < count && i < capacity; ++i)
        list += (i == 0 ? "" : "; ") + std::string(holders[i].name) + ", pid " +
                std::to_string(holders[i].pid);
    if (count > capacity) list += "; " + std::to_string(count - capacity) + " more";
    if (count > 0 && !complete) list += "; and possibly more";
    return list;
}

}  // namespace trelvix::platform::serial_detail

namespace trelvix::platform {

void SetHolderSearchLimit(int milliseconds) {
    serial_detail::gHolderSearchMs.store(milliseconds, std::memory_order_relaxed);
}

}  // namespace trelvix::platform
