/*
 * Simulates a GPS receiver that speaks NMEA or SiRF binary, with a made-up sky and a walk in a
 * circle. InitReceiver and then PowerOn must run before Tick does anything but note the time; from
 * then on Tick advances the epochs, computing the state first and queuing its messages in tx
 * second. Receive assembles incoming bytes into units and hands them to the command handlers,
 * whose replies join the same queue. The caller drains tx within BytesAtCurrentRate and reports to
 * BytesSent, where a pending baud rate takes effect. Settings are kept as raw Set payloads indexed
 * by message ID, so readers use wire offsets.
 */
#include "tools/sim/sim_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// Converts the small offsets of the walk, where treating the earth as a sphere is close enough: 40
// m north is about 0.00036 degree.
constexpr double kMetresPerDegree = 111320.0;
constexpr double kGeoidSeparation = 47.0;  // metres, ellipsoid above mean sea level
constexpr double kKnot = 1852.0 / 3600.0;  // metres per second
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;
constexpr int64_t kGpsEpochUtc = 315964800;  // 1980-01-06 00:00:00 UTC
constexpr int64_t kLeapSeconds = 18;         // GPS time ahead of UTC
constexpr uint32_t kClockOffsetHz = 96250;
constexpr uint8_t kWgs84Datum = 21;

// The walk around the configured point: a circle at walking pace.
constexpr double kWalkRadius = 40.0;  // metres
// One lap of the 40 m circle is about 251 m, so it takes roughly 180 s at this pace.
constexpr double kWalkSpeed = 1.4;    // metres per second

// GPS satellites on the twelve channels, and the SBAS satellite that takes the
// last channel while SBAS is the correction source.
constexpr uint8_t kPrns[kChannels] = {2, 5, 7, 9, 12, 15, 17, 21, 24, 26, 29, 31};
// Applies while message 170 names no satellite, that is, while its PRN byte is 0.
constexpr uint8_t kDefaultSbasPrn = 124;

// The output messages the receiver produces, in the order of an epoch: 1 PPS
// time first (it belongs to the top of the second), then the navigation data.
constexpr uint8_t kSirfOutputs[] = {52, 41, 4, 2, 9, 27, 29};

// ValidSet uses this to accept message 166 for known outputs alone. EmitSirfMessage has a case for
// each ID in the list, so a new output needs both an entry and a case.
bool Produces(uint8_t id) {
    for (uint8_t output : kSirfOutputs) {
        if (output == id) return true;
    }
    return false;
}

// The Set messages the receiver takes, their payload lengths and whether
// message 168 polls them back.
struct SetMessage {
    uint8_t id;
    // Counts the ID byte too: 25 for message 128 means offsets 0 to 24.
    uint8_t length;
    bool pollable;
    const char* name;
};
constexpr SetMessage kSetMessages[] = {
    {128, 25, true, "Initialize Data Source"},
    {133, 7, true, "DGPS Source"},
    {136, 14, true, "Mode Control"},
    {137, 5, true, "DOP Mask"},
    {138, 3, true, "DGPS Mode"},
    {139, 5, true, "Elevation Mask"},
    {140, 3, true, "Power Mask"},
    {143, 2, true, "Static Navigation"},
    {151, 9, true, "Trickle Power"},
    {167, 15, true, "Low Power"},
    {170, 6, true, "SBAS"},
    {53, 12, false, "Advanced Power Management"},
    {166, 8, false, "Set Message Rate"},
};

