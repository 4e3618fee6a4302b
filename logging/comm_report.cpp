#include "logging/comm_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error_report.h"
#include "platform/system_error.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"

namespace trelvix {

using namespace platform;

namespace {

// The whole report. Its longest form (every flag set, every number at its
// widest, the system text at its limit) is under 4000 bytes; a text that
// would not fit is cut, never written past the end.
constexpr size_t kReportBytes = 8192;
// The system section, as text of at most this many UTF-16 units.
constexpr size_t kSystemUnits = 1000;
// The Comm Port entry: at most 62 characters.
constexpr size_t kEntryUnits = 63;

struct Report {
    char text[kReportBytes];
    size_t length = 0;

    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + length, kReportBytes - length, format, args);
        va_end(args);
        if (n > 0) length = std::min(kReportBytes - 1, length + static_cast<size_t>(n));
    }
};

struct Flag {
    uint32_t value;
    const char* name;
};

constexpr Flag kBaudFlags[] = {
    {0x1, "BAUD_075"},       {0x2, "BAUD_110"},         {0x4, "BAUD_134_5"},
    {0x8, "BAUD_150"},       {0x10, "BAUD_300"},        {0x20, "BAUD_600"},
    {0x40, "BAUD_1200"},     {0x80, "BAUD_1800"},       {0x100, "BAUD_2400"},
    {0x200, "BAUD_4800"},    {0x400, "BAUD_7200"},      {0x800, "BAUD_9600"},
    {0x1000, "BAUD_14400"},  {0x2000, "BAUD_19200"},    {0x4000, "BAUD_38400"},
    {0x8000, "BAUD_56K"},    {0x10000, "BAUD_128K"},    {0x20000, "BAUD_115200"},
    {0x40000, "BAUD_57600"}, {0x10000000, "BAUD_USER"},
};

constexpr Flag kSubTypes[] = {
    {0x000, "PST_UNSPECIFIED"},  {0x001, "PST_RS232"},
    {0x002, "PST_PARALLELPORT"}, {0x003, "PST_RS422"},
    {0x004, "PST_RS423"},        {0x005, "PST_RS449"},
    {0x006, "PST_MODEM"},        {0x021, "PST_FAX"},
    {0x022, "PST_SCANNER"},      {0x100, "PST_NETWORK_BRIDGE"},
    {0x101, "PST_LAT"},          {0x102, "PST_TCPIP_TELNET"},
    {0x103, "PST_X25"},
};

constexpr Flag kCapabilities[] = {
    {0x001, "PCF_DTRDSR"},        {0x002, "PCF_RTSCTS"},      {0x004, "PCF_RLSD"},
    {0x008, "PCF_PARITY_CHECK"},  {0x010, "PCF_XONXOFF"},     {0x020, "PCF_SETXCHAR"},
    {0x040, "PCF_TOTALTIMEOUTS"}, {0x080, "PCF_INTTIMEOUTS"}, {0x100, "PCF_SPECIALCHARS"},
    {0x200, "PCF_16BITMODE"},
};

constexpr Flag kSettableParams[] = {
    {0x01, "SP_PARITY"},   {0x02, "SP_BAUD"},        {0x04, "SP_DATABITS"},
    {0x08, "SP_STOPBITS"}, {0x10, "SP_HANDSHAKING"}, {0x20, "SP_PARITY_CHECK"},
    {0x40, "SP_RLSD"},
};

constexpr Flag kDataBits[] = {
    {0x01, "DATABITS_5"}, {0x02, "DATABITS_6"},  {0x04, "DATABITS_7"},
    {0x08, "DATABITS_8"}, {0x10, "DATABITS_16"}, {0x20, "DATABITS_16X"},
};

constexpr Flag kStopParity[] = {
    {0x0001, "STOPBITS_10"}, {0x0002, "STOPBITS_15"},  {0x0004, "STOPBITS_20"},
    {0x0100, "PARITY_NONE"}, {0x0200, "PARITY_ODD"},   {0x0400, "PARITY_EVEN"},
    {0x0800, "PARITY_MARK"}, {0x1000, "PARITY_SPACE"},
};

