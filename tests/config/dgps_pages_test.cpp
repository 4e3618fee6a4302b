// Pages 133 "DGPS Source", 138 "DGPS Mode" and 170 "SBAS": checks, payloads,
// the beacon fill rule, the PRN list and flag bits, and the round trips.
#include "config_test_support.h"

namespace {

class DgpsPagesTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ProtocolMode.store(kProtocolNone);
    }
};

TEST_F(DgpsPagesTest, DgpsSourceSet) {
    OpenSheetAt(kDgpsSourcePage);
    const std::vector<Input> valid = {
        {kDgpsSourceList, "3"}, {kBeaconFrequencyEdit, "300000"}, {kBeaconBitRateEdit, "100"}};
    const Box frequency{"Range 0 or 283500-325000 Hz", "Internal Beacon Frequency"};
    const Box bitRate{"Range 0, 25, 50, 100 or 200 BPS", "Internal Beacon Bit Rate"};
    RunSetCases(
        kDgpsSourcePage, kDgpsSourceSet, valid,
        {
            {"300000 Hz is 00 04 93 E0", {}, {}, {133, 3, 0x00, 0x04, 0x93, 0xE0, 100}},
            {"0 Hz with the beacon",
             {{kBeaconFrequencyEdit, "0"}, {kBeaconBitRateEdit, "0"}},
             {},
             {133, 3, 0, 0, 0, 0, 0}},
            {"283500 Hz",
             {{kDgpsSourceList, "0"}, {kBeaconFrequencyEdit, "283500"}, {kBeaconBitRateEdit, "25"}},
             {},
             {133, 0, 0x00, 0x04, 0x53, 0x6C, 25}},
            {"325000 Hz",
             {{kDgpsSourceList, "4"},
              {kBeaconFrequencyEdit, "325000"},
              {kBeaconBitRateEdit, "200"}},
             {},
             {133, 4, 0x00, 0x04, 0xF5, 0x88, 200}},
            {"50 bps", {{kBeaconBitRateEdit, "50"}}, {}, {133, 3, 0x00, 0x04, 0x93, 0xE0, 50}},
            {"no source first",
             {{kDgpsSourceList, "-1"}, {kBeaconFrequencyEdit, "1"}},
             {"Bad selection", "DGPS Source"},
             {}},
            {"283499 Hz",
             {{kBeaconFrequencyEdit, "283499"}, {kBeaconBitRateEdit, "75"}},
             frequency,
             {}},
            {"325001 Hz", {{kBeaconFrequencyEdit, "325001"}}, frequency, {}},
            {"1 Hz", {{kBeaconFrequencyEdit, "1"}}, frequency, {}},
            {"-1 Hz", {{kBeaconFrequencyEdit, "-1"}}, frequency, {}},
            {"75 bps", {{kBeaconBitRateEdit, "75"}}, bitRate, {}},
            {"201 bps", {{kBeaconBitRateEdit, "201"}}, bitRate, {}},
            {"no bit rate", {{kBeaconBitRateEdit, ""}}, bitRate, {}},
        });
}

TEST_F(DgpsPagesTest, DgpsSourceFillShowsTheBeaconOnlyForTheInternalBeacon) {
    OpenSheetAt(kDgpsSourcePage);
    ReceiveAnswer({133, 3, 0x00, 0x04, 0x93, 0xE0, 100});
    EXPECT_EQ(platform::GetControlSelection(kDgpsSourcePage, kDgpsSourceList), 3);
    EXPECT_EQ(Text(kDgpsSourcePage, kBeaconFrequencyEdit), "300000");
    EXPECT_EQ(Text(kDgpsSourcePage, kBeaconBitRateEdit), "100");

    ReceiveAnswer({133, 1, 0x00, 0x04, 0x93, 0xE0, 100});
    EXPECT_EQ(Text(kDgpsSourcePage, kDgpsSourceList), "SBAS");
    EXPECT_EQ(Text(kDgpsSourcePage, kBeaconFrequencyEdit), "0");
    EXPECT_EQ(Text(kDgpsSourcePage, kBeaconBitRateEdit), "0");
    EXPECT_EQ(Text(kDgpsSourcePage, kDgpsSourceSpareText), "");
}

