// The checks every page's Set shares, on a page whose Set reads a list, an
// integer, a decimal and a three-state box in that order (as the settings
// pages do): the first bad field raises its box and stops the Set.
#include "config_test_support.h"

namespace {

struct Read {
    int selection;
    int32_t altitude;
    double mask;
    uint8_t smoothing;
};
std::vector<Read> gReads;

void SetModeControl(platform::DialogId page) {
    Read r{};
    if (!ReadSelectionField(page, kDegradedModeList, 5, u"Degraded Mode", &r.selection)) return;
    if (!ReadIntegerField(page, kAltitudeEdit, -1000, 10000, u"Range -1000 to +10000 m",
                          u"Altitude", &r.altitude))
        return;
    if (!ReadDecimalField(page, kDegradedTimeoutEdit, -20.0, 90.0, u"Range -20.0 to 90.0 \u00B0",
                          u"Tracking Mask", &r.mask))
        return;
    if (!ReadCheckField(page, kTrackSmoothingCheck, u"Track Smoothing", &r.smoothing)) return;
    gReads.push_back(r);
}

class SetFieldsTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        gReads.clear();
        RegisterConfigPage({kModeControlPage, nullptr, SetModeControl, nullptr, nullptr, 0});
        OpenSheetAt(kModeControlPage);
    }
    // Fills the page with valid values, then changes one field.
    void Fill(const std::string& altitude, const std::string& mask, int check, int selection) {
        if (selection >= 0) {
            ASSERT_TRUE(platform::UserSelect(kModeControlPage, kDegradedModeList, selection));
        }
        Type(kModeControlPage, kAltitudeEdit, altitude);
        Type(kModeControlPage, kDegradedTimeoutEdit, mask);
        ASSERT_TRUE(platform::UserSetCheck(kModeControlPage, kTrackSmoothingCheck, check));
    }
};

TEST_F(SetFieldsTest, ListsStartUnselectedAndBoxesIndeterminate) {
    EXPECT_EQ(platform::ControlItems(kModeControlPage, kDegradedModeList).size(), 5u);
    ASSERT_TRUE(platform::UserClick(kModeControlPage, kModeControlSet));
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Bad selection", "Degraded Mode"}}));
    EXPECT_TRUE(gReads.empty());
}

// Altitude, mask and check typed -> the box raised (none: read as given).
TEST_F(SetFieldsTest, TheFirstBadFieldIsReportedAndStopsTheSet) {
    const Box altitude{"Range -1000 to +10000 m", "Altitude"};
    const Box mask{"Range -20.0 to 90.0 \u00B0", "Tracking Mask"};
    const Box indeterminate{"Indeterminate", "Track Smoothing"};
    struct Case {
        const char* altitude;
        const char* mask;
        int check;
        Box box;
        Read read;
    } cases[] = {
        {"-1000", "-20", platform::kChecked, {}, {2, -1000, -20.0, 1}},
        {"10000", "90", platform::kUnchecked, {}, {2, 10000, 90.0, 0}},
        {" +12 ", "12.25", platform::kChecked, {}, {2, 12, 12.25, 1}},
        // Text that is not a number fails like a number out of range.
        {" +12m", "12.25", platform::kChecked, altitude, {}},
        {"1e2", "0", platform::kChecked, altitude, {}},
        {"1O", "0", platform::kChecked, altitude, {}},
        {"-1001", "300", platform::kIndeterminate, altitude, {}},
        {"10001", "0", platform::kChecked, altitude, {}},
        {"", "0", platform::kChecked, altitude, {}},
        {"-", "0", platform::kChecked, altitude, {}},
        {"4294967296", "0", platform::kChecked, altitude, {}},
        {"0", "90.1", platform::kIndeterminate, mask, {}},
        {"0", "-20.1", platform::kChecked, mask, {}},
        {"0", "1e400", platform::kChecked, mask, {}},
        {"0", "no number", platform::kChecked, mask, {}},
        {"0", "", platform::kChecked, mask, {}},
        {"0", "nan", platform::kChecked, mask, {}},
        {"0", "inf", platform::kChecked, mask, {}},
        {"0", "0x50", platform::kChecked, mask, {}},
        {"0", "12.25x", platform::kChecked, mask, {}},
        {"0", " -12.25e0 ", platform::kChecked, {}, {2, 0, -12.25, 1}},
        // Only the first 19 characters are read.
        {"0",
         "0000000000000000001"
         "5",
         platform::kChecked,
         {},
         {2, 0, 1.0, 1}},
        {"0", "0", platform::kIndeterminate, indeterminate, {}},
    };
    ASSERT_TRUE(platform::UserSelect(kModeControlPage, kDegradedModeList, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.altitude) + " / " + c.mask);
        gReads.clear();
        Fill(c.altitude, c.mask, c.check, -1);
        ASSERT_TRUE(platform::UserClick(kModeControlPage, kModeControlSet));
        if (c.box.text.empty()) {
            EXPECT_EQ(Boxes(), std::vector<Box>{});
            ASSERT_EQ(gReads.size(), 1u);
            EXPECT_EQ(gReads[0].selection, c.read.selection);
            EXPECT_EQ(gReads[0].altitude, c.read.altitude);
            EXPECT_EQ(gReads[0].mask, c.read.mask);
            EXPECT_EQ(gReads[0].smoothing, c.read.smoothing);
        } else {
            EXPECT_EQ(Boxes(), std::vector<Box>{c.box});
            EXPECT_TRUE(gReads.empty());
        }
        // Every control keeps what the user typed.
        EXPECT_EQ(Text(kModeControlPage, kAltitudeEdit), c.altitude);
    }
}

TEST_F(SetFieldsTest, RefusalBoxIsOwnedByTheSheetWithInformationIconAndOk) {
    Fill("-1001", "0", platform::kChecked, 0);
    ASSERT_TRUE(platform::UserClick(kModeControlPage, kModeControlSet));
    const auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, platform::kConfigSheetWindow);
    EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_FALSE(boxes[0].posted);
}

}  // namespace