constexpr Flag kErrors[] = {
    {0x0010, "CE_BREAK"},   {0x0008, "CE_FRAME"},  {0x0400, "CE_IOE"},      {0x8000, "CE_MODE"},
    {0x0002, "CE_OVERRUN"}, {0x0001, "CE_RXOVER"}, {0x0004, "CE_RXPARITY"}, {0x0100, "CE_TXFULL"},
};

// The table's name for exactly this value, else the value in hexadecimal.
template <size_t N>
void AddExact(Report& r, const Flag (&table)[N], uint32_t value) {
    for (const Flag& f : table) {
        if (f.value == value) {
            r.Add("%s", f.name);
            return;
        }
    }
    r.Add("%X", value);
}

// The field's label, then one line per flag of the table: the name when
// set, empty when clear.
template <size_t N>
void AddFlagLines(Report& r, const char* label, const Flag (&table)[N], uint32_t value) {
    r.Add("\r\n%s\t", label);
    for (const Flag& f : table) {
        if ((value & f.value) != 0)
            r.Add("\r\n\t%s", f.name);
        else
            r.Add("\r\n");
    }
}

// A character field of the line settings, widened with its sign whatever
// the compiler's char is.
uint32_t SignedChar(char c) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
}

// Appends UTF-8 text to the UTF-16 buffer (capacity cap), cut at cap - 1.
void AppendText(char16_t* out, size_t cap, const char16_t* text) {
    const size_t length = Utf16Length(out);
    if (length + 1 < cap) Utf16Copy(out + length, cap - length, text);
}

void AppendUtf8(char16_t* out, size_t cap, const char* text) {
    AppendText(out, cap, FromUtf8(text).c_str());
}

void AddHeader(Report& r) {
    r.Add(
        "This file was created by Trelvix v1.18\r\nfor troubleshooting serial "
        "communication.\r\n\r\nTo be of best use:\r\n - First stop gpsd and ModemManager.\r\n"
        " - Unplug and plug in the receiver.\r\n - Open all comm ports once in Trelvix.\r\n"
        " - Keep the files of ~/.local/share/trelvix/reports.\r\n"
        " - Then use any program freely.\r\n\r\n");
}

// The system: the release's numbers and text, the system name and machine,
// and the device's vendor and model.
void AddSystem(Report& r) {
    SystemInfo info;
    ReadSystemInfo(&info);
    char16_t section[kSystemUnits] = {};
    FormatWide(section, kSystemUnits, "Windows CE Version:\t%u.%u.%u\r\nCSD Version:\t", info.major,
               info.minor, info.build);
    AppendUtf8(section, kSystemUnits, info.release);
    AppendText(section, kSystemUnits, u"\r\nPlatform:\t");
    AppendUtf8(section, kSystemUnits, info.platform);
    AppendText(section, kSystemUnits, u"\r\nOEM Info:\t");
    AppendUtf8(section, kSystemUnits, info.vendorModel);
    AppendText(section, kSystemUnits, u"\r\n\r\n");
    r.length += Utf16ToCodePage(section, r.text + r.length, kReportBytes - r.length);
}

