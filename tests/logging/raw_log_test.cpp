// The raw data log: the save-file dialog it asks for, opening (with the
// overwrite question, and through symbolic links), writing each read in one
// call, closing, the failure reports, and a close racing the reader thread's
// writes.
#include "logging/raw_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "framing/link_state.h"
#include "logging_test_support.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "serial/port_connection.h"
#include "support/allocation_counter.h"
#include "support/pty_test_support.h"
#include "support/reset.h"

using namespace trelvix;

using namespace platform;
using namespace std::string_literals;
using logging_test::ReadWholeFile;
using logging_test::WriteWholeFile;

namespace {

class RawLogTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        ASSERT_FALSE(dir.path.empty());
        SetUiThread();
    }

    std::string Path(const std::string& name) const { return dir.path + "/" + name; }

    // Scripts the dialog's answer and opens the log.
    bool OpenAt(const std::string& path) {
        const std::u16string wide = FromUtf8(path);
        ScriptSaveFileAnswer(wide.c_str());
        return OpenRawLog();
    }

    static void Write(const std::string& bytes) {
        for (char c : bytes) WriteRawLogByte(static_cast<uint8_t>(c));
    }
    static void WriteAtOnce(const std::string& bytes) {
        WriteRawLogBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    logging_test::TempDir dir;
};

std::string Utf8(const std::u16string& text) {
    return ToUtf8(text);
}

TEST_F(RawLogTest, DialogOffersTheThreeTypesAndPreselectsTheProtocolsOwn) {
    SetActiveDialog(kCommDialog);
    struct Case {
        uint8_t mode;
        size_t selected;
    };
    const Case cases[] = {
        {kProtocolNone, 2}, {kProtocolNmea, 0}, {kProtocolSirf, 1}, {kProtocolSwitchSent, 2}};
    for (const Case& c : cases) {
        ProtocolMode.store(c.mode);
        ScriptSaveFileAnswer(nullptr);  // the user cancels
        EXPECT_FALSE(OpenRawLog());
        EXPECT_FALSE(RawLogIsOpen());
        const auto requests = TakeSaveFileRequests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedSaveFile& r = requests[0];
        EXPECT_EQ(r.selectedType, c.selected) << "mode " << int{c.mode};
        EXPECT_EQ(r.descriptions, (std::vector<std::u16string>{
                                      u"NMEA Text (*.txt)", u"SiRF Binary (*.srf)", u"Any (*.*)"}));
        EXPECT_EQ(r.patterns, (std::vector<std::u16string>{u"*.txt", u"*.srf", u"*.*"}));
        EXPECT_EQ(r.defaultExtension, u"log");
        EXPECT_EQ(r.owner, kCommDialog);
    }
    // Cancelling shows nothing.
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

TEST_F(RawLogTest, ProposedNameIsTheLocalDateAndTime) {
    struct Case {
        LocalDate when;
        std::u16string name;
    };
    const Case cases[] = {
        {{2007, 2, 1, 9, 5, 3}, u"070201090503"},
        {{2008, 3, 14, 10, 20, 30}, u"080314102030"},
        {{2100, 12, 31, 23, 59, 59}, u"001231235959"},
    };
    for (const Case& c : cases) {
        SetFakeLocalDateTime(c.when);
        ScriptSaveFileAnswer(nullptr);
        EXPECT_FALSE(OpenRawLog());
        const auto requests = TakeSaveFileRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].proposedName, c.name);
    }
}

