// The termios serial port driver on pseudo-terminals, FIFOs and an RFCOMM
// name, opened as COM ports through the registry file.
#include "platform/serial_port.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "platform/system_error.h"
#include "support/pty_test_support.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;
using namespace platform;
using serial_test::Pty;
using serial_test::RegistryFile;

namespace {

constexpr COMMTIMEOUTS kReturnAtOnce = {MAXDWORD, 0, 0, 0, 0};

class SerialPortDriver : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ASSERT_TRUE(pty.Ok());
        registry = std::make_unique<RegistryFile>();
        ASSERT_TRUE(registry->Map(3, pty.slavePath));
    }
    void TearDown() override {
        if (port != kInvalidCommHandle) CloseCommPort(port);
        registry.reset();
        TrelvixTest::TearDown();
    }

    CommHandle Open() {
        port = CreateCommPort(u"COM3:");
        EXPECT_NE(port, kInvalidCommHandle) << SystemMessageText(GetLastError());
        if (port != kInvalidCommHandle) {
            EXPECT_TRUE(SetCommTimeouts(port, &kReturnAtOnce));
        }
        return port;
    }

    // Reads until n bytes came (or the wait hangs).
    std::string ReadPort(CommHandle handle, size_t n) {
        std::string out;
        WaitFor([&] {
            uint8_t buffer[64];
            uint32_t got = 0;
            if (!ReadCommPort(handle, buffer, sizeof buffer, &got)) return true;
            out.append(reinterpret_cast<const char*>(buffer), got);
            return out.size() >= n;
        });
        return out;
    }

    Pty pty;
    std::unique_ptr<RegistryFile> registry;
    CommHandle port = kInvalidCommHandle;
};

TEST_F(SerialPortDriver, NamesWithoutADeviceFailLikeAMissingDevice) {
    const char16_t* names[] = {u"COM4:", u"COM3", u"COM10:", u"com3:", u"COM3: ", u"LPT1:", u""};
    for (const char16_t* name : names) {
        SetLastError(0);
        EXPECT_EQ(CreateCommPort(name), kInvalidCommHandle) << ToUtf8(name);
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ENOENT)) << ToUtf8(name);
    }
}

TEST_F(SerialPortDriver, LineIsRawEightBitAndNotShared) {
    Open();
    SetLastError(0);
    EXPECT_EQ(CreateCommPort(u"COM3:"), kInvalidCommHandle);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EBUSY));

    // Every byte value, CR LF, the XON/XOFF and interrupt characters among
    // them, arrives unchanged.
    std::string all = "$GPGLL,4916.45,N*00\r\n";
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    ASSERT_TRUE(pty.Write(all));
    EXPECT_EQ(ReadPort(port, all.size()), all);

    // Nothing echoes back: an echo leaves before the bytes can be read, so
    // the first bytes the other end gets are the ones written next.
    const uint8_t out[] = {'\n', 0x11, 0xA0, '\r'};
    uint32_t written = 0;
    ASSERT_TRUE(WriteCommPort(port, out, sizeof out, &written));
    EXPECT_EQ(written, sizeof out);
    EXPECT_EQ(pty.Read(4), std::string("\n\x11\xA0\r", 4));
}

TEST_F(SerialPortDriver, ClosedHandleFailsAndItsNumberIsNotReused) {
    CommHandle first = Open();
    ASSERT_TRUE(CloseCommPort(first));
    port = kInvalidCommHandle;
    COMMPROP properties{};
    EXPECT_FALSE(GetCommProperties(first, &properties));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EBADF));
    EXPECT_FALSE(CloseCommPort(first));

    CommHandle second = Open();
    EXPECT_NE(second, first);
    EXPECT_FALSE(GetCommProperties(first, &properties));
}

