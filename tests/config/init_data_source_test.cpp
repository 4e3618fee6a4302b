// Page 128 "Initialize Data Source": the reset type and its bit map, the
// warm-start fields read only for "Warm Start (Init)" (ECEF signed), the
// three boxes, the answer fill with its rule order, and the time-of-week
// field that message 41 refreshes.
#include "config_test_support.h"

namespace {

class InitDataSourceTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ProtocolMode.store(kProtocolNone);
        OpenSheetAt(kInitDataSourcePage);
    }
    static int Check(int control) {
        return platform::GetControlCheck(kInitDataSourcePage, control);
    }
    // The radio button that is on (0: none).
    static int ChosenReset() {
        int on = 0;
        for (int control = kSnapStartRadio; control <= kSystemResetRadio; ++control)
            if (Check(control) == platform::kChecked) on = on == 0 ? control : -1;
        return on;
    }
    const std::vector<Input> kBoxesOff = {
        {kNavLibCheck, "0"}, {kDebugCheck, "0"}, {kClearUserRamCheck, "0"}};

    static Bytes Reset(uint8_t bits) {
        Bytes p(25, 0);
        p[0] = 128;
        p[23] = 12;
        p[24] = bits;
        return p;
    }
};

TEST_F(InitDataSourceTest, ResetTypesWithoutInitialDataSendTheFixedBytes) {
    // The fields hold anything: they are neither read nor checked.
    Enter(kInitDataSourcePage,
          {{kEcefXEdit, "x"}, {kChannelsEdit, "99"}, {kTimeOfWeekControl, ""}});
    RunSetCases(
        kInitDataSourcePage, kInitDataSourceSet, kBoxesOff,
        {
            {"none chosen", {}, {"Choose reset type.", "Reset Configuration Bit Map"}, {}},
            {"Cold Start with NavLib",
             {{kColdStartRadio, "1"}, {kNavLibCheck, "1"}},
             {},
             Reset(0x14)},
            {"Snap Start", {{kSnapStartRadio, "1"}}, {}, Reset(0x00)},
            {"Hot Start with Debug", {{kHotStartRadio, "1"}, {kDebugCheck, "1"}}, {}, Reset(0x60)},
            {"Warm Start (No Init)", {{kWarmStartNoInitRadio, "1"}}, {}, Reset(0x02)},
            {"Factory Reset, Clear",
             {{kFactoryResetRadio, "1"}, {kClearUserRamCheck, "1"}},
             {},
             Reset(0x88)},
            {"NavLib indeterminate",
             {{kColdStartRadio, "1"}, {kNavLibCheck, "2"}, {kDebugCheck, "2"}},
             {"Indeterminate", "NavLib"},
             {}},
            {"Debug indeterminate",
             {{kDebugCheck, "2"}, {kClearUserRamCheck, "2"}},
             {"Indeterminate", "Debug"},
             {}},
            {"Clear indeterminate", {{kClearUserRamCheck, "2"}}, {"Indeterminate", "Clear"}, {}},
        });
}

TEST_F(InitDataSourceTest, SystemResetChecksClearAndHoldsItsBit) {
    Enter(kInitDataSourcePage, kBoxesOff);
    Enter(kInitDataSourcePage, {{kSystemResetRadio, "1"}});
    EXPECT_EQ(Check(kClearUserRamCheck), platform::kChecked);
    const struct {
        const char* navLib;
        const char* debug;
        uint8_t bits;
    } cases[] = {{"0", "0", 0x88}, {"1", "0", 0x98}, {"0", "1", 0xA8}, {"1", "1", 0xB8}};
    for (const auto& c : cases) {
        Enter(kInitDataSourcePage, {{kNavLibCheck, c.navLib}, {kDebugCheck, c.debug}});
        ASSERT_TRUE(platform::UserClick(kInitDataSourcePage, kInitDataSourceSet));
        EXPECT_EQ(SentPayloads(), std::vector<Bytes>{Reset(c.bits)}) << int{c.bits};
    }
    // Unchecking "Clear" afterwards still sends bit 7: the base value has it.
    Enter(kInitDataSourcePage,
          {{kClearUserRamCheck, "0"}, {kNavLibCheck, "0"}, {kDebugCheck, "0"}});
    ASSERT_TRUE(platform::UserClick(kInitDataSourcePage, kInitDataSourceSet));
    EXPECT_EQ(SentPayloads(), std::vector<Bytes>{Reset(0x88)});
    EXPECT_EQ(Boxes(), std::vector<Box>{});
}

