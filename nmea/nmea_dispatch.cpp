// The sentence dispatcher: marks the receiver as talking NMEA, notes each
// sentence's arrival in the "Received" column of dialog 100, splits the
// sentence into its fields and calls the handler for its name.
#include <cstdint>
#include <cstring>

#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
#include "platform/status_screen.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "resources/status_layout.h"

namespace trelvix {

// Module state, all of it owned by the reader thread except
// SentenceReplyPending, which dialog 100 sets.
NmeaFieldTableRecord NmeaFieldTable;
NmeaUtcRecord NmeaUtc;
GsvSatellitesRecord GsvSatellites;
uint8_t TextLineCursor = kNmeaFirstTextLine;
std::atomic<uint8_t> SentenceReplyPending{0};

namespace {

struct SentenceRoute {
    int receivedControl;  // "Received" column of dialog 100
    void (*handler)();    // nullptr: the arrival time is all that is shown
};

// The first eight bytes of a sentence name, fewer when it is shorter, the
// first byte lowest: two names of up to seven characters are the same name
// exactly when their keys are equal.
constexpr uint64_t NameKey(const char* name) {
    uint64_t key = 0;
    for (int i = 0; i < 8 && name[i] != '\0'; ++i)
        key |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
}

// Names match exactly and with case. Only the GPS talker is known: GNGGA or
// gpgga is an other sentence.
SentenceRoute RouteFor(const char* name) {
    const uint64_t key = NameKey(name);
    switch (key) {
        case NameKey("GPGGA"):
            return {kGgaReceivedControl, HandleGga};
        case NameKey("GPGLL"):
            return {kGllReceivedControl, HandleGll};
        case NameKey("GPGSA"):
            return {kGsaReceivedControl, HandleGsa};
        case NameKey("GPGSV"):
            return {kGsvReceivedControl, HandleGsv};
        case NameKey("GPMSS"):
            return {kMssReceivedControl, nullptr};
        case NameKey("GPRMC"):
            return {kRmcReceivedControl, HandleRmc};
        case NameKey("GPVTG"):
            return {kVtgReceivedControl, HandleVtg};
        case NameKey("GPZDA"):
            return {kZdaReceivedControl, nullptr};
        case NameKey("PSRF150"):
            return {kSrf150ReceivedControl, nullptr};
        default:
            break;
    }
    // The receiver's text sentence: its name may run straight on into the
    // text, so only its first seven bytes count.
    constexpr uint64_t kSevenBytes = (uint64_t{1} << 56) - 1;
    if ((key & kSevenBytes) == NameKey("PSRFTXT")) return {kSrfTextReceivedControl, HandleSrfText};
    return {kOtherReceivedControl, HandleOtherSentence};
}

// The local time of day as "hh:mm:ss", two digits each (what
// "%02u:%02u:%02u" makes of the parts modulo 100), made by hand: it is made
// for every sentence.
void ShowReceptionTime(platform::DialogId dialog, int control) {
    const platform::TimeOfDay now = platform::LocalTimeOfDay();
    char received[9];
    const unsigned parts[3] = {now.hour % 100u, now.minute % 100u, now.second % 100u};
    for (int k = 0; k < 3; ++k) {
        received[3 * k] = static_cast<char>('0' + parts[k] / 10u);
        received[3 * k + 1] = static_cast<char>('0' + parts[k] % 10u);
        received[3 * k + 2] = k < 2 ? ':' : '\0';
    }
    platform::SetControlText8(dialog, control, received);
}

}  // namespace

uint8_t SplitNmeaFields(char* sentence) {
    NmeaFieldTableRecord& table = NmeaFieldTable;
    uint8_t count = 0;
    table.field[0] = sentence;
    for (char* p = sentence; *p != '\0'; ++p) {
        if (*p != ',') continue;
        *p = '\0';
        ++count;
        if (count == kNmeaMaxFields) {
            // Field 19 ends at the 20th comma; the rest is not looked at.
            table.count = kNmeaMaxFields;
            return kNmeaMaxFields;
        }
        table.field[count] = p + 1;
    }
    table.count = static_cast<uint8_t>(count + 1);
    return table.count;
}

void DecodeNmeaSentence(char* sentence) {
    // Port and baud detection watches ProtocolMode to learn that NMEA has
    // arrived, so this happens even while it runs.
    if (ProtocolMode.load(std::memory_order_relaxed) != kProtocolNmea) {
        ProtocolMode.store(kProtocolNmea, std::memory_order_release);
        ClearStatusScreen();
    }
    // The main thread waits in its detection loop: no window is written.
    if (DetectionActive.load(std::memory_order_acquire) != 0) return;

    SplitNmeaFields(sentence);
    const SentenceRoute route = RouteFor(NmeaFieldTable.field[0]);
    // The reception time goes to the active dialog; with none there is
    // nowhere to show it, and the clock is not read.
    const platform::DialogId dialog = platform::ActiveDialog();
    if (dialog != platform::kNoDialog) ShowReceptionTime(dialog, route.receivedControl);
    if (route.handler != nullptr) route.handler();
}

void InstallNmeaDecoder() {
    SetNmeaConsumer(DecodeNmeaSentence);
}

void ResetNmea() {
    std::memset(&NmeaFieldTable, 0, sizeof NmeaFieldTable);
    NmeaUtc = {};
    GsvSatellites = {};
    TextLineCursor = kNmeaFirstTextLine;
    SentenceReplyPending.store(0, std::memory_order_relaxed);
}

}  // namespace trelvix
