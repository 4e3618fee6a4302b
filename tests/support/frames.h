// Units as a receiver sends them, built for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A SiRF binary frame around the payload: A0 A2, the big-endian length, the
// payload, the 15-bit checksum plus checksumError (0 for a good frame) and
// B0 B3.
std::string SirfFrame(const std::string& payload, int checksumError = 0);
std::string SirfFrame(const std::vector<uint8_t>& payload, int checksumError = 0);