void AddProperties(Report& r, const COMMPROP& p) {
    r.Add("\r\n\r\nCommProp:\r\nwPacketLength\t%X\r\nwPacketVersion\t%X\r\ndwServiceMask\t",
          static_cast<unsigned>(p.wPacketLength), static_cast<unsigned>(p.wPacketVersion));
    if ((p.dwServiceMask & SP_SERIALCOMM) != 0)
        r.Add("SP_SERIALCOMM");
    else
        r.Add("%X", p.dwServiceMask);
    r.Add("\r\ndwReserved1\t%X\r\ndwMaxTxQueue\t%u\r\ndwMaxRxQueue\t%u\r\ndwMaxBaud\t",
          p.dwReserved1, p.dwMaxTxQueue, p.dwMaxRxQueue);
    AddExact(r, kBaudFlags, p.dwMaxBaud);
    r.Add("\r\ndwProvSubType\t");
    AddExact(r, kSubTypes, p.dwProvSubType);
    AddFlagLines(r, "dwProvCapabilities", kCapabilities, p.dwProvCapabilities);
    AddFlagLines(r, "dwSettableParams", kSettableParams, p.dwSettableParams);
    AddFlagLines(r, "dwSettableBaud", kBaudFlags, p.dwSettableBaud);
    AddFlagLines(r, "wSettableData", kDataBits, p.wSettableData);
    AddFlagLines(r, "wSettableStopParity", kStopParity, p.wSettableStopParity);
    r.Add(
        "\r\ndwCurrentTxQueue\t%u\r\ndwCurrentRxQueue\t%u\r\ndwProvSpec1\t%X\r\ndwProvSpec2\t%X\r\n"
        "wcProvChar[0]\t%X\r\n\r\n",
        p.dwCurrentTxQueue, p.dwCurrentRxQueue, p.dwProvSpec1, p.dwProvSpec2,
        static_cast<unsigned>(p.wcProvChar[0]));
}

void AddState(Report& r, const DCB& d) {
    r.Add(
        "CommState:\r\nDCBlength\t%u\r\nBaudRate\t%u\r\nfBinary\t%u\r\nfParity\t%u\r\n"
        "fOutxCtsFlow\t%u\r\nfOutxDsrFlow\t%u\r\nfDtrControl\t%u\r\nfDsrSensitivity\t%u\r\n"
        "fTXContinueOnXoff\t%u\r\nfOutX\t%u\r\nfInX\t%u\r\nfErrorChar\t%u\r\nfNull\t%u\r\n"
        "fRtsControl\t%u\r\nfAbortOnError\t%u\r\nfDummy2\t%u\r\n",
        d.DCBlength, d.BaudRate, unsigned{d.fBinary}, unsigned{d.fParity}, unsigned{d.fOutxCtsFlow},
        unsigned{d.fOutxDsrFlow}, unsigned{d.fDtrControl}, unsigned{d.fDsrSensitivity},
        unsigned{d.fTXContinueOnXoff}, unsigned{d.fOutX}, unsigned{d.fInX}, unsigned{d.fErrorChar},
        unsigned{d.fNull}, unsigned{d.fRtsControl}, unsigned{d.fAbortOnError}, unsigned{d.fDummy2});
    r.Add(
        "wReserved\t%X\r\nXonLim\t%u\r\nXoffLim\t%u\r\nByteSize\t%u\r\nParity\t%u\r\n"
        "StopBits\t%u\r\nXonChar\t%u\r\nXoffChar\t%u\r\nErrorChar\t%u\r\nEofChar\t%u\r\n"
        "EvtChar\t%u\r\nwReserved1\t%X\r\n\r\n",
        unsigned{d.wReserved}, unsigned{d.XonLim}, unsigned{d.XoffLim}, unsigned{d.ByteSize},
        unsigned{d.Parity}, unsigned{d.StopBits}, SignedChar(d.XonChar), SignedChar(d.XoffChar),
        SignedChar(d.ErrorChar), SignedChar(d.EofChar), SignedChar(d.EvtChar),
        unsigned{d.wReserved1});
}

void AddTimeouts(Report& r, const COMMTIMEOUTS& t) {
    r.Add(
        "CommTimeouts:\r\nReadIntervalTimeout\t%u\r\nReadTotalTimeoutMultiplier\t%u\r\n"
        "ReadTotalTimeoutConstant\t%u\r\nWriteTotalTimeoutMultiplier\t%u\r\n"
        "WriteTotalTimeoutConstant\t%u\r\n\r\n",
        t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
        t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant);
}

