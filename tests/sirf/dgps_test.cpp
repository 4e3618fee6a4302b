// Messages 27 and 29 on status lines 15 to 18, and the close-out of the
// message-29 lines by message 41.

#include <array>
#include <string>

#include "framing/link_state.h"
#include "platform/status_lines.h"
#include "platform/status_screen.h"
#include "sirf/sirf.h"
#include "sirf_payload.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

struct StatusEntry {
    uint8_t sv;
    int16_t correction;  // 0.01 m
    int8_t age;          // s
};

Payload DgpsStatus(uint8_t source, const std::array<StatusEntry, 12>& entries) {
    Payload p(27, 52);
    p.U8(1, source).U16(14, 0xFFFF);
    for (size_t k = 0; k < 12; ++k) {
        p.U8(2 + k, static_cast<uint8_t>(entries[k].age));
        p.U8(16 + 3 * k, entries[k].sv).I16(17 + 3 * k, entries[k].correction);
    }
    return p;
}

Payload DgpsData(uint16_t sv, uint8_t source, float correction, float age) {
    Payload p(29, 26);
    p.U16(1, sv).U16(3, 0xFFFF).U8(5, source).F32(6, correction).F32(10, 99.0f).F32(14, age);
    return p;
}

void Navigation(size_t size = 91) {
    Payload(41, size).Decode();
}

const std::array<StatusEntry, 12> kEntries{{{5, 149, 0},
                                            {12, 150, 1},
                                            {30, -149, 127},
                                            {2, -150, -128},
                                            {200, -250, -1},
                                            {0, 0, 5},
                                            {1, 32767, 0},
                                            {3, -32768, 0},
                                            {4, 49, 0},
                                            {6, 50, 0},
                                            {7, -50, 0},
                                            {8, -51, 0}}};

class DgpsTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ProtocolMode.store(kProtocolSirf);
    }
    void FillDgpsLines() {
        for (int line = 15; line <= 18; ++line) WriteStatusLine<"old %d">(line, line);
    }
};

TEST_F(DgpsTest, StatusMessageFillsTheFourLines) {
    DgpsStatus(1, kEntries).Decode();
    EXPECT_EQ(ScreenLine(15), " DGPS Source: SBAS" + Spaces(18));
    EXPECT_EQ(ScreenLine(16), " Sv:  5 12 30 2 200 0 1 3 4 6 7 8" + Spaces(13));
    // Corrections to whole metres: (c + 50) / 100, truncated toward zero.
    EXPECT_EQ(ScreenLine(17), " Cor: 1 2 0 -1 -2 0 328 -327 0 1 0 0 m" + Spaces(13));
    EXPECT_EQ(ScreenLine(18), " Age: 0 1 127 -128 -1 5 0 0 0 0 0 0 s" + Spaces(12));
    EXPECT_EQ(DgpsLineCount, 0u);
}

TEST_F(DgpsTest, SourceNamesAndNumbers) {
    const std::array<std::pair<uint8_t, const char*>, 7> cases{{
        {0, "None"},
        {1, "SBAS"},
        {2, "External RTCM"},
        {3, "Internal Beacon"},
        {4, "User Software"},
        {5, "5"},  // no name: the number stands in its place
        {255, "255"},
    }};
    for (const auto& [source, name] : cases) {
        DgpsStatus(source, kEntries).Decode();
        EXPECT_EQ(ScreenLine(15), " DGPS Source: " + std::string(name) + Spaces(18));

        Navigation();  // close the previous message-29 lines, if any
        DgpsData(9, source, 1.0f, 2.0f).Decode();
        EXPECT_EQ(ScreenLine(15), " DGPS Source: " + std::string(name) + Spaces(18));
    }
    EXPECT_STREQ(DgpsSourceNames[2], "External RTCM");
}

TEST_F(DgpsTest, InternalBeaconLeavesTheAgeLine) {
    FillDgpsLines();
    DgpsStatus(3, kEntries).Decode();
    EXPECT_EQ(ScreenLine(15), " DGPS Source: Internal Beacon" + Spaces(18));
    EXPECT_EQ(ScreenLine(16), " Sv:  5 12 30 2 200 0 1 3 4 6 7 8" + Spaces(13));
    EXPECT_EQ(ScreenLine(17), " Cor: 1 2 0 -1 -2 0 328 -327 0 1 0 0 m" + Spaces(13));
    EXPECT_EQ(ScreenLine(18), "old 18");
}

TEST_F(DgpsTest, ShortMessagesAreIgnored) {
    FillDgpsLines();
    DgpsStatus(1, kEntries).Truncate(51).Decode();
    DgpsData(5, 1, 1.6f, 3.0f).Truncate(25).Decode();
    for (int line = 15; line <= 18; ++line)
        EXPECT_EQ(ScreenLine(line), "old " + std::to_string(line));
    EXPECT_EQ(DgpsLineCount, 0u);

    // Also with lines started: a short message 29 adds nothing.
    DgpsData(5, 1, 1.6f, 3.0f).Decode();
    DgpsData(6, 1, 1.6f, 3.0f).Truncate(25).Decode();
    EXPECT_EQ(ScreenLine(16), " Sv:  5");
    EXPECT_EQ(DgpsLineCount, 1u);
}

