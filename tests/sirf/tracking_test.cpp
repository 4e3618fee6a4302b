// Message 4, measured tracker data, on status lines 1 to 3.

#include <string>
#include <vector>

#include "framing/link_state.h"
#include "platform/ui.h"
#include "sirf/sirf.h"
#include "sirf_payload.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

struct Channel {
    uint8_t sv;
    uint16_t state;
    std::vector<uint8_t> cn0;  // ten values, or one repeated
};

Payload Tracking(const std::vector<Channel>& channels, size_t size = 188) {
    Payload p(4, size);
    p.U8(7, static_cast<uint8_t>(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i) {
        const size_t entry = 8 + 15 * i;
        const Channel& c = channels[i];
        p.U8(entry, c.sv).U16(entry + 1, 0xABCD).U16(entry + 3, c.state);
        for (size_t k = 0; k < 10; ++k)
            p.U8(entry + 5 + k, c.cn0.size() == 1 ? c.cn0[0] : c.cn0.at(k));
    }
    return p;
}

class TrackingTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ProtocolMode.store(kProtocolSirf);
    }
};

TEST_F(TrackingTest, TwoChannels) {
    Tracking({{7, 0x00BF, {40}}, {12, 0x00BF, {38}}}).Decode();
    EXPECT_EQ(ScreenLine(1), " Sv:07 12    ");
    EXPECT_EQ(ScreenLine(2), " Cn:40 38 ");
    EXPECT_EQ(ScreenLine(3), " St:BF BF    ");
    EXPECT_EQ(platform::RepaintRequests(), 0u);  // shown by the next message 41
}

TEST_F(TrackingTest, MeanAndStateOfEachChannel) {
    Tracking({
                 {7, 0x00FF, {50}},                              // idle: mean 0
                 {8, 0x01BF, {40}},                              // low byte shown
                 {9, 0x00BF, {41, 42, 0, 0, 0, 0, 0, 0, 0, 0}},  // 83 / 10
                 {11, 0x10FF, {30}},                             // not exactly 0x00FF
                 {12, 0xFF00, {9, 9, 9, 9, 9, 9, 9, 9, 9, 10}},  // 91 / 10
                 {10, 0x0000, {255}},                            // largest mean
             })
        .Decode();
    EXPECT_EQ(ScreenLine(1), " Sv:07 08 09 11 12 10    ");
    EXPECT_EQ(ScreenLine(2), " Cn:00 40 08 30 09 255 ");
    EXPECT_EQ(ScreenLine(3), " St:FF BF BF FF 00 00    ");
}

TEST_F(TrackingTest, SvOfThreeDigitsRunsIntoTheNextChannel) {
    Tracking({{120, 0x00BF, {40}}, {7, 0x00BF, {40}}}).Decode();
    EXPECT_EQ(ScreenLine(1), " Sv:12007    ");

    Tracking({{1, 0x00BF, {40}}, {99, 0x00BF, {40}}, {100, 0x00BF, {40}}}).Decode();
    EXPECT_EQ(ScreenLine(1), " Sv:01 99 100    ");
}

TEST_F(TrackingTest, TwelveChannelsAtMost) {
    std::vector<Channel> channels;
    for (uint8_t i = 0; i < 12; ++i)
        channels.push_back({static_cast<uint8_t>(i + 1), 0x00BF, {static_cast<uint8_t>(30 + i)}});
    const std::string sv = " Sv:01 02 03 04 05 06 07 08 09 10 11 12    ";
    const std::string cn = " Cn:30 31 32 33 34 35 36 37 38 39 40 41 ";
    const std::string st = " St:BF BF BF BF BF BF BF BF BF BF BF BF    ";

    Tracking(channels).Decode();
    EXPECT_EQ(ScreenLine(1), sv);
    EXPECT_EQ(ScreenLine(2), cn);
    EXPECT_EQ(ScreenLine(3), st);

    // A count above twelve shows the first twelve channels; a longer payload
    // holding a thirteenth entry does not change that.
    for (int count : {13, 255}) {
        Payload p = Tracking(channels, 8 + 15 * 13);
        p.U8(7, static_cast<uint8_t>(count)).U8(8 + 15 * 12, 77).U16(8 + 15 * 12 + 3, 0x00BF);
        p.Decode();
        EXPECT_EQ(ScreenLine(1), sv) << "count " << count;
        EXPECT_EQ(ScreenLine(2), cn);
        EXPECT_EQ(ScreenLine(3), st);
    }
}

TEST_F(TrackingTest, EachMessageReplacesTheLines) {
    Tracking({{1, 0x00BF, {40}}, {2, 0x00BF, {40}}, {3, 0x00BF, {40}}}).Decode();
    Tracking({{5, 0x00BF, {33}}}).Decode();
    EXPECT_EQ(ScreenLine(1), " Sv:05    ");
    EXPECT_EQ(ScreenLine(2), " Cn:33 ");
    EXPECT_EQ(ScreenLine(3), " St:BF    ");

    Tracking({}).Decode();
    EXPECT_EQ(ScreenLine(1), " Sv: ");
    EXPECT_EQ(ScreenLine(2), " Cn: ");
    EXPECT_EQ(ScreenLine(3), " St: ");
}

TEST_F(TrackingTest, ShortMessageIsIgnored) {
    Tracking({{7, 0x00BF, {40}}}).Decode();
    Tracking({{9, 0x00BF, {20}}}).Truncate(187).Decode();
    EXPECT_EQ(ScreenLine(1), " Sv:07    ");
    EXPECT_EQ(ScreenLine(2), " Cn:40 ");
    EXPECT_EQ(ScreenLine(3), " St:BF    ");
}

}  // namespace
