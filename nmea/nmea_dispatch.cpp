// The sentence dispatcher: marks the receiver as talking NMEA, notes each
// sentence's arrival in the "Received" column of dialog 100, splits the
// sentence into its fields and calls the handler for its name.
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
    const char* name;
    int receivedControl;  // "Received" column of dialog 100
    void (*handler)();    // nullptr: the arrival time is all that is shown
};

// Compared in this order, exactly and with case. Only the GPS talker is
// known: GNGGA or gpgga is an other sentence.
constexpr SentenceRoute kRoutes[] = {
    {"GPGGA", kGgaReceivedControl, HandleGga},    {"GPGLL", kGllReceivedControl, HandleGll},
    {"GPGSA", kGsaReceivedControl, HandleGsa},    {"GPGSV", kGsvReceivedControl, HandleGsv},
    {"GPMSS", kMssReceivedControl, nullptr},      {"GPRMC", kRmcReceivedControl, HandleRmc},
    {"GPVTG", kVtgReceivedControl, HandleVtg},    {"GPZDA", kZdaReceivedControl, nullptr},
    {"PSRF150", kSrf150ReceivedControl, nullptr},
};
// The receiver's text sentence: its name may run straight on into the text.
constexpr char kSrfTextName[] = "PSRFTXT";
constexpr size_t kSrfTextNameLength = sizeof kSrfTextName - 1;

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

    // "hh:mm:ss", two digits each (what "%02u:%02u:%02u" makes of the parts
    // modulo 100), made by hand: it is made for every sentence.
    platform::TimeOfDay now = platform::LocalTimeOfDay();
    char received[9];
    const unsigned parts[3] = {now.hour % 100u, now.minute % 100u, now.second % 100u};
    for (int k = 0; k < 3; ++k) {
        received[3 * k] = static_cast<char>('0' + parts[k] / 10u);
        received[3 * k + 1] = static_cast<char>('0' + parts[k] % 10u);
        received[3 * k + 2] = k < 2 ? ':' : '\0';
    }

    SplitNmeaFields(sentence);
    const char* name = NmeaFieldTable.field[0];
    platform::DialogId dialog = platform::ActiveDialog();

    for (const SentenceRoute& route : kRoutes) {
        if (std::strcmp(name, route.name) != 0) continue;
        platform::SetControlText8(dialog, route.receivedControl, received);
        if (route.handler != nullptr) route.handler();
        return;
    }
    if (std::strncmp(name, kSrfTextName, kSrfTextNameLength) == 0) {
        platform::SetControlText8(dialog, kSrfTextReceivedControl, received);
        HandleSrfText();
        return;
    }
    platform::SetControlText8(dialog, kOtherReceivedControl, received);
    HandleOtherSentence();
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
