// trelvix-sim: a SiRF receiver on a pseudo-terminal, for running and testing
// Trelvix with no GPS attached. See docs/simulator.md.
//
// The first line on standard output is the device to open. The receiver
// powers up a short time after that device is first opened (so that the
// opener has set its line speed by the time the boot text goes out), then
// sends its navigation output once an epoch and answers the commands it
// receives, at the line rate of its own baud rate; when the other side's line
// speed differs, the other side gets garbage instead, as from a real UART.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "tools/sim/sim_line.h"
#include "tools/sim/sim_receiver.h"
#include "tools/sim/sim_wire.h"
#include "tools/tool_options.h"

using namespace trelvix;

namespace {

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t silenceRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

void OnSilenceSignal(int) {
    silenceRequested = 1;
}

struct Options {
    sim::ReceiverConfig receiver;
    int registerIndex = -1;
    bool script = false;
    const char* logPath = nullptr;
    const char* sentPath = nullptr;
    const char* replayPath = nullptr;
    uint32_t replayRate = 0;  // bytes per second; 0 = baud / 10
    double duration = 0;      // seconds; 0 = until stopped
    uint32_t bootDelayMs = 250;
    bool help = false;
    bool version = false;
};

const char kUsage[] =
    "usage: trelvix-sim [options]\n"
    "  --protocol nmea|sirf       protocol at power-on (default nmea)\n"
    "  --baud N                   the receiver's baud rate: 1200 2400 4800 9600 19200\n"
    "                             38400 57600 115200 (default 4800)\n"
    "  --firmware standard|xtrac|gsw3   firmware flavour (default standard)\n"
    "  --lat DEG --lon DEG --alt M      the point the receiver moves around\n"
    "  --epoch MS                 real milliseconds per one-second epoch (default 1000)\n"
    "  --fast                     same as --epoch 100\n"
    "  --cold-start               power on as after a cold start: no fix for 30-40 epochs\n"
    "  --start-utc S              UTC at power-on, seconds since 1970 (default: now)\n"
    "  --seed N                   seeds the spread of the times to first fix (default 1)\n"
    "  --factory-nmea             a factory reset brings the receiver back in NMEA\n"
    "  --no-checksums             NMEA sentences without checksums at power-on\n"
    "  --register N               appear as COMN: (N 0-9) in the registry file\n"
    "  --script                   print every received command to standard error\n"
    "  --log FILE                 write every received command to FILE\n"
    "  --sent FILE                write a copy of every byte put on the line to FILE\n"
    "  --replay FILE              send FILE in a loop instead of the receiver model\n"
    "  --rate BYTES_PER_S         replay rate (default baud / 10)\n"
    "  --duration S               exit after S seconds\n"
    "  --boot-delay MS            power up MS milliseconds after the device is first\n"
    "                             opened (default 250)\n"
    "  --help                     print this text and exit\n"
    "  --version                  print the version and exit\n";

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        // A numeric option's value, in got; said on standard error when bad.
        double got = 0;
        auto number = [&](double low, double high) {
            return tools::OptionDecimal(argc, argv, i, low, high, &got);
        };
        const char* v = nullptr;
        if (arg == "--protocol") {
            if (!value(&v)) return false;
            if (std::strcmp(v, "nmea") == 0) {
                o->receiver.protocol = sim::Protocol::Nmea;
            } else if (std::strcmp(v, "sirf") == 0) {
                o->receiver.protocol = sim::Protocol::Sirf;
            } else {
                return false;
            }
        } else if (arg == "--baud") {
            if (!number(1, 1e7) || !sim::SupportedBaud(static_cast<uint32_t>(got))) return false;
            o->receiver.baud = static_cast<uint32_t>(got);
        } else if (arg == "--firmware") {
            if (!value(&v)) return false;
            if (std::strcmp(v, "standard") == 0) {
                o->receiver.firmware = sim::Firmware::Standard;
            } else if (std::strcmp(v, "xtrac") == 0) {
                o->receiver.firmware = sim::Firmware::Xtrac;
            } else if (std::strcmp(v, "gsw3") == 0) {
                o->receiver.firmware = sim::Firmware::Gsw3;
            } else {
                return false;
            }
        } else if (arg == "--lat") {
            if (!number(-89.9, 89.9)) return false;
            o->receiver.latitude = got;
        } else if (arg == "--lon") {
            if (!number(-180, 180)) return false;
            o->receiver.longitude = got;
        } else if (arg == "--alt") {
            if (!number(-1000, 20000)) return false;
            o->receiver.altitude = got;
        } else if (arg == "--epoch") {
            if (!number(10, 60000)) return false;
            o->receiver.epochMs = static_cast<uint32_t>(got);
        } else if (arg == "--fast") {
            o->receiver.epochMs = 100;
        } else if (arg == "--cold-start") {
            o->receiver.coldStart = true;
        } else if (arg == "--start-utc") {
            if (!number(1, 4102444800.0) || got != std::floor(got)) return false;
            o->receiver.startUtc = static_cast<int64_t>(got);
        } else if (arg == "--seed") {
            if (!number(1, 4294967295.0) || got != std::floor(got)) return false;
            o->receiver.seed = static_cast<uint32_t>(got);
        } else if (arg == "--factory-nmea") {
            o->receiver.factoryResetToNmea = true;
        } else if (arg == "--no-checksums") {
            o->receiver.nmeaChecksums = false;
        } else if (arg == "--register") {
            if (!number(0, 9) || got != static_cast<int>(got)) return false;
            o->registerIndex = static_cast<int>(got);
        } else if (arg == "--script") {
            o->script = true;
        } else if (arg == "--log") {
            if (!value(&o->logPath)) return false;
        } else if (arg == "--sent") {
            if (!value(&o->sentPath)) return false;
        } else if (arg == "--replay") {
            if (!value(&o->replayPath)) return false;
        } else if (arg == "--rate") {
            if (!number(1, 1e7)) return false;
            o->replayRate = static_cast<uint32_t>(got);
        } else if (arg == "--duration") {
            if (!number(0.001, 1e7)) return false;
            o->duration = got;
        } else if (arg == "--boot-delay") {
            if (!number(0, 60000)) return false;
            o->bootDelayMs = static_cast<uint32_t>(got);
        } else if (arg == "--help") {
            o->help = true;
        } else if (arg == "--version") {
            o->version = true;
        } else {
            return false;
        }
    }
    return true;
}

