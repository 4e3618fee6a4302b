// What the command-line tools share in reading their options.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trelvix::tools {

// Prints the text (and more) on standard output and ends the program: status
// 0, or 1 when the text could not be written (a closed or full output).
[[noreturn]] inline void Answer(const char* text, const char* more = "") {
    std::fputs(text, stdout);
    std::fputs(more, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

// Says on standard error what the option at argv[i] takes and, when it has a
// value, that this is not one: "trelvix-sim: --epoch takes a number from 10
// to 60000, not "nan"".
inline void OptionValueError(int argc, char** argv, int i, const char* what, double low,
                             double high) {
    const char* slash = std::strrchr(argv[0], '/');
    std::fprintf(stderr, "%s: %s takes %s from %.10g to %.10g", slash ? slash + 1 : argv[0],
                 argv[i], what, low, high);
    if (i + 1 < argc) std::fprintf(stderr, ", not \"%s\"", argv[i + 1]);
    std::fputc('\n', stderr);
}

// The option at argv[i] takes the whole decimal number after it, from low to
// high: moves i onto that number and stores it. False, said on standard
// error, when there is none, or it is not a whole number in range.
inline bool OptionNumber(int argc, char** argv, int& i, long low, long high, long* value) {
    if (i + 1 < argc) {
        const char* text = argv[i + 1];
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(text, &end, 10);
        if (errno == 0 && end != text && *end == '\0' && v >= low && v <= high) {
            *value = v;
            ++i;
            return true;
        }
    }
    OptionValueError(argc, argv, i, "a whole number", static_cast<double>(low),
                     static_cast<double>(high));
    return false;
}

// The same for a decimal number ("2.5", "1e3"): a finite one, from low to
// high. Not-a-number and the infinities are no numbers here: they would pass
// any range check made with comparisons.
inline bool OptionDecimal(int argc, char** argv, int& i, double low, double high, double* value) {
    if (i + 1 < argc) {
        const char* text = argv[i + 1];
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(text, &end);
        if (errno == 0 && end != text && *end == '\0' && std::isfinite(v) && v >= low &&
            v <= high) {
            *value = v;
            ++i;
            return true;
        }
    }
    OptionValueError(argc, argv, i, "a number", low, high);
    return false;
}

}  // namespace trelvix::tools
