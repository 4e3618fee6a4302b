#include "platform/status_screen.h"

#include <string>

#include "platform/ui.h"
#include "support/overlap.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

using StatusScreenTest = TrelvixTest;

TEST_F(StatusScreenTest, SetStatusLineReplacesTheLineAndAsksForARepaint) {
    WriteStatusLine<"%s">(3, "a much longer previous text");
    uint32_t before = platform::RepaintRequests();
    SetStatusLine("short", 3);
    EXPECT_EQ(ScreenLine(3), "short");
    SetStatusLine("", 3);
    EXPECT_EQ(ScreenLine(3), "");
    EXPECT_EQ(platform::RepaintRequests(), before + 2);
}

TEST_F(StatusScreenTest, SetStatusLineConvertsFromTheSystemCodePage) {
    SetStatusLine("\x80 5\xB0 caf\xE9", 0);  // euro sign, degree sign, e acute
    EXPECT_EQ(ScreenLine(0), "\u20AC 5\u00B0 caf\u00E9");
}

TEST_F(StatusScreenTest, LinesHoldAtMost255CodeUnits) {
    std::string exact(255, 'x');
    SetStatusLine(exact.c_str(), 18);
    EXPECT_EQ(ScreenLine(18), exact);

    std::string longer(400, 'y');
    SetStatusLine(longer.c_str(), 18);
    EXPECT_EQ(ScreenLine(18), std::string(255, 'y'));

    WriteStatusLine<"%s">(1, longer.c_str());
    EXPECT_EQ(ScreenLine(1), std::string(255, 'y'));
}

TEST_F(StatusScreenTest, LineNumbersOutsideTheScreenAreIgnored) {
    uint32_t before = platform::RepaintRequests();
    SetStatusLine("x", 19);
    SetStatusLine("x", 255);
    WriteStatusLine<"x">(-1);
    WriteStatusLine<"x">(19);
    AppendStatusLine<"x">(19);
    // A column before the line's start is ignored too; it is no append.
    WriteStatusLineAt<"x">(2, -1);
    WriteStatusLineAt<"x">(2, -2);
    PutStatusText(2, -2, u"x", 1);
    EXPECT_EQ(platform::RepaintRequests(), before);
    for (int n = 0; n < kStatusLineCount; ++n) EXPECT_EQ(ScreenLine(n), "") << n;
}

TEST_F(StatusScreenTest, WriteAtEndsTheLineRightAfterTheText) {
    WriteStatusLine<" Sv: ">(1);
    WriteStatusLineAt<"%02u ">(1, 4, 7u);
    WriteStatusLineAt<"%03u ">(1, 7, 120u);
    WriteStatusLineAt<"%02u ">(1, 10, 9u);
    EXPECT_EQ(ScreenLine(1), " Sv:07 12009 ");
}

TEST_F(StatusScreenTest, AppendsStopAtTheEndOfTheLine) {
    WriteStatusLine<"%s">(16, std::string(250, 'a').c_str());
    AppendStatusLine<"%s">(16, "bcdefgh");
    EXPECT_EQ(ScreenLine(16), std::string(250, 'a') + "bcdef");
    AppendStatusLine<" more">(16);
    EXPECT_EQ(ScreenLine(16).size(), 255u);
}

TEST_F(StatusScreenTest, ClearEmptiesEveryLineWithoutARepaint) {
    for (int n = 0; n < kStatusLineCount; ++n) WriteStatusLine<"line %d">(n, n);
    uint32_t before = platform::RepaintRequests();
    ClearStatusScreen();
    for (int n = 0; n < kStatusLineCount; ++n) EXPECT_EQ(ScreenLine(n), "") << n;
    EXPECT_EQ(platform::RepaintRequests(), before);
}

// A paint on another thread sees each line whole: the old text or the new.
// The writer goes on until the painter has looked at the line ten times.
TEST_F(StatusScreenTest, ConcurrentPaintSeesWholeLines) {
    const std::string a(200, 'a');
    const std::string b = " Latitude: 57.1634450 \xC2\xB0N      ";
    const Overlap overlap = RunOverlapping(
        [&] {
            WriteStatusLine<"%s">(5, a.c_str());
            WriteStatusLine<" Latitude: 57.1634450 \xB0N      ">(5);
        },
        [&] {
            std::string line = ScreenLine(5);
            ASSERT_TRUE(line.empty() || line == a || line == b) << line;
        },
        10000, 10);
    EXPECT_TRUE(overlap.workSawLooks);
    EXPECT_GE(overlap.looksDuringWork, 10);
}

}  // namespace