// A view's dialog answers in place of the script.
TEST_F(RawLogTest, ViewsDialogChoosesTheFile) {
    struct View {
        std::string folder;
        std::u16string proposed;
        size_t selected = 99;
    } view{dir.path, {}, 99};
    SetSaveFileHandler(
        [](SaveFileRequest& request, void* context) {
            View& v = *static_cast<View*>(context);
            v.proposed = request.fileName;
            v.selected = request.selectedType;
            Utf16Copy(request.fileName, kFileNameUnits, FromUtf8(v.folder + "/viewed").c_str());
            return true;
        },
        &view);
    ProtocolMode.store(kProtocolSirf);
    SetFakeLocalDateTime({2007, 2, 1, 9, 5, 3});
    ASSERT_TRUE(OpenRawLog());
    EXPECT_EQ(view.proposed, u"070201090503");
    EXPECT_EQ(view.selected, 1u);
    Write("v");
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("viewed.log")), "v");
    EXPECT_TRUE(TakeSaveFileRequests().empty());  // the script saw nothing

    // Only the UI thread shows the dialog.
    bool shown = true;
    std::thread other([&] {
        SaveFileRequest request{};
        shown = ShowSaveFileDialog(request);
    });
    other.join();
    EXPECT_FALSE(shown);
    SetSaveFileHandler(nullptr, nullptr);
}

TEST_F(RawLogTest, LogHoldsExactlyTheBytesWrittenNoiseIncluded) {
    ASSERT_TRUE(OpenAt(Path("capture")));  // the default extension is added
    EXPECT_TRUE(RawLogIsOpen());
    const std::string stream =
        "$GPGGA,102030.000,5000.0000,N,00800.0000,E,1,05,1.5,100.0,M,47.0,M,,0000*5C\r\n"
        "\x01\xA0"
        "$GPRMC,102030.000,A,5000.0000,N,00800.0000,E,0.00,0.0,140308,,,A*6B\r\n"
        "$GPVTG,0.0,T,,M,0.00,N,0.0,K,A*0D\r\n";
    Write(stream);
    EXPECT_TRUE(CloseRawLog());
    EXPECT_FALSE(RawLogIsOpen());
    EXPECT_EQ(ReadWholeFile(Path("capture.log")), stream);

    // Closed: writing does nothing, closing again is false and silent.
    Write("more");
    EXPECT_FALSE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("capture.log")), stream);
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

TEST_F(RawLogTest, ExistingFileIsReplacedOnlyWhenConfirmedAndThenEmptied) {
    const std::string old(100, 'o');
    WriteWholeFile(Path("old.log"), old);

    // "No" goes back to the dialog with the chosen name; cancelling there
    // leaves the file as it was.
    ScriptMessageBoxAnswer(IDNO);
    ScriptSaveFileAnswer(FromUtf8(Path("old.log")).c_str());
    ScriptSaveFileAnswer(nullptr);
    EXPECT_FALSE(OpenRawLog());
    EXPECT_FALSE(RawLogIsOpen());
    auto requests = TakeSaveFileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Utf8(requests[1].proposedName), Path("old.log"));
    EXPECT_EQ(ReadWholeFile(Path("old.log")), old);
    auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"old.log already exists.\nDo you want to replace it?");
    EXPECT_EQ(boxes[0].caption, u"Save As");
    EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONEXCLAMATION);

    // "No", then another name: that one is opened, the old file untouched.
    ScriptMessageBoxAnswer(IDNO);
    ScriptSaveFileAnswer(FromUtf8(Path("old.log")).c_str());
    ScriptSaveFileAnswer(FromUtf8(Path("new.log")).c_str());
    ASSERT_TRUE(OpenRawLog());
    Write("new");
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("new.log")), "new");
    EXPECT_EQ(ReadWholeFile(Path("old.log")), old);
    EXPECT_EQ(TakeMessageBoxes().size(), 1u);

    // "Yes": a shorter log leaves nothing of the old file behind it.
    ScriptMessageBoxAnswer(IDYES);
    ASSERT_TRUE(OpenAt(Path("old.log")));
    Write("abc");
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("old.log")), "abc");
}

TEST_F(RawLogTest, FileThatCannotBeOpenedIsReportedAndTheLogStaysClosed) {
    EXPECT_FALSE(OpenAt(Path("no-such-folder/x.log")));
    EXPECT_FALSE(RawLogIsOpen());
    logging_test::ExpectOneSystemErrorBox(u"CreateFile File", ENOENT);
}

