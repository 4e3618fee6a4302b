// The receiver's end of the cable: a pseudo-terminal whose other side (the
// slave device) the program opens as its serial port.
//
// Linux keeps one set of line settings per pseudo-terminal pair, and
// tcgetattr on the master returns the settings of the slave side. So the
// line speed that the other side sets with cfsetospeed/tcsetattr is what
// LineSpeed reads here, and it stays as set when the other side closes and
// reopens the device. A new pair starts at 38400 baud.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

struct Line {
    int master = -1;
    std::string devicePath;  // the slave device the program opens
};

// Creates the pseudo-terminal, puts it in raw mode (no echo, no line editing,
// no character translation in either direction) and makes the master
// non-blocking. False with a reason on failure.
bool OpenLine(Line& line, std::string* error);
void CloseLine(Line& line);

// The speed the other side has set, in baud: the standard rate of its B
// constant, or the number itself when it was set as an arbitrary rate
// (BOTHER). 0 for B0 and for a B constant this table does not know; the
// receiver's rate must match exactly (a UART at 4801 baud would still read a
// 4800-baud line, but no program sets such a rate by accident).
uint32_t LineSpeed(const Line& line);

// Whether the other side has the device open (the master reports a hang-up
// while nobody has it open).
bool OtherSideOpen(const Line& line);

// Waits up to timeoutMs for bytes from the other side; reads what is there
// into buffer and returns the count (0 when none). Bytes the other side wrote
// before it closed the device are still read: they were on the wire before
// the close.
size_t ReadLine(const Line& line, uint8_t* buffer, size_t size, int timeoutMs);

// Writes as much as the line takes now; the rest is lost like bytes sent on
// a cable whose other end does not read. Returns the count taken.
size_t WriteLine(const Line& line, const uint8_t* data, size_t n);

// Baud rate of a termios speed constant; 0 for B0 and unknown values.
uint32_t SpeedToBaud(unsigned speed);

}  // namespace sim