TEST_F(DgpsTest, DataMessagesAccumulateUntilNavigationClosesThem) {
    DgpsData(5, 2, 1.6f, 3.0f).Decode();
    DgpsData(12, 2, -2.2f, 3.0f).Decode();
    DgpsData(30, 2, 0.4f, 4.0f).Decode();
    EXPECT_EQ(DgpsLineCount, 3u);
    EXPECT_EQ(ScreenLine(15), " DGPS Source: External RTCM" + Spaces(18));
    EXPECT_EQ(ScreenLine(16), " Sv:  5 12 30");
    EXPECT_EQ(ScreenLine(17), " Cor: 2 -2 0");
    EXPECT_EQ(ScreenLine(18), " Age: 3 3 4");

    Navigation();
    EXPECT_EQ(ScreenLine(16), " Sv:  5 12 30" + Spaces(28));
    EXPECT_EQ(ScreenLine(17), " Cor: 2 -2 0 m" + Spaces(26));
    EXPECT_EQ(ScreenLine(18), " Age: 3 3 4 s" + Spaces(26));
    EXPECT_EQ(DgpsLineCount, 0u);

    // Nothing pending: the next message 41 leaves the lines alone, and the
    // next message 29 starts them again.
    Navigation();
    EXPECT_EQ(ScreenLine(16), " Sv:  5 12 30" + Spaces(28));
    DgpsData(65535, 0, -0.4f, 12.5f).Decode();
    EXPECT_EQ(ScreenLine(15), " DGPS Source: None" + Spaces(18));
    EXPECT_EQ(ScreenLine(16), " Sv:  65535");
    EXPECT_EQ(ScreenLine(17), " Cor: -0");
    EXPECT_EQ(ScreenLine(18), " Age: 12");  // round half to even
}

TEST_F(DgpsTest, ShortNavigationStillCloses) {
    DgpsData(5, 1, 1.0f, 3.0f).Decode();
    Navigation(90);
    EXPECT_EQ(ScreenLine(17), " Cor: 1 m" + Spaces(26));
    EXPECT_EQ(DgpsLineCount, 0u);
    EXPECT_EQ(ScreenLine(0), "");  // the short message 41 itself showed nothing
}

TEST_F(DgpsTest, StatusMessageNeitherStartsNorEndsDataLines) {
    DgpsData(5, 1, 1.0f, 3.0f).Decode();
    DgpsStatus(1, kEntries).Decode();
    EXPECT_EQ(DgpsLineCount, 1u);

    // The count survives the status message and a screen clear; the next
    // message 29 appends to what the lines hold then.
    DgpsData(6, 1, 2.0f, 3.0f).Decode();
    EXPECT_EQ(ScreenLine(16), " Sv:  5 12 30 2 200 0 1 3 4 6 7 8" + Spaces(13) + " 6");
    ProtocolMode.store(kProtocolNmea);
    DgpsData(7, 1, 2.0f, 3.0f).Decode();  // clears the screen on entering SiRF mode
    EXPECT_EQ(ScreenLine(15), "");
    EXPECT_EQ(ScreenLine(16), " 7");
    EXPECT_EQ(DgpsLineCount, 3u);
}

TEST_F(DgpsTest, EntriesThatNoLongerFitAreLeftOut) {
    // " 65535" takes 6 units: after " Sv: " 41 of them fill 251 units, the
    // 42nd would pass 255. " 1234567" takes 8: 31 fill 253 units.
    const int messages = 45;
    for (int i = 0; i < messages; ++i) DgpsData(65535, 1, 1234567.0f, 3.0f).Decode();
    std::string sv = " Sv: ", cor = " Cor:", age = " Age:";
    for (int i = 0; i < 41; ++i) sv += " 65535";
    for (int i = 0; i < 31; ++i) cor += " 1234567";
    for (int i = 0; i < messages; ++i) age += " 3";
    EXPECT_EQ(ScreenLine(16), sv);
    EXPECT_EQ(ScreenLine(17), cor);
    EXPECT_EQ(ScreenLine(18), age);
    EXPECT_EQ(DgpsLineCount, static_cast<uint32_t>(messages));

    // A shorter entry still fits in the room left on line 16.
    DgpsData(7, 1, 0.0f, 3.0f).Decode();
    EXPECT_EQ(ScreenLine(16), sv + " 7");

    // The close-out suffixes are cut to the 255 units a line holds.
    Navigation();
    EXPECT_EQ(ScreenLine(16), sv + " 7" + Spaces(2));
    EXPECT_EQ(ScreenLine(17), cor + " 0" /* the entry of SV 7 */);
    EXPECT_EQ(ScreenLine(18), age + " 3 s" + Spaces(26));
    EXPECT_EQ(DgpsLineCount, 0u);
}

}  // namespace