TEST_F(RawLogTest, OpenLogIsKeptWhenOpenedAgain) {
    ASSERT_TRUE(OpenAt(Path("first.log")));
    EXPECT_TRUE(OpenRawLog());  // no dialog: the open log stays
    EXPECT_EQ(TakeSaveFileRequests().size(), 1u);
    Write("x");
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("first.log")), "x");
}

TEST_F(RawLogTest, FailedWriteOnTheReaderThreadIsReportedAndClosesTheLog) {
    // A full disk: the chosen name leads to /dev/full. It exists, so it is
    // confirmed (the script's default answer is Yes).
    ASSERT_EQ(::symlink("/dev/full", Path("full.log").c_str()), 0);
    ASSERT_TRUE(OpenAt(Path("full.log")));
    std::thread reader([] { WriteRawLogByte('$'); });
    reader.join();
    EXPECT_FALSE(RawLogIsOpen());
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Save As");
    EXPECT_EQ(boxes[1].caption, u"WriteFile File");
    EXPECT_EQ(Utf8(boxes[1].text), SystemMessageText(ENOSPC));
    EXPECT_TRUE(boxes[1].posted);  // the reader thread never waits for a box

    // Later bytes are not logged and nothing more is said; "Close" now says
    // there was nothing to close.
    WriteRawLogByte('x');
    EXPECT_FALSE(CloseRawLog());
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

// The reader thread's path: bytes written are no allocation.
TEST_F(RawLogTest, WritingBytesAllocatesNothing) {
    ASSERT_TRUE(OpenAt(Path("quiet.log")));
    uint8_t read[256] = {};
    StartCountingAllocations();
    for (int i = 0; i < 1000; ++i) WriteRawLogByte(static_cast<uint8_t>(i));
    for (int i = 0; i < 10; ++i) WriteRawLogBytes(read, sizeof read);
    StopCountingAllocations();
    EXPECT_EQ(CountedNewCalls(), 0u);
    EXPECT_EQ(CountedMallocCalls(), 0u);
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("quiet.log")).size(), 1000u + 10 * sizeof read);
}

// Bytes from the port reach the log through the reader thread.
TEST_F(RawLogTest, ReaderThreadLogsWhatThePortReceives) {
    SetSleepHook([](uint32_t, void*) {}, nullptr);
    UseSerialTestDriver(true);
    DefineTestSerialPort(1, TypicalTestSerialPort(4800));
    ASSERT_TRUE(OpenAt(Path("port.log")));
    ASSERT_TRUE(OpenPort(u"COM1:", 0));
    const std::string bytes = "$PSRF,noise\r\n\xA0\xA2\x00\x02\x04\x00\x00\x04\xB0\xB3"s;
    InjectTestSerialBytes(1, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(serial_test::WaitFor([&] { return ReadWholeFile(Path("port.log")) == bytes; }));
    StopPort();
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("port.log")), bytes);
}

// Closing and opening the log while another thread writes byte after byte,
// as the reader thread does: every file holds an unbroken run of the bytes,
// none goes to a file after its close.
TEST_F(RawLogTest, CloseAndOpenAreSafeAgainstConcurrentWrites) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        uint8_t next = 0;
        while (!stop.load()) {
            if (RawLogIsOpen())
                WriteRawLogByte(next++);
            else
                std::this_thread::yield();
        }
    });
    struct stat st {};
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        const std::string path = Path("run" + std::to_string(i) + ".log");
        ASSERT_TRUE(OpenAt(path));
        ASSERT_TRUE(serial_test::WaitFor(
            [&] { return ::stat(path.c_str(), &st) == 0 && st.st_size >= 16; }));
        EXPECT_TRUE(CloseRawLog());
    }
    stop.store(true);
    reader.join();
    for (int i = 0; i < kRounds; ++i) {
        const std::string bytes = ReadWholeFile(Path("run" + std::to_string(i) + ".log"));
        ASSERT_GE(bytes.size(), 16u);
        for (size_t k = 1; k < bytes.size(); ++k)
            ASSERT_EQ(static_cast<uint8_t>(bytes[k]), static_cast<uint8_t>(bytes[k - 1] + 1))
                << "file " << i << " byte " << k;
    }
    EXPECT_TRUE(TakeMessageBoxes().empty());
}

