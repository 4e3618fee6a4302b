// What the end-to-end tests of the configuration sheet and dialog 100 share:
// trelvix-sim on a pseudo-terminal registered as COM9:, the port opened, the
// sheet opened through the window and driven through its widgets, boxes
// answered as a user would, and the SiRF frames of the raw log the program
// writes.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framing/link_state.h"
#include "logging/raw_log.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "resources/shell.h"
#include "resources/status_layout.h"
#include "serial/port_connection.h"
#include "support/pty_test_support.h"
#include "tool_test_support.h"
#include "view_test_support.h"

namespace sheete2e {

using namespace trelvix;
using namespace trelvix::platform;
using tooltest::ReadFile;
using viewtest::Spin;

inline uintmax_t FileSize(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// --- SiRF frames in a raw log -------------------------------------------------------

struct Frame {
    std::vector<uint8_t> payload;  // [0] is the message ID
    uint8_t id() const { return payload[0]; }
};

// The frame starting at `at` (A0 A2, 15-bit length, payload, 15-bit
// checksum, B0 B3): its size, or 0 when the bytes there are not a whole,
// well-formed frame.
inline size_t FrameAt(const std::string& bytes, size_t at, Frame* frame) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (at + 8 > bytes.size() || byte(at) != 0xA0 || byte(at + 1) != 0xA2) return 0;
    const size_t length = ((byte(at + 2) & 0x7Fu) << 8) | byte(at + 3);
    const size_t size = length + 8;
    if (length == 0 || at + size > bytes.size()) return 0;
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum += byte(at + 4 + i);
    const unsigned checksum = ((byte(at + 4 + length) & 0x7Fu) << 8) | byte(at + 5 + length);
    if ((sum & 0x7FFFu) != checksum || byte(at + 6 + length) != 0xB0 ||
        byte(at + 7 + length) != 0xB3)
        return 0;
    frame->payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    return size;
}

// A raw log of SiRF binary taken from the middle of a stream: it may begin
// inside a frame (the log opened then) and end inside one (the port closed
// then). From the first whole frame on, every byte must belong to a whole,
// well-formed frame, one after the other, up to the cut-off end. Returns the
// frames, or fails the test at the first byte that does not fit.
inline std::vector<Frame> SplitFrames(const std::string& bytes) {
    std::vector<Frame> frames;
    size_t at = 0;
    Frame frame;
    while (at < bytes.size() && FrameAt(bytes, at, &frame) == 0) ++at;
    EXPECT_LT(at, 300u) << "no frame begins in the first 300 bytes";
    while (at < bytes.size()) {
        const size_t size = FrameAt(bytes, at, &frame);
        if (size == 0) {
            // Only the last frame may be cut off: what is left is shorter
            // than the frame its header announces, and starts as one.
            const size_t left = bytes.size() - at;
            const bool cutOff =
                left < 4 || (static_cast<uint8_t>(bytes[at]) == 0xA0 &&
                             static_cast<uint8_t>(bytes[at + 1]) == 0xA2 &&
                             left < ((((static_cast<uint8_t>(bytes[at + 2]) & 0x7Fu) << 8) |
                                      static_cast<uint8_t>(bytes[at + 3])) +
                                     8u));
            EXPECT_TRUE(cutOff) << "a byte lost or garbled at offset " << at << " of "
                                << bytes.size();
            break;
        }
        frames.push_back(frame);
        at += size;
    }
    return frames;
}

inline uint32_t BigEndian32(const std::vector<uint8_t>& p, size_t at) {
    return (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) | (uint32_t{p[at + 2]} << 8) |
           p[at + 3];
}

// Message 41's time of week, in milliseconds.
inline uint32_t TimeOfWeek(const Frame& frame) {
    return BigEndian32(frame.payload, 7);
}

// Answers every box with this caption with the button while it lives, and
// keeps what they said.
class BoxAnswerer {
  public:
    BoxAnswerer(const QString& caption, QMessageBox::StandardButton button) {
        QObject::connect(&timer_, &QTimer::timeout, [this, caption, button] {
            auto* box = viewtest::VisibleWindow<QMessageBox>();
            if (box == nullptr || box->windowTitle() != caption || box->button(button) == nullptr)
                return;
            texts.push_back(box->text());
            box->button(button)->click();
        });
        timer_.start(1);
    }
    QStringList texts;

  private:
    QTimer timer_;
};

class SheetEndToEndTest : public viewtest::ViewTest {
  protected:
    void SetUp() override {
        viewtest::ViewTest::SetUp();
        registry = std::make_unique<serial_test::RegistryFile>();
        ASSERT_FALSE(registry->Dir().empty());
        simLogPath = registry->Dir() + "/sim.log";
        rawLogPath = registry->Dir() + "/raw.log";
    }
    void TearDown() override {
        StopPort();
        CloseRawLog();
        if (sim != nullptr) {
            kill(sim->pid(), SIGTERM);
            int status = -1;
            EXPECT_TRUE(sim->WaitForExit(&status)) << sim->output();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            sim.reset();
        }
        registry.reset();
        viewtest::ViewTest::TearDown();
    }

