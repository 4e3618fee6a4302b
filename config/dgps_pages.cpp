// The differential correction pages: 133 "DGPS Source", 138 "DGPS Mode" and
// 170 "SBAS".
#include <iterator>

#include "config/config_sheet.h"
#include "config/page_fields.h"
#include "config/settings_pages.h"
#include "resources/config_pages.h"

namespace trelvix {

namespace {

using K = FieldKind;

// --- page 133 ------------------------------------------------------------------

constexpr uint8_t kInternalBeacon = 3;  // the source whose answer carries the beacon
constexpr uint32_t kLowestBeaconHz = 283500;

// The source and the beacon's frequency and bit rate, read and sent whatever
// the source; the frequency is 0 or 283500 to 325000 Hz, the bit rate one of
// five values (both checked beyond their plain ranges in Set).
constexpr PageField kDgpsSourceFields[] = {
    {kDgpsSourceList, K::Selection, 1, 1, false, 0, 4, nullptr, u"DGPS Source"},
    {kBeaconFrequencyEdit, K::Integer, 2, 4, false, 0, 325000, u"Range 0 or 283500-325000 Hz",
     u"Internal Beacon Frequency"},
    {kBeaconBitRateEdit, K::Integer, 6, 1, false, 0, 200, u"Range 0, 25, 50, 100 or 200 BPS",
     u"Internal Beacon Bit Rate"},
};
constexpr PageLayout kDgpsSource{133, 7, kDgpsSourceFields, std::size(kDgpsSourceFields)};

bool BitRateAllowed(uint32_t rate) {
    return rate == 0 || rate == 25 || rate == 50 || rate == 100 || rate == 200;
}

void SetDgpsSource(platform::DialogId page) {
    uint8_t payload[7] = {};
    for (const PageField& field : kDgpsSourceFields) {
        if (!ReadPageField(page, field, payload, sizeof payload)) return;
        const uint32_t value = GetBigEndian(payload, sizeof payload, field.at, field.width);
        const bool allowed = field.control == kBeaconFrequencyEdit
                                 ? value == 0 || value >= kLowestBeaconHz
                             : field.control == kBeaconBitRateEdit ? BitRateAllowed(value)
                                                                   : true;
        if (!allowed) {
            RefuseField(field.refusal, field.caption);
            return;
        }
    }
    SendPagePayload(kDgpsSource, payload);
}

// The beacon's values are shown only for the internal beacon; any other
// source shows 0 for both.
void FillDgpsSource(platform::DialogId page, const uint8_t* answer, uint16_t length) {
    const uint32_t source = AnswerField(answer, length, 1, 1);
    SelectItemOrNone(page, kDgpsSourceList, static_cast<int32_t>(source));
    const bool beacon = source == kInternalBeacon;
    ShowNumber(page, kBeaconFrequencyEdit, beacon ? AnswerField(answer, length, 2, 4) : 0);
    ShowNumber(page, kBeaconBitRateEdit, beacon ? AnswerField(answer, length, 6, 1) : 0);
}

// --- page 138 ------------------------------------------------------------------

constexpr PageField kDgpsModeFields[] = {
    {kDgpsSelectionList, K::Selection, 1, 1, false, 0, 2, nullptr, u"DGPS Selection"},
    {kDgpsTimeoutEdit, K::Integer, 2, 1, false, 0, 255, u"Range 0-255 s", u"DGPS TimeOut"},
};
constexpr PageLayout kDgpsMode{138, 3, kDgpsModeFields, std::size(kDgpsModeFields)};

// --- page 170 ------------------------------------------------------------------

// Item i (1 to 19) of the PRN list stands for PRN i + 119; item 0 is "Auto".
constexpr int kPrnOffset = 119;
constexpr int kLastPrnItem = 19;
constexpr uint8_t kUserTimeoutBit = 0x01;
constexpr uint8_t kFixedPrnBit = 0x08;
constexpr uint8_t kSbasLength = 6;

constexpr PageField kSbasFields[] = {
    {kSbasPrnList, K::Selection, 1, 1, false, 0, kLastPrnItem, nullptr, u"SBAS PRN"},
    {kSbasModeList, K::Selection, 2, 1, false, 0, 1, nullptr, u"SBAS Mode"},
    {kSbasTimeoutList, K::Selection, 3, 1, false, 0, 1, nullptr, u"Timeout"},
};
constexpr PageLayout kSbas{170, kSbasLength, kSbasFields, std::size(kSbasFields)};

void SetSbas(platform::DialogId page) {
    uint8_t payload[kSbasLength] = {};
    if (!ReadPageFields(page, kSbas, payload)) return;
    // The list index becomes the PRN; the flags carry the time-out source in
    // bit 0 and, in bit 3, whether a PRN was chosen.
    if (payload[1] != 0) payload[1] = static_cast<uint8_t>(payload[1] + kPrnOffset);
    payload[3] = static_cast<uint8_t>((payload[3] != 0 ? kUserTimeoutBit : 0) |
                                      (payload[1] != 0 ? kFixedPrnBit : 0));
    SendPagePayload(kSbas, payload);
}

void FillSbas(platform::DialogId page, const uint8_t* answer, uint16_t length) {
    // PRN 0 is "Auto"; a PRN below 120 names no item (not "Auto", which
    // Set would send back as 0) and leaves the list without a selection.
    const auto prn = static_cast<int32_t>(AnswerField(answer, length, 1, 1));
    SelectItemOrNone(page, kSbasPrnList, prn == 0 ? 0 : prn > kPrnOffset ? prn - kPrnOffset : -1);
    SelectItemOrNone(page, kSbasModeList, static_cast<int32_t>(AnswerField(answer, length, 2, 1)));
    SelectItemOrNone(page, kSbasTimeoutList,
                     static_cast<int32_t>(AnswerField(answer, length, 3, 1) & kUserTimeoutBit));
}

}  // namespace

void RegisterDgpsPages() {
    DescribePageFields(kDgpsSource);
    DescribePageFields(kSbas);
    RegisterConfigPage({kDgpsSourcePage, nullptr, SetDgpsSource, nullptr, FillDgpsSource,
                        AnswerLength(kDgpsSource)});
    RegisterFieldPage(kDgpsMode);
    RegisterConfigPage({kSbasPage, nullptr, SetSbas, nullptr, FillSbas, AnswerLength(kSbas)});
}

}  // namespace trelvix
