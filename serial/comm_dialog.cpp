#include "serial/comm_dialog.h"

#include <atomic>

#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/comm_dialog.h"
#include "resources/resource_ids.h"

namespace trelvix {

void ShowLinkStatistics() {
    // The text is only made when the window in front has the statistics
    // field: written anywhere else it would have no effect, and formatting it
    // is the dearest thing done for the framer.
    platform::DialogId dialog = platform::ActiveDialog();
    if (dialog == platform::kNoDialog || !platform::HasControl(dialog, kStatisticsControl)) return;
    char16_t text[256];
    platform::FormatWide(
        text, 256,
        "Messages %u\rEffective Baudrate %.0f\rBytes %u Bad %u\rErrors FE=%u PE=%u OE=%u QOE=%u",
        Counter(LinkStatistics.messages),
        static_cast<double>(LinkStatistics.effectiveBaudrate.load(std::memory_order_relaxed)),
        Counter(LinkStatistics.bytes), Counter(LinkStatistics.bad),
        Counter(LinkStatistics.frameErrors), Counter(LinkStatistics.parityErrors),
        Counter(LinkStatistics.overrunErrors), Counter(LinkStatistics.queueOverflows));
    platform::SetControlText(dialog, kStatisticsControl, text);
}

namespace {

void HandleCommDialog(platform::DialogId dialog, int, platform::UiEvent event, void*) {
    if (event == platform::UiEvent::Closing) {
        if (platform::ActiveDialog() == dialog) platform::SetActiveDialog(platform::kNoDialog);
        platform::CloseDialog(dialog);
    }
}

}  // namespace

void InstallCommDialog() {
    SetStatisticsConsumer(ShowLinkStatistics);
    platform::RegisterDialogHandler(kCommDialog, HandleCommDialog, nullptr);
}

void OpenCommDialog() {
    platform::OpenDialogFromTemplate(kCommDialogTemplate);
    platform::SetActiveDialog(kCommDialog);
}

}  // namespace trelvix
