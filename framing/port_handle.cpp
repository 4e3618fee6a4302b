#include "framing/port_handle.h"

std::atomic<int> PortHandle{-1};