TEST_F(SerialPortDriver, TerminalReportsTermiosCapabilitiesAndAppliesTheDcb) {
    Open();
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwServiceMask & SP_SERIALCOMM, SP_SERIALCOMM);
    const uint32_t tableRates = BAUD_1200 | BAUD_2400 | BAUD_4800 | BAUD_9600 | BAUD_19200 |
                                BAUD_38400 | BAUD_57600 | BAUD_115200;
    EXPECT_EQ(p.dwSettableBaud & tableRates, tableRates);
    EXPECT_NE(p.dwSettableBaud, BAUD_128K_ONLY_MARKER);
    const uint32_t params = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_PARITY_CHECK;
    EXPECT_EQ(p.dwSettableParams & params, params);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.DCBlength, 28u);
    dcb.BaudRate = 4800;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 4800u);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    // A pseudo-terminal keeps 8 data bits without parity whatever is asked;
    // the state read back is the line's, not the request's.
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    termios seen = pty.Settings();  // the other end sees the line as set
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B4800));
    EXPECT_EQ(seen.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));

    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port, &dcb));
    seen = pty.Settings();
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B115200));
    EXPECT_EQ(seen.c_cflag & CSTOPB, 0u);
}

// A pseudo-terminal has no DTR, RTS, CTS, DSR or carrier line (TIOCMGET and
// TIOCMBIS fail on it) and no RS-232 behind it.
TEST_F(SerialPortDriver, APseudoTerminalClaimsNoModemLines) {
    Open();
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwProvSubType, PST_UNSPECIFIED);
    EXPECT_EQ(p.dwProvCapabilities & (PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD), 0u);
    EXPECT_EQ(p.dwSettableParams & SP_RLSD, 0u);
    // What it does have: parity checking and software flow control.
    EXPECT_EQ(p.dwProvCapabilities & (PCF_PARITY_CHECK | PCF_XONXOFF),
              PCF_PARITY_CHECK | PCF_XONXOFF);
    EXPECT_EQ(p.dwSettableParams & SP_HANDSHAKING, SP_HANDSHAKING);
    // Settings for the lines it lacks are taken without effect.
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    EXPECT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
}

// What the port reports before SetCommState is the line as it was found:
// `stty 4800 cstopb crtscts ixon ixoff inpck` and VMIN/VTIME as time-outs.
TEST_F(SerialPortDriver, UntilSetCommStateThePortShowsTheLineAsItWasFound) {
    struct Case {
        const char* what;
        cc_t vmin;
        cc_t vtime;
        COMMTIMEOUTS timeouts;
    };
    const Case cases[] = {
        {"wait for the bytes", 1, 0, {0, 0, 0, 0, 0}},
        {"return at once", 0, 0, {MAXDWORD, 0, 0, 0, 0}},
        {"wait for a first byte", 0, 5, {MAXDWORD, MAXDWORD, 500, 0, 0}},
        {"return when the line stays quiet", 4, 2, {200, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        termios set = pty.Settings();
        cfsetispeed(&set, B4800);
        cfsetospeed(&set, B4800);
        set.c_cflag |= CSTOPB | CRTSCTS;
        set.c_iflag |= IXON | IXOFF | INPCK;
        set.c_cc[VSTART] = 0x01;
        set.c_cc[VSTOP] = 0x02;
        set.c_cc[VMIN] = c.vmin;
        set.c_cc[VTIME] = c.vtime;
        ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &set), 0);

        port = CreateCommPort(u"COM3:");
        ASSERT_NE(port, kInvalidCommHandle) << LastErrorText();
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        EXPECT_EQ(dcb.BaudRate, 4800u);
        EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
        EXPECT_EQ(dcb.fParity, 1u);
        EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
        EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE);
        EXPECT_EQ(dcb.fOutX, 1u);
        EXPECT_EQ(dcb.fInX, 1u);
        EXPECT_EQ(dcb.XonChar, 0x01);
        EXPECT_EQ(dcb.XoffChar, 0x02);
        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
        EXPECT_EQ(timeouts.ReadIntervalTimeout, c.timeouts.ReadIntervalTimeout);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, c.timeouts.ReadTotalTimeoutMultiplier);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, c.timeouts.ReadTotalTimeoutConstant);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
        ASSERT_TRUE(CloseCommPort(port));
        port = kInvalidCommHandle;
    }
}

