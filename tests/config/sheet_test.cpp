// The configuration sheet: opening and closing, the pages' templates, the
// common set-up (lists, three-state boxes, the buttons per ProtocolMode, the
// automatic poll), Get and PendingPoll.
#include <map>
#include <set>

#include "config_test_support.h"

namespace {

constexpr platform::DialogId kTabOrder[kConfigPageCount] = {132, 128, 136, 143, 137, 139, 140, 133,
                                                            138, 170, 151, 167, 53,  166, 129};

using SheetTest = ConfigTest;

TEST_F(SheetTest, OpensItsWindowAndEveryPageWithTheFirstShowing) {
    ShowConfigSheet();
    EXPECT_EQ(platform::DialogCaption(platform::kConfigSheetWindow), u"Property Sheet Demo");
    EXPECT_EQ(platform::ActiveDialog(), platform::kConfigSheetWindow);
    EXPECT_EQ(platform::CurrentConfigPage(), kSoftwareVersionPage);
    const char16_t* captions[] = {u"Poll Software Version",
                                  u"Initialize Data Source",
                                  u"Mode Control",
                                  u"Static Navigation",
                                  u"DOP Mask",
                                  u"Elevation Mask",
                                  u"Power Mask",
                                  u"DGPS Source",
                                  u"DGPS Mode",
                                  u"SBAS",
                                  u"Trickle Power",
                                  u"Low Power",
                                  u"Advanced Power Management",
                                  u"Set Message Rate",
                                  u"Switch to NMEA Protocol"};
    for (int i = 0; i < kConfigPageCount; ++i) {
        EXPECT_EQ(kConfigSheetPages[i]->id, kTabOrder[i]);
        EXPECT_TRUE(platform::DialogIsOpen(kTabOrder[i]));
        EXPECT_EQ(platform::DialogCaption(kTabOrder[i]), captions[i]);
    }

    EXPECT_TRUE(ShowConfigPage(kMessageRatePage));
    EXPECT_EQ(platform::CurrentConfigPage(), kMessageRatePage);
    EXPECT_FALSE(ShowConfigPage(kSwitchToSirfDialog));  // not a page
    EXPECT_EQ(platform::CurrentConfigPage(), kMessageRatePage);
}

TEST_F(SheetTest, ClosingClosesEveryPageAndClearsTheActiveDialog) {
    ShowConfigSheet();
    ASSERT_TRUE(platform::SendCommand(platform::kConfigSheetWindow, 0, platform::UiEvent::Closing));
    EXPECT_FALSE(platform::DialogIsOpen(platform::kConfigSheetWindow));
    for (platform::DialogId page : kTabOrder) EXPECT_FALSE(platform::DialogIsOpen(page));
    EXPECT_EQ(platform::ActiveDialog(), platform::kNoDialog);
    EXPECT_EQ(platform::CurrentConfigPage(), platform::kNoDialog);
    EXPECT_FALSE(ShowConfigPage(kSoftwareVersionPage));
}

TEST_F(SheetTest, TemplatesCreateGetAndSetDisabledAndShareOnlyTheLiveDisplays) {
    std::map<int, std::set<int>> pagesOfControl;
    for (const DialogTemplate* page : kConfigSheetPages) {
        for (size_t i = 0; i < page->count; ++i) {
            const ControlSpec& c = page->controls[i];
            if (c.id <= 0) continue;
            pagesOfControl[c.id].insert(page->id);
            const std::u16string text = c.text != nullptr ? c.text : u"";
            if (c.kind == ControlKind::Button && (text == u"Get" || text == u"Set")) {
                EXPECT_FALSE(c.enabled) << page->id << "/" << c.id;
            }
            // The rule of control numbers: the page number, then a running number.
            const std::string id = std::to_string(c.id);
            if (c.id != 1516 && c.id != 1517 && c.id != 1518) {
                EXPECT_EQ(id.rfind(std::to_string(page->id), 0), 0u) << id;
            }
        }
    }
    for (const auto& [id, pages] : pagesOfControl) {
        if (id == 1516 || id == 1517)
            EXPECT_EQ(pages, (std::set<int>{151, 53}));
        else if (id == 1518)
            EXPECT_EQ(pages, (std::set<int>{151, 53, 129}));
        else
            EXPECT_EQ(pages.size(), 1u) << id;
    }
}

// The texts a user sees on page 129 and dialog 100 (their rows and labels).
TEST_F(SheetTest, RowLabelsOfPage129HoldANoBreakSpace) {
    std::vector<std::u16string> labels;
    for (size_t i = 0; i < kSwitchToNmeaTemplate.count; ++i) {
        const ControlSpec& c = kSwitchToNmeaTemplate.controls[i];
        if (c.kind == ControlKind::Label && c.id == -1) labels.push_back(c.text);
    }
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"Update Rate [s]", u"GGA", u"GLL", u"GSA",
                                                   u"GSV", u"RMC", u"VTG", u"MSS", u"User\u00A08",
                                                   u"ZDA", u"User\u00A010", u"Baudrate", u"UTC"}));
}

