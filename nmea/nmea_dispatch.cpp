// The sentence dispatcher: marks the receiver as talking NMEA, splits the
// sentence into its fields and calls the handler for its name.
#include <cstdint>
#include <cstring>

#include "framing/link_state.h"
#include "nmea/nmea.h"
#include "platform/clock.h"
#include "receiver/receiver_state.h"

namespace trelvix {

// Module state, all of it owned by the reader thread.
NmeaFieldTableRecord NmeaFieldTable;
NmeaUtcRecord NmeaUtc;
GsvSatellitesRecord GsvSatellites;

namespace {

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
NmeaSentence SentenceFor(const char* name) {
    const uint64_t key = NameKey(name);
    switch (key) {
        case NameKey("GPGGA"):
            return NmeaSentence::Gga;
        case NameKey("GPGLL"):
            return NmeaSentence::Gll;
        case NameKey("GPGSA"):
            return NmeaSentence::Gsa;
        case NameKey("GPGSV"):
            return NmeaSentence::Gsv;
        case NameKey("GPMSS"):
            return NmeaSentence::Mss;
        case NameKey("GPRMC"):
            return NmeaSentence::Rmc;
        case NameKey("GPVTG"):
            return NmeaSentence::Vtg;
        case NameKey("GPZDA"):
            return NmeaSentence::Zda;
        case NameKey("PSRF150"):
            return NmeaSentence::Srf150;
        default:
            break;
    }
    // The receiver's text sentence: its name may run straight on into the
    // text, so only its first seven bytes count.
    constexpr uint64_t kSevenBytes = (uint64_t{1} << 56) - 1;
    if ((key & kSevenBytes) == NameKey("PSRFTXT")) return NmeaSentence::SrfText;
    return NmeaSentence::Other;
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

ReceiverUpdate DecodeNmeaSentence(char* sentence) {
    ReceiverUpdate update{};
    // Port and baud detection watches ProtocolMode to learn that NMEA has
    // arrived, so this happens even while it runs.
    if (ProtocolMode.load(std::memory_order_relaxed) != kProtocolNmea) {
        ProtocolMode.store(kProtocolNmea, std::memory_order_release);
        update.changes |= kEnteredNmea;
    }
    // The main thread waits in its detection loop: nothing is read.
    if (DetectionActive.load(std::memory_order_acquire) != 0) return update;
    update.shown = true;

    SplitNmeaFields(sentence);
    update.sentence = SentenceFor(NmeaFieldTable.field[0]);
    switch (update.sentence) {
        case NmeaSentence::Gga:
            HandleGga(update);
            break;
        case NmeaSentence::Gll:
            HandleGll(update);
            break;
        case NmeaSentence::Gsa:
            HandleGsa(update);
            break;
        case NmeaSentence::Gsv:
            HandleGsv(update);
            break;
        case NmeaSentence::Rmc:
            HandleRmc(update);
            break;
        case NmeaSentence::Vtg:
            HandleVtg(update);
            break;
        case NmeaSentence::SrfText:
            HandleSrfText(update);
            break;
        case NmeaSentence::Other:
            HandleOtherSentence(update);
            break;
        case NmeaSentence::Mss:
        case NmeaSentence::Zda:
        case NmeaSentence::Srf150:
            break;  // their arrival is all that is noted
    }
    if ((update.changes & ~(kEnteredNmea | kEpochEnd)) != 0)
        StampReceiverState(update.changes, platform::TickCount());
    return update;
}

void ResetNmea() {
    std::memset(&NmeaFieldTable, 0, sizeof NmeaFieldTable);
    NmeaUtc = {};
    GsvSatellites = {};
}

}  // namespace trelvix
