// The shell without a window: the menu commands and the dialogs they open,
// the deferred start-up on the first paint, and the shutdown in order.
#include "app/shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/config_sheet.h"
#include "framing/port_handle.h"
#include "logging/raw_log.h"
#include "platform/serial_port.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "serial/port_connection.h"
#include "serial/settings.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;

namespace {

class ShellTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ResetShell();
    }
    void TearDown() override {
        ResetShell();
        TrelvixTest::TearDown();
    }

    static std::vector<std::string> Texts(DialogId dialog) {
        std::vector<std::string> texts;
        for (const ControlSpec& c : DialogControls(dialog))
            texts.push_back(ToUtf8(ControlText(dialog, c.id)));
        return texts;
    }
};

// --- menu commands -------------------------------------------------------------

struct CommandCase {
    int command;
    DialogId opens;  // kNoDialog: none
    const char* caption;
    bool closesWindow;
};

TEST_F(ShellTest, EachMenuCommandOpensItsDialogOrNone) {
    const CommandCase cases[] = {
        {101, 300, "About Trelvix", false},
        {102, 301, "Trelvix Help", false},
        {103, 165, "Communication", false},
        {104, 100, "Switch to SiRF Protocol", false},
        {105, kConfigSheetWindow, "Property Sheet Demo", false},
        {106, kNoDialog, "", true},
        {107, kNoDialog, "", false},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(RunMenuCommand(c.command), c.closesWindow);
        EXPECT_EQ(ActiveDialog(), c.opens);
        if (c.opens == kNoDialog) continue;
        EXPECT_TRUE(DialogIsOpen(c.opens));
        EXPECT_EQ(ToUtf8(DialogCaption(c.opens)), c.caption);
        // The sheet's window is only a frame: its pages have the sizes.
        const DialogId sized = c.opens == kConfigSheetWindow ? CurrentConfigPage() : c.opens;
        int width = 0, height = 0;
        DialogSize(sized, &width, &height);
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        // The user closes it: it ends and is no longer in front.
        EXPECT_TRUE(SendCommand(c.opens, 0, UiEvent::Closing));
        EXPECT_FALSE(DialogIsOpen(c.opens));
        EXPECT_FALSE(DialogIsOpen(sized));
        EXPECT_EQ(ActiveDialog(), kNoDialog);
    }
}

TEST_F(ShellTest, SirfOpensTheSheetOnItsFirstPageWithEveryPage) {
    RunMenuCommand(105);
    EXPECT_EQ(CurrentConfigPage(), 132);
    for (int page : {132, 128, 136, 143, 137, 139, 140, 133, 138, 170, 151, 167, 53, 166, 129})
        EXPECT_TRUE(DialogIsOpen(page)) << page;
    // "SiRF" again opens it afresh, still one sheet on its first page.
    EXPECT_TRUE(ShowConfigPage(166));
    RunMenuCommand(105);
    EXPECT_EQ(CurrentConfigPage(), 132);
    EXPECT_EQ(ActiveDialog(), kConfigSheetWindow);
    SendCommand(kConfigSheetWindow, 0, UiEvent::Closing);
    EXPECT_FALSE(DialogIsOpen(166));
    EXPECT_EQ(CurrentConfigPage(), kNoDialog);
}