TEST_F(DgpsPagesTest, DgpsModeSet) {
    OpenSheetAt(kDgpsModePage);
    RunSetCases(
        kDgpsModePage, kDgpsModeSet, {{kDgpsSelectionList, "1"}, {kDgpsTimeoutEdit, "200"}},
        {
            {"valid", {}, {}, {138, 1, 200}},
            {"255 s", {{kDgpsSelectionList, "2"}, {kDgpsTimeoutEdit, "255"}}, {}, {138, 2, 255}},
            {"no selection",
             {{kDgpsSelectionList, "-1"}, {kDgpsTimeoutEdit, "256"}},
             {"Bad selection", "DGPS Selection"},
             {}},
            {"256 s", {{kDgpsTimeoutEdit, "256"}}, {"Range 0-255 s", "DGPS TimeOut"}, {}},
            {"-1 s", {{kDgpsTimeoutEdit, "-1"}}, {"Range 0-255 s", "DGPS TimeOut"}, {}},
        });
}

TEST_F(DgpsPagesTest, SbasSetMapsThePrnAndTheFlags) {
    OpenSheetAt(kSbasPage);
    const std::vector<Input> valid = {
        {kSbasPrnList, "0"}, {kSbasModeList, "1"}, {kSbasTimeoutList, "1"}};
    RunSetCases(kSbasPage, kSbasSet, valid,
                {
                    {"Auto, Integrity, User input", {}, {}, {170, 0, 1, 0x01, 0, 0}},
                    {"129 MSAS, Testing, Default",
                     {{kSbasPrnList, "10"}, {kSbasModeList, "0"}, {kSbasTimeoutList, "0"}},
                     {},
                     {170, 129, 0, 0x08, 0, 0}},
                    {"120 with User input", {{kSbasPrnList, "1"}}, {}, {170, 120, 1, 0x09, 0, 0}},
                    {"138 WAAS", {{kSbasPrnList, "19"}}, {}, {170, 138, 1, 0x09, 0, 0}},
                    {"no PRN",
                     {{kSbasPrnList, "-1"}, {kSbasModeList, "-1"}},
                     {"Bad selection", "SBAS PRN"},
                     {}},
                    {"no mode",
                     {{kSbasModeList, "-1"}, {kSbasTimeoutList, "-1"}},
                     {"Bad selection", "SBAS Mode"},
                     {}},
                    {"no time-out", {{kSbasTimeoutList, "-1"}}, {"Bad selection", "Timeout"}, {}},
                });
}

TEST_F(DgpsPagesTest, SbasFillFindsThePrnItem) {
    OpenSheetAt(kSbasPage);
    ReceiveAnswer({170, 124, 1, 0x09, 0, 0});
    EXPECT_EQ(Text(kSbasPage, kSbasPrnList), "124 EGNOS");
    EXPECT_EQ(platform::GetControlSelection(kSbasPage, kSbasModeList), 1);
    EXPECT_EQ(platform::GetControlSelection(kSbasPage, kSbasTimeoutList), 1);
    ReceiveAnswer({170, 0, 0, 0x08, 0, 0});
    EXPECT_EQ(Text(kSbasPage, kSbasPrnList), "Auto");
    EXPECT_EQ(platform::GetControlSelection(kSbasPage, kSbasTimeoutList), 0);
    for (int prn : {140, 119, 1}) {
        ReceiveAnswer({170, static_cast<uint8_t>(prn), 0, 0, 0, 0});
        EXPECT_EQ(platform::GetControlSelection(kSbasPage, kSbasPrnList), -1) << prn;
    }
}

TEST_F(DgpsPagesTest, AnswersGoBackUnchanged) {
    struct Case {
        platform::DialogId page;
        int setButton;
        Bytes payload;
    } cases[] = {
        {kDgpsSourcePage, kDgpsSourceSet, {133, 3, 0x00, 0x04, 0xF5, 0x88, 200}},
        {kDgpsSourcePage, kDgpsSourceSet, {133, 2, 0, 0, 0, 0, 0}},
        {kDgpsModePage, kDgpsModeSet, {138, 2, 255}},
        {kSbasPage, kSbasSet, {170, 138, 1, 0x09, 0, 0}},
        {kSbasPage, kSbasSet, {170, 0, 0, 0x00, 0, 0}},
    };
    ShowConfigSheet();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.payload[1]));
        ASSERT_TRUE(ShowConfigPage(c.page));
        Sent();  // the poll of a page first shown after an answer came
        ExpectRoundTrip(c.page, c.setButton, c.payload);
    }
}

}  // namespace
