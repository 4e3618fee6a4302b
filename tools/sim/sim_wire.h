// The receiver's side of the serial line, written apart from the program's own
// framer and transmit queue on purpose: the framing of what the receiver sends
// (SiRF binary messages and NMEA sentences), a parser for what it receives, the
// big-endian field helpers of SiRF binary payloads, and what a UART delivers
// when the two ends run at different speeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// SiRF binary frame: A0 A2, payload length (2 bytes, most significant first),
// payload, checksum = sum of the payload bytes AND 0x7FFF (2 bytes, most
// significant first), B0 B3. Lengths 1 to 1023 only; others append nothing.
constexpr size_t kMaxSirfPayload = 1023;
void AppendSirfFrame(std::string& out, const uint8_t* payload, size_t length);

// NMEA sentence: "$", body, then "*" and two upper-case hex digits of the XOR
// of the body when withChecksum is set, then CR LF.
void AppendNmeaSentence(std::string& out, std::string_view body, bool withChecksum);
uint8_t NmeaChecksum(std::string_view body);

// Big-endian fields of SiRF binary payloads.
void PutU16(uint8_t* p, uint16_t value);
void PutU32(uint8_t* p, uint32_t value);
void PutS16(uint8_t* p, int16_t value);
void PutS32(uint8_t* p, int32_t value);
void PutF32(uint8_t* p, float value);
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
int16_t GetS16(const uint8_t* p);

// What one received byte completed.
enum class UnitKind : uint8_t {
    None,     // nothing yet (or noise that was skipped)
    Nmea,     // a sentence with a correct checksum: parser.body
    Sirf,     // a binary message with a correct checksum: parser.payload, parser.length
    BadNmea,  // a sentence without checksum or with a wrong one (ignored)
    BadSirf,  // a binary message with a wrong checksum or trailer (ignored)
};

// Receiving side of the line, one byte at a time. A receiver takes an NMEA
// sentence only with its checksum ("$" body "*" hh CR LF) and a binary message
// only with the right 15-bit checksum and the B0 B3 trailer. A "$" or A0 A2
// that arrives in the middle of a broken unit starts a new one, so the parser
// picks up the next good unit straight after noise.
struct InputParser {
    uint8_t state = 0;
    char body[256] = {};  // sentence between "$" and "*", NUL-terminated on delivery
    size_t bodyLength = 0;
    uint8_t bodyXor = 0;
    uint8_t checksumHigh = 0;
    uint8_t payload[kMaxSirfPayload + 1] = {};
    uint16_t length = 0;  // announced payload length
    uint16_t count = 0;   // payload bytes so far
    uint16_t sum = 0;
    uint16_t received = 0;  // checksum as received
};

void ResetInputParser(InputParser& parser);
UnitKind FeedInputByte(InputParser& parser, uint8_t byte);

// A UART that samples at the wrong speed still delivers bytes, but never the
// ones sent. Each byte becomes a pseudo-random one that is never "$" (0x24) or
// 0xA0, so the garbage can never start an NMEA sentence or a SiRF frame.
uint8_t GarbleByte(uint8_t byte, uint32_t& seed);

}  // namespace sim
