// Shared set-up of the configuration tests: a port that counts as open, the
// transmit queue read back as the writer thread would send it, and helpers
// to open the sheet, show a page and read controls and message boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_sheet.h"
#include "framing/link_state.h"
#include "framing/port_handle.h"
#include "framing/transmit_queue.h"
#include "platform/event.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "support/frames.h"
#include "support/reset.h"

using namespace trelvix;

using Bytes = std::vector<uint8_t>;

// One message box as the tests compare it.
struct Box {
    std::string text;
    std::string caption;
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << '{' << box.text << " | " << box.caption << '}';
}

class ConfigTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        PortHandle.store(7);  // any handle but -1 is an open port
        event_ = platform::CreateAutoResetEvent();
        ASSERT_NE(event_, nullptr);
        TransmitQueue.writeEvent.store(event_);
    }
    void TearDown() override {
        TransmitQueue.writeEvent.store(nullptr);
        platform::DestroyEvent(event_);
        TrelvixTest::TearDown();
    }

    // Everything queued since the last call, as the writer thread sends it.
    static Bytes Sent() {
        Bytes out;
        while (!TransmitQueueEmpty()) {
            out.push_back(PeekQueuedByte());
            AdvanceQueueRead();
        }
        return out;
    }
    // The payloads of the SiRF binary frames queued since the last call.
    static std::vector<Bytes> SentPayloads() {
        const Bytes bytes = Sent();
        std::vector<Bytes> payloads;
        size_t at = 0;
        while (at + 8 <= bytes.size()) {
            EXPECT_EQ(bytes[at], 0xA0);
            EXPECT_EQ(bytes[at + 1], 0xA2);
            const size_t n = static_cast<size_t>(bytes[at + 2] << 8 | bytes[at + 3]);
            if (at + 8 + n > bytes.size()) break;
            payloads.emplace_back(bytes.begin() + static_cast<long>(at + 4),
                                  bytes.begin() + static_cast<long>(at + 4 + n));
            at += 8 + n;
        }
        EXPECT_EQ(at, bytes.size()) << "a queued frame is cut short";
        return payloads;
    }
    static std::string SentText() {
        const Bytes bytes = Sent();
        return std::string(bytes.begin(), bytes.end());
    }

    static std::vector<Box> Boxes() {
        std::vector<Box> out;
        for (const platform::RecordedMessageBox& b : platform::TakeMessageBoxes())
            out.push_back({platform::ToUtf8(b.text), platform::ToUtf8(b.caption)});
        return out;
    }

    // The sheet open with `page` showing (and so set up).
    static void OpenSheetAt(platform::DialogId page) {
        ShowConfigSheet();
        if (page != kSoftwareVersionPage) {
            ASSERT_TRUE(ShowConfigPage(page));
        }
    }

    static std::string Text(platform::DialogId dialog, int control) {
        return platform::ToUtf8(platform::ControlText(dialog, control));
    }
    static void Type(platform::DialogId dialog, int control, const std::string& text) {
        ASSERT_TRUE(platform::UserEditText(dialog, control, platform::FromUtf8(text).c_str()));
    }

    // What the user enters into one control: a drop-down list takes the
    // index of the item to choose ("-1": none), a check box or radio button
    // its state ("0" unchecked, "1" checked, "2" indeterminate), any other
    // control the text typed.
    struct Input {
        int control;
        std::string value;
    };
    static void Enter(platform::DialogId page, const std::vector<Input>& inputs) {
        const std::vector<ControlSpec> controls = platform::DialogControls(page);
        for (const Input& in : inputs) {
            ControlKind kind = ControlKind::Edit;
            unsigned style = 0;
            for (const ControlSpec& c : controls)
                if (c.id == in.control) {
                    kind = c.kind;
                    style = c.style;
                }
            if (kind == ControlKind::ComboBox && (style & kStyleDropDownList) != 0) {
                ASSERT_TRUE(platform::UserSelect(page, in.control, std::stoi(in.value)))
                    << in.control;
            } else if (kind == ControlKind::CheckBox || kind == ControlKind::RadioButton) {
                ASSERT_TRUE(platform::UserSetCheck(page, in.control, std::stoi(in.value)))
                    << in.control;
            } else {
                Type(page, in.control, in.value);
            }
        }
    }
    // The inputs with some of them replaced (same control) or added.
    static std::vector<Input> With(std::vector<Input> inputs, const std::vector<Input>& changes) {
        for (const Input& change : changes) {
            bool replaced = false;
            for (Input& in : inputs)
                if (in.control == change.control) {
                    in.value = change.value;
                    replaced = true;
                }
            if (!replaced) inputs.push_back(change);
        }
        return inputs;
    }

    // One Set of a page: what it must refuse (empty text: nothing) or send.
    struct SetCase {
        std::string name;
        std::vector<Input> changes;  // to the page's valid inputs
        Box refusal;                 // empty: the payload goes out
        Bytes payload;
    };
    // Enters the valid inputs with each case's changes, presses Set and
    // compares the box raised or the payload sent.
    static void RunSetCases(platform::DialogId page, int setButton, const std::vector<Input>& valid,
                            const std::vector<SetCase>& cases) {
        for (const SetCase& c : cases) {
            SCOPED_TRACE(c.name);
            Enter(page, With(valid, c.changes));
            ASSERT_TRUE(platform::UserClick(page, setButton));
            ExpectRefusedOrSent(c.refusal, c.payload);
        }
    }
    // After a Set: the refusal's box and nothing sent, or (empty refusal
    // text) no box and the payload sent.
    static void ExpectRefusedOrSent(const Box& refusal, const Bytes& payload) {
        if (refusal.text.empty()) {
            EXPECT_EQ(Boxes(), std::vector<Box>{});
            EXPECT_EQ(SentPayloads(), std::vector<Bytes>{payload});
        } else {
            EXPECT_EQ(Boxes(), std::vector<Box>{refusal});
            EXPECT_EQ(SentPayloads(), std::vector<Bytes>{});
        }
    }

    // A SiRF binary message from the receiver, through the framer.
    static void ReceiveSirf(const Bytes& payload) { FeedBytes(SirfFrame(payload)); }
    // Message 43 answering sub-ID setPayload[0] with that Set payload.
    static void ReceiveAnswer(const Bytes& setPayload) {
        Bytes answer;
        answer.reserve(setPayload.size() + 1);
        answer.push_back(43);
        for (uint8_t byte : setPayload) answer.push_back(byte);
        ReceiveSirf(answer);
    }
    // The answer filled the page, and Set at once sends its payload back.
    static void ExpectRoundTrip(platform::DialogId page, int setButton, const Bytes& setPayload) {
        ReceiveAnswer(setPayload);
        ASSERT_TRUE(platform::UserClick(page, setButton));
        EXPECT_EQ(Boxes(), std::vector<Box>{});
        EXPECT_EQ(SentPayloads(), std::vector<Bytes>{setPayload});
    }

  private:
    platform::Event* event_ = nullptr;
};