// A name that is a symbolic link: the question names the file the link leads
// to, "Yes" empties and writes that file (the link stays a link), "No" leaves
// it; a link to nothing is refused and makes no file.
TEST_F(RawLogTest, SymbolicLinkNamesItsFileAndALinkToNothingIsRefused) {
    const std::string old(50, 'o');
    WriteWholeFile(Path("real.log"), old);
    ASSERT_EQ(::symlink(Path("real.log").c_str(), Path("link.log").c_str()), 0);
    char* real = ::realpath(Path("real.log").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::u16string question = u"link.log links to " + FromUtf8(real) +
                                    u", which already exists.\nDo you want to replace it?";
    std::free(real);

    ScriptMessageBoxAnswer(IDNO);
    ScriptSaveFileAnswer(FromUtf8(Path("link.log")).c_str());
    ScriptSaveFileAnswer(nullptr);
    EXPECT_FALSE(OpenRawLog());
    EXPECT_EQ(ReadWholeFile(Path("real.log")), old);
    auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, question);
    EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONEXCLAMATION);

    ScriptMessageBoxAnswer(IDYES);
    ASSERT_TRUE(OpenAt(Path("link.log")));
    Write("new");
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("real.log")), "new");
    struct stat st {};
    ASSERT_EQ(::lstat(Path("link.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, question);

    // A link to nothing: nothing is made where it points; back to the dialog.
    TakeSaveFileRequests();
    ASSERT_EQ(::symlink(Path("missing.log").c_str(), Path("dangling.log").c_str()), 0);
    ScriptSaveFileAnswer(FromUtf8(Path("dangling.log")).c_str());
    ScriptSaveFileAnswer(nullptr);
    EXPECT_FALSE(OpenRawLog());
    EXPECT_FALSE(RawLogIsOpen());
    EXPECT_NE(::lstat(Path("missing.log").c_str(), &st), 0);
    EXPECT_EQ(TakeSaveFileRequests().size(), 2u);
    boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"dangling.log is a symbolic link to a file that does not exist.\nChoose another "
              u"name.");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONEXCLAMATION);
}

// The file opened is the one the user was asked about: a link put in the
// chosen file's place while the question shows is not written through; the
// question comes again and names the file the link now leads to.
TEST_F(RawLogTest, FileSwappedForALinkDuringTheQuestionIsNotWrittenThrough) {
    const std::string precious = "do not touch";
    WriteWholeFile(Path("victim.txt"), precious);
    WriteWholeFile(Path("chosen.log"), "old log");
    struct Swap {
        std::string chosen, victim;
        std::vector<std::u16string> questions;
    } swap{Path("chosen.log"), Path("victim.txt"), {}};
    SetMessageBoxHandler(
        [](const char16_t* text, const char16_t*, unsigned, DialogId, void* context) {
            Swap& s = *static_cast<Swap*>(context);
            s.questions.push_back(text);
            if (s.questions.size() > 1) return IDNO;
            // Yes to the first question, and the name changes meanwhile.
            ::unlink(s.chosen.c_str());
            if (::symlink(s.victim.c_str(), s.chosen.c_str()) != 0) return IDNO;
            return IDYES;
        },
        &swap);
    ScriptSaveFileAnswer(FromUtf8(Path("chosen.log")).c_str());
    ScriptSaveFileAnswer(nullptr);
    EXPECT_FALSE(OpenRawLog());
    SetMessageBoxHandler(nullptr, nullptr);
    EXPECT_EQ(ReadWholeFile(Path("victim.txt")), precious);
    ASSERT_EQ(swap.questions.size(), 2u);
    EXPECT_EQ(swap.questions[0], u"chosen.log already exists.\nDo you want to replace it?");
    EXPECT_NE(swap.questions[1].find(u"chosen.log links to "), std::u16string::npos);
    EXPECT_NE(swap.questions[1].find(u"victim.txt, which already exists."), std::u16string::npos);
}