TEST_F(ShellTest, AboutAndHelpShowTheirLines) {
    RunMenuCommand(101);
    std::vector<ControlSpec> about = DialogControls(300);
    ASSERT_EQ(about.size(), 2u);
    EXPECT_EQ(about[0].kind, ControlKind::Icon);
    EXPECT_EQ(about[1].kind, ControlKind::Label);
    EXPECT_NE(about[1].style & kStyleCentered, 0u);
    // The version of this build, the one --version prints.
    EXPECT_EQ(ToUtf8(ControlText(300, about[1].id)), "Trelvix Version " TRELVIX_VERSION);
    // Only Closing ends it: a click anywhere leaves it open.
    EXPECT_TRUE(SendCommand(300, about[1].id, UiEvent::Clicked));
    EXPECT_TRUE(DialogIsOpen(300));
    SendCommand(300, 0, UiEvent::Closing);

    RunMenuCommand(102);
    EXPECT_EQ(Texts(301), (std::vector<std::string>{
                              "Trelvix watches and sets up a GPS receiver with a SiRF chip.",
                              "Comm: pick the port and rate, then Open or Find Baud.",
                              "NMEA: send NMEA sentences, switch the receiver to SiRF.",
                              "SiRF: the receiver's settings on 15 pages. Exit: Ctrl+Q.",
                              "A USB or serial receiver needs the group dialout:",
                              "sudo adduser $USER dialout, then log out and in again.",
                              "Bluetooth: sudo rfcomm bind 0 <address> makes /dev/rfcomm0.",
                              "Settings: ~/.config/trelvix/registry.reg",
                              "Port reports: ~/.local/share/trelvix/reports",
                              "Raw logs: the file you name at Comm's Log File Open.",
                              "Scripts: trelvix-ctl. In a terminal: trelvix-console.",
                              "The bar under the screen says if data is live, and from where.",
                          }));
    // Top to bottom, none overlapping the next.
    std::vector<ControlSpec> help = DialogControls(301);
    for (size_t i = 1; i < help.size(); ++i) EXPECT_GE(help[i].y, help[i - 1].y + help[i - 1].h);
}

// --- the deferred start-up -----------------------------------------------------------

TEST_F(ShellTest, TheFirstPaintReadsTheSettingsOnceAndStartsTheWriter) {
    WriteSetting(u"CommPortIdx", 9);
    WriteSetting(u"BaudrateIdx", 3);
    WriteSetting(u"SirfBaudrateIdx", 5);
    EXPECT_FALSE(StartUpDone());
    EXPECT_EQ(CommPortIdx, -1);
    EXPECT_EQ(PortConnection.writerThread, nullptr);

    MainWindowPainted();
    EXPECT_TRUE(StartUpDone());
    EXPECT_EQ(CommPortIdx, 9);
    EXPECT_EQ(BaudrateIdx, 3);
    EXPECT_EQ(SirfBaudrateIdx, 5);
    Thread* writer = PortConnection.writerThread;
    ASSERT_NE(writer, nullptr);

    // Later paints read nothing and start nothing.
    WriteSetting(u"CommPortIdx", 2);
    WriteSetting(u"BaudrateIdx", 8);
    MainWindowPainted();
    EXPECT_EQ(CommPortIdx, 9);
    EXPECT_EQ(BaudrateIdx, 3);
    EXPECT_EQ(PortConnection.writerThread, writer);
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

TEST_F(ShellTest, WithNothingStoredOrOutOfRangeTheCopiesStayUnset) {
    // The copies index the port and baud lists and the rate tables.
    WriteSetting(u"CommPortIdx", 10);
    WriteSetting(u"SirfBaudrateIdx", 8);
    MainWindowPainted();
    EXPECT_EQ(CommPortIdx, -1);
    EXPECT_EQ(BaudrateIdx, -1);
    EXPECT_EQ(SirfBaudrateIdx, -1);
}

TEST_F(ShellTest, AWriterThatCannotStartIsReportedAndTheProgramGoesOn) {
    FailNextThreadCreations(EAGAIN, 1);
    MainWindowPainted();
    EXPECT_TRUE(StartUpDone());
    EXPECT_EQ(PortConnection.writerThread, nullptr);
    std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0].caption), "CreateWriteThread");
    // The menu still works.
    RunMenuCommand(101);
    EXPECT_EQ(ActiveDialog(), 300);
}

// --- shutdown -------------------------------------------------------------------------

// What the window saw at each step of the shutdown.
struct Step {
    std::string name;
    bool portOpen;
    bool readerThread;
    bool logOpen;
    DialogId active;
    bool commDialogOpen;
};

