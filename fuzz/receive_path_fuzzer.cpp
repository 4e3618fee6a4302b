// libFuzzer target: arbitrary bytes through the whole receive path, the
// framer with the real NMEA and SiRF binary decoders behind it, while the
// control model holds every window the reader thread writes into.
//
// Input layout:
//   byte 0  bit 0: DetectionActive; bits 1-2: ProtocolMode on entry;
//           bit 3: SentenceReplyPending; bits 4-7: milliseconds per byte on
//           the tick clock (0 gives elapsed times of 0)
//   byte 1  bits 0-6: the window in front (mod 18): 0 none, 1 the
//           communication dialog, 2 dialog 100, 3-17 the configuration sheet
//           showing page 3-17; bit 7: feed runs of up to 61 bytes through
//           FeedReceivedBytes instead of single bytes
//   rest    the received bytes, fed one by one
// Every input starts from the program-start state of the receive side, so a
// crashing input replays from its file alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/hooks.h"
#include "config/config_seams.h"
#include "config/protocol_switch.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
#include "platform/status_lines.h"
#include "platform/status_screen.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "receiver/receiver_state.h"
#include "resources/resource_ids.h"
#include "sirf/sirf.h"

using namespace trelvix;

namespace {

// The 15 pages of the configuration sheet, in tab order.
const platform::DialogId kPages[] = {132, 128, 136, 143, 137, 139, 140, 133,
                                     138, 170, 151, 167, 53,  166, 129};
constexpr int kPageCount = sizeof kPages / sizeof kPages[0];

// Every control that the framer, a decoder or an answer handler writes from
// the reader thread, on each window; list controls get a few items so that
// selections land on real entries as well as out of range.
void OpenWindow(platform::DialogId dialog) {
    std::vector<platform::ControlSpec> controls;
    auto add = [&](int id) { controls.push_back({id, platform::ControlKind::ComboBox, u"-"}); };
    for (int k = 1; k <= 9; ++k) add(dialog * 10 + k);
    for (int k = 1; k <= 20; ++k) add(dialog * 100 + k);
    for (int id : {1285, 1322, 1517, 1518, 1658, 1673, 1674}) add(id);
    for (int id = 16601; id <= 16614; ++id) add(id);
    for (int id = 1003; id <= 1017; ++id) add(id);
    platform::OpenDialog(dialog, u"", controls.data(), controls.size());
    for (const platform::ControlSpec& c : controls)
        for (char16_t item = u'0'; item <= u'7'; ++item) {
            const char16_t text[] = {item, 0};
            platform::AddControlItem(dialog, c.id, text);
        }
}

bool OpenAllWindows() {
    platform::UseClassicNumerics();
    OpenWindow(kCommDialog);
    OpenWindow(kSwitchToSirfDialog);
    OpenWindow(platform::kConfigSheetWindow);
    for (platform::DialogId page : kPages) OpenWindow(page);
    platform::SetFakeTimeOfDay({23, 59, 58});
    return true;
}

void PutInFront(uint8_t choice) {
    int window = choice % (3 + kPageCount);
    platform::SetShowingConfigPage(platform::kNoDialog);
    if (window == 0) {
        platform::SetActiveDialog(platform::kNoDialog);
    } else if (window == 1) {
        platform::SetActiveDialog(kCommDialog);
    } else if (window == 2) {
        platform::SetActiveDialog(kSwitchToSirfDialog);
    } else {
        platform::SetActiveDialog(platform::kConfigSheetWindow);
        platform::SetShowingConfigPage(kPages[window - 3]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = OpenAllWindows();
    (void)ready;
    if (size < 2) return 0;

    ResetLinkState();
    ResetReceiveFramer();
    ClearStatusScreen();
    ClearMidSlotTable();
    ResetNmea();
    ResetSirf();
    ResetReceiverState();
    ResetStatusLines();
    InstallAllHooks();

    const uint8_t flags = data[0];
    DetectionActive.store(flags & 1);
    ProtocolMode.store(static_cast<uint8_t>((flags >> 1) & 3));
    SentenceReplyPending.store((flags >> 3) & 1);
    const uint32_t msPerByte = flags >> 4;
    PutInFront(static_cast<uint8_t>(data[1] & 0x7F));
    const bool inRuns = (data[1] & 0x80) != 0;

    // Start just before the tick counter wraps, so measurements span the wrap.
    uint32_t tick = 0xFFFFF000u;
    for (size_t i = 2; i < size;) {
        platform::SetFakeTickCount(tick);
        if (inRuns) {
            // Run lengths vary with the position, 1 to 61 bytes.
            size_t run = 1 + i % 61;
            if (run > size - i) run = size - i;
            FeedReceivedBytes(data + i, run);
            i += run;
            tick += msPerByte * static_cast<uint32_t>(run);
        } else {
            FeedReceivedByte(data[i]);
            ++i;
            tick += msPerByte;
        }
    }
    // Message boxes raised from the reader thread are recorded by the model;
    // drop them so that a long run does not pile them up.
    platform::TakeMessageBoxes();
    return 0;
}
