// What the receiver said, as values: time, fix, position, velocity,
// precision, channels, DGPS and the receiver's text. The decoders (nmea/,
// sirf/) fill it on the reader thread and return a mask of what they set; the
// status screen is drawn from it, the time-to-first-fix stopwatch reads its
// fix, trelvix-replay prints it as JSON, and the UI thread reads consistent
// snapshots of it.
//
// Fixed size, trivially copyable, no allocation. Units are in the names:
// degrees, metres, metres per second, dB-Hz, milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trelvix {

// --- what a message set ---------------------------------------------------------
// A decoder returns the fields its message set (whether or not the values
// differ from before), so a reader knows what is new in this message.
using StateChanges = uint32_t;
constexpr StateChanges kSetUtc = 1u << 0;
constexpr StateChanges kSetFix = 1u << 1;  // kind, DGPS, receiver's code, satellites used
constexpr StateChanges kSetLatitude = 1u << 2;
constexpr StateChanges kSetLongitude = 1u << 3;
constexpr StateChanges kSetAltitudeMsl = 1u << 4;
constexpr StateChanges kSetAltitudeEllipsoid = 1u << 5;
constexpr StateChanges kSetGeoidSeparation = 1u << 6;
constexpr StateChanges kSetEcef = 1u << 7;
constexpr StateChanges kSetMapDatum = 1u << 8;
constexpr StateChanges kSetSpeed = 1u << 9;
constexpr StateChanges kSetCourse = 1u << 10;
constexpr StateChanges kSetClimb = 1u << 11;
constexpr StateChanges kSetHdop = 1u << 12;
constexpr StateChanges kSetOtherDops = 1u << 13;  // VDOP, PDOP, GDOP
constexpr StateChanges kSetHorizontalError = 1u << 14;
constexpr StateChanges kSetChannels = 1u << 15;
constexpr StateChanges kSetUsedInFix = 1u << 16;
constexpr StateChanges kSetDgpsStation = 1u << 17;      // GGA's station and age
constexpr StateChanges kSetDgpsCorrections = 1u << 18;  // a whole table (SiRF message 27)
constexpr StateChanges kSetDgpsCorrection = 1u << 19;   // one entry (SiRF message 29)
constexpr StateChanges kSetText = 1u << 20;
constexpr StateChanges kSetTimeOfWeek = 1u << 21;
// The kind of fix (and, from SiRF message 2, the satellites used) from a
// report other than the fix's own: GSA's mode, message 2's navigation mode.
constexpr StateChanges kSetFixMode = 1u << 22;
// Not fields: the receiver started talking this protocol (the first unit
// after the other protocol or none), and the end of an epoch, the unit that
// closes the receiver's reports for one fix (SiRF message 41, NMEA RMC).
constexpr StateChanges kEnteredNmea = 1u << 28;
constexpr StateChanges kEnteredSirf = 1u << 29;
constexpr StateChanges kEpochEnd = 1u << 30;

// --- the groups a view tells fresh from stale by --------------------------------
enum class StateGroup : uint8_t {
    Time,
    Fix,
    Position,
    Velocity,
    Precision,
    Channels,
    Dgps,
    Text,
};
constexpr int kStateGroupCount = 8;
// The group a field belongs to (kSet... bits of one group at a time).
constexpr StateChanges kGroupFields[kStateGroupCount] = {
    kSetUtc | kSetTimeOfWeek,
    kSetFix | kSetFixMode,
    kSetLatitude | kSetLongitude | kSetAltitudeMsl | kSetAltitudeEllipsoid | kSetGeoidSeparation |
        kSetEcef | kSetMapDatum,
    kSetSpeed | kSetCourse | kSetClimb,
    kSetHdop | kSetOtherDops | kSetHorizontalError,
    kSetChannels | kSetUsedInFix,
    kSetDgpsStation | kSetDgpsCorrections | kSetDgpsCorrection,
    kSetText,
};

// --- the values -------------------------------------------------------------------
struct UtcRecord {
    uint16_t year, month, day;  // as the receiver sent them; 0 until a date came
    uint16_t hour, minute, second, millisecond;
};

enum class FixKind : uint8_t {
    Unknown,  // no report yet
    None,     // the receiver reports no fix
    Fix,      // a fix whose dimension the report does not give (GGA)
    TwoD,
    ThreeD,
    DeadReckoning,
};

// A position from the satellites: a fix of any dimension, not dead reckoning.
inline bool IsPositionFix(FixKind kind) {
    return kind == FixKind::Fix || kind == FixKind::TwoD || kind == FixKind::ThreeD;
}

