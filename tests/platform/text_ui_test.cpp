#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/text.h"
#include "platform/ui.h"
#include "support/comma_locale.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

using platform::ControlKind;
using platform::ControlSpec;

TEST(CodePage, ConvertsBothWays) {
    struct Case {
        unsigned char byte;
        char16_t unit;
    } cases[] = {{'A', u'A'},       {0x80, u'\u20AC'}, {0x81, 0x81},      {0x8C, u'\u0152'},
                 {0x9F, u'\u0178'}, {0xA0, 0xA0},      {0xB0, u'\u00B0'}, {0xFF, u'\u00FF'}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::CodePageToUnit(c.byte), c.unit) << int(c.byte);
        EXPECT_EQ(platform::UnitToCodePage(c.unit), c.byte) << int(c.byte);
    }
    EXPECT_EQ(platform::UnitToCodePage(u'\u4E2D'), '?');
}

TEST(CodePage, ConversionsStopAtTheCapacity) {
    char16_t out[4];
    EXPECT_EQ(platform::CodePageToUtf16("abcdef", out, 4), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    char narrow[3];
    EXPECT_EQ(platform::Utf16ToCodePage(u"\u00B0xyz", narrow, 3), 2u);
    EXPECT_EQ(std::string(narrow), "\xB0x");
}

TEST(FormatWide, FormatsTemplatesWithTheDegreeSign) {
    char16_t out[64];
    platform::FormatWide(out, 64, " Course: %04.02f \xB0        ", 12.5);
    EXPECT_EQ(std::u16string(out), u" Course: 12.50 \u00B0        ");
    EXPECT_EQ(platform::FormatWide(out, 6, "%s", "0123456789"), 5u);
    EXPECT_EQ(std::u16string(out), u"01234");
}

// Under a locale with a decimal comma, FormatWide's numbers still have a
// point, its own conversions and the C library's alike; UseClassicNumerics
// gives the thread's own printf and strtod the point too.
TEST(FormatWide, NumbersIgnoreACommaLocale) {
    const char* name = CommaLocaleName();
    if (name == nullptr) GTEST_SKIP() << "no locale with a decimal comma available";
    const locale_t comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    ASSERT_NE(comma, static_cast<locale_t>(nullptr));
    std::thread([&] {
        uselocale(comma);
        char narrow[16];
        std::snprintf(narrow, sizeof narrow, "%.1f", 1.5);
        EXPECT_STREQ(narrow, "1,5");  // the locale really is in force
        char16_t out[32];
        platform::FormatWide(out, 32, " Speed: %04.02f m/s", 1.5);
        EXPECT_EQ(std::u16string(out), u" Speed: 1.50 m/s");
        platform::FormatWide(out, 32, "%.1e %+.1f", 1.5, 2.5);  // made by the C library
        EXPECT_EQ(std::u16string(out), u"1.5e+00 +2.5");
        platform::UseClassicNumerics();
        std::snprintf(narrow, sizeof narrow, "%.1f", 1.5);
        EXPECT_STREQ(narrow, "1.5");
        EXPECT_EQ(std::strtod("1.05", nullptr), 1.05);
    }).join();
    freelocale(comma);
}

class ControlModelTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        const ControlSpec controls[] = {
            {1658, ControlKind::Label, u"start"},
            {1651, ControlKind::ComboBox, nullptr},
            {1652, ControlKind::CheckBox, nullptr, false},
        };
        platform::OpenDialog(165, u"Communication", controls, 3);
    }
};

TEST_F(ControlModelTest, WritesReachOnlyExistingControlsOfOpenDialogs) {
    platform::SetControlText(165, 1658, u"Messages 1");
    platform::SetControlText(165, 9999, u"nowhere");
    platform::SetControlText(100, 1658, u"closed dialog");
    platform::SetControlText(platform::kNoDialog, 1658, u"no dialog");
    EXPECT_EQ(platform::ControlText(165, 1658), u"Messages 1");
    EXPECT_FALSE(platform::HasControl(165, 9999));
    EXPECT_FALSE(platform::DialogIsOpen(100));
    platform::CloseDialog(165);
    platform::SetControlText(165, 1658, u"after close");
    EXPECT_EQ(platform::ControlText(165, 1658), u"");
}