TEST_F(SheetTest, SetUpFillsListsInOrderWithNothingSelected) {
    ProtocolMode.store(kProtocolSirf);
    OpenSheetAt(kSwitchToNmeaPage);
    EXPECT_EQ(platform::ControlItems(kSwitchToNmeaPage, kNmeaBaudList),
              (std::vector<std::u16string>{u"1200", u"2400", u"4800", u"9600", u"19200", u"38400",
                                           u"57600"}));
    for (int combo : kNmeaRateCombos)
        EXPECT_EQ(platform::ControlItems(kSwitchToNmeaPage, combo),
                  (std::vector<std::u16string>{u"0", u"1", u"2", u"5", u"10"}));

    ASSERT_TRUE(ShowConfigPage(kMessageRatePage));
    const auto messages = platform::ControlItems(kMessageRatePage, kRateMessageIdCombo);
    ASSERT_EQ(messages.size(), 55u);
    EXPECT_EQ(messages[0], u"1 Reference Navigation Data");
    EXPECT_EQ(messages[40], u"41 Geodetic Navigation Data");
    EXPECT_EQ(messages[52], u"55 Test Mode 4");
    EXPECT_EQ(messages[54], u"255 Development Data");
    EXPECT_EQ(platform::GetControlSelection(kMessageRatePage, kRateMessageIdCombo), -1);
    EXPECT_EQ(platform::GetControlSelection(kMessageRatePage, kRateUpdateRateCombo), -1);
    EXPECT_EQ(Text(kMessageRatePage, kRateMessageIdCombo), "");
    EXPECT_EQ(Text(kMessageRatePage, kRateUpdateRateCombo), "");
    // Each list is filled once, however often the page shows.
    ASSERT_TRUE(ShowConfigPage(kSwitchToNmeaPage));
    ASSERT_TRUE(ShowConfigPage(kMessageRatePage));
    EXPECT_EQ(platform::ControlItems(kMessageRatePage, kRateMessageIdCombo).size(), 55u);
}

// Per ProtocolMode: are the buttons of a page enabled, and does the page ask
// the receiver at once? Page 132 polls message 132; a page reading command
// parameters polls 168 with its ID, without touching PendingPoll.
TEST_F(SheetTest, ButtonsAndTheAutomaticPollFollowTheModeAtSetUp) {
    struct Case {
        uint8_t mode;
        bool enabled;
        bool polls;
    } cases[] = {
        {kProtocolNone, true, false},
        {kProtocolNmea, false, false},
        {kProtocolSirf, true, true},
        {kProtocolSwitchSent, true, false},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        RegisterConfigPage({kDopMaskPage, nullptr, nullptr, nullptr, nullptr, 0});
        ProtocolMode.store(c.mode);
        ShowConfigSheet();
        EXPECT_EQ(platform::ControlEnabled(kSoftwareVersionPage, kSoftwareVersionGet), c.enabled);
        for (platform::DialogId page : {kMessageRatePage, kSwitchToNmeaPage, kDopMaskPage})
            ASSERT_TRUE(ShowConfigPage(page));
        EXPECT_EQ(platform::ControlEnabled(kMessageRatePage, kMessageRateSet), c.enabled);
        EXPECT_EQ(platform::ControlEnabled(kSwitchToNmeaPage, kSwitchToNmeaSet), c.enabled);
        EXPECT_EQ(platform::ControlEnabled(kDopMaskPage, kDopMaskGet), c.enabled);
        EXPECT_EQ(platform::ControlEnabled(kDopMaskPage, kDopMaskSet), c.enabled);
        const std::vector<Bytes> polls = {{132, 0}, {168, 137}};
        EXPECT_EQ(SentPayloads(), c.polls ? polls : std::vector<Bytes>{});
        EXPECT_EQ(PendingPoll.load(), 0);
    }
}

