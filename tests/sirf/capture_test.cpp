// A real SiRF II receiver's output (a walk, with a fix) through the framer and
// the dispatch. The expected lines were worked out by hand from the bytes of
// the last messages 41, 4 and 27 in the capture.

#include <string>

#include "config/config_seams.h"
#include "framing/link_state.h"
#include "sirf_payload.h"
#include "support/captures.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

class SirfCaptureTest : public TrelvixTest {};

TEST_F(SirfCaptureTest, WalkingReceiverFillsTheScreen) {
    const std::string capture = ReadCapture("bu303-moving.log");
    ASSERT_GT(capture.size(), 5000u);
    FeedBytes(capture);  // comment lines included: noise to the framer

    EXPECT_EQ(ProtocolMode.load(), kProtocolSirf);
    // Messages 2, 9, 27, 50, 41, 4 and 10 in order of first arrival.
    EXPECT_EQ(MidSlotTable[2], 1);
    EXPECT_EQ(MidSlotTable[9], 2);
    EXPECT_EQ(MidSlotTable[27], 3);
    EXPECT_EQ(MidSlotTable[50], 4);
    EXPECT_EQ(MidSlotTable[41], 5);
    EXPECT_EQ(MidSlotTable[4], 6);
    EXPECT_EQ(MidSlotTable[10], 7);

    // Last message 41 (offset 4858 of the file): this firmware leaves the
    // UTC, mode, speed, course and datum fields zero. Latitude 0x1BB71546
    // (464983366), longitude 0x0482B15D (75673949), altitudes 139095 and
    // 134289 cm, horizontal error 266 cm, HDOP byte 0xD0 (208).
    EXPECT_EQ(ScreenLine(0), " UTC: 0000-00-00 00:00:00");
    EXPECT_EQ(ScreenLine(4), " Fix: No Fix" + Spaces(38));
    EXPECT_EQ(ScreenLine(5), " HDOP: 41.6  ");
    EXPECT_EQ(ScreenLine(6), " EstimatedHorizontalPrecisionError: 2.66 m          ");
    EXPECT_EQ(ScreenLine(7), " Northing: 5176427.32 m             ");
    EXPECT_EQ(ScreenLine(8), " Easting: 579915.33 m             ");
    EXPECT_EQ(ScreenLine(9), " Altitude Ellipsoid: 1390.95 m      ");
    EXPECT_EQ(ScreenLine(10), " Altitude MSL: 1342.89 m      ");
    EXPECT_EQ(ScreenLine(11), " Speed: 0.00 m/s        ");
    EXPECT_EQ(ScreenLine(12), " Course: 0.00 \u00B0        ");
    EXPECT_EQ(ScreenLine(13), " Map Datum: 0");

    // Last message 4 (offset 4957): twelve channels, six tracking (state
    // 0x00BF) with C/N0 means 45, 30, 36, 41 and 43, the last on SV 122.
    EXPECT_EQ(ScreenLine(1), " Sv:23 00 28 08 29 10 04 00 00 02 27 122    ");
    EXPECT_EQ(ScreenLine(2), " Cn:00 00 00 45 00 30 36 00 00 41 43 00 ");
    EXPECT_EQ(ScreenLine(3), " St:00 00 00 BF 00 BF BF 00 00 BF BF 00    ");

    // Last message 27 (offset 4798): source SBAS, no satellites corrected.
    EXPECT_EQ(ScreenLine(15), " DGPS Source: SBAS" + Spaces(18));
    EXPECT_EQ(ScreenLine(16), " Sv:  0 0 0 0 0 0 0 0 0 0 0 0" + Spaces(13));
    EXPECT_EQ(ScreenLine(17), " Cor: 0 0 0 0 0 0 0 0 0 0 0 0 m" + Spaces(13));
    EXPECT_EQ(ScreenLine(18), " Age: 0 0 0 0 0 0 0 0 0 0 0 0 s" + Spaces(12));
    EXPECT_EQ(ScreenLine(14), "");
}

}  // namespace
