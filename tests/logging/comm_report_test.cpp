// The serial port report: its bytes against files written out by hand from
// the report's texts, the design's edge cases, the file's name and folder
// (hostile entries stay inside it), and the report written by every port
// open.
#include "logging/comm_report.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "framing/link_state.h"
#include "logging_test_support.h"
#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/system_info.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "serial/port_connection.h"
#include "support/pty_test_support.h"
#include "support/reset.h"

using namespace trelvix;

using namespace platform;
using logging_test::ReadWholeFile;

namespace {

// The fixed opening of every report, with CR LF line ends. It is kept apart from the rest so that
// tests can check a report's start without its port fields.
const std::string kHeader =
    "This file was created by Trelvix v1.18\r\n"
    "for troubleshooting serial communication.\r\n"
    "\r\n"
    "To be of best use:\r\n"
    " - First stop gpsd and ModemManager.\r\n"
    " - Unplug and plug in the receiver.\r\n"
    " - Open all comm ports once in Trelvix.\r\n"
    " - Keep the files of ~/.local/share/trelvix/reports.\r\n"
    " - Then use any program freely.\r\n"
    "\r\n";

// Follows from the fake system information installed in SetUp: major, minor and build make
// "6.1.0", the release text goes on the CSD line, then platform and vendor model. Change the two
// together.
const std::string kSystem =
    "Windows CE Version:\t6.1.0\r\n"
    "CSD Version:\t6.1.0-18-amd64\r\n"
    "Platform:\tLinux x86_64\r\n"
    "OEM Info:\tLENOVO 20XW0055GE\r\n"
    "\r\n";

// An ordinary cable port, field by field.
struct PortFacts {
    // The empty braces zero every field, so whatever a test leaves unset prints as 0, as a blank
    // table line or as the zero value's name.
    COMMPROP properties{};
    DCB state{};
    COMMTIMEOUTS timeouts{};
    uint32_t errors = 0;
    COMSTAT status{};
};

// The typical constants below are this port's fields in text form, so a value changed here must
// change there too.
PortFacts TypicalPort() {
    PortFacts f;
    COMMPROP& p = f.properties;
    p.wPacketLength = 0x40;
    p.wPacketVersion = 2;
    p.dwServiceMask = 1;
    p.dwMaxRxQueue = 4096;
    // Matches one entry of the baud table exactly and so prints by name, BAUD_115200. The same
    // field prints in hex when no entry matches.
    p.dwMaxBaud = 0x20000;
    p.dwProvSubType = 1;
    // Bits 0, 1, 6 and 7: the DTR/DSR, RTS/CTS, total timeout and interval timeout lines are named
    // and the six others stay blank.
    p.dwProvCapabilities = 0xC3;
    // Bits 0 to 3 and 5. Bit 4, handshaking, is clear and leaves the gap before SP_PARITY_CHECK in
    // the expected text.
    p.dwSettableParams = 0x2F;
    // Bits 6, 8, 9, 11, 13, 14, 17 and 18. The names come in bit order, which is why BAUD_115200
    // stands before BAUD_57600.
    p.dwSettableBaud = 0x66B40;
    p.wSettableData = 0x0C;
    // One word holds two sets: the low 0x0005 gives stop bits 10 and 20, the high 0x0700 gives
    // parity none, odd and even.
    p.wSettableStopParity = 0x0705;
    p.dwCurrentRxQueue = 4096;
    p.dwProvSpec1 = 0xDEAD;
    DCB& d = f.state;
    d.DCBlength = 28;
    d.BaudRate = 4800;
    d.fBinary = 1;
    d.fDtrControl = 1;
    d.fTXContinueOnXoff = 1;
    d.fRtsControl = 1;
    d.XonLim = 2048;
    d.XoffLim = 512;
    d.ByteSize = 8;
    // The report prints the control characters as decimal numbers, so 0x11 appears as 17 and 0x13
    // as 19.
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    // In field order: read interval, read multiplier, read constant, write multiplier, write
    // constant.
    f.timeouts = {50, 1, 100, 5, 1000};
    f.status.fCtsHold = 1;
    f.status.cbInQue = 12;
    return f;
}

// In the flag tables a set flag gives a line break, a tab and its name, and a clear one a bare
// line break, so the count of blank lines matters. Packet length, packet version and the provider
// fields print in hex without a prefix, queue sizes in decimal.
const std::string kTypicalProperties =
    "\r\n\r\nCommProp:\r\n"
    "wPacketLength\t40\r\n"
    "wPacketVersion\t2\r\n"
    "dwServiceMask\tSP_SERIALCOMM\r\n"
    "dwReserved1\t0\r\n"
    "dwMaxTxQueue\t0\r\n"
    "dwMaxRxQueue\t4096\r\n"
    "dwMaxBaud\tBAUD_115200\r\n"
    "dwProvSubType\tPST_RS232\r\n"
    "dwProvCapabilities\t"
    "\r\n\tPCF_DTRDSR\r\n\tPCF_RTSCTS\r\n\r\n\r\n\r\n\r\n\tPCF_TOTALTIMEOUTS\r\n\tPCF_INTTIMEOUTS"
    "\r\n\r\n"
    "\r\ndwSettableParams\t"
    "\r\n\tSP_PARITY\r\n\tSP_BAUD\r\n\tSP_DATABITS\r\n\tSP_STOPBITS\r\n\r\n\tSP_PARITY_CHECK\r\n"
    "\r\ndwSettableBaud\t"
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\tBAUD_1200\r\n\r\n\tBAUD_2400\r\n\tBAUD_4800\r\n\r\n\tBAUD_9600"
    "\r\n\r\n\tBAUD_19200\r\n\tBAUD_38400\r\n\r\n\r\n\tBAUD_115200\r\n\tBAUD_57600\r\n"
    "\r\nwSettableData\t"
    "\r\n\r\n\r\n\tDATABITS_7\r\n\tDATABITS_8\r\n\r\n"
    "\r\nwSettableStopParity\t"
    "\r\n\tSTOPBITS_10\r\n\r\n\tSTOPBITS_20\r\n\tPARITY_NONE\r\n\tPARITY_ODD\r\n\tPARITY_EVEN\r\n"
    "\r\n"
    "\r\ndwCurrentTxQueue\t0\r\n"
    "dwCurrentRxQueue\t4096\r\n"
    "dwProvSpec1\tDEAD\r\n"
    "dwProvSpec2\t0\r\n"
    "wcProvChar[0]\t0\r\n"
    "\r\n";

// All fields print in decimal except the two reserved words, which are hex; the widest report
// below shows the difference.
const std::string kTypicalState =
    "CommState:\r\n"
    "DCBlength\t28\r\n"
    "BaudRate\t4800\r\n"
    "fBinary\t1\r\n"
    "fParity\t0\r\n"
    "fOutxCtsFlow\t0\r\n"
    "fOutxDsrFlow\t0\r\n"
    "fDtrControl\t1\r\n"
    "fDsrSensitivity\t0\r\n"
    "fTXContinueOnXoff\t1\r\n"
    "fOutX\t0\r\n"
    "fInX\t0\r\n"
    "fErrorChar\t0\r\n"
    "fNull\t0\r\n"
    "fRtsControl\t1\r\n"
    "fAbortOnError\t0\r\n"
    "fDummy2\t0\r\n"
    "wReserved\t0\r\n"
    "XonLim\t2048\r\n"
    "XoffLim\t512\r\n"
    "ByteSize\t8\r\n"
    "Parity\t0\r\n"
    "StopBits\t0\r\n"
    "XonChar\t17\r\n"
    "XoffChar\t19\r\n"
    "ErrorChar\t0\r\n"
    "EofChar\t0\r\n"
    "EvtChar\t0\r\n"
    "wReserved1\t0\r\n"
    "\r\n";

const std::string kTypicalTimeouts =
    "CommTimeouts:\r\n"
    "ReadIntervalTimeout\t50\r\n"
    "ReadTotalTimeoutMultiplier\t1\r\n"
    "ReadTotalTimeoutConstant\t100\r\n"
    "WriteTotalTimeoutMultiplier\t5\r\n"
    "WriteTotalTimeoutConstant\t1000\r\n"
    "\r\n";

// Each error name is followed by a space, so with no errors the tab is directly followed by the
// line end.
const std::string kNoErrors = "Errors:\t\r\n\r\n";

const std::string kTypicalStatus =
    "ComStat:\r\n"
    "fCtsHold\t1\r\n"
    "fDsrHold\t0\r\n"
    "fRlsdHold\t0\r\n"
    "fXoffHold\t0\r\n"
    "fXoffSent\t0\r\n"
    "fEof\t0\r\n"
    "fTxim\t0\r\n"
    "fReserved\t0\r\n"
    "cbInQue\t12\r\n"
    "cbOutQue\t0\r\n"
    "\r\n";

// The port's entry stands straight after the system block with no label, and the line end after it
// belongs to the properties text.
const std::string kTypicalReport = kHeader + kSystem + "COM1:" + kTypicalProperties +
                                   kTypicalState + kTypicalTimeouts + kNoErrors + kTypicalStatus;

void Write(const PortFacts& f) {
    WriteCommReport(f.properties, f.state, f.timeouts, f.errors, f.status);
}

// A report takes its port name from the port list of the active Communication dialog, its system
// lines from the platform layer and its folder from the environment. The fixture fixes all three,
// so the whole file can be foretold.
class CommReportTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ASSERT_FALSE(dir.path.empty());
        // Both variables are saved before any is changed. HOME is left alone here, but the folder
        // test sets it.
        SaveEnv("XDG_DATA_HOME", &savedXdg, &hadXdg);
        SaveEnv("HOME", &savedHome, &hadHome);
        // Sends the reports into the test's own folder, so a run does not write among the user's
        // real ones.
        setenv("XDG_DATA_HOME", (dir.path + "/data").c_str(), 1);
        SystemInfo info{};
        info.major = 6;
        info.minor = 1;
        info.build = 0;
        std::strcpy(info.release, "6.1.0-18-amd64");
        std::strcpy(info.platform, "Linux x86_64");
        std::strcpy(info.vendorModel, "LENOVO 20XW0055GE");
        SetFakeSystemInfo(info);
        SetUiThread();
        static const ControlSpec controls[] = {{kPortListControl, ControlKind::ComboBox, u""}};
        OpenDialog(kCommDialog, u"Communication", controls, 1);
        // The dialog must be active as well as open: without an active one no report is written.
        SetActiveDialog(kCommDialog);
        SetEntry(u"COM1:");
    }
    void TearDown() override {
        RestoreEnv("XDG_DATA_HOME", savedXdg, hadXdg);
        RestoreEnv("HOME", savedHome, hadHome);
        TrelvixTest::TearDown();
    }

    // The value is copied because a later setenv may change what getenv returned. `had` tells a
    // variable that was unset from one set to an empty text, so that each is put back as it was.
    static void SaveEnv(const char* name, std::string* value, bool* had) {
        const char* v = getenv(name);
        *had = v != nullptr;
        if (*had) *value = v;
    }
    static void RestoreEnv(const char* name, const std::string& value, bool had) {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }

    static void SetEntry(const char16_t* text) {
        SetControlText(kCommDialog, kPortListControl, text);
    }
    std::string Folder() const { return dir.path + "/data/trelvix/reports"; }
    // The default name is the entry "COM1:" with its colon turned into a semicolon.
    std::string Report(const std::string& name = "COM1;.txt") const {
        return ReadWholeFile(Folder() + "/" + name);
    }
    // The names in the folder.
    std::set<std::string> Listing(const std::string& folder) const {
        // A set, because a directory is read in no particular order.
        std::set<std::string> names;
        // With an error code passed in, a folder that does not exist gives an empty listing
        // instead of an exception, and the comparison then fails in the normal way.
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
            names.insert(e.path().filename().string());
        return names;
    }

    logging_test::TempDir dir;
    std::string savedXdg, savedHome;
    bool hadXdg = false, hadHome = false;
};

