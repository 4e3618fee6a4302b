// Shared set-up of the NMEA decoding tests: dialog 100 open and active, the
// receiver already talking NMEA, and helpers to run one sentence.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/receive_route.h"
#include "config/protocol_switch.h"
#include "framing/link_state.h"
#include "nmea/nmea.h"
#include "platform/status_lines.h"
#include "platform/ui.h"
#include "receiver/receiver_state.h"
#include "support/reset.h"

using namespace trelvix;

// "$body*hh\r\n" with the body's checksum, as a receiver sends it.
inline std::string Framed(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

using Screen = std::array<std::string, 19>;

inline Screen ScreenNow() {
    Screen s;
    for (int i = 0; i < 19; ++i) s[static_cast<size_t>(i)] = ScreenLine(i);
    return s;
}

class NmeaTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        static const platform::ControlSpec kControls[] = {
            {1003, platform::ControlKind::Label, nullptr},
            {1004, platform::ControlKind::Label, nullptr},
            {1005, platform::ControlKind::Label, nullptr},
            {1006, platform::ControlKind::Label, nullptr},
            {1007, platform::ControlKind::Label, nullptr},
            {1008, platform::ControlKind::Label, nullptr},
            {1009, platform::ControlKind::Label, nullptr},
            {1010, platform::ControlKind::Label, nullptr},
            {1011, platform::ControlKind::Label, nullptr},
            {1012, platform::ControlKind::Label, nullptr},
            {1013, platform::ControlKind::Label, nullptr},
            {1014, platform::ControlKind::Label, nullptr},
            {1017, platform::ControlKind::Edit, nullptr},
        };
        platform::OpenDialog(100, u"Switch to SiRF Protocol", kControls,
                             sizeof kControls / sizeof kControls[0]);
        platform::SetActiveDialog(100);
        ProtocolMode.store(kProtocolNmea);
    }

    // Copies the body into the test's sentence buffer and splits it there.
    uint8_t Split(const std::string& body) {
        Load(body);
        return SplitNmeaFields(buffer_);
    }
    // Runs one sentence body along the receive route (decoder, sheet,
    // screen), as the framer hands it on.
    void Decode(const std::string& body) {
        Load(body);
        ReceiveNmeaSentence(buffer_);
    }
    static std::string Control(int id) { return platform::ToUtf8(platform::ControlText(100, id)); }

    char buffer_[256] = {};

  private:
    void Load(const std::string& body) {
        ASSERT_LT(body.size(), sizeof buffer_);
        std::memset(buffer_, 0, sizeof buffer_);
        std::memcpy(buffer_, body.data(), body.size());
    }
};