    // trelvix-sim as COM9: with fast epochs, its commands in simLogPath.
    void StartSim(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {tooltest::ToolPath("sim/trelvix-sim"),
                                         "--register",
                                         "9",
                                         "--fast",
                                         "--log",
                                         simLogPath};
        argv.insert(argv.end(), options.begin(), options.end());
        sim = std::make_unique<tooltest::TerminalProcess>(
            argv,
            std::vector<std::string>{"TRELVIX_REGISTRY=" + registry->Dir() + "/registry.reg"});
        ASSERT_TRUE(sim->started());
        ASSERT_TRUE(sim->WaitForOutput("/dev/")) << sim->output();
        ASSERT_TRUE(sim->WaitForOutput("\n")) << sim->output();
    }

    // Opens COM9: and waits until the window shows the receiver's protocol.
    void OpenAndWaitFor(uint32_t rate, uint8_t protocol) {
        ASSERT_TRUE(OpenPort(u"COM9:", rate));
        ASSERT_TRUE(WaitForScreen(protocol)) << "ProtocolMode " << int{ProtocolMode.load()};
    }

    // The status screen painted in the protocol's layout with data in it.
    bool WaitForScreen(uint8_t protocol) {
        view::StatusView* screen = main()->statusView();
        return Spin([&] {
            if (ProtocolMode.load() != protocol) return false;
            if (protocol == kProtocolSirf)
                return screen->paintedLine(kSirfDatumLine).contains(QStringLiteral("Map Datum:"));
            return screen->paintedLine(kNmeaLatitudeLine).contains(QStringLiteral("Latitude:"));
        });
    }

    void OpenRawLogFile() {
        ScriptSaveFileAnswer(FromUtf8(rawLogPath).c_str());
        SetSaveFileHandler(nullptr, nullptr);  // the script answers
        ASSERT_TRUE(OpenRawLog());
    }

    // A receiver talking SiRF binary at 38400, the raw log open, the sheet
    // showing the page.
    void SheetOnPageWithRawLog(DialogId page) {
        ASSERT_NO_FATAL_FAILURE(StartSim({"--protocol", "sirf", "--baud", "38400"}));
        ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(38400, kProtocolSirf));
        ASSERT_NO_FATAL_FAILURE(OpenRawLogFile());
        ASSERT_NE(OpenSheet(), nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickTab(page));
    }

    bool SimLogHas(const std::string& text) {
        return Spin([&] { return ReadFile(simLogPath).find(text) != std::string::npos; });
    }

    view::SheetView* OpenSheet() {
        view->runMenuCommand(kSirfCommand);
        EXPECT_TRUE(Spin([&] { return view->sheetView() != nullptr; }));
        return view->sheetView();
    }

    void ClickTab(DialogId page) {
        view::SheetView* sheet = view->sheetView();
        QTabBar* bar = sheet->tabs()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (sheet->tabs()->widget(i)->findChild<view::DialogView*>() != dialog(page)) continue;
            if (i != bar->currentIndex()) {
                // A tab out of the bar's sight is scrolled into it first.
                const QSignalBlocker block(sheet->tabs());
                bar->setCurrentIndex(i == 0 ? 1 : i - 1);
            }
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            ASSERT_EQ(CurrentConfigPage(), page);
            return;
        }
        FAIL() << "no tab for page " << page;
    }

    template <typename T>
    T* Widget(DialogId dialogId, int control) const {
        view::DialogView* d = dialog(dialogId);
        return d != nullptr ? qobject_cast<T*>(d->controlWidget(control)) : nullptr;
    }

    void Click(DialogId dialogId, int control) {
        auto* button = Widget<QPushButton>(dialogId, control);
        ASSERT_NE(button, nullptr) << control;
        ASSERT_TRUE(Spin([&] { return button->isEnabled(); })) << control;
        if (QScrollArea* scroll = qobject_cast<QScrollArea*>(
                view->sheetView() != nullptr ? view->sheetView()->tabs()->currentWidget()
                                             : nullptr))
            scroll->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Types the text over what the edit field (or a combo box's) holds.
    void Type(QLineEdit* edit, const QString& text) {
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void Type(DialogId dialogId, int control, const QString& text) {
        QWidget* w = dialog(dialogId)->controlWidget(control);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            Type(combo->lineEdit(), text);
            return;
        }
        Type(qobject_cast<QLineEdit*>(w), text);
    }

    // Chooses the item of a pick-only list as the user does.
    void Choose(DialogId dialogId, int control, const QString& item) {
        auto* combo = Widget<QComboBox>(dialogId, control);
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        ASSERT_EQ(GetControlSelection(dialogId, control), index);
    }

    std::unique_ptr<serial_test::RegistryFile> registry;
    std::unique_ptr<tooltest::TerminalProcess> sim;
    std::string simLogPath;
    std::string rawLogPath;
};

}  // namespace sheete2e
