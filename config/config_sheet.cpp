// The configuration sheet: opening and closing it, showing its pages, the
// common set-up and Get of every page, the polls, and the checks of Set.
#include "config/config_sheet.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "config/follow_switch.h"
#include "config/settings_pages.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/transmit_queue.h"
#include "nmea/nmea.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"

namespace trelvix {

std::atomic<uint8_t> PendingPoll{0};

namespace {

enum class PagePoll : uint8_t { None, SoftwareVersion, NavigationParameters, CommandParameters };

// What every page shares: its buttons and how it reads the receiver.
struct CommonPage {
    platform::DialogId page;
    int getButton;  // 0: the page has none
    int setButton;  // 0: the page has none
    PagePoll poll;
};

// In tab order, as kConfigSheetPages.
constexpr CommonPage kCommonPages[kConfigPageCount] = {
    {kSoftwareVersionPage, kSoftwareVersionGet, 0, PagePoll::SoftwareVersion},
    {kInitDataSourcePage, kInitDataSourceGet, kInitDataSourceSet, PagePoll::CommandParameters},
    {kModeControlPage, kModeControlGet, kModeControlSet, PagePoll::CommandParameters},
    {kStaticNavigationPage, kStaticNavigationGet, kStaticNavigationSet,
     PagePoll::CommandParameters},
    {kDopMaskPage, kDopMaskGet, kDopMaskSet, PagePoll::CommandParameters},
    {kElevationMaskPage, kElevationMaskGet, kElevationMaskSet, PagePoll::CommandParameters},
    {kPowerMaskPage, kPowerMaskGet, kPowerMaskSet, PagePoll::CommandParameters},
    {kDgpsSourcePage, kDgpsSourceGet, kDgpsSourceSet, PagePoll::CommandParameters},
    {kDgpsModePage, kDgpsModeGet, kDgpsModeSet, PagePoll::CommandParameters},
    {kSbasPage, kSbasGet, kSbasSet, PagePoll::CommandParameters},
    {kTricklePowerPage, kTricklePowerGet, kTricklePowerSet, PagePoll::CommandParameters},
    {kLowPowerPage, kLowPowerGet, kLowPowerSet, PagePoll::NavigationParameters},
    {kAdvancedPowerPage, kAdvancedPowerGet, kAdvancedPowerSet, PagePoll::NavigationParameters},
    {kMessageRatePage, 0, kMessageRateSet, PagePoll::None},
    {kSwitchToNmeaPage, 0, kSwitchToNmeaSet, PagePoll::None},
};

// Written at start-up only; read on both threads afterwards.
ConfigPageLogic gLogic[kConfigPageCount];
bool gHasLogic[kConfigPageCount];

// UI thread: which pages this opening of the sheet has set up.
bool gSetUp[kConfigPageCount];

int PageIndex(platform::DialogId page) {
    for (int i = 0; i < kConfigPageCount; ++i)
        if (kCommonPages[i].page == page) return i;
    return -1;
}

void SendPoll(uint8_t messageId, uint8_t parameter) {
    const uint8_t payload[2] = {messageId, parameter};
    SendSirfMessage(payload, 2);
}

void SendPagePoll(const CommonPage& common) {
    switch (common.poll) {
        case PagePoll::SoftwareVersion:
            PollSoftwareVersion();
            break;
        case PagePoll::NavigationParameters:
            PollNavigationParameters();
            break;
        case PagePoll::CommandParameters:
            PollCommandParameters(static_cast<uint8_t>(common.page));
            break;
        case PagePoll::None:
            break;
    }
}

// Get: a poll of command parameters remembers the page, so that a refusal
// can name it; the other polls do not.
void Get(const CommonPage& common) {
    if (common.poll == PagePoll::CommandParameters)
        PendingPoll.store(static_cast<uint8_t>(common.page), std::memory_order_release);
    SendPagePoll(common);
}

void SetUpPage(int index) {
    const CommonPage& common = kCommonPages[index];
    const platform::DialogId page = common.page;
    FillControlLists(page);
    const DialogTemplate& dialog = *kConfigSheetPages[index];
    for (size_t i = 0; i < dialog.count; ++i) {
        const ControlSpec& control = dialog.controls[i];
        if (control.kind == ControlKind::CheckBox && (control.style & kStyleThreeState) != 0)
            platform::SetControlCheck(page, control.id, platform::kIndeterminate);
    }
    if (gLogic[index].setUp != nullptr) gLogic[index].setUp(page);

    // Decided once, here: later changes of the mode do not change the buttons.
    const uint8_t mode = ProtocolMode.load(std::memory_order_acquire);
    if (mode != kProtocolNmea) {
        if (common.getButton != 0) platform::EnableControl(page, common.getButton, true);
        if (common.setButton != 0) platform::EnableControl(page, common.setButton, true);
    }
    // Only a receiver known to talk SiRF binary is asked at once; PendingPoll
    // is left alone, so that a refusal of this poll raises no box.
    if (mode == kProtocolSirf) SendPagePoll(common);
}

// Radio buttons of one group are automatic: the one the user turns on turns
// the others of its group off. A group runs from a button marked as its start
// to the last radio button that follows it.
void ClearOtherRadios(int index, int control) {
    const DialogTemplate& dialog = *kConfigSheetPages[index];
    size_t at = dialog.count;
    for (size_t i = 0; i < dialog.count; ++i)
        if (dialog.controls[i].id == control) at = i;
    if (at == dialog.count || dialog.controls[at].kind != ControlKind::RadioButton) return;
    size_t first = at;
    while (first > 0 && (dialog.controls[first].style & kStyleGroupStart) == 0 &&
           dialog.controls[first - 1].kind == ControlKind::RadioButton)
        --first;
    for (size_t i = first; i < dialog.count && dialog.controls[i].kind == ControlKind::RadioButton;
         ++i) {
        if (i > first && (dialog.controls[i].style & kStyleGroupStart) != 0) break;
        if (i != at)
            platform::SetControlCheck(dialog.id, dialog.controls[i].id, platform::kUnchecked);
    }
}

void HandlePage(platform::DialogId page, int control, platform::UiEvent event, void*) {
    const int index = PageIndex(page);
    if (index < 0) return;
    if (event == platform::UiEvent::CheckChanged &&
        platform::GetControlCheck(page, control) == platform::kChecked)
        ClearOtherRadios(index, control);
    if (!gHasLogic[index]) return;
    const CommonPage& common = kCommonPages[index];
    const ConfigPageLogic& logic = gLogic[index];
    if (event == platform::UiEvent::PageActivated) {
        if (!gSetUp[index]) {
            gSetUp[index] = true;
            SetUpPage(index);
        }
        return;
    }
    if (event == platform::UiEvent::Clicked && control != 0) {
        if (control == common.getButton) {
            if (PortOpenOrSaySo(u"Get")) Get(common);
            return;
        }
        if (control == common.setButton) {
            if (logic.set != nullptr && PortOpenOrSaySo(u"Set")) logic.set(page);
            return;
        }
    }
    if (control != 0 && logic.command != nullptr) logic.command(page, control, event);
}

void HandleSheet(platform::DialogId, int, platform::UiEvent event, void*) {
    if (event == platform::UiEvent::Closing) CloseConfigSheet();
}

// Whether the text is one decimal number with blanks around it: a sign,
// digits with a decimal point and a fraction (either may be missing, not
// both), and an exponent. Blanks after the number are accepted as in an
// integer field (platform::ReadWholeInteger); anything else fails.
bool IsDecimalNumber(const char* p) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto digits = [](const char*& at) {
        const char* start = at;
        while (*at >= '0' && *at <= '9') ++at;
        return at != start;
    };
    while (blank(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    bool whole = digits(p);
    bool fraction = false;
    if (*p == '.') {
        ++p;
        fraction = digits(p);
    }
    if (!whole && !fraction) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!digits(p)) return false;
    }
    while (blank(*p)) ++p;
    return *p == 0;
}

// Fails every range test.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The leading integer of 8-bit text (see ParseLeadingInteger).
bool ParseLeading(const char* p, int32_t* value) {
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > 2147483648LL) return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > 2147483647LL) return false;
    *value = static_cast<int32_t>(signedValue);
    return true;
}

}  // namespace