TEST_F(InitDataSourceTest, WarmStartWithDataReadsAndChecksTheFields) {
    std::vector<Input> valid = {{kWarmStartInitRadio, "1"},  {kEcefXEdit, "3919000"},
                                {kEcefYEdit, "-345000"},     {kEcefZEdit, "-5000000"},
                                {kClockOffsetEdit, "96000"}, {kTimeOfWeekControl, "604800"},
                                {kWeekNumberEdit, "2400"},   {kChannelsEdit, "12"}};
    for (const Input& box : kBoxesOff) valid.push_back(box);
    const Bytes payload = {128,  0x00, 0x3B, 0xCC, 0x98, 0xFF, 0xFA, 0xBC, 0x58,
                           0xFF, 0xB3, 0xB4, 0xC0, 0x00, 0x01, 0x77, 0x00, 0x03,
                           0x9A, 0xDA, 0x00, 0x09, 0x60, 12,   0x03};
    auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        Bytes p = payload;
        for (auto [at, value] : bytes) p[at] = value;
        return p;
    };
    const Box ecef = {"Range -10000000-10000000 m", ""};
    auto ecefBox = [&](const char* caption) { return Box{ecef.text, caption}; };
    RunSetCases(
        kInitDataSourcePage, kInitDataSourceSet, valid,
        {
            {"signed ECEF, time of week 604800 is 03 9A DA 00", {}, {}, payload},
            {"X -1", {{kEcefXEdit, "-1"}}, {}, with({{1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}})},
            {"the ends of the ECEF range",
             {{kEcefXEdit, "-10000000"}, {kEcefZEdit, "10000000"}},
             {},
             with({{1, 0xFF},
                   {2, 0x67},
                   {3, 0x69},
                   {4, 0x80},
                   {9, 0x00},
                   {10, 0x98},
                   {11, 0x96},
                   {12, 0x80}})},
            {"time 0, week 0, 1 channel, NavLib",
             {{kTimeOfWeekControl, "0"},
              {kWeekNumberEdit, "0"},
              {kChannelsEdit, "1"},
              {kNavLibCheck, "1"}},
             {},
             with({{17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 1}, {24, 0x13}})},
            {"X below", {{kEcefXEdit, "-10000001"}, {kEcefYEdit, "x"}}, ecefBox("ECEF X"), {}},
            {"X empty", {{kEcefXEdit, ""}}, ecefBox("ECEF X"), {}},
            {"Y above", {{kEcefYEdit, "10000001"}, {kEcefZEdit, "x"}}, ecefBox("ECEF Y"), {}},
            {"Z", {{kEcefZEdit, "-10000001"}, {kClockOffsetEdit, "-1"}}, ecefBox("ECEF Z"), {}},
            {"clock -1",
             {{kClockOffsetEdit, "-1"}, {kTimeOfWeekControl, "-1"}},
             {"Range 0-1000000 Hz", "Clock Offset"},
             {}},
            {"clock 1000001",
             {{kClockOffsetEdit, "1000001"}},
             {"Range 0-1000000 Hz", "Clock Offset"},
             {}},
            {"time 604801",
             {{kTimeOfWeekControl, "604801"}, {kWeekNumberEdit, "-1"}},
             {"Range 0-604800 s", "Time of Week"},
             {}},
            {"week 10001",
             {{kWeekNumberEdit, "10001"}, {kChannelsEdit, "0"}},
             {"Range 0-10000", "Week Number"},
             {}},
            {"0 channels",
             {{kChannelsEdit, "0"}, {kNavLibCheck, "2"}},
             {"Range 1-12", "Channels"},
             {}},
            {"13 channels", {{kChannelsEdit, "13"}}, {"Range 1-12", "Channels"}, {}},
            {"a box after a valid form", {{kDebugCheck, "2"}}, {"Indeterminate", "Debug"}, {}},
        });
}