TEST_F(SerialPortDriver, SettingsTheLineCannotTakeAreRefused) {
    Open();
    DCB good{};
    ASSERT_TRUE(GetCommState(port, &good));
    good.BaudRate = 9600;
    struct Case {
        const char* what;
        void (*change)(DCB&);
    } cases[] = {
        {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"parity 5", [](DCB& d) { d.Parity = 5; }},
        {"1.5 stop bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        {"rate 12345", [](DCB& d) { d.BaudRate = 12345; }},
    };
    for (const Case& c : cases) {
        DCB dcb = good;
        c.change(dcb);
        SetLastError(0);
        EXPECT_FALSE(SetCommState(port, &dcb)) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EINVAL)) << c.what;
    }
}

TEST_F(SerialPortDriver, InfraredCannotBeSwitchedOnAndAPtyHasNoLineErrors) {
    Open();
    SetLastError(0);
    EXPECT_FALSE(EscapeCommFunction(port, SETIR));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EOPNOTSUPP));
    EXPECT_TRUE(EscapeCommFunction(port, CLRIR));

    ASSERT_TRUE(pty.Write("12345"));
    uint32_t errors = 0xFFFF;
    COMSTAT status{};
    EXPECT_TRUE(
        WaitFor([&] { return ClearCommError(port, &errors, &status) && status.cbInQue == 5; }));
    EXPECT_EQ(errors, 0u);
}

TEST_F(SerialPortDriver, WaitCommEventReportsBytesAndEndsOnMaskChangeOrClose) {
    Open();
    uint32_t events = 0;
    EXPECT_FALSE(WaitCommEvent(port, &events));  // no mask yet
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EINVAL));

    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    ASSERT_TRUE(pty.Write("x"));
    ASSERT_TRUE(WaitCommEvent(port, &events));
    EXPECT_EQ(events, EV_RXCHAR);
    EXPECT_EQ(ReadPort(port, 1), "x");

    // A mask change from another thread ends the wait with no event.
    std::atomic<bool> ended{false};
    bool result = false;
    uint32_t seen = 0xFF;
    std::thread waiter([&] {
        result = WaitCommEvent(port, &seen);
        ended = true;
    });
    EXPECT_TRUE(WaitFor([&] {
        if (!ended) SetCommMask(port, EV_RXCHAR | EV_ERR);
        return ended.load();
    }));
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(seen, 0u);

    // Closing the port ends a wait with a failure: the close comes once the
    // waiter sleeps in the wait.
    std::atomic<int> waiterId{0};
    std::thread closedWaiter([&] {
        waiterId = CurrentThreadId();
        result = WaitCommEvent(port, &seen);
    });
    EXPECT_TRUE(WaitFor([&] { return waiterId != 0 && SleepsOnDescriptors(waiterId); }));
    EXPECT_TRUE(CloseCommPort(port));
    closedWaiter.join();
    port = kInvalidCommHandle;
    EXPECT_FALSE(result);
}

// A mask change while a thread sleeps in the wait must reach it: a single
// change, not one of many, ends the wait, also after changes made while
// nobody waited.
TEST_F(SerialPortDriver, OneMaskChangeEndsTheWaitOfAThreadAsleepInIt) {
    Open();
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    for (int round = 0; round < 3; ++round) {
        // Set again as the reader does after every event, with nobody
        // waiting.
        ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
        std::atomic<int> waiterId{0};
        std::atomic<bool> ended{false};
        bool result = false;
        uint32_t seen = 0xFF;
        std::thread waiter([&] {
            waiterId = CurrentThreadId();
            result = WaitCommEvent(port, &seen);
            ended = true;
        });
        const bool asleep = WaitFor([&] { return waiterId != 0 && SleepsOnDescriptors(waiterId); });
        ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
        const bool woken = WaitFor([&] { return ended.load(); });
        if (!woken) {
            // Only the close frees a waiter the change did not reach.
            CloseCommPort(port);
            port = kInvalidCommHandle;
        }
        waiter.join();
        ASSERT_TRUE(asleep) << "round " << round;
        ASSERT_TRUE(woken) << "round " << round;
        EXPECT_TRUE(result);
        EXPECT_EQ(seen, 0u);
    }
    // The line still reports bytes afterwards.
    ASSERT_TRUE(pty.Write("y"));
    uint32_t events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events));
    EXPECT_EQ(events, EV_RXCHAR);
    EXPECT_EQ(ReadPort(port, 1), "y");
}

