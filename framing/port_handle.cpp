#include "framing/port_handle.h"

namespace trelvix {

std::atomic<int> PortHandle{-1};

}  // namespace trelvix
