// The dispatcher: protocol switch, reception times in dialog 100, detection,
// whole captures through the framer, no allocation, and the reader thread
// running beside the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>

#include "framing/receive_framer.h"
#include "nmea_test_support.h"
#include "platform/clock.h"
#include "platform/status_screen.h"
#include "support/allocation_counter.h"
#include "support/captures.h"
#include "support/overlap.h"

using namespace trelvix;

namespace {

const std::string kDeg = "\u00B0";

void ClearReceivedColumn() {
    for (int id = 1003; id <= 1017; ++id) platform::SetControlText(100, id, u"");
}

TEST_F(NmeaTest, EachSentenceNameStampsItsReceivedControl) {
    platform::SetFakeTimeOfDay({9, 5, 3});
    struct Case {
        const char* sentence;
        int control;
    };
    const Case cases[] = {
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 1004},
        {"GPGGA", 1004},  // wrong field count: still stamped
        {"GPGLL,5709.8067,N,00207.2822,W,110518.000,A,A", 1005},
        {"GPGSA,A,3,,,,,,,,,,,,,2.1,1.0,1.8", 1006},
        {"GPGSV,1,1,01,07,40,050,38", 1007},
        {"GPMSS,55,27,318.0,100,1", 1008},
        {"GPRMC,110518.000,A,5709.8067,N,00207.2822,W,0.00,,140311,,,A", 1009},
        {"GPVTG,,T,,M,0.00,N,0.0,K,A", 1010},
        {"GPZDA,201530.00,04,07,2002,00,00", 1011},
        {"PSRF150,1", 1012},
        {"PSRFTXT,Version 2.3", 1013},
        {"PSRFTXTVersion 2.3", 1013},
        {"GPGRS,1,2", 1014},
        {"gpgga,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 1014},
        {"GNRMC,110518.000,A,5709.8067,N,00207.2822,W,0.00,,140311,,,A", 1014},
        {"GPGGAX,1", 1014},
        {"GPGG,1", 1014},
        {"PSRF15,1", 1014},
        {"PSRF1500,1", 1014},
        {"GPGGAGPGGA,1", 1014},
        {"PSRFTX,1", 1014},
        {"", 1014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        ClearReceivedColumn();
        Decode(c.sentence);
        for (int id = 1004; id <= 1014; ++id)
            EXPECT_EQ(Control(id), id == c.control ? "09:05:03" : "") << "control " << id;
    }
}

TEST_F(NmeaTest, SentencesWithoutAHandlerChangeOnlyTheirReceptionTime) {
    platform::SetFakeTimeOfDay({23, 59, 58});
    const char* sentences[] = {
        "GPMSS,55,27,318.0,100,1",
        "GPZDA,201530.00,04,07,2002,00,00",
        "PSRF150,1",
        // GGA with 14 fields (no station field) is ignored whole.
        "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,",
    };
    for (const char* sentence : sentences) {
        SCOPED_TRACE(sentence);
        const uint32_t repaints = platform::RepaintRequests();
        Decode(sentence);
        for (int line = 0; line < 19; ++line) EXPECT_EQ(ScreenLine(line), "");
        EXPECT_EQ(platform::RepaintRequests(), repaints);
        EXPECT_EQ(Control(1003), "");
    }
    EXPECT_EQ(Control(1004), "23:59:58");
}

TEST_F(NmeaTest, TheFirstSentenceAfterOtherDataClearsTheScreenOnce) {
    Decode("GPRMC,110518.000,A,5709.8067,N,00207.2822,W,0.00,,140311,,,A");
    for (uint8_t mode : {kProtocolNone, kProtocolSirf, kProtocolSwitchSent}) {
        SCOPED_TRACE(int{mode});
        ProtocolMode.store(mode);
        for (int line = 0; line < 19; ++line) WriteStatusLine<"old %d">(line, line);
        Decode("GPMSS,55,27,318.0,100,1");
        EXPECT_EQ(ProtocolMode.load(), kProtocolNmea);
        for (int line = 0; line < 19; ++line) EXPECT_EQ(ScreenLine(line), "");
        // Already NMEA: the next sentence clears nothing.
        WriteStatusLine<"kept">(15);
        Decode("GPMSS,55,27,318.0,100,1");
        EXPECT_EQ(ScreenLine(15), "kept");
    }
    // The date survives the switch.
    Decode("GPGGA,101010,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    EXPECT_EQ(ScreenLine(0), " UTC: 2011-03-14 10:10:10");
}

TEST_F(NmeaTest, DuringDetectionASentenceOnlySwitchesTheProtocol) {
    ProtocolMode.store(kProtocolNone);
    DetectionActive.store(1);
    WriteStatusLine<"old">(15);
    const uint32_t repaints = platform::RepaintRequests();
    SentenceReplyPending.store(1);

    FeedBytes(Framed("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
    EXPECT_EQ(ProtocolMode.load(), kProtocolNmea);
    EXPECT_EQ(ScreenLine(15), "");

    WriteStatusLine<"old">(15);
    FeedBytes(Framed("PSRFTXT,hello"));
    FeedBytes(Framed("GPGRS,1,2"));
    FeedBytes(Framed("GPRMC,110518.000,A,5709.8067,N,00207.2822,W,0.00,,140311,,,A"));
    EXPECT_EQ(ScreenLine(15), "old");
    for (int line = 0; line < 19; ++line) EXPECT_EQ(ScreenLine(line), line == 15 ? "old" : "");
    for (int id = 1003; id <= 1017; ++id) EXPECT_EQ(Control(id), "") << id;
    EXPECT_EQ(platform::RepaintRequests(), repaints);
    EXPECT_EQ(SentenceReplyPending.load(), 1);
    EXPECT_EQ(TextLineCursor, 11);
    EXPECT_EQ(LinkStatistics.messages.load(), 4u);

    // After detection the same sentence is decoded.
    DetectionActive.store(0);
    FeedBytes(Framed("GPRMC,110518.000,A,5709.8067,N,00207.2822,W,0.00,,140311,,,A"));
    EXPECT_EQ(ScreenLine(0), " UTC: 2011-03-14 11:05:18");
}

TEST_F(NmeaTest, WholeCapturesFillTheScreen) {
    struct Case {
        const char* file;
        Screen screen;
        bool gll;  // whether control 1005 is stamped
    };
    const Case cases[] = {
        {"nokia-ld-4w.log",
         {" UTC: 2009-12-05 08:03:33", " Sv:29 30 31 02 12 23 10 04 05 16 13 00 ",
          " Cn:23 26 32 17 25 20 00 25 24 32 23 00 ", " Fix: 7 SVs                      ",
          " HDOP: 1.2  ", " Latitude: 65.0503267 " + kDeg + "N      ",
          " Longitude: 25.4725800 " + kDeg + "E        ", " Altitude MSL: 3.50 m      ",
          " Geoid Separation: 21.60 m      ", " Speed: 0.11 m/s        ",
          " Course: 93.12 " + kDeg + "        "},
         false},
        {"nd-1005.log",
         {" UTC: 2011-03-14 11:05:33", " Sv:23 20 04 13 32 17 31 24 10 02 25 12 ",
          " Cn:32 26 19 24 32 18 21 19 00 00 00 15 ", " Fix: 8 SVs                      ",
          " HDOP: 1.0  ", " Latitude: 57.1634450 " + kDeg + "N      ",
          " Longitude: 357.8786300 " + kDeg + "E        ", " Altitude MSL: 59.30 m      ",
          " Geoid Separation: 48.20 m      ", " Speed: 0.00 m/s        ",
          ""},  // no course in this capture
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResetAllModules();
        SetUp();
        ProtocolMode.store(kProtocolNone);
        platform::SetFakeTimeOfDay({12, 0, 1});
        FeedBytes(ReadCapture(c.file));
        EXPECT_EQ(ProtocolMode.load(), kProtocolNmea);
        const Screen s = ScreenNow();
        for (size_t line = 0; line < s.size(); ++line)
            EXPECT_EQ(s[line], c.screen[line]) << "line " << line;
        EXPECT_EQ(Control(1004), "12:00:01");
        EXPECT_EQ(Control(1007), "12:00:01");
        EXPECT_EQ(Control(1005), c.gll ? "12:00:01" : "");
        EXPECT_EQ(Control(1014), "");
    }
}

TEST_F(NmeaTest, DecodingAllocatesNothing) {
    const std::string capture = ReadCapture("nd-1005.log") + Framed("PSRFTXT,Version 2.3") +
                                Framed("GPGRS,1,2") + Framed("GPGSV,4,4,14,13,1,1,99");
    ProtocolMode.store(kProtocolSirf);
    SentenceReplyPending.store(1);
    StartCountingAllocations();
    FeedBytes(capture);
    StopCountingAllocations();
    EXPECT_EQ(CountedNewCalls(), 0u);
    // The run really decoded: the screen and the reply field are filled.
    EXPECT_EQ(ScreenLine(0), " UTC: 2011-03-14 11:05:33");
    EXPECT_EQ(Control(1017), "Version 2.3");
    EXPECT_EQ(ScreenLine(11), "GPGRS");
}

// The reader thread decodes while the main thread paints, reads the dialog
// and sends sentences (sets SentenceReplyPending). The reader goes on until
// the main thread has read the screen it filled, then decodes the capture once
// more; so each side has seen the other, whichever of them runs first.
TEST_F(NmeaTest, ReaderThreadRunsBesideTheMainThread) {
    const std::string capture =
        ReadCapture("nokia-ld-4w.log") + Framed("PSRFTXT,Version 2.3") + Framed("GPGRS,1,2");
    size_t seen = 0;
    const Overlap overlap = RunOverlapping([&] { FeedBytes(capture); },
                                           [&] {
                                               char16_t line[kStatusLineUnits];
                                               for (int n = 0; n < 19; ++n)
                                                   seen += CopyStatusLine(n, line);
                                               seen += platform::ControlText(100, 1017).size();
                                               if (SentenceReplyPending.load() == 0)
                                                   SentenceReplyPending.store(1);
                                           },
                                           20);
    EXPECT_TRUE(overlap.workSawLooks);
    EXPECT_GE(overlap.workPasses, 20);
    EXPECT_GE(overlap.looksDuringWork, 1);
    EXPECT_GT(seen, 0u);  // the main thread read the reader's lines
    // The reader took a text as the answer to the main thread's sentence.
    const std::string reply = Control(1017);
    EXPECT_TRUE(reply == "Version 2.3" || reply == "GPGRS") << reply;
    EXPECT_EQ(ScreenLine(0), " UTC: 2009-12-05 08:03:33");
    EXPECT_EQ(ScreenLine(4), " HDOP: 1.2  ");
}

}  // namespace
