// Message 4's lines are made away from the screen and put there whole; they
// must read exactly as the cell-by-cell screen writes make them ("%02u ",
// "%03u " and "%02X " at each channel's column, "   " appended), for every
// byte value and channel count.

#include <random>
#include <string>

#include "framing/link_state.h"
#include "platform/status_screen.h"
#include "sirf/sirf.h"
#include "sirf_payload.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

struct Cell {
    unsigned sv;
    uint16_t state;
    uint8_t cn0[10];
};

// The lines as the screen's own writes make them, on lines 11 to 13.
void ReferenceLines(const Cell* cells, int count) {
    WriteStatusLine<" Sv: ">(11);
    WriteStatusLine<" Cn: ">(12);
    WriteStatusLine<" St: ">(13);
    for (int i = 0; i < count; ++i) {
        const Cell& c = cells[i];
        unsigned mean = 0;
        if (c.state != 0x00FF) {
            unsigned sum = 0;
            for (uint8_t v : c.cn0) sum += v;
            mean = sum / 10;
        }
        const int column = 4 + 3 * i;
        if (c.sv <= 99)
            WriteStatusLineAt<"%02u ">(11, column, c.sv);
        else
            WriteStatusLineAt<"%03u ">(11, column, c.sv);
        AppendStatusLine<"   ">(11);
        WriteStatusLineAt<"%02u ">(12, column, mean);
        WriteStatusLineAt<"%02X ">(13, column, static_cast<unsigned>(c.state & 0xFFu));
        AppendStatusLine<"   ">(13);
    }
}

class TrackingLinesTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ProtocolMode.store(kProtocolSirf);
    }
};

TEST_F(TrackingLinesTest, ReadAsTheCellByCellWritesMakeThem) {
    std::mt19937 random(4);
    for (unsigned round = 0; round < 400; ++round) {
        // Every SV ID, C/N0 mean and state byte comes round; counts run from
        // none to more than the twelve entries the message holds.
        const int count = static_cast<int>(round % 16);
        Cell cells[12];
        Payload p(4, 188);
        p.U8(7, static_cast<uint8_t>(count));
        for (int i = 0; i < 12; ++i) {
            Cell& c = cells[i];
            const unsigned k = round * 12 + static_cast<unsigned>(i);
            c.sv = k % 256;
            c.state = (k % 7 == 0) ? 0x00FF : static_cast<uint16_t>(random() & 0xFFFF);
            for (uint8_t& v : c.cn0)
                v = round % 2 == 0 ? static_cast<uint8_t>(k % 256) : static_cast<uint8_t>(random());
            const size_t entry = 8 + 15 * static_cast<size_t>(i);
            p.U8(entry, static_cast<uint8_t>(c.sv)).U16(entry + 3, c.state);
            for (size_t n = 0; n < 10; ++n) p.U8(entry + 5 + n, c.cn0[n]);
        }
        p.Decode();
        ReferenceLines(cells, count < 12 ? count : 12);
        for (int line = 1; line <= 3; ++line)
            ASSERT_EQ(ScreenLine(line), ScreenLine(line + 10))
                << "round " << round << " line " << line;
    }
}

}  // namespace
