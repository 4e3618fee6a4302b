// The sentence handlers: field counts, the fix line, GSV groups and the free
// text rotation with the reply to dialog 100.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nmea_test_support.h"
#include "platform/status_screen.h"

using namespace trelvix;

namespace {

const std::string kDeg = "\u00B0";

// The first `count` fields of a sentence.
std::string FirstFields(const std::string& sentence, int count) {
    std::string out;
    // Counting starts at 1 because text without a comma is already one field.
    int fields = 1;
    for (char c : sentence) {
        // The comma that would open field count + 1 ends the copy before it is appended, so the
        // result has no trailing comma. With count 2, "GPGLL,a,b" gives "GPGLL,a": the first comma
        // raises fields to 2 and is copied, the second raises it to 3 and stops. A sentence with
        // fewer fields comes back whole.
        if (c == ',' && ++fields > count) break;
        out += c;
    }
    return out;
}

// A line of blanks counts as text here, so a handler that draws only spaces still makes the screen
// non-empty.
bool ScreenIsEmpty() {
    for (const std::string& line : ScreenNow())
        if (!line.empty()) return false;
    return true;
}

// Calls each handler directly, without going through the sentence name, and checks that three
// results agree for every count from 1 to 20: changes reported, text drawn and a repaint
// requested. A refused count must produce none of them.
TEST_F(NmeaTest, HandlersActOnlyOnTheFieldCountsOfTheirLayout) {
    struct Case {
        // The handler receives only the update to fill, not the sentence, so Split must have run
        // on the sentence just before the call.
        void (*handler)(ReceiverUpdate&);
        std::string sentence;  // 20 fields, cut to each count in turn
        // Counts include the sentence name as field one. GGA, for example, is the name plus 14
        // values, which makes 15.
        std::vector<int> accepted;
    };
    // The x fields are padding that brings a sentence up to 20 fields. GSV has four leading fields
    // and four per satellite, hence 8, 12, 16 and 20. Its sentence is message 1 of 1, so it closes
    // its group by itself and can draw at once; as the first of several it would draw nothing even
    // at an accepted count.
    const Case cases[] = {
        {HandleGga,
         "GPGGA,123519.000,3723.2475,N,12158.3416,E,1,08,0.9,545.4,M,46.9,M,2.5,0000,x,x,x,x,x",
         {15}},
        {HandleGll,
         "GPGLL,3723.2475,N,12158.3416,E,123519.000,A,A,x,x,x,x,x,x,x,x,x,x,x,x",
         {7, 8}},
        {HandleGsa, "GPGSA,A,3,23,04,20,31,32,17,13,24,,,,,2.1,1.3,1.8,x,x", {18}},
        {HandleGsv,
         "GPGSV,1,1,04,07,40,050,38,02,41,068,42,26,20,100,30,27,10,200,35",
         {8, 12, 16, 20}},
        {HandleRmc,
         "GPRMC,123519.000,A,3723.2475,N,12158.3416,E,10.0,25.69,230394,,,A,x,x,x,x,x,x,x",
         {12, 13}},
        {HandleVtg, "GPVTG,25.69,T,,M,10.0,N,18.5,K,A,x,x,x,x,x,x,x,x,x,x", {9, 10}},
    };
    for (const Case& c : cases) {
        for (int count = 1; count <= 20; ++count) {
            const std::string sentence = FirstFields(c.sentence, count);
            SCOPED_TRACE(sentence);
            ClearStatusScreen();
            // Read after the screen is cleared, so that a repaint requested by the clearing is not
            // taken for one requested by the handler's result.
            const uint32_t repaints = platform::RepaintRequests();
            ASSERT_EQ(Split(sentence), count);
            ReceiverUpdate update{};
            c.handler(update);
            // The handler changes the receiver state and reports what it set; the text appears
            // only when those changes are drawn. An update with no changes must leave the cleared
            // screen empty.
            DrawNmeaLines(gReceiverState, update.changes);
            bool accepted = false;
            for (int a : c.accepted) accepted = accepted || a == count;
            EXPECT_EQ(update.changes != 0, accepted);
            EXPECT_EQ(!ScreenIsEmpty(), accepted);
            EXPECT_EQ(platform::RepaintRequests() != repaints, accepted);
        }
    }
}

TEST_F(NmeaTest, GgaFillsTimeFixHdopAndAltitudesButNotAnEightCharacterLatitude) {
    Decode("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const Screen s = ScreenNow();
    // GGA carries a time but no date, so the date part stays at its zeros until a sentence with a
    // date arrives.
    EXPECT_EQ(s[0], " UTC: 0000-00-00 12:35:19");
    EXPECT_EQ(s[3], " Fix: 8 SVs                      ");
    EXPECT_EQ(s[4], " HDOP: 0.9  ");
    // Latitude 4807.038 has 8 characters where 9 are required, and longitude 01131.000 has 9 where
    // 10 are required, so both lines stay empty while the rest of the same sentence is still used.
    EXPECT_EQ(s[5], "");
    EXPECT_EQ(s[6], "");
    EXPECT_EQ(s[7], " Altitude MSL: 545.40 m      ");
    EXPECT_EQ(s[8], " Geoid Separation: 46.90 m      ");
}

TEST_F(NmeaTest, GgaAltitudeIsShownAsAFloatAndGeoidSeparationAsADouble) {
    // 0.045 is 0.04499... as a double and 0.0450000018 as a float.
    Decode("GPGGA,123519,3723.2475,N,12158.3416,E,1,08,0.9,0.045,M,0.045,M,,");
    // Both fields hold the same text, so only the type can make the lines differ. At two decimals
    // the float lies just above the halfway point and rounds up to 0.05, while the double lies
    // just below it and rounds down to 0.04.
    EXPECT_EQ(ScreenLine(7), " Altitude MSL: 0.05 m      ");
    EXPECT_EQ(ScreenLine(8), " Geoid Separation: 0.04 m      ");
    // Empty altitude fields leave their lines alone.
    Decode("GPGGA,123520,3723.2475,N,12158.3416,E,1,08,0.9,,M,,M,,");
    EXPECT_EQ(ScreenLine(7), " Altitude MSL: 0.05 m      ");
    EXPECT_EQ(ScreenLine(8), " Geoid Separation: 0.04 m      ");
}

TEST_F(NmeaTest, GgaFixQualitySelectsTheFixLine) {
    struct Case {
        const char* quality;
        const char* satellites;
        const char* age;
        std::string line;
    };
    // Quality 1 shows the satellite count, 2 adds the DGPS age and 6 replaces the count with dead
    // reckoning. Qualities 3 and 4 overwrite the line with blanks, which differs from an empty
    // quality. The age is cut, not rounded: 2.5 shows as 2, and an empty age as 0.
    const Case cases[] = {
        {"0", "00", "", " Fix: -                           "},
        {"1", "08", "", " Fix: 8 SVs                      "},
        {"2", "7", "3.4", " Fix: 7 SVs DGPS Age 3 s        "},
        {"2", "12", "2.5", " Fix: 12 SVs DGPS Age 2 s        "},
        {"2", "07", "", " Fix: 7 SVs DGPS Age 0 s        "},
        {"6", "05", "", " Fix: Dead Reckoning              "},
        {"4", "09", "", std::string(38, ' ')},
        {"3", "09", "", std::string(38, ' ')},
        {"", "09", "", "previous"},  // no quality: the line keeps its text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        // The marker separates a case that draws blanks from one that does not draw. Without it
        // the last row could not be told from an already empty line.
        WriteStatusLine<"previous">(3);
        // Quality, satellite count and age go into fields 6, 7 and 13, counting the name as field
        // 0.
        Decode(std::string("GPGGA,123519,3723.2475,N,12158.3416,E,") + c.quality + "," +
               c.satellites + ",0.9,545.4,M,46.9,M," + c.age + ",0000");
        EXPECT_EQ(ScreenLine(3), c.line);
    }
}

TEST_F(NmeaTest, GllGsaRmcAndVtgFillTheirLines) {
    Decode("GPGLL,5709.8067,N,00207.2822,W,110518.000,A,A");
    EXPECT_EQ(ScreenLine(0), " UTC: 0000-00-00 11:05:18");
    EXPECT_EQ(ScreenLine(5), " Latitude: 57.1634450 " + kDeg + "N      ");
    // West longitudes are shown on a scale up to 360: 2 degrees and 7.2822 minutes is 2.12137, and
    // 360 - 2.12137 gives 357.87863.
    EXPECT_EQ(ScreenLine(6), " Longitude: 357.8786300 " + kDeg + "E        ");

    Decode("GPGSA,A,3,23,04,20,31,32,17,13,24,,,,,2.1,1.3,1.8");
    // The last three fields of GSA are PDOP, HDOP and VDOP, so the middle one, 1.3, belongs on
    // this line.
    EXPECT_EQ(ScreenLine(4), " HDOP: 1.3  ");

    // The status V (no valid fix) is shown like A.
    Decode("GPRMC,080315.000,V,6503.0241,N,02528.3627,E,0.95,25.69,051209,,,A");
    // The date field is day, month, year: 051209 is 5 December 2009.
    EXPECT_EQ(ScreenLine(0), " UTC: 2009-12-05 08:03:15");
    EXPECT_EQ(ScreenLine(5), " Latitude: 65.0504017 " + kDeg + "N      ");
    EXPECT_EQ(ScreenLine(6), " Longitude: 25.4727117 " + kDeg + "E        ");
    EXPECT_EQ(ScreenLine(9), " Speed: 0.49 m/s        ");
    EXPECT_EQ(ScreenLine(10), " Course: 25.69 " + kDeg + "        ");

    // Course from the true course, speed from the knots (not the km/h).
    Decode("GPVTG,181.62,T,,M,10.0,N,18.5,K,A");
    EXPECT_EQ(ScreenLine(10), " Course: 181.62 " + kDeg + "        ");
    // 10 knots is 5.148 m/s and shows as 5.15, while 18.5 km/h is 5.139 m/s and would show as
    // 5.14. The second decimal therefore tells which of the two fields was read.
    EXPECT_EQ(ScreenLine(9), " Speed: 5.15 m/s        ");
}

// --- GSV groups ----------------------------------------------------------------

TEST_F(NmeaTest, GsvShowsAGroupWhenItsLastMessageArrives) {
    // Eight in view; satellite 138 loses its trailing space to the next cell.
    Decode("GPGSV,2,1,08,07,40,050,38,02,41,068,42,26,20,100,,27,10,200,35");
    EXPECT_EQ(ScreenLine(1), "");
    EXPECT_EQ(ScreenLine(2), "");
    const uint32_t repaints = platform::RepaintRequests();
    Decode("GPGSV,2,2,08,09,40,050,40,04,41,068,30,15,20,100,33,138,10,200,41");
    // A cell is two digits and a space. The three digits of 138 use up the space as well, so the
    // 00 of the ninth cell follows directly and the two read as 13800.
    EXPECT_EQ(ScreenLine(1), " Sv:07 02 26 27 09 04 15 13800 00 00 00 ");
    // Satellite 26 has an empty signal field, which shows as 00 in its cell; the later values keep
    // their places under their satellites.
    EXPECT_EQ(ScreenLine(2), " Cn:38 42 00 35 40 30 33 41 00 00 00 00 ");
    EXPECT_GT(platform::RepaintRequests(), repaints);
}

TEST_F(NmeaTest, GsvGroupOfThreeShowsNothingBeforeItsThirdMessage) {
    const char* group[] = {
        "GPGSV,3,1,12,23,65,147,33,20,59,095,27,04,46,290,20,13,37,191,24",
        "GPGSV,3,2,12,32,32,083,33,17,30,227,20,31,23,042,22,24,16,136,21",
        "GPGSV,3,3,12,10,14,262,,02,11,306,,25,08,,,12,07,321,15",
    };
    const uint32_t repaints = platform::RepaintRequests();
    Decode(group[0]);
    Decode(group[1]);
    EXPECT_TRUE(ScreenIsEmpty());
    EXPECT_EQ(platform::RepaintRequests(), repaints);
    // Message m fills the four entries from (m - 1) * 4, so the last satellite of message 2 lands
    // in entry 7. The table is already filled at this point although the screen is still empty.
    EXPECT_EQ(GsvSatellites.prn[7], 24u);  // collected, not yet shown
    Decode(group[2]);
    EXPECT_EQ(ScreenLine(1), " Sv:23 20 04 13 32 17 31 24 10 02 25 12 ");
    // Satellites 10, 02 and 25 have no signal value and show 00. Satellite 25 lacks its azimuth
    // too, and that must not shift the fields of satellite 12 after it.
    EXPECT_EQ(ScreenLine(2), " Cn:33 27 20 24 33 20 22 21 00 00 00 15 ");
}

TEST_F(NmeaTest, GsvGroupThatShrinksShowsZerosInTheCellsNoLongerInView) {
    Decode("GPGSV,3,1,10,01,1,1,21,02,1,1,22,03,1,1,23,04,1,1,24");
    Decode("GPGSV,3,2,10,05,1,1,25,06,1,1,26,07,1,1,27,08,1,1,28");
    Decode("GPGSV,3,3,10,09,1,1,29,10,1,1,30");
    EXPECT_EQ(ScreenLine(1), " Sv:01 02 03 04 05 06 07 08 09 10 00 00 ");
    Decode("GPGSV,2,1,06,11,1,1,41,12,1,1,42,13,1,1,43,14,1,1,44");
    Decode("GPGSV,2,2,06,15,1,1,45,16,1,1,46");
    // The two new messages write entries 0 to 5 only. Entries 6 to 9 still held satellites 07 to
    // 10 from the larger group and must be zeroed, or they would appear to be in view.
    EXPECT_EQ(ScreenLine(1), " Sv:11 12 13 14 15 16 00 00 00 00 00 00 ");
    EXPECT_EQ(ScreenLine(2), " Cn:41 42 43 44 45 46 00 00 00 00 00 00 ");
}

TEST_F(NmeaTest, GsvMessageNumbersOutsideOneToThreeWriteNothingOutsideTheTables) {
    Decode("GPGSV,3,1,12,01,1,1,21,02,1,1,22,03,1,1,23,04,1,1,24");
    Decode("GPGSV,3,2,12,05,1,1,25,06,1,1,26,07,1,1,27,08,1,1,28");
    Decode("GPGSV,3,3,12,09,1,1,29,10,1,1,30,11,1,1,31,12,1,1,32");
    // A copy of the full table, taken while all twelve entries hold distinct values, so that a
    // stray write or a wrong clearing in the cases below shows as a difference.
    const GsvSatellitesRecord full = GsvSatellites;
    const std::string sv = " Sv:01 02 03 04 05 06 07 08 09 10 11 12 ";
    const std::string cn = " Cn:21 22 23 24 25 26 27 28 29 30 31 32 ";
    ASSERT_EQ(ScreenLine(1), sv);

    struct Case {
        const char* sentence;
        bool shown;  // last message of its group
    };
    // The satellites 13 to 16 and signals 99 to 96 appear nowhere in the full table, so a block
    // stored by mistake would be noticed. Whether the group closes follows the number as written,
    // not its low byte: 256 of 2 draws although its low byte is 0, and -1 of 1 does not although
    // its low byte is 255.
    const Case cases[] = {
        // A fourth message (14 in view): its blocks have no entry; it closes
        // the group and clears nothing, since 14 >= 12.
        {"GPGSV,4,4,14,13,1,1,99,14,1,1,98", true},
        {"GPGSV,5,4,18,13,1,1,99,14,1,1,98,15,1,1,97,16,1,1,96", false},
        {"GPGSV,3,0,12,13,1,1,99,14,1,1,98,15,1,1,97,16,1,1,96", false},
        {"GPGSV,9,9,40,13,1,1,99,14,1,1,98,15,1,1,97,16,1,1,96", true},
        {"GPGSV,2,256,12,13,1,1,99,14,1,1,98,15,1,1,97,16,1,1,96", true},  // 256 is 0
        {"GPGSV,1,-1,12,13,1,1,99,14,1,1,98,15,1,1,97,16,1,1,96", false},  // 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        // With the screen cleared first, the expected lines can come only from this sentence
        // closing its group.
        ClearStatusScreen();
        Decode(c.sentence);
        EXPECT_EQ(std::memcmp(&GsvSatellites, &full, sizeof full), 0);
        EXPECT_EQ(ScreenLine(1), c.shown ? sv : "");
        EXPECT_EQ(ScreenLine(2), c.shown ? cn : "");
    }
    // Message numbers count modulo 256: 257 fills the entries of message 1.
    Decode("GPGSV,3,257,12,13,1,1,99,14,1,1,98,15,1,1,97,16,1,1,96");
    EXPECT_EQ(GsvSatellites.prn[0], 13u);
    EXPECT_EQ(GsvSatellites.cn0[3], 96u);
    // Entry 4 belongs to message 2, so it keeps satellite 5 from the first group; message 257
    // replaced only entries 0 to 3.
    EXPECT_EQ(GsvSatellites.prn[4], 5u);
}

// --- free text -------------------------------------------------------------------

TEST_F(NmeaTest, SrfTextShowsTheTextAfterTheNameOrItsFirstField) {
    struct Case {
        const char* sentence;
        const char* text;
    };
    // Text attached to the name wins over the next field, so "PSRFTXTABC,def" gives "ABC". In both
    // forms the text ends at the next comma, which is why the WK part of the third row is dropped.
    const Case cases[] = {
        {"PSRFTXT,Version 2.3", "Version 2.3"},
        {"PSRFTXTVersion 2.3", "Version 2.3"},  // no comma after the name
        {"PSRFTXT,TOW:  12345,WK:  1400", "TOW:  12345"},
        {"PSRFTXTABC,def", "ABC"},
        {"PSRFTXT", ""},
        {"PSRFTXT,", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        TextLineCursor = 11;
        // The marker proves that an empty text really replaces the line: the last two rows expect
        // it to be gone and the cursor to advance as for any other text.
        WriteStatusLine<"previous">(11);
        Decode(c.sentence);
        EXPECT_EQ(ScreenLine(11), c.text);
        EXPECT_EQ(TextLineCursor, 12);
    }
}

TEST_F(NmeaTest, FreeTextRotatesThroughLinesElevenToEighteen) {
    for (int i = 1; i <= 9; ++i) Decode("PSRFTXT,text " + std::to_string(i));
    EXPECT_EQ(ScreenLine(11), "text 9");
    for (int line = 12; line <= 18; ++line)
        EXPECT_EQ(ScreenLine(line), "text " + std::to_string(line - 10));
    for (int line = 0; line < 11; ++line) EXPECT_EQ(ScreenLine(line), "");
    EXPECT_EQ(TextLineCursor, 12);

    // Other sentences share the rotation, and clearing the screen on a
    // protocol change does not restart it.
    Decode("GPGRS,1,2");
    EXPECT_EQ(ScreenLine(12), "GPGRS");
    ProtocolMode.store(kProtocolSirf);
    Decode("PSRFTXT,after the switch");
    EXPECT_EQ(ScreenLine(13), "after the switch");
    EXPECT_EQ(ScreenLine(11), "");
}

TEST_F(NmeaTest, TheAnswerToASentSentenceGoesToControl1017Once) {
    // Stands in for a sentence having been sent and awaiting its answer. The next decoded text
    // takes the flag down again, so just one text is routed to the dialog.
    SentenceReplyPending.store(1);
    Decode("PSRFTXT,Baud 4800 \xB0");  // code page text: 0xB0 is the degree sign
    EXPECT_EQ(Control(1017), "Baud 4800 " + kDeg);
    EXPECT_EQ(SentenceReplyPending.load(), 0);
    EXPECT_EQ(ScreenLine(11), "");
    EXPECT_EQ(TextLineCursor, 11);

    Decode("PSRFTXT,Next");
    EXPECT_EQ(ScreenLine(11), "Next");
    EXPECT_EQ(Control(1017), "Baud 4800 " + kDeg);

    // An unlisted sentence answers with its name, which also goes to 1003.
    SentenceReplyPending.store(1);
    Decode("GPGRS,123519,1,0.1,0.2");
    EXPECT_EQ(Control(1017), "GPGRS");
    EXPECT_EQ(Control(1003), "GPGRS");
    EXPECT_EQ(SentenceReplyPending.load(), 0);
    EXPECT_EQ(ScreenLine(12), "");

    Decode("PGRMZ,93,f,3");
    EXPECT_EQ(Control(1003), "PGRMZ");
    // With no reply pending, the name goes to control 1003 and to the rotation, while 1017 keeps
    // the earlier answer.
    EXPECT_EQ(Control(1017), "GPGRS");
    EXPECT_EQ(ScreenLine(12), "PGRMZ");
}

}  // namespace
