/*
 * Turns payloads and sentence bodies into line bytes, and line bytes back into checked units. The
 * builders append to a string the caller owns, while the parser takes one byte per call and keeps
 * its whole progress in the caller's InputParser, so a unit may arrive split at any point. A
 * finished unit stays in the parser's buffers, which the next one overwrites, so it must be used
 * before more bytes are fed. Garbling is separate and keeps its state in the caller's seed.
 */
#include "tools/sim/sim_wire.h"

#include <cstring>

namespace sim {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// kHunt must stay first: a new InputParser starts with state 0 and relies on that meaning "between
// units".
enum ParserState : uint8_t {
    kHunt,
    kNmeaBody,
    kNmeaCheck1,
    kNmeaCheck2,
    kNmeaCr,
    kNmeaLf,
    kSync2,
    kLength1,
    kLength2,
    kPayload,
    kCheck1,
    kCheck2,
    kEnd1,
    kEnd2,
};

// The longest sentence body a receiver buffers; NMEA 0183 allows 79 characters,
// the receiver is generous.
constexpr size_t kMaxBody = 200;

int HexValue(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

// The byte as the first byte of a unit.
UnitKind Start(InputParser& p, uint8_t byte) {
    // Also receives the byte that broke a unit, since that byte may open the next one: in "$GP$"
    // the second "$" restarts the body with an empty count and XOR.
    if (byte == '$') {
        p.state = kNmeaBody;
        p.bodyLength = 0;
        p.bodyXor = 0;
    } else if (byte == 0xA0) {
        p.state = kSync2;
    } else {
        p.state = kHunt;
    }
    return UnitKind::None;
}

}  // namespace

void AppendSirfFrame(std::string& out, const uint8_t* payload, size_t length) {
    if (length == 0 || length > kMaxSirfPayload) return;
    uint32_t sum = 0;
    out.push_back(static_cast<char>(0xA0));
    out.push_back(static_cast<char>(0xA2));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xFF));
    for (size_t i = 0; i < length; ++i) {
        sum += payload[i];
        out.push_back(static_cast<char>(payload[i]));
    }
    // Payload 84 00 sums to 0x0084, giving A0 A2 00 02 84 00 00 84 B0 B3.
    sum &= 0x7FFF;
    out.push_back(static_cast<char>(sum >> 8));
    out.push_back(static_cast<char>(sum & 0xFF));
    out.push_back(static_cast<char>(0xB0));
    out.push_back(static_cast<char>(0xB3));
}

uint8_t NmeaChecksum(std::string_view body) {
    uint8_t x = 0;
    for (char c : body) x = static_cast<uint8_t>(x ^ static_cast<uint8_t>(c));
    return x;
}

void AppendNmeaSentence(std::string& out, std::string_view body, bool withChecksum) {
    out.push_back('$');
    out.append(body);
    if (withChecksum) {
        uint8_t x = NmeaChecksum(body);
        out.push_back('*');
        out.push_back(kHexDigits[x >> 4]);
        out.push_back(kHexDigits[x & 0x0F]);
    }
    out.append("\r\n");
}

void PutU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void PutU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void PutS16(uint8_t* p, int16_t value) {
    PutU16(p, static_cast<uint16_t>(value));
}
void PutS32(uint8_t* p, int32_t value) {
    PutU32(p, static_cast<uint32_t>(value));
}

