// The simulated SiRF receiver: its settings, its navigation output once an
// epoch (NMEA sentences or SiRF binary messages) and its answers to the
// commands that arrive over the line. Everything is driven from outside with a
// millisecond clock, so tests run it in-process without waiting, and the
// program runs it from its line loop.
//
// Output goes into Receiver::tx; the line loop sends it at the line rate. A
// protocol switch empties tx (what had not gone out yet is lost, as when a
// real receiver re-initialises its UART) and changes protocol and baud. A
// rate change of message 134 instead waits until its acknowledgement has gone
// out at the old rate (BytesAtCurrentRate, BytesSent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/sim/sim_wire.h"

namespace sim {

enum class Protocol : uint8_t { Nmea, Sirf };
enum class Firmware : uint8_t { Standard, Xtrac, Gsw3 };

// The ten sentences of the NMEA rate table, in the order of message 129.
enum NmeaSlot : uint8_t { kGga, kGll, kGsa, kGsv, kRmc, kVtg, kMss, kUser8, kZda, kUser10 };
constexpr int kNmeaSlots = 10;

// The kinds of restart, and each one's time to first fix: epochs (seconds
// of the receiver's clock) from low to high, drawn from a source seeded by
// ReceiverConfig::seed at each restart.
enum class RestartKind : uint8_t { Snap, Hot, Warm, Cold, Factory };
struct TtffRange {
    uint32_t low, high;
};
constexpr TtffRange kTtffRanges[] = {{1, 1}, {2, 4}, {10, 15}, {30, 40}, {45, 60}};
constexpr TtffRange TtffOf(RestartKind kind) {
    return kTtffRanges[static_cast<int>(kind)];
}
const char* RestartName(RestartKind kind);

constexpr int kChannels = 12;

struct ReceiverConfig {
    Protocol protocol = Protocol::Nmea;
    uint32_t baud = 4800;
    Firmware firmware = Firmware::Standard;
    // The point the receiver walks around: degrees, metres above mean sea level.
    double latitude = 52.0907;
    double longitude = 5.1214;
    double altitude = 12.0;
    // Real milliseconds per navigation epoch; each epoch is one second of the
    // receiver's clock whatever its real length.
    uint32_t epochMs = 1000;
    // UTC at power-on, seconds since 1970; 0 takes the host clock then.
    int64_t startUtc = 0;
    bool nmeaChecksums = true;
    // Powers on as after a cold start (no almanac, ephemeris or position): the
    // first fix takes a cold restart's time instead of coming at once.
    bool coldStart = false;
    // Seeds the spread of the times to first fix.
    uint32_t seed = 1;
    // A factory reset brings the receiver back in NMEA (at the same rate), as
    // some firmware does.
    bool factoryResetToNmea = false;
};

struct Satellite {
    uint8_t prn;
    double elevation;  // degrees
    double azimuth;    // degrees
    uint8_t cn0;       // dB-Hz
    bool tracked;
};

struct Receiver {
    ReceiverConfig config;
    Protocol protocol = Protocol::Nmea;
    uint32_t baud = 4800;

    std::string tx;  // bytes waiting for the line
    // A rate change (message 134) waiting for the first switchAfter bytes of
    // tx, its acknowledgement included, to go out at the old rate; 0 = none.
    uint32_t pendingBaud = 0;
    size_t switchAfter = 0;
    std::function<void(const std::string&)> log;  // one decoded line per command (optional)

    InputParser parser;

    // Settings: the last accepted Set payload of each message ID, byte for byte.
    uint8_t settings[256][32] = {};
    uint8_t settingsLength[256] = {};
    uint8_t nmeaRate[kNmeaSlots] = {};
    bool nmeaChecksum[kNmeaSlots] = {};
    uint8_t sirfRate[256] = {};
    bool developmentText = false;
    bool debugMessages = false;
    int channels = kChannels;

    // Clock.
    bool poweredOn = false;
    uint64_t nextEpochMs = 0;
    uint32_t epoch = 0;  // navigation epochs since power-on
    int64_t utcAtPowerOn = 0;
    double centreLatitude = 0, centreLongitude = 0, centreAltitude = 0;

    // Acquisition after the last (re)start.
    uint32_t restartEpoch = 0;
    uint32_t ttff = 1;  // epochs
    RestartKind restartKind = RestartKind::Snap;
    uint32_t ttffNoise = 1;         // pseudo-random state of the times to first fix
    bool awaitingFirstFix = false;  // a restart whose first fix is still to be logged
    uint64_t restartAtMs = 0;       // when the reset arrived
    // Bytes at the front of tx up to the end of the first fix's report
    // (message 41 or GGA), still to go out (0: none waiting); the arrival of
    // the reset it follows; the clock of the last Tick.
    size_t fixReportBytes = 0;
    uint64_t fixReportRestartMs = 0;
    uint64_t clockMs = 0;

    // TricklePower cycling.
    bool trickle = false;
    bool awake = true;
    uint64_t sleepAtMs = 0;
    uint64_t wakeAtMs = 0;

    uint32_t noise = 1;  // pseudo-random state for C/N0 and corrections

    // This epoch's sky and fix (filled by ComputeEpoch).
    Satellite sky[kChannels] = {};
    bool fix = false;
    int tracked = 0;
    double latitude = 0, longitude = 0, altitudeMsl = 0;
    double speed = 0, course = 0;  // m/s, degrees
    double velocityEast = 0, velocityNorth = 0;
    int64_t utc = 0;
    bool dgps = false;
};

void InitReceiver(Receiver& r, const ReceiverConfig& config);

// Power comes on (the other side opened the line for the first time): boot
// text, then an epoch every epochMs.
void PowerOn(Receiver& r, uint64_t nowMs);

// Everything that falls due by nowMs: navigation epochs and TricklePower
// transitions.
void Tick(Receiver& r, uint64_t nowMs);

// Bytes that arrived from the other side at the right line speed.
void Receive(Receiver& r, const uint8_t* data, size_t n, uint64_t nowMs);

// How many bytes at the front of tx go out at the current rate: all of tx,
// or those before a rate change that waits for them.
size_t BytesAtCurrentRate(const Receiver& r);

// The line has sent (or lost) the first n bytes of tx, n <= BytesAtCurrentRate:
// they leave tx, and a rate change that waited for them takes effect.
void BytesSent(Receiver& r, size_t n);

// One command, already framed and checked.
void HandleNmeaCommand(Receiver& r, const char* body, uint64_t nowMs);
void HandleSirfCommand(Receiver& r, const uint8_t* payload, size_t n, uint64_t nowMs);

// The current epoch's state (sky, position, time) and its output.
void ComputeEpoch(Receiver& r);
void EmitEpoch(Receiver& r);

// The software version text of message 6 for the firmware flavour.
const char* SoftwareVersion(Firmware firmware);

// The message-43 answer layout: the Set payload of sub-ID id (byte 0 = id);
// length 0 when id cannot be polled with message 168.
size_t CurrentSettings(Receiver& r, uint8_t id, uint8_t* out);

// Message 19 as answered to poll 152 (65 bytes).
constexpr size_t kNavigationParametersLength = 65;
void BuildNavigationParameters(Receiver& r, uint8_t* out);

// Helpers the tests share with the model.
bool SupportedBaud(uint32_t baud);
void GpsTime(int64_t utc, uint32_t* week, uint32_t* secondsOfWeek);

}  // namespace sim
