// The other side's line speed as a number. Kept apart from sim_line.cpp: the
// kernel's termios2 (asm/termbits.h) cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace sim {

uint32_t SpeedToBaud(unsigned speed);

// Linux reports a speed that was set as a plain number (BOTHER, also for a
// standard rate) only through TCGETS2; a standard rate set with cfsetospeed
// comes back as its B constant. -1 when the query fails.
int64_t KernelLineSpeed(int fd) {
    termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0) return -1;
    unsigned code = settings.c_cflag & CBAUD;
    if (code == BOTHER) return settings.c_ospeed;
    return SpeedToBaud(code);
}

}  // namespace sim
