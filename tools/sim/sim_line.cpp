/*
 * Plays one end of a serial cable over the master side of a pseudo-terminal. OpenLine has to
 * succeed first: it fills the Line whose descriptor the other calls work on, and CloseLine gives
 * that descriptor back. Waiting happens in poll alone, since the master is non-blocking, so reads
 * and writes return a short or zero count instead of stalling the caller. The speed is asked of
 * the kernel first and looked up in the table of B constants if that query fails.
 */
#include "tools/sim/sim_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

// A B constant is a code, not a number of baud (on Linux B9600 is 13), so it has to be mapped case
// by case.
uint32_t SpeedToBaud(unsigned speed) {
    switch (speed) {
        case B50:
            return 50;
        case B75:
            return 75;
        case B110:
            return 110;
        case B134:
            return 134;
        case B150:
            return 150;
        case B200:
            return 200;
        case B300:
            return 300;
        case B600:
            return 600;
        case B1200:
            return 1200;
        case B1800:
            return 1800;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        case B460800:
            return 460800;
        case B921600:
            return 921600;
        default:
            return 0;  // B0, or a speed outside the standard set (BOTHER)
    }
}

bool OpenLine(Line& line, std::string* error) {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        // The message is built before close, which may change errno. A negative fd means
        // posix_openpt itself failed and there is nothing to close.
        if (fd >= 0) close(fd);
        return false;
    }
    const char* name = ptsname(fd);
    if (name == nullptr) {
        *error = std::string("ptsname: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        *error = std::string("tcgetattr: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    cfmakeraw(&settings);
    // cfmakeraw leaves these two flags alone: CLOCAL ignores modem control lines, CREAD enables
    // reception.
    settings.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        *error = std::string("tcsetattr: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    // Open and close the other side once: from then on the master reports a
    // hang-up exactly while nobody has the device open, also before the first
    // open (a pair never opened would take bytes and keep them for whoever
    // opens it first).
    int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave >= 0) close(slave);
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    line.master = fd;
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied into
    // the string here.
    line.devicePath = name;
    return true;
}

void CloseLine(Line& line) {
    if (line.master >= 0) close(line.master);
    // With -1 stored, a second CloseLine does nothing instead of closing a number that may belong
    // to another file by then.
    line.master = -1;
}

int64_t KernelLineSpeed(int fd);  // sim_line_speed.cpp

uint32_t LineSpeed(const Line& line) {
    int64_t speed = KernelLineSpeed(line.master);
    // Zero is a valid answer (B0), so a negative value alone leads to the fallback.
    if (speed >= 0) return static_cast<uint32_t>(speed);
    termios settings;
    if (tcgetattr(line.master, &settings) != 0) return 0;
    return SpeedToBaud(static_cast<unsigned>(cfgetospeed(&settings)));
}

bool OtherSideOpen(const Line& line) {
    pollfd p{line.master, 0, 0};
    // POLLHUP is reported without being asked for, hence no events; the zero timeout makes this a
    // plain state query.
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

size_t ReadLine(const Line& line, uint8_t* buffer, size_t size, int timeoutMs) {
    pollfd p{line.master, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    // A hang-up also ends the poll at once, so while nobody has the device open this can return 0
    // long before timeoutMs has passed.
    if (r <= 0 || (p.revents & POLLIN) == 0) return 0;
    ssize_t n = read(line.master, buffer, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t WriteLine(const Line& line, const uint8_t* data, size_t n) {
    ssize_t w = write(line.master, data, n);
    return w > 0 ? static_cast<size_t>(w) : 0;
}

}  // namespace sim