TEST_F(SheetTest, ButtonsStayAsSetUpUntilTheSheetOpensAgain) {
    RegisterConfigPage({kDopMaskPage, nullptr, nullptr, nullptr, nullptr, 0});
    ProtocolMode.store(kProtocolNmea);
    ShowConfigSheet();
    ProtocolMode.store(kProtocolSirf);  // SiRF binary messages start to arrive
    ASSERT_TRUE(ShowConfigPage(kDopMaskPage));
    ASSERT_TRUE(ShowConfigPage(kSoftwareVersionPage));
    // Page 132 was set up in NMEA mode; page 137 was first shown afterwards.
    EXPECT_FALSE(platform::ControlEnabled(kSoftwareVersionPage, kSoftwareVersionGet));
    EXPECT_TRUE(platform::ControlEnabled(kDopMaskPage, kDopMaskGet));
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{168, 137}}));

    ShowConfigSheet();  // a new opening sets every page up afresh
    EXPECT_TRUE(platform::ControlEnabled(kSoftwareVersionPage, kSoftwareVersionGet));
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{132, 0}}));
}

TEST_F(SheetTest, ThreeStateBoxesStartIndeterminate) {
    OpenSheetAt(kSwitchToNmeaPage);
    EXPECT_EQ(platform::GetControlCheck(kSwitchToNmeaPage, kDebugMessagesCheck),
              platform::kIndeterminate);
    EXPECT_EQ(platform::GetControlCheck(kSwitchToNmeaPage, kUseChecksumsCheck), platform::kChecked);
}

// A page whose logic is not registered shows its controls and does nothing.
TEST_F(SheetTest, PagesWithoutLogicDoNothing) {
    UnregisterConfigPages();
    ProtocolMode.store(kProtocolSirf);
    ShowConfigSheet();
    Sent();
    ASSERT_TRUE(ShowConfigPage(kModeControlPage));
    EXPECT_FALSE(platform::ControlEnabled(kModeControlPage, kModeControlGet));
    EXPECT_TRUE(platform::ControlItems(kModeControlPage, kDegradedModeList).empty());
    EXPECT_EQ(platform::GetControlCheck(kModeControlPage, kTrackSmoothingCheck),
              platform::kUnchecked);
    EXPECT_EQ(SentPayloads(), std::vector<Bytes>{});
}

TEST_F(SheetTest, GetSendsThePagePollAndOnlyCommandParametersSetPendingPoll) {
    RegisterConfigPage({kDopMaskPage, nullptr, nullptr, nullptr, nullptr, 0});
    RegisterConfigPage({kLowPowerPage, nullptr, nullptr, nullptr, nullptr, 0});
    ShowConfigSheet();
    for (platform::DialogId page : {kDopMaskPage, kLowPowerPage}) ASSERT_TRUE(ShowConfigPage(page));

    ASSERT_TRUE(platform::UserClick(kSoftwareVersionPage, kSoftwareVersionGet));
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{132, 0}}));
    EXPECT_EQ(PendingPoll.load(), 0);

    ASSERT_TRUE(platform::UserClick(kDopMaskPage, kDopMaskGet));
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{168, 137}}));
    EXPECT_EQ(PendingPoll.load(), 137);

    ASSERT_TRUE(platform::UserClick(kLowPowerPage, kLowPowerGet));
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{152, 0}}));
    EXPECT_EQ(PendingPoll.load(), 137);  // untouched
}