// --- the sheet ---------------------------------------------------------------

void ShowConfigSheet() {
    ShowConfigSheetAt(kConfigSheetPages[0]->id);
}

void ShowConfigSheetAt(platform::DialogId first) {
    CloseConfigSheet();
    for (bool& done : gSetUp) done = false;
    platform::OpenDialog(platform::kConfigSheetWindow, kConfigSheetCaption, nullptr, 0);
    platform::RegisterDialogHandler(platform::kConfigSheetWindow, HandleSheet, nullptr);
    for (const DialogTemplate* page : kConfigSheetPages) {
        platform::OpenDialogFromTemplate(*page);
        platform::RegisterDialogHandler(page->id, HandlePage, nullptr);
    }
    platform::SetActiveDialog(platform::kConfigSheetWindow);
    if (!ShowConfigPage(first)) ShowConfigPage(kConfigSheetPages[0]->id);
}

bool ShowConfigPage(platform::DialogId page) {
    if (PageIndex(page) < 0 || !platform::DialogIsOpen(platform::kConfigSheetWindow) ||
        !platform::DialogIsOpen(page))
        return false;
    platform::SetShowingConfigPage(page);
    platform::SendCommand(page, 0, platform::UiEvent::PageActivated);
    return true;
}

void CloseConfigSheet() {
    for (const DialogTemplate* page : kConfigSheetPages) platform::CloseDialog(page->id);
    platform::CloseDialog(platform::kConfigSheetWindow);
    platform::SetShowingConfigPage(platform::kNoDialog);
    if (platform::ActiveDialog() == platform::kConfigSheetWindow)
        platform::SetActiveDialog(platform::kNoDialog);
}

