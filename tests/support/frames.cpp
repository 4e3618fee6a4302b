#include "support/frames.h"

std::string SirfFrame(const std::string& payload, int checksumError) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    sum = ((sum & 0x7FFF) + static_cast<unsigned>(checksumError)) & 0xFFFF;
    std::string out = "\xA0\xA2";
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
    out += payload;
    out += static_cast<char>(sum >> 8);
    out += static_cast<char>(sum & 0xFF);
    out += "\xB0\xB3";
    return out;
}

std::string SirfFrame(const std::vector<uint8_t>& payload, int checksumError) {
    return SirfFrame(std::string(payload.begin(), payload.end()), checksumError);
}