void AddErrors(Report& r, uint32_t errors) {
    r.Add("Errors:\t");
    for (const Flag& f : kErrors)
        if ((errors & f.value) != 0) r.Add("%s ", f.name);
    r.Add("\r\n\r\n");
}

void AddStatus(Report& r, const COMSTAT& s) {
    r.Add(
        "ComStat:\r\nfCtsHold\t%u\r\nfDsrHold\t%u\r\nfRlsdHold\t%u\r\nfXoffHold\t%u\r\n"
        "fXoffSent\t%u\r\nfEof\t%u\r\nfTxim\t%u\r\nfReserved\t%u\r\ncbInQue\t%u\r\n"
        "cbOutQue\t%u\r\n\r\n",
        unsigned{s.fCtsHold}, unsigned{s.fDsrHold}, unsigned{s.fRlsdHold}, unsigned{s.fXoffHold},
        unsigned{s.fXoffSent}, unsigned{s.fEof}, unsigned{s.fTxim}, unsigned{s.fReserved},
        s.cbInQue, s.cbOutQue);
}

// The entry as one file name in the reports folder: colons become
// semicolons; a '/' (which would lead into other folders), a leading '.'
// (which would hide the file, or name the folder or its parent) and a control
// character (or half of a broken UTF-16 pair) become '_'.
std::string FileNameOf(const char16_t* entry) {
    char16_t name[kEntryUnits];
    size_t n = 0;
    bool leading = true;
    for (const char16_t* c = entry; *c != 0 && n + 1 < kEntryUnits; ++c, ++n) {
        char16_t unit = *c;
        leading = leading && unit == u'.';
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool low = unit >= 0xDC00 && unit < 0xE000;
        if (unit == u':') {
            unit = u';';
        } else if (leading || unit == u'/' || unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) {
            unit = u'_';
        } else if (high && c[1] >= 0xDC00 && c[1] < 0xE000 && n + 2 < kEntryUnits) {
            name[n++] = unit;  // a whole pair
            unit = *++c;
        } else if (high || low) {
            unit = u'_';
        }
        name[n] = unit;
    }
    name[n] = 0;
    return ToUtf8(name) + ".txt";
}

void MakeFolders(const std::string& folder) {
    for (size_t pos = 1; pos <= folder.size(); ++pos)
        if (pos == folder.size() || folder[pos] == '/')
            ::mkdir(folder.substr(0, pos).c_str(), 0700);
}

// Writes all of text; false when a write fails.
bool WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string CommReportFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/trelvix/reports";
    const std::string home = HomeFolder();
    if (home.empty()) return std::string();
    return home + "/.local/share/trelvix/reports";
}

void WriteCommReport(const COMMPROP& properties, const DCB& state, const COMMTIMEOUTS& timeouts,
                     uint32_t errors, const COMSTAT& status) {
    char16_t entry[kEntryUnits];
    if (GetControlText(ActiveDialog(), kPortListControl, entry, kEntryUnits) == 0) return;

    Report report;
    AddHeader(report);
    AddSystem(report);
    report.length +=
        Utf16ToCodePage(entry, report.text + report.length, kReportBytes - report.length);
    AddProperties(report, properties);
    AddState(report, state);
    AddTimeouts(report, timeouts);
    AddErrors(report, errors);
    AddStatus(report, status);

    const std::string folder = CommReportFolder();
    if (folder.empty()) {
        SetLastError(ENOENT);
        ReportError(u"CreateFile File 2");
        return;
    }
    MakeFolders(folder);
    const std::string path = folder + "/" + FileNameOf(entry);
    // Replaces a file of the same name; a link or FIFO put there in its place
    // is neither followed nor waited on.
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        SetLastError(static_cast<uint32_t>(errno));
        ReportError(u"CreateFile File 2");
        return;
    }
    // A failed write leaves the file incomplete; the open goes on regardless.
    WriteAll(fd, report.text, report.length);
    ::close(fd);
}

}  // namespace trelvix