TEST_F(CommReportTest, TypicalPortGivesExactlyTheHandWrittenFile) {
    Write(TypicalPort());
    EXPECT_EQ(Report(), kTypicalReport);
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

TEST_F(CommReportTest, WidestReportIsWrittenWhole) {
    PortFacts f;
    // All bits set give each number its widest form and switch on every named flag, which makes
    // the report about as long as it can get.
    std::memset(&f.properties, 0xFF, sizeof f.properties);
    std::memset(&f.state, 0xFF, sizeof f.state);
    std::memset(&f.timeouts, 0xFF, sizeof f.timeouts);
    std::memset(&f.status, 0xFF, sizeof f.status);
    f.errors = 0xFFFFFFFF;
    // Bit 0 is cleared because any mask that has it prints SP_SERIALCOMM, whatever the other bits
    // are.
    f.properties.dwServiceMask = 0xFFFFFFFE;  // printed as a number
    f.properties.dwMaxBaud = 0xFFFFFFFF;
    f.properties.dwProvSubType = 0xFFFFFFFF;
    // 62 characters is the longest entry the report keeps; longer ones are cut to that.
    SetEntry(std::u16string(62, u'W').c_str());
    Write(f);
    // Bit fields show their width: two-bit controls print 3, the 17 bits of fDummy2 print 131071
    // and the 25 bits of the status word's fReserved print 33554431. The characters hold 0xFF,
    // which is widened with its sign and so prints as 4294967295.
    const std::string expected =
        kHeader + kSystem + std::string(62, 'W') +
        "\r\n\r\nCommProp:\r\nwPacketLength\tFFFF\r\nwPacketVersion\tFFFF\r\n"
        "dwServiceMask\tFFFFFFFE\r\ndwReserved1\tFFFFFFFF\r\ndwMaxTxQueue\t4294967295\r\n"
        "dwMaxRxQueue\t4294967295\r\ndwMaxBaud\tFFFFFFFF\r\ndwProvSubType\tFFFFFFFF\r\n"
        "dwProvCapabilities\t"
        "\r\n\tPCF_DTRDSR\r\n\tPCF_RTSCTS\r\n\tPCF_RLSD\r\n\tPCF_PARITY_CHECK\r\n\tPCF_XONXOFF"
        "\r\n\tPCF_SETXCHAR\r\n\tPCF_TOTALTIMEOUTS\r\n\tPCF_INTTIMEOUTS\r\n\tPCF_SPECIALCHARS"
        "\r\n\tPCF_16BITMODE"
        "\r\ndwSettableParams\t"
        "\r\n\tSP_PARITY\r\n\tSP_BAUD\r\n\tSP_DATABITS\r\n\tSP_STOPBITS\r\n\tSP_HANDSHAKING"
        "\r\n\tSP_PARITY_CHECK\r\n\tSP_RLSD"
        "\r\ndwSettableBaud\t"
        "\r\n\tBAUD_075\r\n\tBAUD_110\r\n\tBAUD_134_5\r\n\tBAUD_150\r\n\tBAUD_300\r\n\tBAUD_600"
        "\r\n\tBAUD_1200\r\n\tBAUD_1800\r\n\tBAUD_2400\r\n\tBAUD_4800\r\n\tBAUD_7200"
        "\r\n\tBAUD_9600\r\n\tBAUD_14400\r\n\tBAUD_19200\r\n\tBAUD_38400\r\n\tBAUD_56K"
        "\r\n\tBAUD_128K\r\n\tBAUD_115200\r\n\tBAUD_57600\r\n\tBAUD_USER"
        "\r\nwSettableData\t"
        "\r\n\tDATABITS_5\r\n\tDATABITS_6\r\n\tDATABITS_7\r\n\tDATABITS_8\r\n\tDATABITS_16"
        "\r\n\tDATABITS_16X"
        "\r\nwSettableStopParity\t"
        "\r\n\tSTOPBITS_10\r\n\tSTOPBITS_15\r\n\tSTOPBITS_20\r\n\tPARITY_NONE\r\n\tPARITY_ODD"
        "\r\n\tPARITY_EVEN\r\n\tPARITY_MARK\r\n\tPARITY_SPACE"
        "\r\ndwCurrentTxQueue\t4294967295\r\ndwCurrentRxQueue\t4294967295\r\n"
        "dwProvSpec1\tFFFFFFFF\r\ndwProvSpec2\tFFFFFFFF\r\nwcProvChar[0]\tFFFF\r\n\r\n"
        "CommState:\r\nDCBlength\t4294967295\r\nBaudRate\t4294967295\r\nfBinary\t1\r\n"
        "fParity\t1\r\nfOutxCtsFlow\t1\r\nfOutxDsrFlow\t1\r\nfDtrControl\t3\r\n"
        "fDsrSensitivity\t1\r\nfTXContinueOnXoff\t1\r\nfOutX\t1\r\nfInX\t1\r\nfErrorChar\t1\r\n"
        "fNull\t1\r\nfRtsControl\t3\r\nfAbortOnError\t1\r\nfDummy2\t131071\r\n"
        "wReserved\tFFFF\r\nXonLim\t65535\r\nXoffLim\t65535\r\nByteSize\t255\r\nParity\t255\r\n"
        "StopBits\t255\r\nXonChar\t4294967295\r\nXoffChar\t4294967295\r\n"
        "ErrorChar\t4294967295\r\nEofChar\t4294967295\r\nEvtChar\t4294967295\r\n"
        "wReserved1\tFFFF\r\n\r\n"
        "CommTimeouts:\r\nReadIntervalTimeout\t4294967295\r\n"
        "ReadTotalTimeoutMultiplier\t4294967295\r\nReadTotalTimeoutConstant\t4294967295\r\n"
        "WriteTotalTimeoutMultiplier\t4294967295\r\nWriteTotalTimeoutConstant\t4294967295\r\n"
        "\r\n"
        "Errors:\tCE_BREAK CE_FRAME CE_IOE CE_MODE CE_OVERRUN CE_RXOVER CE_RXPARITY CE_TXFULL "
        "\r\n\r\n"
        "ComStat:\r\nfCtsHold\t1\r\nfDsrHold\t1\r\nfRlsdHold\t1\r\nfXoffHold\t1\r\n"
        "fXoffSent\t1\r\nfEof\t1\r\nfTxim\t1\r\nfReserved\t33554431\r\ncbInQue\t4294967295\r\n"
        "cbOutQue\t4294967295\r\n\r\n";
    EXPECT_EQ(Report(std::string(62, 'W') + ".txt"), expected);
}

// The design's cases, each a change to the typical port and the text that
// must then stand in the report in place of the typical one.
TEST_F(CommReportTest, FieldsArePrintedAsTheirTablesSay) {
    struct Case {
        const char* what;
        std::function<void(PortFacts&)> change;
        // Takes in the neighbouring field names or line ends, so that a right value in the wrong
        // place does not match.
        std::string expected;
    };
    // A single-value field prints a name only on an exact match: 0x30000 joins two baud flags and
    // so prints as a number. Error names come in alphabetical order, not bit order: 0x0A is bits 1
    // and 3, yet CE_FRAME (8) stands before CE_OVERRUN (2).
    const Case cases[] = {
        {"service mask 0x3", [](PortFacts& f) { f.properties.dwServiceMask = 3; },
         "\r\ndwServiceMask\tSP_SERIALCOMM\r\ndwReserved1"},
        {"service mask 0x2", [](PortFacts& f) { f.properties.dwServiceMask = 2; },
         "\r\ndwServiceMask\t2\r\ndwReserved1"},
        {"max baud 0x30000", [](PortFacts& f) { f.properties.dwMaxBaud = 0x30000; },
         "\r\ndwMaxBaud\t30000\r\ndwProvSubType"},
        {"max baud user", [](PortFacts& f) { f.properties.dwMaxBaud = 0x10000000; },
         "\r\ndwMaxBaud\tBAUD_USER\r\ndwProvSubType"},
        {"sub-type 0x21", [](PortFacts& f) { f.properties.dwProvSubType = 0x21; },
         "\r\ndwProvSubType\tPST_FAX\r\ndwProvCapabilities"},
        {"sub-type 0", [](PortFacts& f) { f.properties.dwProvSubType = 0; },
         "\r\ndwProvSubType\tPST_UNSPECIFIED\r\ndwProvCapabilities"},
        {"sub-type 7", [](PortFacts& f) { f.properties.dwProvSubType = 7; },
         "\r\ndwProvSubType\t7\r\ndwProvCapabilities"},
        {"no capabilities", [](PortFacts& f) { f.properties.dwProvCapabilities = 0; },
         "\r\ndwProvCapabilities\t\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\ndwSettableParams"},
        {"errors 0x0A", [](PortFacts& f) { f.errors = 0x0A; },
         "\r\n\r\nErrors:\tCE_FRAME CE_OVERRUN \r\n\r\nComStat:"},
        {"errors outside the table", [](PortFacts& f) { f.errors = 0x2000; },
         "\r\n\r\nErrors:\t\r\n\r\nComStat:"},
        {"flag word 0x3011",
         [](PortFacts& f) {
             // Bits 0, 4, 12 and 13: fBinary is 1, the two-bit fDtrControl at bit 4 is 1 and
             // fRtsControl at bit 12 is 3.
             const uint32_t word = 0x3011;
             // The flags follow two 4-byte fields, DCBlength and BaudRate, so their word starts at
             // byte 8. Writing it whole checks the bit layout as well as the printing.
             std::memcpy(reinterpret_cast<char*>(&f.state) + 8, &word, 4);
         },
         "\r\nfBinary\t1\r\nfParity\t0\r\nfOutxCtsFlow\t0\r\nfOutxDsrFlow\t0\r\nfDtrControl\t1\r\n"
         "fDsrSensitivity\t0\r\nfTXContinueOnXoff\t0\r\nfOutX\t0\r\nfInX\t0\r\nfErrorChar\t0\r\n"
         "fNull\t0\r\nfRtsControl\t3\r\nfAbortOnError\t0\r\nfDummy2\t0\r\n"},
        {"flag word bit 15 up",
         [](PortFacts& f) {
             // fDummy2 takes the word from bit 15 up: 0x80018000 shifted right by 15 is 0x10003,
             // which is 65539.
             const uint32_t word = 0x80018000;
             std::memcpy(reinterpret_cast<char*>(&f.state) + 8, &word, 4);
         },
         "\r\nfDummy2\t65539\r\n"},
        {"character 0x80 is sign-extended", [](PortFacts& f) { f.state.EvtChar = '\x80'; },
         "\r\nEvtChar\t4294967168\r\n"},
        {"status word",
         [](PortFacts& f) {
             const uint32_t word = 0x1C5;  // fCtsHold, fRlsdHold, fTxim, fReserved 3
             // The flag word is the first field of the structure, before the two queue counts, so
             // no offset is needed.
             std::memcpy(&f.status, &word, 4);
         },
         "ComStat:\r\nfCtsHold\t1\r\nfDsrHold\t0\r\nfRlsdHold\t1\r\nfXoffHold\t0\r\n"
         "fXoffSent\t0\r\nfEof\t0\r\nfTxim\t1\r\nfReserved\t3\r\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh typical port, so changes do not add up from one case to
        // the next.
        PortFacts f = TypicalPort();
        c.change(f);
        Write(f);
        const std::string report = Report();
        EXPECT_NE(report.find(c.expected), std::string::npos) << c.what << "\n" << report;
        EXPECT_TRUE(report.starts_with(kHeader + kSystem + "COM1:\r\n\r\nCommProp:")) << c.what;
    }
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

TEST_F(CommReportTest, MissingSystemTextsLeaveTheirPlacesEmpty) {
    // Zeroed, so the version reads 0.0.0 and the release is an empty text whose label still stands
    // in the report.
    SystemInfo info{};
    std::strcpy(info.platform, "Linux aarch64");
    std::strcpy(info.vendorModel, "Caf\xc3\xa9 \xce\xa9");  // é maps to the code page, Ω does not
    SetFakeSystemInfo(info);
    Write(TypicalPort());
    // The two UTF-8 bytes of é come out as the single byte E9, and the two of Ω as one question
    // mark.
    EXPECT_TRUE(Report().starts_with(kHeader +
                                     "Windows CE Version:\t0.0.0\r\nCSD Version:\t\r\n"
                                     "Platform:\tLinux aarch64\r\nOEM Info:\tCaf\xe9 ?\r\n\r\n"
                                     "COM1:\r\n\r\nCommProp:"));
    SetFakeSystemInfo(SystemInfo{});
    Write(TypicalPort());
    EXPECT_TRUE(Report().starts_with(kHeader +
                                     "Windows CE Version:\t0.0.0\r\nCSD Version:\t\r\n"
                                     "Platform:\t\r\nOEM Info:\t\r\n\r\nCOM1:\r\n\r\nCommProp:"));
}

TEST_F(CommReportTest, WritingAgainReplacesTheWholeFile) {
    PortFacts longer = TypicalPort();
    // Names all eight errors, which makes this file longer than the typical one.
    longer.errors = 0xFFFF;
    Write(longer);
    // Without a longer first file the test would prove little: only then could a rewrite that does
    // not shorten the file leave old bytes at its end.
    ASSERT_GT(Report().size(), kTypicalReport.size());
    Write(TypicalPort());
    EXPECT_EQ(Report(), kTypicalReport);
}

TEST_F(CommReportTest, NoEntryNoReport) {
    SetEntry(u"");
    Write(TypicalPort());
    // The second way to have no entry: the list does hold a text, but no dialog is active to read
    // it from.
    SetActiveDialog(kNoDialog);
    SetEntry(u"COM1:");
    Write(TypicalPort());
    // Not even the folders are made when there is nothing to write.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/data"));
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

// Every entry names one file directly inside the reports folder.
TEST_F(CommReportTest, EntryNamesOneFileInsideTheReportsFolder) {
    struct Case {
        std::u16string entry;
        std::string name;
    };
    // A colon becomes a semicolon; slashes, control characters, 0x7F and an unpaired surrogate
    // become underscores; so do the dots at the start, while later ones stay. "../../x" thus gives
    // "___.._x". Some literals are split in two because a hex escape would otherwise take in the
    // next letter, as in "\x01" before "c".
    const Case cases[] = {
        {u"COM1:", "COM1;.txt"},
        {u"COM2: Bluetooth: GPS", "COM2; Bluetooth; GPS.txt"},
        {u"../../x", "___.._x.txt"},
        {u"/etc/passwd", "_etc_passwd.txt"},
        {u".hidden", "_hidden.txt"},
        {u"..", "__.txt"},
        {u"a\tb\x01"
         u"c\x7f\n",
         "a_b_c__.txt"},
        {u"COM\u00e9:", "COM\xc3\xa9;.txt"},
        {u"A\xD800"
         u"B",
         "A_B.txt"},
        {u"GPS \U0001F6F0", "GPS \xf0\x9f\x9b\xb0.txt"},
        {std::u16string(70, u'A'), std::string(62, 'A') + ".txt"},
    };
    for (const Case& c : cases) {
        // The last case's file goes first, so the listing can hold only what this entry made.
        std::filesystem::remove_all(dir.path + "/data");
        SetEntry(c.entry.c_str());
        Write(TypicalPort());
        EXPECT_EQ(Listing(Folder()), std::set<std::string>{c.name}) << ToUtf8(c.entry);
        // The test folder itself must still hold nothing but "data", which shows that no entry led
        // to a file further up.
        EXPECT_EQ(Listing(dir.path), std::set<std::string>{"data"}) << ToUtf8(c.entry);
    }
    EXPECT_TRUE(TakeMessageBoxes().empty());
    // The report itself names the entry as it was (cut at 62 characters).
    SetEntry(u"../../x");
    Write(TypicalPort());
    // Only the file name is altered; the text inside keeps the slashes and dots.
    EXPECT_NE(Report("___.._x.txt").find(kSystem + "../../x\r\n\r\nCommProp:"), std::string::npos);
}

TEST_F(CommReportTest, FolderComesFromXdgDataHomeElseHome) {
    // Points HOME into the test folder as well, because the fallback is built from it and a report
    // is really written there below.
    setenv("HOME", (dir.path + "/home").c_str(), 1);
    const std::string fallback = dir.path + "/home/.local/share/trelvix/reports";
    for (const char* xdg : {"", "relative/data"}) {  // not absolute: not used
        setenv("XDG_DATA_HOME", xdg, 1);
        EXPECT_EQ(CommReportFolder(), fallback);
    }
    // An unset variable must lead to the same folder as an empty or a relative one.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(CommReportFolder(), fallback);
    // None of the fallback's folders exist yet, so the write has to make the whole chain.
    Write(TypicalPort());
    EXPECT_EQ(ReadWholeFile(fallback + "/COM1;.txt"), kTypicalReport);
}

TEST_F(CommReportTest, FileThatCannotBeMadeIsReported) {
    // A plain file stands where a folder is needed, so nothing can be made below it and the system
    // answers ENOTDIR, the code the box must carry.
    logging_test::WriteWholeFile(dir.path + "/plain", "x");
    setenv("XDG_DATA_HOME", (dir.path + "/plain").c_str(), 1);
    Write(TypicalPort());
    logging_test::ExpectOneSystemErrorBox(u"CreateFile File 2", ENOTDIR);
}

// Through the port open: every open writes the port as the driver had it.
TEST_F(CommReportTest, EveryPortOpenWritesTheReport) {
    // An empty hook takes the place of sleeping, so any pauses during the open cost the test no
    // time.
    SetSleepHook([](uint32_t, void*) {}, nullptr);
    UseSerialTestDriver(true);
    DefineTestSerialPort(1, TypicalTestSerialPort(4800));
    ASSERT_TRUE(OpenPort(u"COM1:", 9600));
    // The open asked for 9600 but the report says 4800: the port's state is read before the open
    // applies its own settings.
    EXPECT_NE(Report().find("\r\nBaudRate\t4800\r\n"), std::string::npos);
    StopPort();
    // The port kept the rate it was set to: the second report shows it.
    DetectionActive.store(1);
    // This open runs with DetectionActive set, to show that the report is written in that case
    // too.
    ASSERT_TRUE(OpenPort(u"COM1:", 0));
    EXPECT_NE(Report().find("\r\nBaudRate\t9600\r\n"), std::string::npos);
    StopPort();
    // The flag is global, so it is put back before the test ends.
    DetectionActive.store(0);
    EXPECT_TRUE(Report().starts_with(kHeader + kSystem + "COM1:\r\n\r\nCommProp:"));
}

// A line set up with `stty 4800 cstopb crtscts ixon ixoff inpck min 0 time 5`
// on a pseudo-terminal: the report shows it so, not as the open then sets it,
// and claims no modem lines for it.
TEST_F(CommReportTest, ReportShowsTheLineAsItWasFound) {
    serial_test::Pty pty;
    ASSERT_TRUE(pty.Ok());
    serial_test::RegistryFile registry;
    // Lets the name COM1: lead to the pseudo-terminal's slave side.
    ASSERT_TRUE(registry.Map(1, pty.slavePath));
    // Starts from the line's present settings, so that only the ones named below differ.
    termios set = pty.Settings();
    cfsetispeed(&set, B4800);
    cfsetospeed(&set, B4800);
    // Two stop bits show up as StopBits 2. Hardware flow control shows up twice, as fOutxCtsFlow 1
    // and fRtsControl 2.
    set.c_cflag |= CSTOPB | CRTSCTS;
    // IXON becomes fOutX, IXOFF becomes fInX and INPCK becomes fParity.
    set.c_iflag |= IXON | IXOFF | INPCK;
    set.c_cc[VMIN] = 0;
    // VTIME counts tenths of a second, so 5 is the 500 ms read constant expected below. With VMIN
    // at 0, the read interval and multiplier are reported at their highest value.
    set.c_cc[VTIME] = 5;
    // On Linux both ends of a pseudo-terminal share these settings, so setting them through the
    // master is enough. It must come before the open, which is to find them in place.
    ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &set), 0);

    SetSleepHook([](uint32_t, void*) {}, nullptr);
    ASSERT_TRUE(OpenPort(u"COM1:", 9600));
    StopPort();
    EXPECT_TRUE(TakeMessageBoxes().empty());
    const std::string report = Report();
    // Only the parts that follow from the settings above are compared. In the capabilities the
    // first three lines, DTR/DSR, RTS/CTS and RLSD, are blank, since a pseudo-terminal has no
    // modem lines.
    const std::string expected[] = {
        "\r\ndwProvSubType\tPST_UNSPECIFIED\r\n"
        "dwProvCapabilities\t\r\n\r\n\r\n\r\n\tPCF_PARITY_CHECK\r\n\tPCF_XONXOFF\r\n"
        "\tPCF_SETXCHAR\r\n\tPCF_TOTALTIMEOUTS\r\n\tPCF_INTTIMEOUTS\r\n\r\n\r\n"
        "dwSettableParams\t\r\n\tSP_PARITY\r\n\tSP_BAUD\r\n\tSP_DATABITS\r\n\tSP_STOPBITS"
        "\r\n\tSP_HANDSHAKING\r\n\tSP_PARITY_CHECK\r\n\r\ndwSettableBaud",
        "\r\nBaudRate\t4800\r\nfBinary\t1\r\nfParity\t1\r\nfOutxCtsFlow\t1\r\n",
        "\r\nfOutX\t1\r\nfInX\t1\r\n",
        "\r\nfRtsControl\t2\r\n",
        "\r\nStopBits\t2\r\n",
        "CommTimeouts:\r\nReadIntervalTimeout\t4294967295\r\n"
        "ReadTotalTimeoutMultiplier\t4294967295\r\nReadTotalTimeoutConstant\t500\r\n"
        "WriteTotalTimeoutMultiplier\t0\r\nWriteTotalTimeoutConstant\t0\r\n\r\n",
    };
    for (const std::string& part : expected)
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n---\n" << report;
}

}  // namespace
