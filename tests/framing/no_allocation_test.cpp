// The receive path allocates nothing: every capture runs through the framer
// and the real decoders while every global operator new (and, in builds
// without a sanitizer, every malloc) of the process is counted. The control
// model is set up first with the windows that the reader thread writes into,
// so the control-writing paths run too.
#include <cstdint>
#include <string>
#include <vector>

#include "config/protocol_switch.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "nmea/nmea.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "support/allocation_counter.h"
#include "support/captures.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

// Every control that a decoder, an answer handler or the framer writes from
// the reader thread, on every window that can be in front while it runs.
std::vector<platform::ControlSpec> ControlsOf(platform::DialogId dialog) {
    std::vector<platform::ControlSpec> controls;
    auto add = [&](int id) { controls.push_back({id, platform::ControlKind::ComboBox, u"-"}); };
    for (int k = 1; k <= 9; ++k) add(dialog * 10 + k);
    for (int k = 10; k <= 20; ++k) add(dialog * 100 + k);
    for (int k = 1; k <= 9; ++k) add(dialog * 100 + k);
    for (int id : {1285, 1322, 1517, 1518, 1673, 1674}) add(id);
    for (int id = 16601; id <= 16614; ++id) add(id);
    for (int id = 1003; id <= 1017; ++id) add(id);
    return controls;
}

void OpenWindow(platform::DialogId dialog) {
    std::vector<platform::ControlSpec> controls = ControlsOf(dialog);
    platform::OpenDialog(dialog, u"", controls.data(), controls.size());
    for (const auto& c : controls)
        for (char16_t item = u'0'; item <= u'9'; ++item) {
            const char16_t text[] = {item, 0};
            platform::AddControlItem(dialog, c.id, text);
        }
}

const platform::DialogId kPages[] = {132, 128, 136, 143, 137, 139, 140, 133,
                                     138, 170, 151, 167, 53,  166, 129};

struct Scene {
    const char* name;
    platform::DialogId active;
    platform::DialogId page;  // showing page when the sheet is in front
    bool replyPending;
    bool detection;
};

TEST(ReceivePathAllocation, CapturesThroughTheWholeReceivePathAllocateNothing) {
    ResetAllModules();
    std::vector<std::string> captures = ReadAllCaptures();
    ASSERT_GE(captures.size(), 4u);

    OpenWindow(kCommDialog);
    OpenWindow(kSwitchToSirfDialog);
    OpenWindow(platform::kConfigSheetWindow);
    for (platform::DialogId page : kPages) OpenWindow(page);

    std::vector<Scene> scenes = {
        {"nothing in front", platform::kNoDialog, platform::kNoDialog, false, false},
        {"communication dialog", kCommDialog, platform::kNoDialog, false, false},
        {"communication dialog, detecting", kCommDialog, platform::kNoDialog, false, true},
        {"dialog 100, reply pending", kSwitchToSirfDialog, platform::kNoDialog, true, false},
    };
    for (platform::DialogId page : kPages)
        scenes.push_back({"configuration sheet", platform::kConfigSheetWindow, page, false, false});

    for (const Scene& scene : scenes) {
        SCOPED_TRACE(std::string(scene.name) + ", page " + std::to_string(scene.page));
        platform::SetActiveDialog(scene.active);
        platform::SetShowingConfigPage(scene.page);
        SentenceReplyPending.store(scene.replyPending ? 1 : 0);
        DetectionActive.store(scene.detection ? 1 : 0);
        for (int pass = 0; pass < 2; ++pass) {
            ProtocolMode.store(kProtocolNone);  // each capture enters its mode afresh
            uint32_t bytesBefore = Counter(LinkStatistics.bytes);
            StartCountingAllocations();
            for (const std::string& capture : captures)
                for (char c : capture) FeedReceivedByte(static_cast<uint8_t>(c));
            StopCountingAllocations();
            ASSERT_GT(Counter(LinkStatistics.bytes), bytesBefore);
            EXPECT_EQ(CountedNewCalls(), 0u) << "operator new on the receive path, pass " << pass;
            EXPECT_EQ(CountedMallocCalls(), 0u) << "malloc on the receive path, pass " << pass;
            PrintFirstCountedAllocation();
        }
    }
    // The captures hold well-formed units of both kinds.
    EXPECT_GT(Counter(LinkStatistics.messages), 0u);
    ResetAllModules();
}

}  // namespace
