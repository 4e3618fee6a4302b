// Powers of ten as 64-bit integers, 10^0 to 10^19 (all that fit).
#pragma once

#include <cstdint>

namespace trelvix::platform {

inline constexpr uint64_t kPowersOfTen[20] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
    1000000000000000000u,
    10000000000000000000u,
};

}  // namespace trelvix::platform
