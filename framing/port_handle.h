// The open port's handle as every other part of the program tests it:
// -1 while no port is open. Written by the UI thread only.
#pragma once

#include <atomic>

namespace trelvix {

extern std::atomic<int> PortHandle;
inline bool PortIsOpen() {
    return PortHandle.load(std::memory_order_acquire) != -1;
}

}  // namespace trelvix