// The log's bytes go through a write that tests can count and disturb.
struct CountedWrites {
    static inline std::atomic<int> calls{0};
    static inline std::atomic<size_t> largest{0};
    static inline size_t shortTo = 0;  // 0: whole writes
    static inline bool interruptEvery2 = false;
    static inline size_t failAfterBytes = 0;  // 0: never fails
    static inline size_t written = 0;

    static void Reset() {
        calls = 0;
        largest = 0;
        shortTo = 0;
        interruptEvery2 = false;
        failAfterBytes = 0;
        written = 0;
    }
    static ssize_t Write(int fd, const void* bytes, size_t count) {
        const int call = ++calls;
        if (count > largest) largest = count;
        if (interruptEvery2 && call % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        if (failAfterBytes != 0 && written >= failAfterBytes) {
            errno = EIO;
            return -1;
        }
        if (shortTo != 0 && count > shortTo) count = shortTo;
        const ssize_t n = ::write(fd, bytes, count);
        if (n > 0) written += static_cast<size_t>(n);
        return n;
    }
};

// Each read reaches the file in one write, not one write per byte.
TEST_F(RawLogTest, EachReadIsWrittenInOneCall) {
    CountedWrites::Reset();
    SetRawLogWriteFunction(CountedWrites::Write);
    SetSleepHook([](uint32_t, void*) {}, nullptr);
    UseSerialTestDriver(true);
    DefineTestSerialPort(1, TypicalTestSerialPort(115200));
    ASSERT_TRUE(OpenAt(Path("reads.log")));
    ASSERT_TRUE(OpenPort(u"COM1:", 0));
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
    InjectTestSerialBytes(1, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(serial_test::WaitFor([&] { return ReadWholeFile(Path("reads.log")) == bytes; }));
    StopPort();
    EXPECT_TRUE(CloseRawLog());
    // Bytes that arrive together are read 256 at a time: four reads.
    EXPECT_LE(CountedWrites::calls.load(), 4);
    EXPECT_GT(CountedWrites::largest.load(), 1u);
    EXPECT_EQ(ReadWholeFile(Path("reads.log")), bytes);
}

// Short and interrupted writes lose nothing and reorder nothing; a write that
// fails part way is reported and closes the log.
TEST_F(RawLogTest, ShortAndInterruptedWritesLoseNothingAndAFailureIsReported) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);

    CountedWrites::Reset();
    CountedWrites::shortTo = 7;
    CountedWrites::interruptEvery2 = true;
    SetRawLogWriteFunction(CountedWrites::Write);
    ASSERT_TRUE(OpenAt(Path("short.log")));
    WriteAtOnce(bytes);
    WriteAtOnce("tail");
    EXPECT_TRUE(RawLogIsOpen());
    EXPECT_TRUE(CloseRawLog());
    EXPECT_EQ(ReadWholeFile(Path("short.log")), bytes + "tail");
    EXPECT_TRUE(TakeMessageBoxes().empty());

    CountedWrites::Reset();
    CountedWrites::shortTo = 100;
    CountedWrites::failAfterBytes = 100;
    ASSERT_TRUE(OpenAt(Path("failing.log")));
    std::thread reader([&] { WriteAtOnce(bytes); });
    reader.join();
    EXPECT_FALSE(RawLogIsOpen());
    EXPECT_EQ(ReadWholeFile(Path("failing.log")), bytes.substr(0, 100));
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"WriteFile File");
    EXPECT_EQ(Utf8(boxes[0].text), SystemMessageText(EIO));
    EXPECT_TRUE(boxes[0].posted);
    WriteAtOnce("later");
    EXPECT_EQ(ReadWholeFile(Path("failing.log")), bytes.substr(0, 100));
}

}  // namespace