TEST_F(InitDataSourceTest, AnswerFillFollowsTheRuleOrder) {
    const struct {
        uint8_t bits;
        int radio;
        int navLib, debug, clear;
    } cases[] = {
        {0x03, kWarmStartInitRadio, 0, 0, 0},   {0x88, kSystemResetRadio, 0, 0, 1},
        {0x48, kFactoryResetRadio, 0, 0, 0},    {0x00, kSnapStartRadio, 0, 0, 0},
        {0x14, kColdStartRadio, 1, 0, 0},       {0x40, kHotStartRadio, 0, 0, 0},
        {0x06, kWarmStartNoInitRadio, 0, 0, 0}, {0xB7, kWarmStartInitRadio, 1, 1, 1},
        {0x8C, kColdStartRadio, 0, 0, 1},
    };
    Enter(kInitDataSourcePage, {{kHotStartRadio, "1"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.bits});
        ReceiveAnswer(Reset(c.bits));
        EXPECT_EQ(ChosenReset(), c.radio);
        EXPECT_EQ(Check(kNavLibCheck), c.navLib);
        EXPECT_EQ(Check(kDebugCheck), c.debug);
        EXPECT_EQ(Check(kClearUserRamCheck), c.clear);
    }
}

TEST_F(InitDataSourceTest, AnswerFillShowsSignedPositionAndWholeSeconds) {
    ReceiveAnswer({128,  0xFF, 0xE1, 0x7B, 0x80, 0x00, 0x3B, 0xCC, 0x98, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xBC, 0x61, 0x4E, 0x09, 0x60, 8,    0x02});
    EXPECT_EQ(Text(kInitDataSourcePage, kEcefXEdit), "-2000000");
    EXPECT_EQ(Text(kInitDataSourcePage, kEcefYEdit), "3919000");
    EXPECT_EQ(Text(kInitDataSourcePage, kEcefZEdit), "-1");
    EXPECT_EQ(Text(kInitDataSourcePage, kClockOffsetEdit), "4294967295");  // unsigned
    EXPECT_EQ(Text(kInitDataSourcePage, kTimeOfWeekControl), "123456");    // 12345678 / 100
    EXPECT_EQ(Text(kInitDataSourcePage, kWeekNumberEdit), "2400");
    EXPECT_EQ(Text(kInitDataSourcePage, kChannelsEdit), "8");
    EXPECT_EQ(ChosenReset(), kWarmStartNoInitRadio);
}

TEST_F(InitDataSourceTest, AnswersGoBackUnchanged) {
    const Bytes warm = {128,  0xFF, 0xE1, 0x7B, 0x80, 0x00, 0x3B, 0xCC, 0x98,
                        0xFF, 0xB3, 0xB4, 0xC0, 0x00, 0x01, 0x77, 0x00, 0x03,
                        0x9A, 0xDA, 0x00, 0x09, 0x60, 10,   0x33};
    for (const Bytes& payload : {warm, Reset(0x04), Reset(0xB8), Reset(0x40)}) {
        SCOPED_TRACE(int{payload[24]});
        ExpectRoundTrip(kInitDataSourcePage, kInitDataSourceSet, payload);
    }
    ReceiveAnswer(Bytes(warm.begin(), warm.end() - 1));  // one byte short: ignored whole
    EXPECT_EQ(Check(kWarmStartInitRadio), platform::kUnchecked);
    EXPECT_EQ(Check(kHotStartRadio), platform::kChecked);
}

// Message 41 writes its time of week, in whole seconds, over what is typed.
TEST_F(InitDataSourceTest, TimeOfWeekFollowsMessage41) {
    Type(kInitDataSourcePage, kTimeOfWeekControl, "17");
    Bytes geodetic(91, 0);
    geodetic[0] = 41;
    geodetic[7] = 0x14;  // 345600999 ms
    geodetic[8] = 0x99;
    geodetic[9] = 0x73;
    geodetic[10] = 0xE7;
    ReceiveSirf(geodetic);
    EXPECT_EQ(Text(kInitDataSourcePage, kTimeOfWeekControl), "345600");
}

}  // namespace
