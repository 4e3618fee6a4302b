// Reading fields out of a received message record once SwapByteOrder has put
// them into host order. Records are byte arrays, so fields are not aligned and
// are read with memcpy.
#pragma once

#include <cstdint>
#include <cstring>

namespace trelvix::sirf_fields {

template <typename T>
inline T Read(const uint8_t* record, int offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

}  // namespace trelvix::sirf_fields