struct Teardown {
    std::vector<Step> steps;
    void Record(const std::string& name) {
        steps.push_back({name, PortIsOpen(), PortConnection.readerThread != nullptr, RawLogIsOpen(),
                         ActiveDialog(), DialogIsOpen(165)});
    }
    ShellWindow Window() {
        return {[](void* t) { static_cast<Teardown*>(t)->Record("menu bar"); },
                [](DialogId d, void* t) {
                    static_cast<Teardown*>(t)->Record("dialog " + std::to_string(d));
                },
                [](int code, void* t) {
                    static_cast<Teardown*>(t)->Record("quit " + std::to_string(code));
                },
                this};
    }
};

TEST_F(ShellTest, ShutdownStopsThePortThenTheLogThenTheWindowsThenTheWriter) {
    UseSerialTestDriver(true);
    DefineTestSerialPort(1, TypicalTestSerialPort(4800));
    // A first thread started and joined lets ThreadSanitizer add its helper
    // thread before the ids are taken.
    std::thread([] {}).join();
    const std::set<int> before = ThreadIds();
    MainWindowPainted();
    ASSERT_NE(PortConnection.writerThread, nullptr);
    ASSERT_TRUE(OpenPort(u"COM1:", 4800));
    ASSERT_NE(PortConnection.readerThread, nullptr);

    char dir[] = "/tmp/trelvix-shell-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/raw.log";
    ScriptSaveFileAnswer(FromUtf8(log).c_str());
    ASSERT_TRUE(OpenRawLog());
    RunMenuCommand(103);
    ASSERT_EQ(ActiveDialog(), 165);

    Teardown teardown;
    ShutDownShell(teardown.Window());
    ASSERT_EQ(teardown.steps.size(), 3u);
    // By the time the window goes, the port is closed with its reader ended
    // and the log is closed.
    for (const Step& s : teardown.steps) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(s.portOpen);
        EXPECT_FALSE(s.readerThread);
        EXPECT_FALSE(s.logOpen);
    }
    EXPECT_EQ(teardown.steps[0].name, "menu bar");
    EXPECT_EQ(teardown.steps[0].active, 165);  // the dialog goes after the menu bar
    EXPECT_EQ(teardown.steps[1].name, "dialog 165");
    EXPECT_EQ(teardown.steps[1].active, kNoDialog);
    EXPECT_FALSE(teardown.steps[1].commDialogOpen);
    EXPECT_EQ(teardown.steps[2].name, "quit 0");
    // Then the writer was woken and joined: no thread of the program is left.
    EXPECT_EQ(PortConnection.writerThread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return NoThreadBesides(before); }));
    EXPECT_TRUE(ShutDownDone());

    // A second shutdown (a close after Exit) does nothing.
    ShutDownShell(teardown.Window());
    EXPECT_EQ(teardown.steps.size(), 3u);
    std::filesystem::remove_all(dir);
}

TEST_F(ShellTest, ShutdownWithTheSheetOpenClosesItsPagesToo) {
    RunMenuCommand(105);
    ASSERT_EQ(ActiveDialog(), kConfigSheetWindow);
    Teardown teardown;
    ShutDownShell(teardown.Window());
    ASSERT_EQ(teardown.steps.size(), 3u);
    EXPECT_EQ(teardown.steps[1].name, "dialog 1");
    EXPECT_FALSE(DialogIsOpen(kConfigSheetWindow));
    for (const DialogTemplate* page : kConfigSheetPages)
        EXPECT_FALSE(DialogIsOpen(page->id)) << page->id;
    EXPECT_EQ(CurrentConfigPage(), kNoDialog);
}

TEST_F(ShellTest, ShutdownWithNothingOpenOnlyEndsTheWindowAndTheLoop) {
    Teardown teardown;
    ShutDownShell(teardown.Window());
    ASSERT_EQ(teardown.steps.size(), 2u);
    EXPECT_EQ(teardown.steps[0].name, "menu bar");
    EXPECT_EQ(teardown.steps[1].name, "quit 0");
}

}  // namespace