TEST_F(SerialPortDriver, OtherEndClosingMakesTheNextReadFail) {
    Open();
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    ASSERT_TRUE(pty.Write("abc"));
    EXPECT_EQ(ReadPort(port, 3), "abc");
    pty.CloseMaster();
    uint32_t events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events));
    EXPECT_EQ(events & EV_RXCHAR, EV_RXCHAR);
    uint8_t byte = 0;
    uint32_t got = 0;
    EXPECT_FALSE(ReadCommPort(port, &byte, 1, &got));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EIO));
}

TEST_F(SerialPortDriver, ReadsAndWritesKeepTheirTimeouts) {
    Open();
    COMMTIMEOUTS t = {MAXDWORD, MAXDWORD, 30, 0, 20};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    COMMTIMEOUTS back{};
    ASSERT_TRUE(GetCommTimeouts(port, &back));
    EXPECT_EQ(back.ReadTotalTimeoutConstant, 30u);
    EXPECT_EQ(back.WriteTotalTimeoutConstant, 20u);

    // Nothing arrives within the read time-out: no byte, no failure.
    uint8_t buffer[8];
    uint32_t got = 99;
    EXPECT_TRUE(ReadCommPort(port, buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);

    // Nobody reads the other end: once the line's buffer is full a write
    // times out, successfully, having written nothing. A short write does not
    // yet mean full (the kernel goes on moving bytes to the other end's
    // buffer by itself), so the writes go on until one writes nothing.
    const std::string block(4096, 'w');
    uint32_t written = 0;
    size_t total = 0;
    do {
        ASSERT_TRUE(WriteCommPort(port, reinterpret_cast<const uint8_t*>(block.data()),
                                  static_cast<uint32_t>(block.size()), &written));
        total += written;
    } while (written > 0 && total < (64u << 20));
    EXPECT_EQ(written, 0u);
}

TEST_F(SerialPortDriver, RfcommDeviceReportsTheOnly128kMarker) {
    std::string link = registry->Dir() + "/rfcomm0";
    ASSERT_EQ(symlink(pty.slavePath.c_str(), link.c_str()), 0);
    ASSERT_TRUE(registry->Map(5, link));
    port = CreateCommPort(u"COM5:");
    ASSERT_NE(port, kInvalidCommHandle);
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwMaxBaud, BAUD_128K_ONLY_MARKER);
    EXPECT_EQ(p.dwSettableBaud, BAUD_128K_ONLY_MARKER);
}

TEST_F(SerialPortDriver, NonTerminalDeviceIsAPlainByteStream) {
    std::string fifo = registry->Dir() + "/gnss0";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(registry->Map(6, fifo));
    port = CreateCommPort(u"COM6:");
    ASSERT_NE(port, kInvalidCommHandle);
    ASSERT_TRUE(SetCommTimeouts(port, &kReturnAtOnce));
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwServiceMask, SP_SERIALCOMM);
    EXPECT_EQ(p.dwSettableParams, 0u);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 0u);
    EXPECT_EQ(dcb.ByteSize, 8);
    dcb.BaudRate = 4800;
    EXPECT_TRUE(SetCommState(port, &dcb));  // taken, without effect
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 0u);

    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "$GPZDA\r\n", 8), 8);
    close(writer);
    EXPECT_EQ(ReadPort(port, 8), "$GPZDA\r\n");
}

TEST_F(SerialPortDriver, RegularFileIsNoDevice) {
    std::string file = registry->Dir() + "/plain.txt";
    { std::ofstream(file) << "data"; }
    ASSERT_TRUE(registry->Map(7, file));
    EXPECT_EQ(CreateCommPort(u"COM7:"), kInvalidCommHandle);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ENODEV));
}

}  // namespace
