#include "framing/link_state.h"

namespace trelvix {

std::atomic<uint8_t> ProtocolMode{kProtocolNone};
std::atomic<uint8_t> DetectionActive{0};
std::atomic<bool> LogSourceActive{false};
LinkStatisticsRecord LinkStatistics;

void ResetReceiveCounters() {
    LinkStatistics.bytesReceived.store(0, std::memory_order_relaxed);
    LinkStatistics.frameErrors.store(0, std::memory_order_relaxed);
    LinkStatistics.parityErrors.store(0, std::memory_order_relaxed);
    LinkStatistics.overrunErrors.store(0, std::memory_order_relaxed);
    LinkStatistics.queueOverflows.store(0, std::memory_order_relaxed);
}

void ResetLinkStatistics() {
    LinkStatistics.bytes.store(0);
    LinkStatistics.bad.store(0);
    LinkStatistics.messages.store(0);
    LinkStatistics.effectiveBaudrate.store(0.0f);
    LinkStatistics.lastGoodUnit.store(0);
    ResetReceiveCounters();
}

void ResetLinkState() {
    ProtocolMode.store(kProtocolNone);
    DetectionActive.store(0);
    LogSourceActive.store(false);
    ResetLinkStatistics();
}

}  // namespace trelvix
