#include "serial/serial_link.h"

#include "framing/link_state.h"
#include "logging/raw_log.h"
#include "serial/port_connection.h"
#include "serial/port_reconnect.h"
#include "serial/settings.h"

namespace trelvix {

void StartSerialLink() {
    LoadSettings();
    StartWriterThread();
}

void StopSerialLink() {
    // No reconnect after the end: the watch first, then the port.
    EndReconnect();
    StopPort();
    CloseRawLog();
    // A detection run cut short by the shutdown is over as well.
    DetectionActive.store(0, std::memory_order_release);
    StopWriterThread();
}

}  // namespace trelvix
