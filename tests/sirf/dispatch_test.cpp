// The SiRF dispatch: entering SiRF binary mode, the detection guard, which IDs
// count as arrivals for the rate page, and SwapByteOrder.

#include <array>

#include "config/config_seams.h"
#include "framing/link_state.h"
#include "platform/status_screen.h"
#include "platform/ui.h"
#include "sirf/sirf.h"
#include "sirf_payload.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

class SirfDispatchTest : public TrelvixTest {
  protected:
    // Fills every line and a few rate-page slots, as NMEA output would leave
    // them, and switches to NMEA.
    void LeaveNmeaState() {
        ProtocolMode.store(kProtocolNmea);
        for (int line = 0; line < kStatusLineCount; ++line) WriteStatusLine<"nmea %d">(line, line);
        MidSlotTable[2] = 1;
        MidSlotTable[7] = 2;
        NextMidSlot = 3;
    }
    static bool ScreenIsEmpty() {
        for (int line = 0; line < kStatusLineCount; ++line)
            if (!ScreenLine(line).empty()) return false;
        return true;
    }
};

TEST_F(SirfDispatchTest, FirstMessageEntersSirfModeAndClearsScreenAndSlots) {
    LeaveNmeaState();
    Payload(11, 3).Decode();  // an ID without handler and without rate count

    EXPECT_EQ(ProtocolMode.load(), kProtocolSirf);
    EXPECT_TRUE(ScreenIsEmpty());
    for (int id = 0; id < 256; ++id) EXPECT_EQ(MidSlotTable[id], 0) << "ID " << id;
    EXPECT_EQ(NextMidSlot, 1);

    // Only the change of mode clears: later messages leave the lines alone.
    WriteStatusLine<"kept">(14);
    Payload(11, 3).Decode();
    EXPECT_EQ(ScreenLine(14), "kept");
}

TEST_F(SirfDispatchTest, FirstMessageIsCountedInTheClearedTable) {
    LeaveNmeaState();
    Payload(7, 5).Decode();
    EXPECT_EQ(MidSlotTable[7], 1);  // slot 2 from the NMEA time is gone
    EXPECT_EQ(MidSlotTable[2], 0);
    EXPECT_EQ(NextMidSlot, 2);
}

TEST_F(SirfDispatchTest, DetectionSeesOnlyTheModeChange) {
    LeaveNmeaState();
    DetectionActive.store(1);
    Payload(41, 91).U16(11, 2005).Decode();
    EXPECT_EQ(ProtocolMode.load(), kProtocolSirf);
    EXPECT_TRUE(ScreenIsEmpty());  // the mode change itself still clears

    // Once in SiRF mode, messages during detection change nothing at all.
    WriteStatusLine<"kept">(0);
    Payload(41, 91).U16(11, 2005).Decode();
    Payload(4, 188).U8(7, 1).U8(8, 9).Decode();
    EXPECT_EQ(ScreenLine(0), "kept");
    EXPECT_EQ(ScreenLine(1), "");
    EXPECT_EQ(MidSlotTable[41], 0);
    EXPECT_EQ(MidSlotTable[4], 0);
    EXPECT_EQ(platform::RepaintRequests(), 0u);
}

TEST_F(SirfDispatchTest, OnlyOrdinaryOutputCountsAsArrival) {
    struct Case {
        uint8_t id;
        bool counts;
    };
    // Payloads of one byte: the handlers of 4, 27, 29 and 41 find them too
    // short, so only the counting shows.
    const std::array<Case, 14> cases{{{4, true},
                                      {6, false},
                                      {11, false},
                                      {12, false},
                                      {14, false},
                                      {15, false},
                                      {18, false},
                                      {19, false},
                                      {27, true},
                                      {29, true},
                                      {41, true},
                                      {43, false},
                                      {2, true},
                                      {255, true}}};
    ProtocolMode.store(kProtocolSirf);
    for (const Case& c : cases) Payload(c.id, 1).Decode();
    for (const Case& c : cases)
        EXPECT_EQ(MidSlotTable[c.id] != 0, c.counts) << "ID " << static_cast<int>(c.id);
}

TEST_F(SirfDispatchTest, IdsWithoutHandlerChangeNothing) {
    ProtocolMode.store(kProtocolSirf);
    for (int line = 0; line < kStatusLineCount; ++line) WriteStatusLine<"line %d">(line, line);
    for (int id : {11, 14, 15}) Payload(static_cast<uint8_t>(id), 200).Decode();
    for (int line = 0; line < kStatusLineCount; ++line)
        EXPECT_EQ(ScreenLine(line), "line " + std::to_string(line));
    EXPECT_EQ(platform::RepaintRequests(), 0u);
}

TEST(SwapByteOrderTest, ReversesEachFieldOfWidthTwoOrFour) {
    // Unaligned fields, one byte into the buffer.
    uint8_t two[7] = {0xEE, 1, 2, 3, 4, 5, 6};
    SwapByteOrder(two + 1, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(two, two + 7), (std::vector<uint8_t>{0xEE, 2, 1, 4, 3, 6, 5}));

    uint8_t four[10] = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE};
    SwapByteOrder(four + 1, 4, 2);
    EXPECT_EQ(std::vector<uint8_t>(four, four + 10),
              (std::vector<uint8_t>{0xEE, 4, 3, 2, 1, 8, 7, 6, 5, 0xEE}));

    uint8_t one[4] = {1, 2, 3, 4};
    SwapByteOrder(one, 4, 1);
    SwapByteOrder(one, 4, 1);  // twice is the identity
    EXPECT_EQ(std::vector<uint8_t>(one, one + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(SwapByteOrderTest, OtherWidthsAndCountZeroChangeNothing) {
    for (unsigned width : {0u, 1u, 3u, 8u}) {
        uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        SwapByteOrder(data, width, 1);
        EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}))
            << "width " << width;
    }
    uint8_t data[2] = {1, 2};
    SwapByteOrder(data, 2, 0);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 2);
}

}  // namespace