// --- polls ---------------------------------------------------------------------

void PollSoftwareVersion() {
    SendPoll(132, 0);
}

void PollNavigationParameters() {
    SendPoll(152, 0);
}

void PollCommandParameters(uint8_t messageId) {
    SendPoll(168, messageId);
}

// --- page logic ------------------------------------------------------------------

bool RegisterConfigPage(const ConfigPageLogic& logic) {
    const int index = PageIndex(logic.page);
    if (index < 0) return false;
    gLogic[index] = logic;
    gHasLogic[index] = true;
    return true;
}

void UnregisterConfigPages() {
    for (int i = 0; i < kConfigPageCount; ++i) {
        gLogic[i] = {};
        gHasLogic[i] = false;
    }
}

const ConfigPageLogic* FindConfigPageLogic(platform::DialogId page) {
    const int index = PageIndex(page);
    return index >= 0 && gHasLogic[index] ? &gLogic[index] : nullptr;
}

// --- the checks of Set -----------------------------------------------------------

void RefuseField(const char16_t* text, const char16_t* caption) {
    platform::MessageBox(text, caption, platform::MB_OK | platform::MB_ICONINFORMATION);
}

bool PortOpenOrSaySo(const char16_t* button) {
    if (PortIsOpen()) return true;
    RefuseField(u"No port is open. Open one in Comm first.", button);
    return false;
}

bool ParseLeadingInteger(const char16_t* text, int32_t* value) {
    char narrow[platform::kControlTextUnits];
    platform::Utf16ToCodePage(text, narrow, sizeof narrow);
    return ParseLeading(narrow, value);
}

bool ReadIntegerField(platform::DialogId page, int control, int32_t low, int32_t high,
                      const char16_t* rangeText, const char16_t* caption, int32_t* value) {
    bool integer = false;
    const int32_t number = platform::GetControlNumber(page, control, &integer);
    if (!integer || number < low || number > high) {
        RefuseField(rangeText, caption);
        return false;
    }
    *value = number;
    return true;
}

bool ReadDecimalField(platform::DialogId page, int control, double low, double high,
                      const char16_t* rangeText, const char16_t* caption, double* value) {
    constexpr size_t kDecimalUnits = 20;  // 19 characters and the terminator
    char16_t text[kDecimalUnits];
    platform::GetControlText(page, control, text, kDecimalUnits);
    char narrow[kDecimalUnits];
    platform::Utf16ToCodePage(text, narrow, sizeof narrow);
    // One decimal number and nothing else: "nan", "inf", hexadecimal forms
    // and text without a number fail like a number out of range, so neither
    // a NaN nor a made-up 0 reaches the receiver.
    const double number = IsDecimalNumber(narrow) ? NmeaDecimalValue(narrow) : kNotANumber;
    if (!(number >= low && number <= high)) {
        RefuseField(rangeText, caption);
        return false;
    }
    *value = number;
    return true;
}

bool ReadSelectionField(platform::DialogId page, int control, int count, const char16_t* caption,
                        int* index) {
    const int selected = platform::GetControlSelection(page, control);
    if (selected < 0 || selected >= count) {
        RefuseField(u"Bad selection", caption);
        return false;
    }
    *index = selected;
    return true;
}

bool ReadCheckField(platform::DialogId page, int control, const char16_t* caption, uint8_t* value) {
    const int state = platform::GetControlCheck(page, control);
    if (state != platform::kUnchecked && state != platform::kChecked) {
        RefuseField(u"Indeterminate", caption);
        return false;
    }
    *value = static_cast<uint8_t>(state);
    return true;
}

void FillControlLists(platform::DialogId dialog) {
    for (const ControlItemList& list : kConfigListItems) {
        if (list.dialog != dialog) continue;
        for (size_t i = 0; i < list.count; ++i)
            platform::AddControlItem(dialog, list.control, list.items[i]);
    }
}

void SelectItemOrNone(platform::DialogId dialog, int control, int32_t index) {
    const int count = static_cast<int>(platform::ControlItems(dialog, control).size());
    platform::SetControlSelection(dialog, control, index >= 0 && index < count ? index : -1);
}

void ResetConfigSheet() {
    CloseConfigSheet();
    for (bool& done : gSetUp) done = false;
    PendingPoll.store(0, std::memory_order_relaxed);
    ResetSettingsPages();
    ResetFollowSwitch();
}

}  // namespace trelvix