TEST_F(ControlModelTest, NumbersSelectionsChecksAndEnabledFlags) {
    platform::SetControlNumber(165, 1658, 345600u, false);
    EXPECT_EQ(platform::ControlText(165, 1658), u"345600");
    platform::SetControlNumber(165, 1658, static_cast<uint32_t>(-12), true);
    bool ok = false;
    EXPECT_EQ(platform::GetControlNumber(165, 1658, &ok), -12);
    EXPECT_TRUE(ok);
    platform::SetControlText(165, 1658, u"abc");
    platform::GetControlNumber(165, 1658, &ok);
    EXPECT_FALSE(ok);
    // The dialog's integer reader takes one whole integer: blanks around it
    // and a sign, nothing after the digits, nothing beyond 32 bits.
    struct {
        const char16_t* text;
        bool ok;
        int32_t value;
    } numbers[] = {
        {u" +12", true, 12},
        {u"\t-7 \t", true, -7},
        {u"0", true, 0},
        {u"-2147483648", true, INT32_MIN},
        {u"2147483647", true, INT32_MAX},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"12abc", false, 0},
        {u"1e2", false, 0},
        {u"1.5", false, 0},
        {u"1O", false, 0},
        {u"1 2", false, 0},
        {u"12\n", false, 0},
        {u"", false, 0},
        {u" ", false, 0},
        {u"+", false, 0},
        {u"- 1", false, 0},
        {u"0x10", false, 0},
        {u"\uFF11", false, 0},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(platform::ToUtf8(n.text));
        platform::SetControlText(165, 1658, n.text);
        ok = !n.ok;
        EXPECT_EQ(platform::GetControlNumber(165, 1658, &ok), n.value);
        EXPECT_EQ(ok, n.ok);
    }

    platform::AddControlItem(165, 1651, u"COM0:");
    platform::AddControlItem(165, 1651, u"COM1:");
    platform::SetControlSelection(165, 1651, 1);
    EXPECT_EQ(platform::GetControlSelection(165, 1651), 1);
    EXPECT_EQ(platform::ControlText(165, 1651), u"COM1:");
    platform::SetControlSelection(165, 1651, 7);  // no such item
    EXPECT_EQ(platform::GetControlSelection(165, 1651), -1);

    EXPECT_FALSE(platform::ControlEnabled(165, 1652));
    platform::EnableControl(165, 1652, true);
    platform::SetControlCheck(165, 1652, platform::kIndeterminate);
    EXPECT_TRUE(platform::ControlEnabled(165, 1652));
    EXPECT_EQ(platform::GetControlCheck(165, 1652), platform::kIndeterminate);
}

TEST_F(ControlModelTest, CurrentConfigPageNeedsTheSheetInFront) {
    const ControlSpec page[] = {{1285, ControlKind::Edit, nullptr}};
    platform::OpenDialog(platform::kConfigSheetWindow, u"Property Sheet Demo", nullptr, 0);
    platform::OpenDialog(128, u"Initialize Data Source", page, 1);
    platform::SetShowingConfigPage(128);
    platform::SetActiveDialog(165);
    EXPECT_EQ(platform::CurrentConfigPage(), platform::kNoDialog);
    platform::SetActiveDialog(platform::kConfigSheetWindow);
    EXPECT_EQ(platform::CurrentConfigPage(), 128);
    platform::CloseDialog(platform::kConfigSheetWindow);
    EXPECT_EQ(platform::CurrentConfigPage(), platform::kNoDialog);
}

TEST_F(ControlModelTest, ObserverHearsOfEveryChange) {
    struct Seen {
        int dialog = 0, control = 0, calls = 0;
    } seen;
    platform::SetControlObserver(
        [](platform::DialogId d, int c, void* ctx) {
            auto* s = static_cast<Seen*>(ctx);
            s->dialog = d;
            s->control = c;
            ++s->calls;
        },
        &seen);
    platform::SetControlText(165, 1658, u"x");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.dialog, 165);
    EXPECT_EQ(seen.control, 1658);
    platform::SetControlText(165, 4242, u"no such control");
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(ControlModelTest, MessageBoxesAreRecordedAndAnsweredAsScripted) {
    platform::ScriptMessageBoxAnswer(platform::IDNO);
    EXPECT_EQ(platform::MessageBox(u"Open the port anyway?", u"Baudrate",
                                   platform::MB_YESNO | platform::MB_ICONQUESTION),
              platform::IDNO);
    EXPECT_EQ(platform::MessageBox8("Buffer Full", "PortWrite", platform::MB_OK), platform::IDOK);
    auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Baudrate");
    EXPECT_EQ(boxes[1].text, u"Buffer Full");
    EXPECT_TRUE(platform::TakeMessageBoxes().empty());
}

TEST(Utf8, RoundTripsTheBasicPlaneAndSurrogatePairs) {
    std::u16string text = u"Sv:\u00B0 \u20AC \U0001F4E1";
    EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(text)), text);
    EXPECT_EQ(platform::ToUtf8(u"\u00B0"), "\xC2\xB0");
}

}  // namespace