struct FixRecord {
    FixKind kind;
    bool dgps;  // corrections applied
    // The receiver's own code for it: GGA's fix quality, or message 41's
    // navigation type (bits 0-2 the mode, bit 7 DGPS).
    int32_t receiverCode;
    int32_t satellitesUsed;
};

struct PositionRecord {
    double latitudeDegrees;   // north positive
    double longitudeDegrees;  // east positive
    double altitudeMslMetres;
    double altitudeEllipsoidMetres;
    double geoidSeparationMetres;
    double ecefXMetres, ecefYMetres, ecefZMetres;
    uint8_t mapDatum;  // the receiver's datum number (21: WGS-84)
};

struct VelocityRecord {
    double speedMetresPerSecond;
    double courseDegrees;  // true
    double climbMetresPerSecond;
};

struct PrecisionRecord {
    double hdop, vdop, pdop, gdop;
    double horizontalErrorMetres;  // the receiver's estimate
};

constexpr int kChannelCount = 12;
struct ChannelRecord {
    int32_t prn;  // 0: nothing in this channel
    double azimuthDegrees;
    double elevationDegrees;
    double cn0DbHz;
    uint16_t stateBits;  // SiRF tracking state; 0 in NMEA
    bool usedInFix;
};

struct DgpsCorrectionRecord {
    int32_t prn;
    double correctionMetres;
    double ageSeconds;
};

struct DgpsRecord {
    uint8_t source;      // SiRF: 0 none, 1 SBAS, 2 external RTCM, 3 internal beacon, 4 software
    int32_t stationId;   // GGA field 14
    int32_t ageSeconds;  // GGA field 13, whole seconds
    uint8_t correctionCount;
    DgpsCorrectionRecord correction[kChannelCount];
    DgpsCorrectionRecord latest;  // the entry the last message 29 carried
};

constexpr size_t kTextBytes = 256;
struct TextRecord {
    char text[kTextBytes];  // the last free text the receiver sent, NUL-terminated
    uint32_t count;         // texts received so far
};

// The groups lie in the order of StateGroup, each in one run of bytes, so
// that a publication copies only the groups a unit set.
struct ReceiverState {
    // Time
    UtcRecord utc;
    uint32_t timeOfWeekMs;  // SiRF message 41
    // Fix
    FixRecord fix;
    // Position
    PositionRecord position;
    // Velocity
    VelocityRecord velocity;
    // Precision
    PrecisionRecord precision;
    // Channels
    uint8_t channelCount;  // channels (SiRF) or satellites in view (NMEA), at most 12
    ChannelRecord channel[kChannelCount];
    uint64_t usedPrns;  // bit n-1: PRN n (1 to 64) used in the fix
    // Dgps
    DgpsRecord dgps;
    // Text
    TextRecord text;
    // Of every group:
    StateChanges fieldsSet;  // every kSet... field set since the reset
    // Per StateGroup: the monotonic tick count (milliseconds) of the last
    // message that set a field of the group; 0 never.
    uint32_t setAtMs[kStateGroupCount];
};
static_assert(std::is_trivially_copyable_v<ReceiverState>);

// --- the reader thread's copy ---------------------------------------------------
// The state as the decoders leave it, owned by the thread that feeds the
// framer (the reader thread; the tools' main thread).
extern ReceiverState gReceiverState;

// Notes the fields in `changes` as set and the time of their groups.
void StampReceiverState(StateChanges changes, uint32_t nowMs);

// Adds a PRN the receiver names as used in the fix to usedPrns (1-64; any
// other value, an empty slot among them, adds nothing).
inline void AddUsedPrn(ReceiverState& state, int64_t prn) {
    if (prn >= 1 && prn <= 64) state.usedPrns |= uint64_t{1} << (prn - 1);
}

// Marks the channels whose PRN is in usedPrns as used in the fix.
void MarkChannelsUsedInFix(ReceiverState& state);

// --- the hand-over ----------------------------------------------------------------
// The reader thread publishes its copy after each unit that set something;
// any other thread takes a snapshot. A seqlock over the state's words: the
// publisher never waits and allocates nothing; a snapshot is one whole
// publication (never a latitude of one fix and a longitude of another), tried
// again if a publication ran meanwhile. A publication copies the groups of
// the fields in `changes` (and the times); the others are as published before.
void PublishReceiverState(StateChanges changes = ~StateChanges{0});
// Copies the last published state into out; returns its publication count
// (0: nothing published since the reset).
uint32_t ReadReceiverState(ReceiverState* out);

// Program-start state (tests): everything zero, nothing published.
void ResetReceiverState();

}  // namespace trelvix