void PutF32(uint8_t* p, float value) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f goes out as 3F 80 00 00.
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(p, bits);
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t GetU32(const uint8_t* p) {
    // Widened before shifting, because a top byte of 0x80 or more would not fit a signed int after
    // a shift by 24.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

int16_t GetS16(const uint8_t* p) {
    return static_cast<int16_t>(GetU16(p));
}

void ResetInputParser(InputParser& parser) {
    // The state alone is enough: counts, sums and the body XOR are set again when the next unit
    // starts.
    parser.state = kHunt;
}

UnitKind FeedInputByte(InputParser& p, uint8_t byte) {
    switch (p.state) {
        case kHunt:
            return Start(p, byte);

        case kNmeaBody:
            // The order matters: "*" comes first so that a full body of 200 characters can still
            // be closed, and CR and LF come before the control character test that would otherwise
            // drop the sentence without reporting it.
            if (byte == '*') {
                p.state = kNmeaCheck1;
            } else if (byte == '\r' || byte == '\n') {
                // A sentence without a checksum is not taken as a command.
                p.state = kHunt;
                p.body[p.bodyLength] = '\0';
                return UnitKind::BadNmea;
            } else if (byte == '$' || byte < 0x20 || byte > 0x7E || p.bodyLength >= kMaxBody) {
                return Start(p, byte);
            } else {
                p.body[p.bodyLength++] = static_cast<char>(byte);
                p.bodyXor = static_cast<uint8_t>(p.bodyXor ^ byte);
            }
            return UnitKind::None;

        case kNmeaCheck1: {
            int v = HexValue(byte);
            if (v < 0) return Start(p, byte);
            p.checksumHigh = static_cast<uint8_t>(v);
            p.state = kNmeaCheck2;
            return UnitKind::None;
        }

        case kNmeaCheck2: {
            int v = HexValue(byte);
            if (v < 0) return Start(p, byte);
            p.received = static_cast<uint16_t>(p.checksumHigh * 16 + v);
            p.state = kNmeaCr;
            return UnitKind::None;
        }

        case kNmeaCr:
            if (byte != '\r') return Start(p, byte);
            p.state = kNmeaLf;
            return UnitKind::None;

        case kNmeaLf:
            if (byte != '\n') return Start(p, byte);
            p.state = kHunt;
            p.body[p.bodyLength] = '\0';
            return p.received == p.bodyXor ? UnitKind::Nmea : UnitKind::BadNmea;

        case kSync2:
            if (byte != 0xA2) return Start(p, byte);
            p.state = kLength1;
            return UnitKind::None;

        case kLength1:
            p.length = byte;
            p.state = kLength2;
            return UnitKind::None;

        case kLength2:
            p.length = static_cast<uint16_t>((p.length << 8) | byte);
            // The payload state stores a byte before it compares counts, so length 0 would miss
            // its end, and 1024 (04 00) would exceed the largest payload.
            if (p.length == 0 || p.length > kMaxSirfPayload) return Start(p, byte);
            p.count = 0;
            p.sum = 0;
            p.state = kPayload;
            return UnitKind::None;

        case kPayload:
            // No resynchronising here: "$" and 0xA0 are ordinary data inside a payload.
            p.payload[p.count++] = byte;
            // May wrap at 65536, which leaves the low 15 bits compared at the end unchanged.
            p.sum = static_cast<uint16_t>(p.sum + byte);
            if (p.count == p.length) p.state = kCheck1;
            return UnitKind::None;

        case kCheck1:
            p.received = static_cast<uint16_t>(byte << 8);
            p.state = kCheck2;
            return UnitKind::None;

        case kCheck2:
            p.received = static_cast<uint16_t>(p.received | byte);
            p.state = kEnd1;
            return UnitKind::None;

        case kEnd1:
            if (byte != 0xB0) {
                // Start's result is dropped so the broken message is still reported, while the
                // parser may already be inside the next unit.
                Start(p, byte);
                return UnitKind::BadSirf;
            }
            p.state = kEnd2;
            return UnitKind::None;

        case kEnd2:
            if (byte != 0xB3) {
                Start(p, byte);
                return UnitKind::BadSirf;
            }
            p.state = kHunt;
            return p.received == (p.sum & 0x7FFF) ? UnitKind::Sirf : UnitKind::BadSirf;
    }
    // Reached only with a state outside the list; goes back to hunting.
    p.state = kHunt;
    return UnitKind::None;
}

uint8_t GarbleByte(uint8_t byte, uint32_t& seed) {
    // xorshift32: cheap, never zero once seeded with a non-zero value.
    if (seed == 0) seed = 0x9E3779B9u;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    uint8_t g = static_cast<uint8_t>((seed >> 11) ^ byte);
    // Flipping the lowest bit gives 0x25 or 0xA1, neither of which opens a unit.
    if (g == 0x24 || g == 0xA0) g = static_cast<uint8_t>(g ^ 0x01);
    return g;
}

}  // namespace sim
