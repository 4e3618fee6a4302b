// What the command-line tools share in reading their options.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace trelvix::tools {

// Prints the text (and more) on standard output and ends the program: status
// 0, or 1 when the text could not be written (a closed or full output).
[[noreturn]] inline void Answer(const char* text, const char* more = "") {
    std::fputs(text, stdout);
    std::fputs(more, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

// The option at argv[i] takes the whole decimal number after it, from low to
// high: moves i onto that number and stores it. False when there is none, or
// it is not a whole number in range.
inline bool OptionNumber(int argc, char** argv, int& i, long low, long high, long* value) {
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const long v = std::strtol(argv[++i], &end, 10);
    if (end == argv[i] || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

}  // namespace trelvix::tools