uint64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

void SleepMs(int ms) {
    timespec t{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&t, nullptr);
}

bool ReadFile(const char* path, std::string* data) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data->append(chunk, n);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string RegistryKey(int index) {
    return u"Drivers\\BuiltIn\\TrelvixSim" + Widen(std::to_string(index));
}

// The key's values in one save: a simulator killed meanwhile leaves the key
// whole or not there, never a key that names no device.
bool Register(int index, const std::string& devicePath) {
    return platform::RegistrySetValues(
        RegistryKey(index),
        {platform::RegistryStringValue(u"Prefix", u"COM"),
         platform::RegistryDwordValue(u"Index", static_cast<uint32_t>(index)),
         platform::RegistryStringValue(u"FriendlyName", u"Simulated SiRF receiver"),
         platform::RegistryStringValue(u"DevicePath", Widen(devicePath))});
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("trelvix-sim %s\n", TRELVIX_VERSION);
        return 0;
    }

    std::string replay;
    if (options.replayPath != nullptr) {
        if (!ReadFile(options.replayPath, &replay) || replay.empty()) {
            std::fprintf(stderr, "trelvix-sim: cannot read %s\n", options.replayPath);
            return 1;
        }
    }
    // An output file named by an option, or null when none is named; false
    // when it cannot be written.
    auto openOutput = [](const char* path, FILE** file) {
        *file = nullptr;
        if (path == nullptr) return true;
        *file = std::fopen(path, "wb");
        if (*file == nullptr)
            std::fprintf(stderr, "trelvix-sim: cannot write %s: %s\n", path, std::strerror(errno));
        return *file != nullptr;
    };
    FILE* logFile = nullptr;
    FILE* sentFile = nullptr;
    if (!openOutput(options.logPath, &logFile) || !openOutput(options.sentPath, &sentFile))
        return 1;
    // A write to one of them that fails (a full disk) ends the run with the
    // file named: the copy asked for would have a hole.
    bool outputFailed = false;
    auto written = [&outputFailed](bool ok, const char* path) {
        if (ok || outputFailed) return;
        outputFailed = true;
        std::fprintf(stderr, "trelvix-sim: cannot write %s: %s\n", path, std::strerror(errno));
    };

    sim::Line line;
    std::string error;
    if (!sim::OpenLine(line, &error)) {
        std::fprintf(stderr, "trelvix-sim: %s\n", error.c_str());
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction silence {};
    silence.sa_handler = OnSilenceSignal;
    sigemptyset(&silence.sa_mask);
    sigaction(SIGUSR1, &silence, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (options.registerIndex >= 0 && !Register(options.registerIndex, line.devicePath)) {
        std::fprintf(stderr, "trelvix-sim: cannot register COM%d: in %s\n", options.registerIndex,
                     platform::RegistryFilePath().c_str());
        platform::RegistryDeleteKey(RegistryKey(options.registerIndex));
        sim::CloseLine(line);
        return 1;
    }

    std::printf("%s\n", line.devicePath.c_str());
    std::fflush(stdout);

    sim::Receiver receiver;
    sim::InitReceiver(receiver, options.receiver);
    receiver.log = [&](const std::string& text) {
        if (options.script) {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
        }
        if (logFile != nullptr) {
            written(std::fprintf(logFile, "%s\n", text.c_str()) >= 0 && std::fflush(logFile) == 0,
                    options.logPath);
        }
    };
    bool replaying = !replay.empty();

    const uint64_t start = NowMs();
    uint64_t last = start;
    double credit = 0;  // bytes the line may send now
    bool open = false;
    uint64_t bootAt = 0;    // when the receiver powers up; 0 = not yet opened
    bool booted = false;    // powered up (a replay: sending)
    std::string heldInput;  // commands that arrived before the power-up
    uint32_t speedAtLastRead = 0;
    uint32_t lastSpeed = 0xFFFFFFFF;
    uint32_t garbleSeed = 0x6A09E667u;
    bool silent = false;     // SIGUSR1: sends nothing more
    uint64_t bytesSent = 0;  // put on the line so far
    uint8_t buffer[1024];

    // Takes n bytes read from the line (none: only notes the speed).
    auto take = [&](size_t n) {
        uint32_t speedNow = sim::LineSpeed(line);
        if (n > 0 && !replaying) {
            // The bytes were written after the previous read, at the speed
            // of then or of now: a client that writes a command and then
            // changes its own speed (gpsd after message 134) may have done
            // both since, so either counts.
            if (speedNow == receiver.baud || speedAtLastRead == receiver.baud) {
                if (booted) {
                    sim::Receive(receiver, buffer, n, NowMs());
                } else if (heldInput.size() < 4096) {
                    heldInput.append(reinterpret_cast<const char*>(buffer), n);
                }
            } else {
                // Sent at another speed: the receiver's UART sees noise.
                sim::ResetInputParser(receiver.parser);
                receiver.log("line: " + std::to_string(n) + " bytes garbled at " +
                             std::to_string(speedNow) + " baud");
            }
        }
        speedAtLastRead = speedNow;
    };

    while (stopRequested == 0 && !outputFailed) {
        if (silenceRequested != 0 && !silent) {
            // The receiver falls silent (its transmit wire cut), and says
            // how much it sent: every byte is on the line and in --sent.
            silent = true;
            if (sentFile != nullptr) {
                written(std::fclose(sentFile) == 0, options.sentPath);
                sentFile = nullptr;
            }
            std::printf("silent after %llu bytes\n", static_cast<unsigned long long>(bytesSent));
            std::fflush(stdout);
        }
        uint64_t now = NowMs();
        if (options.duration > 0 && static_cast<double>(now - start) >= options.duration * 1000) {
            break;
        }
        bool isOpen = sim::OtherSideOpen(line);
        if (open && !isOpen) {
            // What the other side wrote before it closed was on the wire
            // before the close: a receiver takes it whatever the other side
            // does next (a program that sends a switch command and then
            // reopens the port at the new rate), so it is read first, all of
            // it against the speeds of before the close.
            const uint32_t speedBefore = speedAtLastRead;
            for (size_t n; (n = sim::ReadLine(line, buffer, sizeof buffer, 0)) > 0;) {
                speedAtLastRead = speedBefore;
                take(n);
            }
        }
        if (isOpen != open) {
            open = isOpen;
            receiver.log(open ? "line: other side opened" : "line: other side closed");
            sim::ResetInputParser(receiver.parser);
            speedAtLastRead = 0;
            if (open && bootAt == 0) bootAt = now + options.bootDelayMs;
        }
        if (!booted && bootAt != 0 && now >= bootAt) {
            booted = true;
            if (!replaying) {
                sim::PowerOn(receiver, now);
                // What arrived while it came up waited in the UART's buffer.
                sim::Receive(receiver, reinterpret_cast<const uint8_t*>(heldInput.data()),
                             heldInput.size(), now);
            }
            heldInput.clear();
        }
        uint32_t speed = sim::LineSpeed(line);
        if (open && speed != lastSpeed) {
            lastSpeed = speed;
            receiver.log("line: speed " + std::to_string(speed) + ", receiver at " +
                         std::to_string(receiver.baud));
        }

        uint32_t rate =
            replaying && options.replayRate != 0 ? options.replayRate : receiver.baud / 10;
        if (open) {
            int wait = receiver.tx.empty() ? 5 : 2;
            take(sim::ReadLine(line, buffer, sizeof buffer, wait));
        } else {
            SleepMs(5);
        }

        now = NowMs();
        if (replaying) {
            while (booted && receiver.tx.size() < 4096) receiver.tx += replay;
        } else {
            sim::Tick(receiver, now);
        }

        credit += static_cast<double>(now - last) * rate / 1000.0;
        last = now;
        credit = std::min(credit, std::max(rate / 20.0, 1.0));  // at most 50 ms at once
        // Up to a rate change that waits for its acknowledgement to go out.
        size_t due = std::min(static_cast<size_t>(credit), sim::BytesAtCurrentRate(receiver));
        if (due > 0 && ((!open && replaying) || silent)) {
            due = 0;  // a replay waits for the other side
            credit = 0;
        }
        if (due > 0) {
            if (open) {
                uint8_t* chunk = reinterpret_cast<uint8_t*>(receiver.tx.data());
                if (sim::LineSpeed(line) != receiver.baud) {
                    for (size_t i = 0; i < due; ++i)
                        chunk[i] = sim::GarbleByte(chunk[i], garbleSeed);
                }
                const size_t onLine = sim::WriteLine(line, chunk, due);
                bytesSent += onLine;
                if (sentFile != nullptr && onLine > 0) {
                    written(std::fwrite(chunk, 1, onLine, sentFile) == onLine &&
                                std::fflush(sentFile) == 0,
                            options.sentPath);
                }
            }
            sim::BytesSent(receiver, due);
            credit -= static_cast<double>(due);
        }
        if (receiver.tx.empty()) credit = std::min(credit, 1.0);
    }

    if (options.registerIndex >= 0) platform::RegistryDeleteKey(RegistryKey(options.registerIndex));
    sim::CloseLine(line);
    if (logFile != nullptr) written(std::fclose(logFile) == 0, options.logPath);
    if (sentFile != nullptr) written(std::fclose(sentFile) == 0, options.sentPath);
    return outputFailed ? 1 : 0;
}