// Null means the ID is not a Set message. HandleSirfCommand checks this before it calls HandleSet,
// which uses the result without a check of its own.
const SetMessage* FindSet(uint8_t id) {
    for (const SetMessage& m : kSetMessages) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

// Fields of the input messages, for the command log.
struct Field {
    uint8_t id;
    const char* name;
    // Counted from the ID byte at 0, so the first data byte has offset 1.
    uint8_t offset;
    // 1, 2 or 4 bytes; DescribeSirf reads anything other than 1 or 2 as 4.
    uint8_t width;
    // Has no effect on one-byte fields, which are printed as unsigned.
    bool isSigned;
};
constexpr Field kFields[] = {
    {128, "ecef_x", 1, 4, true},
    {128, "ecef_y", 5, 4, true},
    {128, "ecef_z", 9, 4, true},
    {128, "clock_offset", 13, 4, false},
    {128, "time_of_week_cs", 17, 4, false},
    {128, "week", 21, 2, false},
    {128, "channels", 23, 1, false},
    {128, "reset_bits", 24, 1, false},
    {129, "mode", 1, 1, false},
    {129, "gga", 2, 1, false},
    {129, "gga_checksum", 3, 1, false},
    {129, "gll", 4, 1, false},
    {129, "gll_checksum", 5, 1, false},
    {129, "gsa", 6, 1, false},
    {129, "gsa_checksum", 7, 1, false},
    {129, "gsv", 8, 1, false},
    {129, "gsv_checksum", 9, 1, false},
    {129, "rmc", 10, 1, false},
    {129, "rmc_checksum", 11, 1, false},
    {129, "vtg", 12, 1, false},
    {129, "vtg_checksum", 13, 1, false},
    {129, "mss", 14, 1, false},
    {129, "mss_checksum", 15, 1, false},
    {129, "user8", 16, 1, false},
    {129, "user8_checksum", 17, 1, false},
    {129, "zda", 18, 1, false},
    {129, "zda_checksum", 19, 1, false},
    {129, "user10", 20, 1, false},
    {129, "user10_checksum", 21, 1, false},
    {129, "baud", 22, 2, false},
    {134, "baud", 1, 4, false},
    {134, "data_bits", 5, 1, false},
    {134, "stop_bits", 6, 1, false},
    {134, "parity", 7, 1, false},
    {133, "source", 1, 1, false},
    {133, "frequency", 2, 4, false},
    {133, "bit_rate", 6, 1, false},
    {136, "degraded_mode", 3, 1, false},
    {136, "altitude", 6, 2, true},
    {136, "alt_hold_mode", 8, 1, false},
    {136, "alt_hold_source", 9, 1, false},
    {136, "degraded_timeout", 11, 1, false},
    {136, "dr_timeout", 12, 1, false},
    {136, "track_smoothing", 13, 1, false},
    {137, "dop_mode", 1, 1, false},
    {137, "gdop", 2, 1, false},
    {137, "pdop", 3, 1, false},
    {137, "hdop", 4, 1, false},
    {138, "dgps_mode", 1, 1, false},
    {138, "dgps_timeout", 2, 1, false},
    {139, "tracking_mask", 1, 2, true},
    {139, "navigation_mask", 3, 2, true},
    {140, "tracking_mask", 1, 1, false},
    {140, "navigation_mask", 2, 1, false},
    {143, "static_navigation", 1, 1, false},
    {151, "push_to_fix", 1, 2, false},
    {151, "duty_cycle", 3, 2, false},
    {151, "on_time", 5, 4, false},
    {166, "mode", 1, 1, false},
    {166, "message", 2, 1, false},
    {166, "rate", 3, 1, false},
    {167, "max_off_time", 1, 4, false},
    {167, "max_search_time", 5, 4, false},
    {167, "push_to_fix_period", 9, 4, false},
    {167, "adaptive", 13, 2, false},
    {168, "message", 1, 1, false},
    {170, "prn", 1, 1, false},
    {170, "mode", 2, 1, false},
    {170, "flags", 3, 1, false},
    {53, "apm", 1, 1, false},
    {53, "fixes", 2, 1, false},
    {53, "time_between_fixes", 3, 1, false},
    {53, "h_error", 5, 1, false},
    {53, "v_error", 6, 1, false},
    {53, "response_time", 7, 1, false},
    {53, "time_accuracy_priority", 8, 1, false},
    {53, "duty_cycle", 9, 1, false},
    {53, "time_duty_priority", 10, 1, false},
};

// Names of Set messages come from the table, so the switch needs just the commands that are not in
// it.
const char* MessageName(uint8_t id) {
    if (const SetMessage* m = FindSet(id)) return m->name;
    switch (id) {
        case 129:
            return "Switch to NMEA Protocol";
        case 132:
            return "Poll Software Version";
        case 134:
            return "Set Main Serial Port";
        case 152:
            return "Poll Navigation Parameters";
        case 168:
            return "Poll Command Parameters";
        default:
            return "unknown";
    }
}

// The attribute lets the compiler check the arguments against the format string at each call.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return std::string();
    // vsnprintf returns the length the whole text would have had, which may exceed the buffer. A
    // text of 600 characters gives n = 600 and is cut to its first 511.
    return std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

// Needs at least one byte, the ID. Fields are printed as far as the payload reaches, so a message
// of the wrong length can still be logged before or after it is refused.
std::string DescribeSirf(const uint8_t* payload, size_t n) {
    uint8_t id = payload[0];
    std::string text = Format("sirf %u %s:", id, MessageName(id));
    bool any = false;
    for (const Field& f : kFields) {
        // A field must lie wholly inside the payload: four bytes at offset 1 need n to be at least
        // 5.
        if (f.id != id || f.offset + f.width > n) continue;
        const uint8_t* p = payload + f.offset;
        long long value;
        if (f.width == 1) {
            value = p[0];
        } else if (f.width == 2) {
            value = f.isSigned ? GetS16(p) : GetU16(p);
        } else {
            uint32_t u = GetU32(p);
            // The cast to 32 bits signed comes before the widening, so FFFFFFFF prints as -1 and
            // not as 4294967295.
            value = f.isSigned ? static_cast<int32_t>(u) : static_cast<long long>(u);
        }
        text += Format(" %s=%lld", f.name, value);
        any = true;
    }
    // Reached by IDs without fields in the table and by known ones too short to hold a single
    // field. The count gives the full length, while the dump stops after 63 bytes.
    if (!any) {
        text += Format(" %zu bytes", n);
        for (size_t i = 1; i < n && i < 64; ++i) text += Format(" %02X", payload[i]);
    }
    return text;
}

// The callback is optional; without one the line is dropped.
void Log(Receiver& r, const std::string& line) {
    if (r.log) r.log(line);
}

// A xorshift generator: the same starting state gives the same run. Zero would produce zero for
// ever, so it is replaced by 1.
uint32_t NextNoise(Receiver& r) {
    uint32_t x = r.noise == 0 ? 1u : r.noise;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r.noise = x;
    return x;
}

// A value in [low, high] from the noise source.
int Noise(Receiver& r, int low, int high) {
    // Both ends are included: for -1 to 1 the span is 3, the remainder 0 to 2 and the result -1 to
    // 1. high must not be below low, since a span of 0 would divide by zero.
    uint32_t span = static_cast<uint32_t>(high - low + 1);
    return low + static_cast<int>(NextNoise(r) % span);
}

// ---- output units ----------------------------------------------------------

void SendSirf(Receiver& r, const uint8_t* payload, size_t n) {
    AppendSirfFrame(r.tx, payload, n);
}

// The payload names the command being confirmed, so the sender can match the reply to it.
void SendAck(Receiver& r, uint8_t id) {
    const uint8_t payload[2] = {11, id};
    SendSirf(r, payload, sizeof payload);
}

void SendNak(Receiver& r, uint8_t id) {
    const uint8_t payload[2] = {12, id};
    SendSirf(r, payload, sizeof payload);
}

// Wake sends flag 1 before its output and Tick sends flag 0 when the receiver goes to sleep. In
// NMEA nothing is sent.
void SendOkToSend(Receiver& r, uint8_t flag) {
    if (r.protocol != Protocol::Sirf) return;
    const uint8_t payload[2] = {18, flag};
    SendSirf(r, payload, sizeof payload);
}

void SendText(Receiver& r, const std::string& text) {
    if (r.protocol == Protocol::Nmea) {
        // Text sentences carry a checksum whatever the per-sentence settings say.
        AppendNmeaSentence(r.tx, "PSRFTXT," + text, true);
    } else {
        // Development data, message 255: the same text in a binary frame.
        uint8_t payload[128];
        // One byte is kept for the message ID, so the text is cut at 127 characters. It is sent
        // without a terminating zero.
        size_t n = std::min(text.size(), sizeof payload - 1);
        payload[0] = 255;
        std::memcpy(payload + 1, text.data(), n);
        SendSirf(r, payload, n + 1);
    }
}

// The checksum flag belongs to the slot, so two sentences of one epoch can differ in having one.
void SendNmea(Receiver& r, NmeaSlot slot, const std::string& body) {
    AppendNmeaSentence(r.tx, body, r.nmeaChecksum[slot]);
}

// ---- settings --------------------------------------------------------------

void Store(Receiver& r, const uint8_t* payload, size_t n) {
    // The ID byte is stored along with the data. That keeps offsets equal to those on the wire and
    // lets CurrentSettings copy the row straight into a reply.
    uint8_t id = payload[0];
    size_t length = std::min(n, sizeof r.settings[0]);
    std::memcpy(r.settings[id], payload, length);
    r.settingsLength[id] = static_cast<uint8_t>(length);
}

// The list starts with the message ID and must not exceed the 32 bytes of the local buffer, since
// the loop does not check.
void StoreDefault(Receiver& r, std::initializer_list<uint8_t> bytes) {
    uint8_t payload[32] = {};
    size_t n = 0;
    for (uint8_t b : bytes) payload[n++] = b;
    Store(r, payload, n);
}

// The settings a receiver leaves the factory with.
void FactoryDefaults(Receiver& r) {
    // Zero lengths mark messages as not received. Message 128 gets no default below, so
    // CurrentSettings makes one up until a real one arrives.
    std::memset(r.settingsLength, 0, sizeof r.settingsLength);
    StoreDefault(r, {133, 0, 0, 0, 0, 0, 0});
    // Degraded mode disabled, altitude hold automatic from the last fix,
    // time-outs 30 s and 15 s, track smoothing on.
    StoreDefault(r, {136, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 30, 15, 1});
    // DOP limits of 8 lie inside the 1 to 50 that ValidSet takes; defaults go straight to Store
    // and are not checked.
    StoreDefault(r, {137, 0, 8, 8, 8});
    StoreDefault(r, {138, 0, 30});
    StoreDefault(r, {139, 0, 50, 0, 75});  // 5.0 and 7.5 degrees
    StoreDefault(r, {140, 28, 30});
    StoreDefault(r, {143, 0});
    StoreDefault(r, {151, 0, 0, 0x03, 0xE8, 0, 0, 0, 200});  // duty 100.0 %, on-time 200 ms
    // Off time 30 s, search time 120 s, push-to-fix period 1800 s.
    StoreDefault(r, {167, 0, 0, 0x75, 0x30, 0, 0x01, 0xD4, 0xC0, 0, 0, 0x07, 0x08, 0, 0});
    // PRN 0 leaves the choice of satellite to kDefaultSbasPrn.
    StoreDefault(r, {170, 0, 0, 0, 0, 0});
    StoreDefault(r, {53, 0, 0, 10, 0, 3, 3, 0, 0, 10, 0, 0});

    // A rate is a divisor of the epoch count: 1 sends at each epoch, 5 at each fifth one and 0 not
    // at all. The order is that of NmeaSlot.
    static constexpr uint8_t kNmeaDefaults[kNmeaSlots] = {1, 0, 1, 5, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < kNmeaSlots; ++i) {
        r.nmeaRate[i] = kNmeaDefaults[i];
        r.nmeaChecksum[i] = r.config.nmeaChecksums;
    }
    // Cleared first, so that IDs outside kSirfOutputs end up with rate 0.
    std::memset(r.sirfRate, 0, sizeof r.sirfRate);
    for (uint8_t id : kSirfOutputs) r.sirfRate[id] = 1;
    r.sirfRate[29] = 0;  // a navigation-library message: on only when a restart asks for it
    r.sirfRate[52] = 0;  // 1 PPS time: on only when message 166 asks for it
    r.channels = kChannels;
    // Has to agree with the default of message 151 above, whose duty cycle of 100 % means no
    // cycling. Left asleep, the receiver would ignore commands.
    r.trickle = false;
    r.awake = true;
}

// Byte 1 of message 133. The code here acts on 0 (no corrections), 1 (SBAS) and 3 (internal
// beacon).
uint8_t DgpsSource(const Receiver& r) {
    return r.settings[133][1];
}
// Byte 1 of message 138; the value 2 switches corrections off in ComputeEpoch.
uint8_t DgpsMode(const Receiver& r) {
    return r.settings[138][1];
}

// ---- time and position -------------------------------------------------------

void BrokenDown(int64_t utc, std::tm* out) {
    // gmtime_r gives UTC whatever the host's time zone. It counts months from 0 and years from
    // 1900, which the emitters add back.
    time_t t = static_cast<time_t>(utc);
    gmtime_r(&t, out);
}

// Takes degrees and a height above the ellipsoid, so callers holding a height above sea level add
// kGeoidSeparation first. The results are earth-centred metres.
void Ecef(double latitude, double longitude, double heightEllipsoid, double* x, double* y,
          double* z) {
    double e2 = kWgs84F * (2 - kWgs84F);
    double phi = latitude * kDegree, lambda = longitude * kDegree;
    // Radius of curvature across the meridian. At latitude 0 and longitude 0 the sine is 0, n is
    // 6378137 and x is that plus the height.
    double n = kWgs84A / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    *x = (n + heightEllipsoid) * std::cos(phi) * std::cos(lambda);
    *y = (n + heightEllipsoid) * std::cos(phi) * std::sin(lambda);
    *z = (n * (1 - e2) + heightEllipsoid) * std::sin(phi);
}

// The inverse of Ecef. Latitude and height depend on each other, so they are refined in turn; the
// height comes out above the ellipsoid.
void Geodetic(double x, double y, double z, double* latitude, double* longitude, double* height) {
    double e2 = kWgs84F * (2 - kWgs84F);
    double p = std::sqrt(x * x + y * y);
    // This starting value is exact for a point on the ellipsoid, so heights near the ground begin
    // very close to the answer.
    double phi = std::atan2(z, p * (1 - e2));
    double h = 0;
    // A fixed number of rounds takes the place of a convergence test.
    for (int i = 0; i < 8; ++i) {
        double n = kWgs84A / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        h = p / std::cos(phi) - n;
        phi = std::atan2(z, p * (1 - e2 * n / (n + h)));
    }
    *latitude = phi / kDegree;
    *longitude = std::atan2(y, x) / kDegree;
    *height = h;
}

// Halves round away from zero. The caller must keep the value within 32 bits: 180 degrees in units
// of 1e-7 is 1800000000, below the limit of 2147483647.
int32_t Round32(double v) {
    return static_cast<int32_t>(std::lround(v));
}

// An invented curve that improves with more satellites: 4 tracked give 1.6 and 10 give 1.0. The
// test for zero avoids the division.
double Hdop(const Receiver& r) {
    return r.tracked > 0 ? 0.6 + 4.0 / r.tracked : 0.0;
}

// Sent in steps of 0.2: an HDOP of 1.6 becomes 8. Without a fix the byte is 0.
uint8_t HdopByte(const Receiver& r) {
    return r.fix ? static_cast<uint8_t>(std::lround(Hdop(r) * 5.0)) : 0;
}

// While this holds, the last channel carries the SBAS satellite, which leaves eleven for GPS.
bool SbasChannel(const Receiver& r) {
    return DgpsSource(r) == 1;
}

// ---- NMEA output -------------------------------------------------------------

std::string TimeText(const std::tm& t) {
    return Format("%02d%02d%02d.000", t.tm_hour, t.tm_min, t.tm_sec);
}

// ddmm.mmmm (latitude) or dddmm.mmmm (longitude), in ten-thousandths of a minute.
std::string AngleText(double degrees, bool longitude) {
    // A degree has 60 x 10000 = 600000 units. Rounding the whole angle once lets a carry reach the
    // degrees: 12.99999999 becomes 7800000 and prints as 1300.0000, not 1260.0000. The sign is
    // dropped here; PositionText adds the hemisphere.
    long long total = std::llround(std::fabs(degrees) * 600000.0);
    long long whole = total / 600000, rest = total % 600000;
    return Format(longitude ? "%03lld%02lld.%04lld" : "%02lld%02lld.%04lld", whole, rest / 10000,
                  rest % 10000);
}

// Yields four fields with no comma at either end. Zero counts as north and east.
std::string PositionText(const Receiver& r) {
    return AngleText(r.latitude, false) + (r.latitude < 0 ? ",S," : ",N,") +
           AngleText(r.longitude, true) + (r.longitude < 0 ? ",W" : ",E");
}

// Runs from 1 to 8 s and depends on the epoch alone, so GGA and messages 27 and 29 of one epoch
// report the same age.
int CorrectionAge(Receiver& r) {
    return 1 + static_cast<int>(r.epoch % 8);
}

void EmitGga(Receiver& r, const std::tm& t) {
    std::string body = "GPGGA," + TimeText(t) + ",";
    if (r.fix) {
        body += PositionText(r);
        // The quality digit is 2 with differential corrections and 1 without.
        body += Format(",%d,%02d,%.1f,%.1f,M,%.1f,M,", r.dgps ? 2 : 1, r.tracked, Hdop(r),
                       r.altitudeMsl, kGeoidSeparation);
        // Without corrections the age stays empty, but its comma remains.
        body += r.dgps ? Format("%d,0000", CorrectionAge(r)) : std::string(",0000");
    } else {
        // Empty fields keep their commas, so that each field has the same position as in a
        // sentence with a fix.
        body += ",,,,0,00,,,M,,M,,0000";
    }
    SendNmea(r, kGga, body);
}

void EmitGll(Receiver& r, const std::tm& t) {
    if (r.fix) {
        SendNmea(r, kGll, "GPGLL," + PositionText(r) + "," + TimeText(t) + ",A,A");
    } else {
        // Time is sent even without a fix; only the position fields are empty.
        SendNmea(r, kGll, "GPGLL,,,,," + TimeText(t) + ",V,N");
    }
}

void EmitGsa(Receiver& r) {
    std::string body = r.fix ? "GPGSA,A,3" : "GPGSA,A,1";
    int used = 0;
    for (const Satellite& s : r.sky) {
        // SBAS satellites have PRNs from 120 up, so the limit of 100 keeps them out of the list
        // used for the fix.
        if (r.fix && s.tracked && s.prn < 100 && used < 12) {
            body += Format(",%02u", s.prn);
            ++used;
        }
    }
    // The sentence has twelve satellite fields whatever the number used; the rest are left empty.
    for (; used < 12; ++used) body += ",";
    if (r.fix) {
        double h = Hdop(r);
        // PDOP, HDOP and VDOP, the outer two scaled from HDOP: 1.0 gives 1.6, 1.0 and 1.3.
        body += Format(",%.1f,%.1f,%.1f", h * 1.6, h, h * 1.3);
    } else {
        body += ",,,";
    }
    SendNmea(r, kGsa, body);
}

void EmitGsv(Receiver& r) {
    const Satellite* visible[kChannels];
    int n = 0;
    for (const Satellite& s : r.sky) {
        // PRN 0 marks a channel with nothing in view. The pointers stay good because sky does not
        // change while the sentences are built.
        if (s.prn != 0) visible[n++] = &s;
    }
    // Four satellites fit a sentence, rounded up: 10 need (10 + 3) / 4 = 3. With none in view one
    // sentence still goes out and says 00.
    int messages = n == 0 ? 1 : (n + 3) / 4;
    for (int m = 0; m < messages; ++m) {
        std::string body = Format("GPGSV,%d,%d,%02d", messages, m + 1, n);
        for (int k = m * 4; k < n && k < m * 4 + 4; ++k) {
            const Satellite& s = *visible[k];
            // Rounding can lift an azimuth of 359.6 to 360, which the remainder turns back into 0.
            body += Format(",%02u,%02d,%03d,", s.prn, static_cast<int>(std::lround(s.elevation)),
                           static_cast<int>(std::lround(s.azimuth)) % 360);
            // A satellite in view but not yet locked has an empty signal field, not a zero.
            if (s.tracked) body += Format("%02u", s.cn0);
        }
        SendNmea(r, kGsv, body);
    }
}

void EmitRmc(Receiver& r, const std::tm& t) {
    // tm_year counts from 1900, so 2024 is 124 and the remainder prints 24.
    std::string date = Format("%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    if (r.fix) {
        SendNmea(r, kRmc,
                 "GPRMC," + TimeText(t) + ",A," + PositionText(r) +
                     Format(",%.2f,%.2f,", r.speed / kKnot, r.course) + date +
                     (r.dgps ? ",,,D" : ",,,A"));
    } else {
        SendNmea(r, kRmc, "GPRMC," + TimeText(t) + ",V,,,,,,," + date + ",,,N");
    }
}

void EmitVtg(Receiver& r) {
    if (r.fix) {
        // The same speed twice: 1.4 m/s is 2.72 knots and 5.04 km/h. The magnetic course field is
        // left empty.
        SendNmea(r, kVtg,
                 Format("GPVTG,%.2f,T,,M,%.2f,N,%.2f,K,%c", r.course, r.speed / kKnot,
                        r.speed * 3.6, r.dgps ? 'D' : 'A'));
    } else {
        SendNmea(r, kVtg, "GPVTG,,T,,M,,N,,K,N");
    }
}

void EmitMss(Receiver& r) {
    // Beacon receiver status: signal strength, SNR, frequency (kHz), bit rate,
    // channel; only an internal beacon (source 3) has anything to report.
    const uint8_t* s = r.settings[133];
    // The frequency is kept in Hz, as message 133 brought it, and is divided to kHz: 300000 prints
    // as 300.0.
    bool beacon = s[1] == 3;
    SendNmea(r, kMss,
             Format("GPMSS,%d,%d,%.1f,%u,1", beacon ? 45 : 0, beacon ? 18 : 0,
                    beacon ? GetU32(s + 2) / 1000.0 : 0.0, beacon ? s[6] : 0u));
}

void EmitZda(Receiver& r, const std::tm& t) {
    SendNmea(r, kZda,
             "GPZDA," + TimeText(t) +
                 Format(",%02d,%02d,%04d,00,00", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900));
}

// Epochs are tested against multiples of the rate, so messages with the same rate come out
// together. Testing for 0 first also avoids the division by zero.
bool Due(uint8_t rate, uint32_t epoch) {
    return rate != 0 && epoch % rate == 0;
}

void EmitNmeaEpoch(Receiver& r) {
    std::tm t;
    // Broken down once for the whole epoch, so the sentences agree on the time.
    BrokenDown(r.utc, &t);
    if (Due(r.nmeaRate[kGga], r.epoch)) EmitGga(r, t);
    if (Due(r.nmeaRate[kGll], r.epoch)) EmitGll(r, t);
    if (Due(r.nmeaRate[kGsa], r.epoch)) EmitGsa(r);
    if (Due(r.nmeaRate[kGsv], r.epoch)) EmitGsv(r);
    if (Due(r.nmeaRate[kRmc], r.epoch)) EmitRmc(r, t);
    if (Due(r.nmeaRate[kVtg], r.epoch)) EmitVtg(r);
    if (Due(r.nmeaRate[kMss], r.epoch)) EmitMss(r);
    if (Due(r.nmeaRate[kZda], r.epoch)) EmitZda(r, t);
}

// ---- SiRF binary output --------------------------------------------------------

uint32_t UsedBitmap(const Receiver& r) {
    uint32_t bits = 0;
    for (const Satellite& s : r.sky) {
        // PRN 1 is bit 0 and PRN 32 is bit 31. The range check matters for the SBAS satellite:
        // shifting a 32-bit value by 123 would be undefined.
        if (r.fix && s.tracked && s.prn >= 1 && s.prn <= 32) bits |= 1u << (s.prn - 1);
    }
    return bits;
}

// While channels lock on after a restart, r.tracked already grows although no solution uses them;
// hence the test for a fix.
int UsedCount(const Receiver& r) {
    return r.fix ? r.tracked : 0;
}

void EmitGeodetic(Receiver& r) {
    // Starts as zeros, so the position and error fields that are skipped without a fix go out as
    // 0.
    uint8_t p[91] = {};
    std::tm t;
    BrokenDown(r.utc, &t);
    uint32_t week, tow;
    GpsTime(r.utc, &week, &tow);
    p[0] = 41;
    PutU16(p + 1, r.fix ? 0 : 0x0001);  // navigation validity: solution not yet overdetermined
    // The bit 0x80 marks a solution with differential corrections: 4 becomes 0x84.
    PutU16(p + 3, r.fix ? static_cast<uint16_t>(4 | (r.dgps ? 0x80 : 0)) : 0);
    // The full week number, unlike messages 2 and 4, which send it modulo 1024.
    PutU16(p + 5, static_cast<uint16_t>(week));
    // Milliseconds of the week: at most 604799000, which fits 32 bits.
    PutU32(p + 7, tow * 1000);
    PutU16(p + 11, static_cast<uint16_t>(t.tm_year + 1900));
    p[13] = static_cast<uint8_t>(t.tm_mon + 1);
    p[14] = static_cast<uint8_t>(t.tm_mday);
    p[15] = static_cast<uint8_t>(t.tm_hour);
    p[16] = static_cast<uint8_t>(t.tm_min);
    PutU16(p + 17, static_cast<uint16_t>(t.tm_sec * 1000));
    PutU32(p + 19, UsedBitmap(r));
    if (r.fix) {
        PutS32(p + 23, Round32(r.latitude * 1e7));
        PutS32(p + 27, Round32(r.longitude * 1e7));
        PutS32(p + 31, Round32((r.altitudeMsl + kGeoidSeparation) * 100.0));
        PutS32(p + 35, Round32(r.altitudeMsl * 100.0));
        PutU16(p + 40, static_cast<uint16_t>(std::lround(r.speed * 100.0)));
        // Hundredths of a degree. A course of 359.996 rounds to 36000 and wraps to 0.
        PutU16(p + 42, static_cast<uint16_t>(std::lround(r.course * 100.0) % 36000));
        PutU32(p + 50, static_cast<uint32_t>(std::lround(Hdop(r) * 300.0)));  // EHPE, cm
        PutU32(p + 54, static_cast<uint32_t>(std::lround(Hdop(r) * 450.0)));  // EVPE, cm
        PutU16(p + 62, 10);                                                   // EHVE, cm/s
        PutU16(p + 86, 150);  // heading error, 0.01 degree
    }
    p[39] = kWgs84Datum;
    PutS32(p + 64, 1234567);                                   // clock bias, cm
    PutU32(p + 68, 500);                                       // clock bias error, cm
    PutS32(p + 72, static_cast<int32_t>(kClockOffsetHz / 5));  // clock drift, cm/s
    PutU32(p + 76, 50);                                        // clock drift error, cm/s
    // Metres walked since the last restart: 100 epochs give 140.
    PutU32(p + 80, static_cast<uint32_t>(kWalkSpeed * (r.epoch - r.restartEpoch)));
    PutU16(p + 84, 10);
    p[88] = static_cast<uint8_t>(UsedCount(r));
    p[89] = HdopByte(r);
    SendSirf(r, p, sizeof p);
}

// The length of 188 is an 8-byte head and 12 channel records of 15 bytes.
void EmitMeasuredTracking(Receiver& r) {
    uint8_t p[188] = {};
    uint32_t week, tow;
    GpsTime(r.utc, &week, &tow);
    p[0] = 4;
    PutU16(p + 1, static_cast<uint16_t>(week % 1024));
    // Hundredths of a second here, where message 41 uses milliseconds.
    PutU32(p + 3, tow * 100);
    p[7] = kChannels;
    for (int ch = 0; ch < kChannels; ++ch) {
        const Satellite& s = r.sky[ch];
        uint8_t* e = p + 8 + 15 * ch;
        // An empty channel still takes its 15 bytes, left at zero, so the position of a record
        // tells the channel.
        if (s.prn == 0) continue;
        e[0] = s.prn;
        // Units of 1.5 degrees, 240 to the circle: 160 degrees becomes 107, and 359.9 rounds to
        // 240 and wraps to 0.
        e[1] = static_cast<uint8_t>(std::lround(s.azimuth / 1.5) % 240);
        e[2] = static_cast<uint8_t>(std::lround(s.elevation * 2.0));
        PutU16(e + 3, s.tracked ? 0x00BF : 0x0001);
        for (int k = 0; k < 10; ++k) {
            // Ten samples that differ by at most 1 from the channel's value. They draw on the same
            // noise source as ComputeEpoch, so switching message 4 on or off changes the signal
            // strengths that follow.
            e[5 + k] = s.tracked ? static_cast<uint8_t>(s.cn0 + Noise(r, -1, 1)) : 0;
        }
    }
    SendSirf(r, p, sizeof p);
}

void EmitNavigationSolution(Receiver& r) {
    uint8_t p[41] = {};
    uint32_t week, tow;
    GpsTime(r.utc, &week, &tow);
    p[0] = 2;
    if (r.fix) {
        double x, y, z;
        Ecef(r.latitude, r.longitude, r.altitudeMsl + kGeoidSeparation, &x, &y, &z);
        PutS32(p + 1, Round32(x));
        PutS32(p + 5, Round32(y));
        PutS32(p + 9, Round32(z));
        double phi = r.latitude * kDegree, lambda = r.longitude * kDegree;
        double ve = r.velocityEast, vn = r.velocityNorth;
        // Turns the east and north speeds into earth-centred axes. There is no upward term, so the
        // slow change in altitude does not show in the velocity.
        double vx = -std::sin(lambda) * ve - std::sin(phi) * std::cos(lambda) * vn;
        double vy = std::cos(lambda) * ve - std::sin(phi) * std::sin(lambda) * vn;
        double vz = std::cos(phi) * vn;
        // Eighths of a metre per second: 1.4 m/s along one axis becomes 11.
        PutS16(p + 13, static_cast<int16_t>(std::lround(vx * 8)));
        PutS16(p + 15, static_cast<int16_t>(std::lround(vy * 8)));
        PutS16(p + 17, static_cast<int16_t>(std::lround(vz * 8)));
        p[19] = static_cast<uint8_t>(4 | (r.dgps ? 0x80 : 0));
    }
    p[20] = HdopByte(r);
    PutU16(p + 22, static_cast<uint16_t>(week % 1024));
    PutU32(p + 24, tow * 100);
    p[28] = static_cast<uint8_t>(UsedCount(r));
    int used = 0;
    for (const Satellite& s : r.sky) {
        // PRNs are packed from byte 29 on; twelve of them end exactly at byte 40, the last of the
        // message.
        if (r.fix && s.tracked && s.prn < 100 && used < 12) p[29 + used++] = s.prn;
    }
    SendSirf(r, p, sizeof p);
}

void EmitThroughput(Receiver& r) {
    uint8_t p[9] = {9};
    PutU16(p + 5, static_cast<uint16_t>(0xBA + Noise(r, -8, 8)));
    PutU16(p + 7, 2);
    SendSirf(r, p, sizeof p);
}

// Pseudo-range correction of a tracked satellite, centimetres.
int16_t Correction(Receiver& r) {
    return static_cast<int16_t>(Noise(r, -600, 600));
}

void EmitDgpsStatus(Receiver& r) {
    uint8_t p[52] = {};
    p[0] = 27;
    p[1] = DgpsSource(r);
    int k = 0;
    for (const Satellite& s : r.sky) {
        // k counts filled entries, not channels, so the list has no gaps. Twelve 3-byte records
        // from byte 16 end at byte 51, the last one.
        if (!s.tracked || s.prn >= 100 || k >= 12) continue;
        p[2 + k] = static_cast<uint8_t>(CorrectionAge(r));
        p[16 + 3 * k] = s.prn;
        PutS16(p + 17 + 3 * k, Correction(r));
        ++k;
    }
    SendSirf(r, p, sizeof p);
}

void EmitDgpsData(Receiver& r) {
    // One frame per tracked GPS satellite, so a single due epoch can queue up to twelve messages.
    for (const Satellite& s : r.sky) {
        if (!s.tracked || s.prn >= 100) continue;
        uint8_t p[26] = {};
        p[0] = 29;
        PutU16(p + 1, s.prn);
        PutU16(p + 3, static_cast<uint16_t>(r.epoch & 0xFF));  // issue of data
        p[5] = DgpsSource(r);
        // Centimetres to metres: 250 is sent as 2.5.
        PutF32(p + 6, static_cast<float>(Correction(r) / 100.0));
        PutF32(p + 10, 0.0f);
        PutF32(p + 14, static_cast<float>(CorrectionAge(r)));
        PutF32(p + 18, 0.5f);
        SendSirf(r, p, sizeof p);
    }
}

// 1 PPS time (19 bytes): the UTC time of this second's pulse, the UTC offset
// from GPS time (whole seconds and nanoseconds) and the status: bit 0 time
// valid, bit 1 UTC (not GPS) time, bit 2 UTC offset current. The receiver
// knows the time once it has a fix.
void EmitPpsTime(Receiver& r) {
    uint8_t p[19] = {};
    std::tm t;
    BrokenDown(r.utc, &t);
    p[0] = 52;
    p[1] = static_cast<uint8_t>(t.tm_hour);
    p[2] = static_cast<uint8_t>(t.tm_min);
    p[3] = static_cast<uint8_t>(t.tm_sec);
    p[4] = static_cast<uint8_t>(t.tm_mday);
    p[5] = static_cast<uint8_t>(t.tm_mon + 1);
    PutU16(p + 6, static_cast<uint16_t>(t.tm_year + 1900));
    PutS16(p + 8, static_cast<int16_t>(kLeapSeconds));
    PutU32(p + 10, 0);  // fraction of the offset, ns
    p[14] = r.fix ? 0x07 : 0x00;
    SendSirf(r, p, sizeof p);
}

// One output message of the given ID, if the receiver produces it; false
// when it does not.
bool EmitSirfMessage(Receiver& r, uint8_t id) {
    switch (id) {
        case 52:
            EmitPpsTime(r);
            return true;
        case 41:
            EmitGeodetic(r);
            return true;
        case 4:
            EmitMeasuredTracking(r);
            return true;
        case 2:
            EmitNavigationSolution(r);
            return true;
        case 9:
            EmitThroughput(r);
            return true;
        case 27:
            // True without any output: the message is one the receiver knows, but there is nothing
            // to report while no corrections apply.
            if (r.dgps) EmitDgpsStatus(r);
            return true;
        case 29:
            if (r.dgps) EmitDgpsData(r);
            return true;
        default:
            return false;
    }
}

void EmitSirfEpoch(Receiver& r) {
    for (uint8_t id : kSirfOutputs) {
        if (Due(r.sirfRate[id], r.epoch)) EmitSirfMessage(r, id);
    }
}

// ---- restarts and protocol switches ----------------------------------------------

void Boot(Receiver& r) {
    uint32_t week, tow;
    // r.utc is 0 until ComputeEpoch has run for the first time.
    GpsTime(r.utc != 0 ? r.utc : r.utcAtPowerOn + r.epoch, &week, &tow);
    double x, y, z;
    // The centre of the walk, not the momentary position on the circle.
    Ecef(r.centreLatitude, r.centreLongitude, r.centreAltitude + kGeoidSeparation, &x, &y, &z);
    SendText(r, Format("Version:%s", SoftwareVersion(r.config.firmware)));
    SendText(r, Format("TOW:  %u", tow));
    SendText(r, Format("WK:   %u", week));
    SendText(r, Format("POS:  %d %d %d", Round32(x), Round32(y), Round32(z)));
    SendText(r, Format("CLK:  %u", kClockOffsetHz));
    SendText(r, Format("CHNL: %d", r.channels));
    SendText(r, Format("Baud rate: %u", r.baud));
}

// Takes effect at once and drops whatever still waits in tx. HandleSetSerialPort is the gentler
// way: it lets the queue up to its acknowledgement go out first.
void SwitchLine(Receiver& r, Protocol protocol, uint32_t baud) {
    r.tx.clear();
    // This count refers to bytes in tx, so it has to go with them; so do the two fields of a
    // pending rate change.
    r.fixReportBytes = 0;
    r.pendingBaud = 0;
    r.switchAfter = 0;
    r.protocol = protocol;
    r.baud = baud;
    // A unit half received under the old protocol or rate must not be continued with bytes of the
    // new one.
    ResetInputParser(r.parser);
}

// Time of week and week of a warm start with initial data, when given.
void ApplyInitialData(Receiver& r, const uint8_t* p) {
    int32_t x = static_cast<int32_t>(GetU32(p + 1));
    int32_t y = static_cast<int32_t>(GetU32(p + 5));
    int32_t z = static_cast<int32_t>(GetU32(p + 9));
    // Three zeros mean that no position was given, and the centre of the walk stays as it is.
    if (x != 0 || y != 0 || z != 0) {
        double latitude, longitude, height;
        Geodetic(x, y, z, &latitude, &longitude, &height);
        r.centreLatitude = latitude;
        r.centreLongitude = longitude;
        // Geodetic returns a height above the ellipsoid, while the centre is kept above mean sea
        // level.
        r.centreAltitude = height - kGeoidSeparation;
    }
    uint16_t week = GetU16(p + 21);
    // Week 0 means that no time was given.
    if (week != 0) {
        // Time of week comes in hundredths of a second; the fraction is dropped. Week 2200 with
        // time 0 is 1330560000 s of GPS time, which the next line turns into 1646524782, or
        // 23:59:42 UTC on the day before the week starts.
        int64_t gps = static_cast<int64_t>(week) * 604800 + GetU32(p + 17) / 100;
        int64_t utc = gps + kGpsEpochUtc - kLeapSeconds;
        // ComputeEpoch adds the epoch count to this base, so it is taken off here to make the
        // clock read the given time now.
        r.utcAtPowerOn = utc - r.epoch;
    }
}

// The restart's kind and its time to first fix, drawn from the seeded source.
void BeginRestart(Receiver& r, RestartKind kind, uint64_t nowMs) {
    const TtffRange range = TtffOf(kind);
    // A state of its own, seeded from the configuration: the restart times do not depend on how
    // much signal noise was drawn in between.
    uint32_t x = r.ttffNoise == 0 ? 1u : r.ttffNoise;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r.ttffNoise = x;
    r.restartKind = kind;
    // Both ends are possible: a range of 30 to 40 takes the remainder by 11.
    r.ttff = range.low + x % (range.high - range.low + 1);
    // Tells Tick to log the first fix that follows and to time it from restartAtMs.
    r.awaitingFirstFix = true;
    r.restartAtMs = nowMs;
    Log(r, Format("restart: %s, first fix due after %u s of receiver time", RestartName(kind),
                  r.ttff));
}

void Restart(Receiver& r, const uint8_t* p, uint64_t nowMs) {
    // HandleSet has checked the length, so bytes 23 and 24 exist.
    uint8_t bits = p[24];
    // The kinds of restart, in the order the reset bit map is read.
    if ((bits & 0x03) == 0x03) {
        // Both low bits together mean a warm start with initial data, so this test must precede
        // the one for bit 0x02 alone.
        BeginRestart(r, RestartKind::Warm, nowMs);
        ApplyInitialData(r, p);
    } else if (bits & 0x02) {
        BeginRestart(r, RestartKind::Warm, nowMs);
    } else if (bits & 0x04) {
        BeginRestart(r, RestartKind::Cold, nowMs);
    } else if ((bits & 0x88) == 0x88) {
        BeginRestart(r, RestartKind::Hot, nowMs);  // a processor reset keeps ephemeris and almanac
    } else if (bits & 0x08) {
        // Comes before the channel count, message rates and debug flag are set below, since it
        // resets the first two.
        FactoryDefaults(r);
        BeginRestart(r, RestartKind::Factory, nowMs);
        // Only the protocol changes here; the baud rate stays.
        if (r.config.factoryResetToNmea && r.protocol != Protocol::Nmea) {
            // The acknowledgement already queued still goes out.
            r.protocol = Protocol::Nmea;
            ResetInputParser(r.parser);
            Log(r, "restart: back in NMEA");
        }
    } else if (bits & 0x40) {
        BeginRestart(r, RestartKind::Hot, nowMs);
    } else {
        BeginRestart(r, RestartKind::Snap, nowMs);
    }
    r.channels = std::clamp<int>(p[23], 1, kChannels);
    bool navLib = (bits & 0x10) != 0;
    // Of these four IDs the receiver produces 29 alone; the other rates are kept but send nothing.
    for (uint8_t id = 28; id <= 31; ++id) r.sirfRate[id] = navLib ? 1 : 0;
    r.debugMessages = (bits & 0x20) != 0;
    // Starts the count towards the next fix. ComputeEpoch must follow, so that the locks and the
    // fix are judged by the new restart before Boot reports.
    r.restartEpoch = r.epoch;
    ComputeEpoch(r);
    Boot(r);
}

void Wake(Receiver& r, uint64_t atMs) {
    const uint8_t* s = r.settings[151];
    uint32_t duty = GetU16(s + 3), onTime = GetU32(s + 5);
    // Duty is in tenths of a percent and must not be 0, which ApplyTricklePower sees to. An
    // on-time of 200 ms at 200 (20.0 %) gives a period of 1000 ms.
    uint64_t period = static_cast<uint64_t>(onTime) * 1000 / duty;
    r.awake = true;
    // Both times count from atMs. Tick passes the scheduled wake-up, not the current time, so a
    // late call does not shift the cycle.
    r.sleepAtMs = atMs + onTime;
    r.wakeAtMs = atMs + period;
    SendOkToSend(r, 1);
    ComputeEpoch(r);
    EmitEpoch(r);
}

// TricklePower cycles while the duty cycle lies between 0 and 100 % (both
// exclusive); a duty cycle of 0 has no period and runs continuously, like 100 %.
void ApplyTricklePower(Receiver& r, uint64_t nowMs) {
    uint32_t duty = GetU16(r.settings[151] + 3);
    bool trickle = duty > 0 && duty < 1000;
    if (trickle) {
        r.trickle = true;
        // The first cycle starts at once, so an epoch of output follows right behind the
        // acknowledgement.
        Wake(r, nowMs);
    } else {
        r.trickle = false;
        r.awake = true;
    }
}

// ---- parameter checks ------------------------------------------------------------

bool InRange(long long v, long long low, long long high) {
    return v >= low && v <= high;
}

// Whether a Set payload of the right length carries values the receiver takes.
bool ValidSet(const uint8_t* p) {
    // Reads fixed offsets without looking at the length, so the length has to be checked first, as
    // HandleSet does.
    switch (p[0]) {
        case 128:
            return InRange(p[23], 1, 12);
        case 133: {
            // Frequency in Hz, limited to the beacon band; 0 is accepted and leaves it
            // unspecified.
            uint32_t f = GetU32(p + 2);
            uint8_t b = p[6];
            return p[1] <= 4 && (f == 0 || InRange(f, 283500, 325000)) &&
                   (b == 0 || b == 25 || b == 50 || b == 100 || b == 200);
        }
        case 136:
            return p[3] <= 4 && InRange(GetS16(p + 6), -1000, 10000) && p[8] <= 2 && p[9] <= 1 &&
                   p[11] <= 120 && p[12] <= 120 && p[13] <= 1;
        case 137:
            return p[1] <= 4 && InRange(p[2], 1, 50) && InRange(p[3], 1, 50) &&
                   InRange(p[4], 1, 50);
        case 138:
            return p[1] <= 2;
        case 139:
            // Tenths of a degree, so -20.0 to 90.0.
            return InRange(GetS16(p + 1), -200, 900) && InRange(GetS16(p + 3), -200, 900);
        case 140:
            return p[1] <= 50 && p[2] <= 50;
        case 143:
            return p[1] <= 1;
        case 151:
            return GetU16(p + 1) <= 1 && GetU16(p + 3) <= 1000 && InRange(GetU32(p + 5), 200, 900);
        case 167:
            return GetU32(p + 1) <= 3600000 && GetU32(p + 5) <= 3600000 && GetU32(p + 9) <= 3600 &&
                   GetU16(p + 13) <= 1;
        case 170:
            // Just the bits 0x01 and 0x08 may be set in the flags: 0x09 passes, 0x02 is refused.
            return (p[1] == 0 || InRange(p[1], 120, 138)) && p[2] <= 1 && (p[3] & ~0x09) == 0;
        case 53:
            return p[1] <= 1 && InRange(p[3], 10, 180) && p[5] <= 7 && p[6] <= 7 && p[8] <= 2 &&
                   InRange(p[9], 1, 20) && p[10] <= 2;
        case 166:
            // Modes 0 (set the rate) and 1 (send once), for a message the
            // receiver produces.
            return p[1] <= 1 && Produces(p[2]) && p[3] <= 30;
        default:
            // A message added to kSetMessages is refused until it gets a case here.
            return false;
    }
}

// ---- command handling ------------------------------------------------------------

void HandlePoll168(Receiver& r, const uint8_t* payload, size_t n, std::string& outcome) {
    // A poll without a message number gets 0 here and length 0 below, and is refused.
    uint8_t sub = n >= 2 ? payload[1] : 0;
    // One byte for the reply's own ID and 32 for the stored payload, which begins with the polled
    // ID.
    uint8_t answer[1 + 32];
    size_t length = n >= 2 ? CurrentSettings(r, sub, answer + 1) : 0;
    // Polling SBAS works with the Standard firmware alone, whereas HandleSet refuses to set it for
    // Xtrac alone; so Gsw3 takes message 170 but does not report it.
    bool sbasRefused = sub == 170 && r.config.firmware != Firmware::Standard;
    if (length == 0 || sbasRefused) {
        SendNak(r, 168);
        outcome = "refused";
        return;
    }
    answer[0] = 43;
    SendSirf(r, answer, length + 1);
    outcome = Format("answered 43/%u", sub);
}

void HandleSet(Receiver& r, const uint8_t* payload, size_t n, uint64_t nowMs,
               std::string& outcome) {
    uint8_t id = payload[0];
    const SetMessage* m = FindSet(id);
    // The order matters: the length is known to be right before ValidSet reads the payload.
    if (n != m->length || !ValidSet(payload) ||
        (id == 170 && r.config.firmware == Firmware::Xtrac)) {
        SendNak(r, id);
        outcome = "refused";
        return;
    }
    // Queued before the command acts, so it precedes the start-up text of a restart and is still a
    // SiRF frame when a factory reset goes back to NMEA.
    SendAck(r, id);
    outcome = "acknowledged";
    switch (id) {
        case 128:
            Restart(r, payload, nowMs);
            // After Restart, because a factory reset in there clears the stored lengths and would
            // make this message unknown to a later poll.
            Store(r, payload, n);
            outcome += ", restarting";
            break;
        case 166:
            if (payload[1] == 0) {
                // Takes effect from the next due epoch. The rate is not stored as a setting, since
                // message 166 cannot be polled.
                r.sirfRate[payload[2]] = payload[3];
            } else {
                // Brings the state up to date with settings changed since the last epoch, for the
                // single message sent now.
                ComputeEpoch(r);
                EmitSirfMessage(r, payload[2]);
            }
            break;
        case 151:
            // ApplyTricklePower reads the stored payload, so it has to be stored first.
            Store(r, payload, n);
            ApplyTricklePower(r, nowMs);
            if (r.trickle) outcome += ", TricklePower cycling";
            break;
        default:
            Store(r, payload, n);
            break;
    }
}

void HandleSwitchToNmea(Receiver& r, const uint8_t* payload, size_t n, std::string& outcome) {
    // The rate is read only if the payload is long enough; 0 is not a supported rate, so other
    // lengths fail either way. The field has 16 bits, which makes 57600 the highest supported rate
    // it can carry.
    uint32_t baud = n == 24 ? GetU16(payload + 22) : 0;
    if (n != 24 || payload[1] > 2 || !SupportedBaud(baud) || baud > 57600) {
        SendNak(r, 129);
        outcome = "refused";
        return;
    }
    for (int i = 0; i < kNmeaSlots; ++i) {
        // Pairs of rate and checksum flag from byte 2 on: slot 3 is in bytes 8 and 9.
        r.nmeaRate[i] = payload[2 + 2 * i];
        r.nmeaChecksum[i] = payload[3 + 2 * i] != 0;
    }
    // Mode 0 turns debug messages on, 1 turns them off and 2 leaves them as they are.
    if (payload[1] != 2) r.debugMessages = payload[1] == 0;
    // The switch takes effect at once; message 129 gets no acknowledgement.
    SwitchLine(r, Protocol::Nmea, baud);
    outcome = Format("switched to NMEA at %u baud", baud);
}

// Set Main Serial Port: baud rate (4 bytes), data bits, stop bits, parity
// (0 none, 1 odd, 2 even) and a pad byte. The line carries 8 data bits, one
// stop bit and no parity only (SiRF binary needs all 8 data bits); other
// framings and rates the receiver does not run at are refused. The new rate
// takes effect once the acknowledgement has gone out at the old one.
void HandleSetSerialPort(Receiver& r, const uint8_t* payload, size_t n, std::string& outcome) {
    uint32_t baud = n == 9 ? GetU32(payload + 1) : 0;
    if (n != 9 || !SupportedBaud(baud) || payload[5] != 8 || payload[6] != 1 || payload[7] != 0) {
        SendNak(r, 134);
        outcome = "refused";
        return;
    }
    SendAck(r, 134);
    r.pendingBaud = baud;
    // Marks the end of the acknowledgement in the queue. With 300 bytes already waiting and a
    // 10-byte frame it is 310; those leave at the old rate and anything queued later at the new
    // one.
    r.switchAfter = r.tx.size();
    outcome = Format("acknowledged, %u baud once the acknowledgement has gone out", baud);
}

// Splits an NMEA body at its commas (at most 20 fields).
int SplitFields(const char* body, std::string* fields, int maxFields) {
    // An empty body still gives one empty field, and "A,,B" gives three. The array must hold
    // maxFields strings.
    int n = 0;
    fields[0].clear();
    for (const char* c = body; *c != '\0'; ++c) {
        if (*c == ',') {
            // Text after the last field that fits is dropped.
            if (++n == maxFields) return n;
            fields[n].clear();
        } else {
            fields[n].push_back(*c);
        }
    }
    return n + 1;
}

bool ParseNumber(const std::string& text, long long* value) {
    // Twelve characters stay far inside the range of long long, so strtoll cannot overflow.
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // Anything left after the digits, as in "48x", makes the whole field invalid, and value stays
    // untouched.
    if (*end != '\0') return false;
    *value = v;
    return true;
}

bool WellFormedName(const std::string& name) {
    // The name is echoed in replies, so its length and characters are limited. Explicit ranges
    // keep the test independent of the locale.
    if (name.empty() || name.size() > 10) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

// Appears in the start-up text and in the answer to message 132, which has room for 80 characters.
const char* SoftwareVersion(Firmware firmware) {
    switch (firmware) {
        case Firmware::Xtrac:
            return "XTrac2.0.2-TRELVIXSIM";
        case Firmware::Gsw3:
            return "GSW3.2.4-TRELVIXSIM";
        case Firmware::Standard:
        default:
            return "GSW2.3.2-TRELVIXSIM";
    }
}

// Shared by messages 129 and 134 and by PSRF100, so a rate added here becomes available to them,
// as far as the field of the message can hold it.
bool SupportedBaud(uint32_t baud) {
    switch (baud) {
        case 1200:
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
            return true;
        default:
            return false;
    }
}

void GpsTime(int64_t utc, uint32_t* week, uint32_t* secondsOfWeek) {
    // GPS time runs ahead of UTC: 1646524782 becomes 1330560000, exactly week 2200 and second 0.
    // Times before the GPS epoch are held at 0, since the results are unsigned.
    int64_t gps = utc - kGpsEpochUtc + kLeapSeconds;
    if (gps < 0) gps = 0;
    *week = static_cast<uint32_t>(gps / 604800);
    *secondsOfWeek = static_cast<uint32_t>(gps % 604800);
}

const char* RestartName(RestartKind kind) {
    // Indexed by the value of the kind, so the names must stay in the order of the enum.
    static constexpr const char* kNames[] = {"snap", "hot", "warm", "cold", "factory"};
    return kNames[static_cast<int>(kind)];
}

void InitReceiver(Receiver& r, const ReceiverConfig& config) {
    r.config = config;
    r.protocol = config.protocol;
    r.baud = config.baud;
    r.tx.clear();
    r.pendingBaud = 0;
    r.switchAfter = 0;
    ResetInputParser(r.parser);
    // Reads the checksum default from r.config, which therefore has to be set first.
    FactoryDefaults(r);
    r.developmentText = false;
    r.debugMessages = false;
    r.poweredOn = false;
    r.epoch = 0;
    r.restartEpoch = 0;
    r.ttff = TtffOf(RestartKind::Snap).low;
    r.restartKind = RestartKind::Snap;
    // Must be set before the cold start below, whose time to first fix is drawn from it.
    r.ttffNoise = config.seed;
    r.awaitingFirstFix = false;
    r.restartAtMs = 0;
    r.fixReportBytes = 0;
    r.clockMs = 0;
    if (config.coldStart) {
        BeginRestart(r, RestartKind::Cold, 0);
        r.awaitingFirstFix = false;  // no reset to time the first fix from
    }
    r.centreLatitude = config.latitude;
    r.centreLongitude = config.longitude;
    r.centreAltitude = config.altitude;
    r.utcAtPowerOn = config.startUtc;
    // Zero marks the time as not computed yet; Boot and CurrentSettings test for it.
    r.utc = 0;
    // A fixed start that does not depend on the configured seed, which varies just the times to
    // first fix.
    r.noise = 0x2545F491u;
}

void PowerOn(Receiver& r, uint64_t nowMs) {
    // A second call must not set a running receiver's clock back.
    if (r.poweredOn) return;
    r.poweredOn = true;
    // A start time of 0 in the configuration means the host's clock.
    if (r.utcAtPowerOn == 0) r.utcAtPowerOn = static_cast<int64_t>(std::time(nullptr));
    r.epoch = 0;
    r.restartEpoch = 0;
    // The first regular output comes one full epoch after power-on; until then there is just the
    // start-up text.
    r.nextEpochMs = nowMs + r.config.epochMs;
    // Gives Boot a valid time to report.
    ComputeEpoch(r);
    Boot(r);
}

// Derives the state from the epoch number and the settings, not from the previous state, so Tick
// may skip epochs and other callers may run it twice for the same one. Only the signal noise moves
// on with each call.
void ComputeEpoch(Receiver& r) {
    double t = r.epoch;  // seconds of the receiver's clock since power-on
    // An epoch is one second of receiver time; config.epochMs decides how long that lasts for the
    // caller.
    r.utc = r.utcAtPowerOn + r.epoch;
    uint32_t sinceRestart = r.epoch - r.restartEpoch;

    int trackedGps = 0;
    for (int k = 0; k < kChannels; ++k) {
        Satellite& s = r.sky[k];
        // Twelve satellites spread evenly round an hour-long cycle: about ten
        // of them above the 5-degree horizon at any time.
        double phase = k * (2 * kPi / kChannels) + t * (2 * kPi / 3600.0);
        // Swings between -6 and 90 degrees and is capped at 88.
        double elevation = std::min(42.0 + 48.0 * std::sin(phase), 88.0);
        double azimuth = std::fmod(k * 30.0 + (k * 37) % 23 + t * 0.05, 360.0);
        bool sbas = k == kChannels - 1 && SbasChannel(r);
        if (sbas) {
            elevation = 31.0;
            azimuth = 160.0;
        }
        // With fewer than twelve channels in use the last one is off, and the SBAS satellite with
        // it.
        bool visible = elevation > 5.0 && k < r.channels;
        // After a restart the channels lock on one after another within the
        // time to first fix.
        uint32_t lockAfter = r.ttff * static_cast<uint32_t>(k + 1) / (kChannels + 1);
        s.prn = visible ? (sbas ? (r.settings[170][1] != 0 ? r.settings[170][1] : kDefaultSbasPrn)
                                : kPrns[k])
                        : 0;
        s.elevation = visible ? elevation : 0;
        s.azimuth = visible ? azimuth : 0;
        // With a time to first fix of 39 s, channel 0 locks after 39 x 1 / 13 = 3 s and channel 11
        // after 36 s, so the visible channels have locked by the time the fix is due.
        s.tracked = visible && sinceRestart >= lockAfter;
        // Higher satellites are stronger: 42 degrees gives 28 + 9 = 37, plus or minus 2.
        s.cn0 = s.tracked ? static_cast<uint8_t>(std::clamp(
                                28 + static_cast<int>(elevation * 0.22) + Noise(r, -2, 2), 20, 50))
                          : 0;
        // The SBAS satellite brings corrections but does not count towards a fix, so r.tracked
        // covers GPS alone.
        if (s.tracked && !sbas) ++trackedGps;
    }
    r.tracked = trackedGps;
    // Both conditions count: a restart with three channels gets no fix however long it runs.
    r.fix = trackedGps >= 4 && sinceRestart >= r.ttff;

    // Distance walked divided by the radius is the angle in radians.
    double angle = t * kWalkSpeed / kWalkRadius;
    double north = kWalkRadius * std::sin(angle), east = kWalkRadius * std::cos(angle);
    // The velocity is the derivative of the offsets above: 40 m times 1.4 / 40 per second leaves
    // 1.4 as the factor, so the speed stays constant.
    r.velocityEast = -kWalkSpeed * std::sin(angle);
    r.velocityNorth = kWalkSpeed * std::cos(angle);
    r.latitude = r.centreLatitude + north / kMetresPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees the same offset
    // east is twice the angle it is at the equator.
    r.longitude =
        r.centreLongitude + east / (kMetresPerDegree * std::cos(r.centreLatitude * kDegree));
    r.altitudeMsl = r.centreAltitude + 1.5 * std::sin(t / 47.0);
    r.speed = kWalkSpeed;
    // East comes first, so the angle is measured clockwise from north; due west gives -90, which
    // becomes 270.
    double course = std::atan2(r.velocityEast, r.velocityNorth) / kDegree;
    r.course = course < 0 ? course + 360.0 : course;
    // Kept in the state, so a new source or mode shows up the next time ComputeEpoch runs.
    r.dgps = r.fix && DgpsSource(r) != 0 && DgpsMode(r) != 2;
}

void EmitEpoch(Receiver& r) {
    if (r.protocol == Protocol::Nmea) {
        EmitNmeaEpoch(r);
    } else {
        EmitSirfEpoch(r);
    }
}

namespace {

// The end, in tx, of the fix report (message 41 or GGA) of the epoch output
// that starts at `from`; the end of tx when there is none.
size_t FixReportEnd(const Receiver& r, size_t from) {
    // The result counts from the start of tx, not from `from`, so older bytes still waiting are
    // included. BytesSent needs it that way, as it counts from the front of the queue.
    const std::string& tx = r.tx;
    if (r.protocol == Protocol::Sirf) {
        for (size_t at = tx.find("\xA0\xA2", from); at != std::string::npos && at + 4 < tx.size();
             at = tx.find("\xA0\xA2", at + 1)) {
            const size_t length =
                (static_cast<uint8_t>(tx[at + 2]) << 8) | static_cast<uint8_t>(tx[at + 3]);
            // A frame adds 8 bytes to its payload: start, length, checksum and end, two each.
            // Message 41 with 91 bytes takes 99.
            if (static_cast<uint8_t>(tx[at + 4]) == 41) return std::min(at + 8 + length, tx.size());
        }
        return tx.size();
    }
    const size_t gga = tx.find("GGA,", from);
    const size_t end = gga == std::string::npos ? std::string::npos : tx.find('\n', gga);
    // One past the line feed, so the whole sentence counts as part of the report.
    return end == std::string::npos ? tx.size() : end + 1;
}

}  // namespace

void Tick(Receiver& r, uint64_t nowMs) {
    // Set even before power-on: BytesSent gets no time of its own and uses this one.
    r.clockMs = nowMs;
    if (!r.poweredOn) return;
    // Bounded: a loop that fell far behind catches up a few cycles at a time.
    for (int step = 0; step < 64; ++step) {
        // Each pass is one step, to sleep or awake, so a call handles up to 32 full cycles.
        if (r.trickle && r.awake && nowMs >= r.sleepAtMs) {
            r.awake = false;
            SendOkToSend(r, 0);
        } else if (r.trickle && !r.awake && nowMs >= r.wakeAtMs) {
            Wake(r, r.wakeAtMs);
        } else {
            break;
        }
    }
    // A loop that fell far behind (a stopped process) skips the lost epochs
    // instead of sending them all at once.
    if (nowMs > r.nextEpochMs + 5ull * r.config.epochMs) {
        // With epochs of 1000 ms and 7300 ms behind, 7 epochs are skipped and 300 ms remain, so
        // the loop below runs once. epochMs must not be 0.
        uint64_t behind = (nowMs - r.nextEpochMs) / r.config.epochMs;
        r.epoch += static_cast<uint32_t>(behind);
        r.nextEpochMs += behind * r.config.epochMs;
    }
    while (nowMs >= r.nextEpochMs) {
        // Counts on while TricklePower sleeps too, as the receiver's clock does not stop.
        ++r.epoch;
        r.nextEpochMs += r.config.epochMs;
        // In TricklePower the receiver navigates only when it wakes.
        if (r.trickle) continue;
        // The state is kept current even if the output is then dropped. A byte takes ten bits on
        // the line, so 4800 baud moves 480 bytes a second and output is dropped with more than 960
        // waiting.
        ComputeEpoch(r);
        // Output that does not fit the line (more than two seconds of it
        // waiting) loses whole epochs, as a receiver's full UART buffer does.
        if (r.tx.size() > 2 * (r.baud / 10)) continue;
        const size_t epochStart = r.tx.size();
        EmitEpoch(r);
        if (r.awaitingFirstFix && r.fix) {
            // When its report was put on the line: the epoch's time, or later
            // when the loop ran late.
            r.awaitingFirstFix = false;
            // Keeps the unsigned difference below from wrapping if the restart carries a later
            // time than this call.
            const uint64_t atMs = std::max(nowMs, r.restartAtMs);
            Log(r, Format("fix: first fix after the %s restart, %u s of receiver time, %.3f s "
                          "after the reset arrived",
                          RestartName(r.restartKind), r.epoch - r.restartEpoch,
                          static_cast<double>(atMs - r.restartAtMs) / 1000.0));
            r.fixReportBytes = FixReportEnd(r, epochStart);
            // A copy, because another restart may move restartAtMs before this report has left.
            r.fixReportRestartMs = r.restartAtMs;
        }
    }
}

// The most the caller may put on the line at r.baud. While a rate change is pending it stops at
// the end of the acknowledgement.
size_t BytesAtCurrentRate(const Receiver& r) {
    return r.pendingBaud != 0 ? std::min(r.switchAfter, r.tx.size()) : r.tx.size();
}

void BytesSent(Receiver& r, size_t n) {
    // This bound also keeps the subtraction from switchAfter below from going under zero.
    n = std::min(n, BytesAtCurrentRate(r));
    r.tx.erase(0, n);
    if (r.fixReportBytes > 0) {
        if (n >= r.fixReportBytes) {
            r.fixReportBytes = 0;
            Log(r,
                Format("fix: its report left %.3f s after the reset arrived",
                       static_cast<double>(r.clockMs - std::min(r.clockMs, r.fixReportRestartMs)) /
                           1000.0));
        } else {
            // The report has left once the bytes up to its end are gone, which may take several
            // calls.
            r.fixReportBytes -= n;
        }
    }
    if (r.pendingBaud == 0) return;
    r.switchAfter -= n;
    if (r.switchAfter == 0) {
        // The last byte due at the old rate is out, so the new rate applies to the rest of tx and
        // to input.
        r.baud = r.pendingBaud;
        r.pendingBaud = 0;
        ResetInputParser(r.parser);
        Log(r, Format("line: receiver now at %u baud", r.baud));
    }
}

void Receive(Receiver& r, const uint8_t* data, size_t n, uint64_t nowMs) {
    for (size_t i = 0; i < n; ++i) {
        // Bytes are handled one at a time because a command may change the protocol or reset the
        // parser in the middle of the buffer; what follows is then judged by the new state.
        UnitKind kind = FeedInputByte(r.parser, data[i]);
        switch (kind) {
            case UnitKind::None:
                break;
            case UnitKind::BadNmea:
                Log(r, Format("nmea %s: ignored, checksum missing or wrong", r.parser.body));
                break;
            case UnitKind::BadSirf:
                Log(r, Format("sirf %u: ignored, checksum or trailer wrong", r.parser.payload[0]));
                break;
            case UnitKind::Nmea:
                // Sleep is tested before the protocol, and a unit that fails either test is logged
                // without a reply.
                if (!r.awake) {
                    Log(r, Format("nmea %s: ignored, asleep", r.parser.body));
                } else if (r.protocol != Protocol::Nmea) {
                    Log(r, Format("nmea %s: ignored, talking SiRF binary", r.parser.body));
                } else {
                    HandleNmeaCommand(r, r.parser.body, nowMs);
                }
                break;
            case UnitKind::Sirf:
                if (!r.awake) {
                    Log(r, DescribeSirf(r.parser.payload, r.parser.length) + " -> ignored, asleep");
                } else if (r.protocol != Protocol::Sirf) {
                    Log(r, DescribeSirf(r.parser.payload, r.parser.length) +
                               " -> ignored, talking NMEA");
                } else {
                    HandleSirfCommand(r, r.parser.payload, r.parser.length, nowMs);
                }
                break;
        }
    }
}

void HandleSirfCommand(Receiver& r, const uint8_t* payload, size_t n, uint64_t nowMs) {
    // Without a first byte there is no ID to act on or to refuse.
    if (n == 0) return;
    uint8_t id = payload[0];
    std::string outcome;
    if (id == 132) {
        uint8_t answer[1 + 81] = {6};
        const char* text = SoftwareVersion(r.config.firmware);
        size_t length = std::min<size_t>(std::strlen(text), 80);
        std::memcpy(answer + 1, text, length);
        // The text ends with a zero byte when it is shorter than 80 bytes.
        SendSirf(r, answer, 1 + length + (length < 80 ? 1 : 0));
        outcome = "answered 6";
    } else if (id == 152) {
        uint8_t answer[kNavigationParametersLength];
        BuildNavigationParameters(r, answer);
        SendSirf(r, answer, sizeof answer);
        outcome = "answered 19";
    } else if (id == 168) {
        HandlePoll168(r, payload, n, outcome);
    } else if (id == 129) {
        HandleSwitchToNmea(r, payload, n, outcome);
    } else if (id == 134) {
        HandleSetSerialPort(r, payload, n, outcome);
    } else if (FindSet(id) != nullptr) {
        HandleSet(r, payload, n, nowMs, outcome);
    } else {
        SendNak(r, id);
        outcome = "refused, unknown message";
    }
    // Logged last, when the outcome is known; the line a restart logs itself therefore comes
    // before the command that caused it.
    Log(r, DescribeSirf(payload, n) + " -> " + outcome);
}

void HandleNmeaCommand(Receiver& r, const char* body, uint64_t /*nowMs*/) {
    std::string fields[20];
    int count = SplitFields(body, fields, 20);
    const std::string& name = fields[0];
    std::string outcome;
    if (!WellFormedName(name)) {
        // Such a body is logged but not answered, unlike a well-formed name that is not supported.
        Log(r, Format("nmea %s -> ignored, not a sentence name", body));
        return;
    }
    if (name == "PSRF100") {
        long long protocol = -1, baud = 0, dataBits = 0, stopBits = 0, parity = -1;
        bool ok = count == 6 && ParseNumber(fields[1], &protocol) &&
                  ParseNumber(fields[2], &baud) && ParseNumber(fields[3], &dataBits) &&
                  ParseNumber(fields[4], &stopBits) && ParseNumber(fields[5], &parity) &&
                  (protocol == 0 || protocol == 1) && baud > 0 &&
                  SupportedBaud(static_cast<uint32_t>(baud)) && dataBits == 8 && stopBits == 1 &&
                  parity == 0;
        if (!ok) {
            SendText(r, "Command PSRF100 not accepted");
            outcome = "refused";
        } else {
            Protocol p = protocol == 0 ? Protocol::Sirf : Protocol::Nmea;
            // Accepted without a reply: the queue is cleared and the next output already uses the
            // new protocol and rate.
            SwitchLine(r, p, static_cast<uint32_t>(baud));
            outcome =
                Format("switched to %s at %lld baud", protocol == 0 ? "SiRF binary" : "NMEA", baud);
        }
    } else if (name == "PSRF105") {
        if (count == 2 && (fields[1] == "0" || fields[1] == "1")) {
            r.developmentText = fields[1] == "1";
            SendText(r, r.developmentText ? "Development Data On" : "Development Data Off");
            outcome = "answered";
        } else {
            SendText(r, "Command PSRF105 not accepted");
            outcome = "refused";
        }
    } else {
        // The name has at most ten characters here, so the reply stays short.
        SendText(r, "Command " + name + " not supported");
        outcome = "answered, not supported";
    }
    Log(r, Format("nmea %s -> %s", body, outcome.c_str()));
}

// Writes the payload with its ID byte first and returns its length, or 0 if there is nothing to
// report. out must have room for a whole settings row.
size_t CurrentSettings(Receiver& r, uint8_t id, uint8_t* out) {
    const SetMessage* m = FindSet(id);
    if (m == nullptr || !m->pollable) return 0;
    if (r.settingsLength[id] != 0) {
        std::memcpy(out, r.settings[id], r.settingsLength[id]);
        return r.settingsLength[id];
    }
    // The other pollable messages get a default in FactoryDefaults, so 128 is the one that may
    // lack a stored payload.
    if (id != 128) return 0;
    // No initialisation received yet: the receiver's own position, clock and
    // time, twelve channels, and the bit map of a plain start.
    double x, y, z;
    Ecef(r.latitude, r.longitude, r.altitudeMsl + kGeoidSeparation, &x, &y, &z);
    uint32_t week, tow;
    GpsTime(r.utc != 0 ? r.utc : r.utcAtPowerOn, &week, &tow);
    std::memset(out, 0, 25);
    out[0] = 128;
    PutS32(out + 1, Round32(x));
    PutS32(out + 5, Round32(y));
    PutS32(out + 9, Round32(z));
    PutU32(out + 13, kClockOffsetHz);
    // Hundredths of a second, the unit ApplyInitialData expects, so the answer can be sent back as
    // a Set message.
    PutU32(out + 17, tow * 100);
    PutU16(out + 21, static_cast<uint16_t>(week));
    out[23] = static_cast<uint8_t>(r.channels);
    out[24] = 0;
    // The same length that kSetMessages requires for message 128.
    return 25;
}

void BuildNavigationParameters(Receiver& r, uint8_t* p) {
    std::memset(p, 0, kNavigationParametersLength);
    // These rows hold whole payloads with the ID at 0. Fields of several bytes can be copied as
    // they are, since they are stored in wire order.
    const uint8_t* mode = r.settings[136];
    const uint8_t* trickle = r.settings[151];
    const uint8_t* low = r.settings[167];
    const uint8_t* apm = r.settings[53];
    p[0] = 19;
    p[1] = 1;  // the power-management bytes 57 to 64 are valid
    p[5] = mode[8];
    p[6] = mode[9];
    p[7] = mode[6];
    p[8] = mode[7];
    p[9] = mode[3];
    p[10] = mode[11];
    p[11] = mode[12];
    p[12] = mode[13];
    p[13] = r.settings[143][1];
    p[19] = r.settings[137][1];
    std::memcpy(p + 20, r.settings[139] + 3, 2);  // navigation elevation mask
    p[22] = r.settings[140][2];                   // navigation power mask
    p[27] = r.settings[133][1];
    p[28] = r.settings[138][1];
    p[29] = r.settings[138][2];
    // The low byte of a 16-bit field that ValidSet limits to 0 or 1; byte 14 of message 167 is
    // read the same way below.
    p[34] = trickle[2];                   // push-to-fix
    std::memcpy(p + 35, trickle + 5, 4);  // on-time, ms
    uint32_t duty = GetU16(trickle + 3);
    uint32_t onTime = GetU32(trickle + 5);
    // The same formula as in Wake. With at most 900 ms the product is 900000 and fits 32 bits;
    // without cycling the interval is given as one second.
    PutU32(p + 39, duty > 0 && duty < 1000 ? onTime * 1000 / duty : 1000);  // interval, ms
    p[48] = low[14];                                                        // adaptive TricklePower
    std::memcpy(p + 49, low + 5, 4);  // maximum acquisition search time
    std::memcpy(p + 53, low + 1, 4);  // maximum off time
    // The top bit says whether it is on and the low five hold the duty cycle, at most 20: on with
    // 10 gives 0x8A.
    p[57] = static_cast<uint8_t>((apm[1] ? 0x80 : 0) | (apm[9] & 0x1F));
    PutU16(p + 58, apm[2]);
    PutU16(p + 60, apm[3]);
    // Two values of at most 7 share the byte: 3 and 3 give 0x33.
    p[62] = static_cast<uint8_t>((apm[5] << 4) | (apm[6] & 0x0F));
    p[63] = apm[7];
    // Two bits each: 2 for the first and 1 for the second give 0x09.
    p[64] = static_cast<uint8_t>(((apm[8] & 3) << 2) | (apm[10] & 3));
}

}  // namespace sim
