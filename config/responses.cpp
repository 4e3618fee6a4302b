// Answers to the pages' polls and commands, on the reader thread: the
// software version (message 6), refusals (12) and command parameters (43).
// Each writes into the page that is showing, by control ID; a page that does
// not have the control, or no page showing, takes nothing. An answer shorter
// than what its handler reads is ignored whole.
#include <atomic>

#include "config/config_seams.h"
#include "config/config_sheet.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"

namespace trelvix {

namespace {

constexpr size_t kVersionBytes = 80;

// The system's conversion shows control characters as glyphs.
constexpr char16_t kControlGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

char16_t VersionUnit(uint8_t byte) {
    if (byte < 0x20) return kControlGlyphs[byte];
    if (byte == 0x7F) return 0x2302;
    return platform::CodePageToUnit(byte);
}

}  // namespace

void HandleSoftwareVersion(const uint8_t* payload, uint16_t length) {
    if (length < 2) return;
    char16_t text[kVersionBytes + 1];
    size_t n = 0;
    for (size_t i = 1; i < length && n < kVersionBytes && payload[i] != 0; ++i)
        text[n++] = VersionUnit(payload[i]);
    text[n] = u'\0';
    platform::SetControlText(platform::CurrentConfigPage(), kSoftwareVersionText, text);
}

void HandleCommandNak(const uint8_t* payload, uint16_t length) {
    if (length < 2) return;
    const uint8_t refused = payload[1];
    char16_t text[128];
    if (refused == 168) {
        const uint8_t pending = PendingPoll.load(std::memory_order_acquire);
        // A refused automatic poll (a page's set-up) is not reported.
        if (pending == 0) return;
        if (pending == kSbasPage)
            platform::Utf16Copy(text, std::size(text),
                                u"Get SBAS parameters not accepted. A likely reason is that it is "
                                u"not supported on XTrac or GSW3 firmware.");
        else
            platform::FormatWide(text, std::size(text),
                                 "Command 168 with parameter %u not accepted.",
                                 static_cast<unsigned>(pending));
        PendingPoll.store(0, std::memory_order_release);
    } else if (refused == kSbasPage) {
        platform::Utf16Copy(text, std::size(text),
                            u"Set SBAS parameters not accepted. A likely reason is that it is "
                            u"not supported on XTrac firmware.");
    } else {
        platform::FormatWide(text, std::size(text),
                             "Command %u\r\rCommand or parameter not accepted.",
                             static_cast<unsigned>(refused));
    }
    // Raised on the reader thread: a notice that the UI thread shows, so
    // reception goes on while it is open.
    platform::MessageBoxOwned(platform::CurrentConfigPage(), text, u"NAcknowledgment",
                              platform::MB_OK | platform::MB_ICONINFORMATION);
}

void HandleCommandParameters(const uint8_t* payload, uint16_t length) {
    if (length < 2) return;
    const uint8_t subId = payload[1];
    const ConfigPageLogic* logic = FindConfigPageLogic(subId);
    if (logic != nullptr && logic->fill != nullptr) {
        if (length < logic->answerLength) return;
        logic->fill(platform::CurrentConfigPage(), payload, length);
    }
    PendingPoll.store(0, std::memory_order_release);
}

}  // namespace trelvix
