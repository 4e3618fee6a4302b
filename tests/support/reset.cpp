#include "support/reset.h"

#include "app/hooks.h"
#include "app/link_status.h"
#include "app/log_player.h"
#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "config/protocol_switch.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/receive_framer.h"
#include "framing/stream_hints.h"
#include "framing/transmit_queue.h"
#include "glance/glance.h"
#include "logging/raw_log.h"
#include "logging/receiver_share.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/status_lines.h"
#include "platform/status_screen.h"
#include "platform/system_info.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "receiver/receiver_state.h"
#include "serial/comm_dialog.h"
#include "serial/doctor.h"
#include "serial/port_connection.h"
#include "serial/port_discovery.h"
#include "serial/port_reconnect.h"
#include "serial/settings.h"
#include "sirf/sirf.h"

using namespace trelvix;

void ResetAllModules() {
    // First: a port left open ends with its reader thread before the state
    // that thread touches is reset; so does a log's reader.
    ResetPortReconnect();
    StopDoctor();  // closes a port it opened
    ResetDoctor();
    ResetLogPlayer();
    ResetPortConnection();
    ResetRawLog();
    ResetShare();
    platform::ResetSerialTestDriver();
    platform::ResetThreads();
    platform::ResetUi();
    platform::ResetClock();
    platform::ResetSystemInfo();
    ResetLinkState();
    ResetReceiveFramer();
    ResetStreamTally();
    EmptyTransmitQueue();
    ClearStatusScreen();
    ClearMidSlotTable();
    ResetConfigSheet();
    ResetNmea();
    ResetSirf();
    ResetReceiverState();
    ResetGlance();
    ResetStatusLines();
    SentenceReplyPending.store(0);
    PortHandle.store(-1);
    platform::ResetRegistry(platform::RegistryBacking::Memory);
    ResetSettings();
    ResetPortDiscovery();
    ResetCommDialog();
    ResetLinkStatus();
    // Last: the layers plug into each other as at start-up, which also undoes
    // a test's own consumers.
    InstallAllHooks();
}

std::string ScreenLine(int line) {
    char16_t text[kStatusLineUnits];
    CopyStatusLine(line, text);
    return platform::ToUtf8(std::u16string(text));
}

void FeedBytes(const std::string& bytes) {
    for (char c : bytes) FeedReceivedByte(static_cast<uint8_t>(c));
}
