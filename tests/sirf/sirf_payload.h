// Builds SiRF binary payloads for the decoder tests: a message ID followed by
// zero bytes, with multi-byte fields written big-endian as the receiver sends
// them. The payload is exactly as long as asked, so a decoder that reads past
// the length it was given reads past the buffer (and the sanitizers see it).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/receive_route.h"
#include "sirf/sirf.h"

using namespace trelvix;

class Payload {
  public:
    Payload(uint8_t messageId, size_t size) : bytes(size, 0) { bytes.at(0) = messageId; }

    Payload& U8(size_t offset, uint8_t value) {
        bytes.at(offset) = value;
        return *this;
    }
    Payload& U16(size_t offset, uint16_t value) {
        bytes.at(offset) = static_cast<uint8_t>(value >> 8);
        bytes.at(offset + 1) = static_cast<uint8_t>(value);
        return *this;
    }
    Payload& I16(size_t offset, int16_t value) { return U16(offset, static_cast<uint16_t>(value)); }
    Payload& U32(size_t offset, uint32_t value) {
        for (size_t i = 0; i < 4; ++i)
            bytes.at(offset + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
        return *this;
    }
    Payload& I32(size_t offset, int32_t value) { return U32(offset, static_cast<uint32_t>(value)); }
    Payload& F32(size_t offset, float value) {
        uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        return U32(offset, raw);
    }

    // Drops the bytes from `size` on, as a message cut short by the receiver.
    Payload& Truncate(size_t size) {
        bytes.resize(size);
        return *this;
    }

    // Hands the payload to the receive route, as the framer does.
    void Decode() const { ReceiveSirfMessage(bytes.data(), static_cast<uint16_t>(bytes.size())); }

    std::vector<uint8_t> bytes;
};

// `n` spaces, for the templates' trailing blanks.
inline std::string Spaces(size_t n) {
    return std::string(n, ' ');
}