// With no port open, Get and Set of every page say so and do nothing else:
// no poll, no PendingPoll, no Set read or queued (a field that would be
// refused is not even read).
TEST_F(SheetTest, GetAndSetWithNoPortOpenSaySoAndSendNothing) {
    struct Button {
        platform::DialogId page;
        int control;
        const char* caption;
    } buttons[] = {
        {kSoftwareVersionPage, kSoftwareVersionGet, "Get"},
        {kInitDataSourcePage, kInitDataSourceGet, "Get"},
        {kInitDataSourcePage, kInitDataSourceSet, "Set"},
        {kModeControlPage, kModeControlGet, "Get"},
        {kModeControlPage, kModeControlSet, "Set"},
        {kStaticNavigationPage, kStaticNavigationGet, "Get"},
        {kStaticNavigationPage, kStaticNavigationSet, "Set"},
        {kDopMaskPage, kDopMaskGet, "Get"},
        {kDopMaskPage, kDopMaskSet, "Set"},
        {kElevationMaskPage, kElevationMaskGet, "Get"},
        {kElevationMaskPage, kElevationMaskSet, "Set"},
        {kPowerMaskPage, kPowerMaskGet, "Get"},
        {kPowerMaskPage, kPowerMaskSet, "Set"},
        {kDgpsSourcePage, kDgpsSourceGet, "Get"},
        {kDgpsSourcePage, kDgpsSourceSet, "Set"},
        {kDgpsModePage, kDgpsModeGet, "Get"},
        {kDgpsModePage, kDgpsModeSet, "Set"},
        {kSbasPage, kSbasGet, "Get"},
        {kSbasPage, kSbasSet, "Set"},
        {kTricklePowerPage, kTricklePowerGet, "Get"},
        {kTricklePowerPage, kTricklePowerSet, "Set"},
        {kLowPowerPage, kLowPowerGet, "Get"},
        {kLowPowerPage, kLowPowerSet, "Set"},
        {kAdvancedPowerPage, kAdvancedPowerGet, "Get"},
        {kAdvancedPowerPage, kAdvancedPowerSet, "Set"},
        {kMessageRatePage, kMessageRateSet, "Set"},
        {kSwitchToNmeaPage, kSwitchToNmeaSet, "Set"},
    };
    ProtocolMode.store(kProtocolNone);  // buttons enabled, no automatic poll
    ShowConfigSheet();
    for (platform::DialogId page : kTabOrder) ASSERT_TRUE(ShowConfigPage(page));
    // Page 137 filled in so that its Set would go out with a port open.
    Enter(kDopMaskPage,
          {{kDopSelectionList, "2"}, {kGdopEdit, "10"}, {kPdopEdit, "12"}, {kHdopEdit, "14"}});
    PortHandle.store(-1);
    for (const Button& b : buttons) {
        SCOPED_TRACE(std::to_string(b.page) + " " + b.caption);
        ASSERT_TRUE(platform::ControlEnabled(b.page, b.control));
        ASSERT_TRUE(platform::UserClick(b.page, b.control));
        EXPECT_EQ(Boxes(),
                  (std::vector<Box>{{"No port is open. Open one in Comm first.", b.caption}}));
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(PendingPoll.load(), 0);
    }
    // The box is the usual information box, owned by the sheet.
    ASSERT_TRUE(platform::UserClick(kDopMaskPage, kDopMaskGet));
    const auto boxes = platform::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, platform::kConfigSheetWindow);
    EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);

    // Once a port is open the same buttons send.
    PortHandle.store(7);
    ASSERT_TRUE(platform::UserClick(kDopMaskPage, kDopMaskGet));
    ASSERT_TRUE(platform::UserClick(kDopMaskPage, kDopMaskSet));
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(SentPayloads(), (std::vector<Bytes>{{168, 137}, {137, 2, 10, 12, 14}}));
    EXPECT_EQ(PendingPoll.load(), 137);
}

// Page 128's reset types are one group of automatic radio buttons.
TEST_F(SheetTest, ChoosingARadioButtonTurnsTheOthersOfItsGroupOff) {
    OpenSheetAt(kInitDataSourcePage);
    ASSERT_TRUE(platform::UserSetCheck(kInitDataSourcePage, kColdStartRadio, platform::kChecked));
    ASSERT_TRUE(platform::UserSetCheck(kInitDataSourcePage, kHotStartRadio, platform::kChecked));
    std::vector<int> on;
    for (int radio = kSnapStartRadio; radio <= kSystemResetRadio; ++radio)
        if (platform::GetControlCheck(kInitDataSourcePage, radio) == platform::kChecked)
            on.push_back(radio);
    EXPECT_EQ(on, std::vector<int>{kHotStartRadio});
    // The check boxes after the group are not part of it.
    ASSERT_TRUE(platform::UserSetCheck(kInitDataSourcePage, kNavLibCheck, platform::kChecked));
    EXPECT_EQ(platform::GetControlCheck(kInitDataSourcePage, kHotStartRadio), platform::kChecked);
}

}  // namespace
