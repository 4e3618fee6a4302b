// The registry store: its REGEDIT4 file (round trip, hand edits, damage),
// the atomic replace, writers in other processes, and the Win32-style key
// and value operations.

#include "platform/registry.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "platform/ui.h"
#include "serial/settings.h"
#include "support/reset.h"
#include "support/wait.h"

using namespace trelvix;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::HKEY;
using platform::HKEY_LOCAL_MACHINE;

std::vector<uint8_t> Bytes(const std::u16string& text, bool terminate = true) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminate) out.insert(out.end(), {0, 0});
    return out;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// The type and bytes of one value, read through a fresh handle.
bool Query(const std::u16string& keyPath, const char16_t* name, uint32_t* type,
           std::vector<uint8_t>* data) {
    HKEY key;
    if (!platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, keyPath.c_str(), &key)) return false;
    uint32_t size = 0;
    bool ok = platform::RegistryQueryValue(key, name, type, nullptr, &size);
    data->assign(size, 0);
    ok = ok && platform::RegistryQueryValue(key, name, type, data->data(), &size);
    platform::RegistryCloseKey(key);
    return ok;
}

// Runs body in a child process and gives its exit code, or 128 + the number
// of the signal that ended it. An alarm ends a child that hangs (a blocking
// open, an endless load) long before any test would take that long.
int InChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool IsLink(const std::string& path) {
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const char16_t* const kSettingNames[] = {
    u"CommPortIdx",       u"BaudrateIdx",       u"SirfBaudrateIdx",   u"NmeaBaudrateIdx",
    u"NmeaIntervalIdx01", u"NmeaIntervalIdx02", u"NmeaIntervalIdx03", u"NmeaIntervalIdx04",
    u"NmeaIntervalIdx05", u"NmeaIntervalIdx06", u"NmeaIntervalIdx07", u"NmeaIntervalIdx08",
    u"NmeaIntervalIdx09", u"NmeaIntervalIdx10"};

// A registry file of its own in a temporary folder, no devices of this machine.
class RegistryFileTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        char pattern[] = "/tmp/trelvix-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/registry.reg";
        setenv("TRELVIX_REGISTRY", path_.c_str(), 1);
        Reopen();
    }
    void TearDown() override {
        chmod(dir_.c_str(), 0700);
        unsetenv("TRELVIX_REGISTRY");
        TrelvixTest::TearDown();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // What a new run of the program sees: nothing cached.
    static void Reopen() {
        platform::ResetRegistry(platform::RegistryBacking::File);
        platform::SetDeviceTreeRoot("");
    }

    std::string dir_;
    std::string path_;
};

TEST_F(RegistryFileTest, EveryValueTypeComesBackByteForByte) {
    const std::u16string key = u"Software\\Maskell\\Trelvix\\Test";
    struct Case {
        const char16_t* name;
        uint32_t type;
        std::vector<uint8_t> data;
        const char* line;  // how the file shows it; nullptr: not checked
    };
    const std::vector<Case> cases = {
        {u"Number", platform::REG_DWORD, {0x0A, 0, 0, 0}, "\"Number\"=dword:0000000a"},
        {u"Quoted", platform::REG_SZ, Bytes(u"C:\\dir \"x\""), R"("Quoted"="C:\\dir \"x\"")"},
        {u"Accents", platform::REG_SZ, Bytes(u"Caf\u00e9 \U0001F6F0"),
         "\"Accents\"=\"Caf\xc3\xa9 \xf0\x9f\x9b\xb0\""},
        {u"Empty", platform::REG_SZ, Bytes(u""), "\"Empty\"=\"\""},
        {u"Bind", platform::REG_MULTI_SZ, platform::MultiStringBytes({u"Irsir", u"a \"b\""}),
         R"("Bind"=multi:"Irsir","a \"b\"")"},
        {u"NoStrings", platform::REG_MULTI_SZ, platform::MultiStringBytes({}),
         "\"NoStrings\"=multi:"},
        {u"Raw", platform::REG_BINARY, {0x00, 0xFF, 0x10}, "\"Raw\"=hex:00,ff,10"},
        {u"RawEmpty", platform::REG_BINARY, {}, "\"RawEmpty\"=hex:"},
        // Forms the readable notation cannot carry fall back to hex bytes.
        {u"TwoLines", platform::REG_SZ, Bytes(u"a\r\nb"), nullptr},
        {u"Unterminated", platform::REG_SZ, Bytes(u"ab", false),
         "\"Unterminated\"=hex(1):61,00,62,00"},
        {u"EmptyInside", platform::REG_MULTI_SZ, platform::MultiStringBytes({u"a", u"", u"b"}),
         nullptr},
        {u"Expand", platform::REG_EXPAND_SZ, Bytes(u"%HOME%"), nullptr},
        {u"ShortNumber", platform::REG_DWORD, {1, 2}, "\"ShortNumber\"=hex(4):01,02"},
        {u"Long", platform::REG_BINARY, std::vector<uint8_t>(100, 0xAB), nullptr},
        {u"", platform::REG_SZ, Bytes(u"default"), "@=\"default\""},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(platform::RegistrySetValue(key, c.name, c.type, c.data))
            << platform::ToUtf8(c.name);

    const std::string text = ReadText(path_);
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
    EXPECT_NE(text.find("[Software\\Maskell\\Trelvix\\Test]\n"), std::string::npos);
    for (const auto& c : cases)
        if (c.line != nullptr) {
            EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << c.line;
        }

    Reopen();
    for (const auto& c : cases) {
        uint32_t type = 99;
        std::vector<uint8_t> data;
        ASSERT_TRUE(Query(key, c.name, &type, &data)) << platform::ToUtf8(c.name);
        EXPECT_EQ(type, c.type) << platform::ToUtf8(c.name);
        EXPECT_EQ(data, c.data) << platform::ToUtf8(c.name);
    }
    // Writing the file again from what was read changes nothing.
    ASSERT_TRUE(platform::RegistrySetDword(key, u"Number", 10));
    EXPECT_EQ(ReadText(path_), text);
}

TEST_F(RegistryFileTest, HandEditedFileIsRead) {
    WriteText(path_,
              "\xEF\xBB\xBFREGEDIT4\r\n"
              "; a comment\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Maskell\\Trelvix]\r\n"
              "\"CommPortIdx\"=DWORD:3\r\n"
              "\"BaudrateIdx\"=dword:not a number\r\n"
              "\"SirfBaudrateIdx\" = dword:00000005\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
              "\"CommPortIdx\"=dword:00000007\r\n"
              "\r\n"
              "[Comm\\IrDA\\linkage]\r\n"
              "\"Bind\"=hex(7):49,00,72,00,\\\r\n"
              "  73,00,69,00,72,00,00,00,00,00\r\n");
    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 3);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), -1);  // the bad line alone is skipped
    EXPECT_EQ(ReadSetting(u"SirfBaudrateIdx"), 5);
    HKEY key;
    ASSERT_TRUE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"\\Comm\\IrDA\\linkage", &key));
    char16_t bind[64];
    ASSERT_TRUE(platform::RegistryQueryString(key, u"Bind", bind, 64));
    EXPECT_EQ(std::u16string(bind), u"Irsir");
    platform::RegistryCloseKey(key);
    // Nothing of the other hive was taken in.
    EXPECT_FALSE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Other", &key));
}

TEST_F(RegistryFileTest, DamagedFileReadsAsEmptyAndTheNextWriteWorks) {
    struct Case {
        const char* what;
        std::string content;  // empty with exists false: no file at all
        bool exists;
        bool keptAsBad;
    };
    const std::vector<Case> cases = {
        {"missing", "", false, false},
        {"empty", "", true, false},
        {"no header", "[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:00000003\n", true, true},
        {"cut in the header", "REGED", true, true},
        {"zeros after a crash", std::string(64, '\0'), true, true},
        {"binary junk",
         "REGEDIT4\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:3\n\x01\x00\xff"s, true,
         true},
        // Nothing could be read, but the lines are kept for a person to mend.
        {"garbled lines", "REGEDIT4\n[Software\\Maskell\\Trelvix\n\"CommPortIdx=dword:3\n@@@@\n",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path_);
        fs::remove(path_ + ".bad");
        if (c.exists) WriteText(path_, c.content);
        Reopen();
        for (const char16_t* name : kSettingNames) EXPECT_EQ(ReadSetting(name), -1);

        WriteSetting(u"BaudrateIdx", 4);
        Reopen();
        EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 4);
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), -1);
        EXPECT_EQ(fs::exists(path_ + ".bad"), c.keptAsBad);
        if (c.keptAsBad) {
            EXPECT_EQ(ReadText(path_ + ".bad"), c.content);
        }
    }
}

TEST_F(RegistryFileTest, FileThatIsNotARegularFileIsNeitherReadNorReplaced) {
    // A folder or a FIFO where the file should be. Opening a FIFO to read
    // waits for a writer: the reading runs in a child, which a hang would
    // leave to its alarm.
    struct Case {
        const char* what;
        std::function<int(const std::string&)> make;
        std::function<bool(const fs::file_status&)> same;
    };
    const std::vector<Case> cases = {
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0700); },
         [](const fs::file_status& st) { return fs::is_directory(st); }},
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); },
         [](const fs::file_status& st) { return fs::is_fifo(st); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        ASSERT_EQ(c.make(path_), 0);
        const int code = InChild([] {
            Reopen();
            if (ReadSetting(u"CommPortIdx") != -1) return 1;
            if (platform::RegistrySetDword(kSettingsKey, u"CommPortIdx", 3)) return 2;
            return platform::GetLastError() == EACCES ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << "1: read something, 2: written, 3: another error, 142: hung";
        EXPECT_TRUE(c.same(fs::symlink_status(path_)));
    }
}

TEST_F(RegistryFileTest, WritesLeaveNoTemporaryFiles) {
    for (int i = 0; i < 20; ++i) WriteSetting(u"CommPortIdx", i % 10);
    EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"registry.reg", "registry.reg.lock"}));
    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 9);
}

TEST_F(RegistryFileTest, FailedWriteLeavesTheOldFileWhole) {
    WriteSetting(u"CommPortIdx", 2);
    const std::string before = ReadText(path_);

    // A full disk: the temporary file cannot be written whole.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 64;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written =
        platform::RegistrySetString(kSettingsKey, u"Filler", std::u16string(200, u'x'));
    const uint32_t error = platform::GetLastError();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, static_cast<uint32_t>(EFBIG));
    EXPECT_EQ(ReadText(path_), before);
    EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"registry.reg", "registry.reg.lock"}));
    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 2);
}

TEST_F(RegistryFileTest, WriteInReadOnlyFolderFailsAndKeepsTheFile) {
    WriteSetting(u"CommPortIdx", 2);
    const std::string before = ReadText(path_);
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    // Root may write into read-only folders: the write is then tried by a
    // child process that has given up root.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const bool written = platform::RegistrySetDword(kSettingsKey, u"CommPortIdx", 5);
        _exit(written ? 3 : platform::GetLastError() == EACCES ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // 3: written, 4: another error
    EXPECT_EQ(ReadText(path_), before);
    EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryFileTest, WritersInOtherProcessesKeepEachOthersKeys) {
    // This process reads the file first, so what it holds is stale once the
    // others have written.
    WriteSetting(u"CommPortIdx", 1);
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 1);

    constexpr int kWriters = 4;
    constexpr int kValuesEach = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int v = 0; v < kValuesEach; ++v) {
                std::u16string name = u"W" + platform::FromUtf8(std::to_string(w * 100 + v));
                ok = platform::RegistrySetDword(u"Software\\Writers", name,
                                                static_cast<uint32_t>(w * 100 + v)) &&
                     ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    WriteSetting(u"BaudrateIdx", 6);

    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 1);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 6);
    HKEY key;
    ASSERT_TRUE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Writers", &key));
    for (int w = 0; w < kWriters; ++w) {
        for (int v = 0; v < kValuesEach; ++v) {
            std::u16string name = u"W" + platform::FromUtf8(std::to_string(w * 100 + v));
            uint32_t value = 0;
            EXPECT_TRUE(platform::RegistryQueryDword(key, name.c_str(), &value));
            EXPECT_EQ(value, static_cast<uint32_t>(w * 100 + v));
        }
    }
    platform::RegistryCloseKey(key);
}

TEST_F(RegistryFileTest, MemoryBackingWritesNoFile) {
    platform::ResetRegistry(platform::RegistryBacking::Memory);
    WriteSetting(u"CommPortIdx", 3);
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 3);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RegistryFileTest, SymbolicLinksAreNeverFollowed) {
    // A file elsewhere that a link points at, and a name where nothing is.
    const std::string victim = dir_ + "/victim";
    const std::string nowhere = dir_ + "/nowhere";
    const std::string damaged = "not a registry file\n";
    struct Case {
        const char* what;
        std::string link;         // made a link, pointing at target
        std::string target;       // victim or nowhere
        std::string fileContent;  // a registry file beside the link, when not empty
        bool useDefaultPath;      // the file found by way of XDG_CONFIG_HOME
    };
    const std::string xdgFile = dir_ + "/xdg/trelvix/registry.reg";
    const std::vector<Case> cases = {
        {"the file", path_, victim, "", false},
        {"the file, pointing nowhere", path_, nowhere, "", false},
        {"the default file", xdgFile, victim, "", true},
        {"the lock", path_ + ".lock", victim, "REGEDIT4\n", false},
        {"the lock, pointing nowhere", path_ + ".lock", nowhere, "REGEDIT4\n", false},
        {"the .bad copy of a damaged file", path_ + ".bad", victim, damaged, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& p : {path_, path_ + ".lock", path_ + ".bad", xdgFile, nowhere})
            fs::remove(p);
        WriteText(victim, "victim\n");
        ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
        if (c.useDefaultPath) {
            unsetenv("TRELVIX_REGISTRY");
            setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
            fs::create_directories(dir_ + "/xdg/trelvix");
        }
        if (!c.fileContent.empty()) WriteText(path_, c.fileContent);
        ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
        Reopen();

        testing::internal::CaptureStderr();
        const int32_t read = ReadSetting(u"CommPortIdx");
        const bool written = platform::RegistrySetDword(kSettingsKey, u"CommPortIdx", 3);
        const uint32_t error = platform::GetLastError();
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.useDefaultPath) {
            unsetenv("XDG_CONFIG_HOME");
            setenv("TRELVIX_REGISTRY", path_.c_str(), 1);
        }

        EXPECT_EQ(read, -1);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, static_cast<uint32_t>(ELOOP));
        EXPECT_NE(said.find(c.link + ": is a symbolic link"), std::string::npos) << said;
        EXPECT_TRUE(IsLink(c.link));
        EXPECT_EQ(ReadText(victim), "victim\n");
        EXPECT_EQ(ModeOf(victim), 0640u);
        EXPECT_FALSE(fs::exists(nowhere));
        if (!c.fileContent.empty()) {
            EXPECT_EQ(ReadText(path_), c.fileContent);
        }
    }
}

TEST_F(RegistryFileTest, NewFileIsPrivateAndAnExistingFileKeepsItsMode) {
    const mode_t oldMask = umask(022);
    WriteSetting(u"CommPortIdx", 1);
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(ModeOf(path_ + ".lock"), 0600u);
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    WriteSetting(u"CommPortIdx", 2);
    EXPECT_EQ(ModeOf(path_), 0640u);
    umask(oldMask);
    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 2);
}

TEST_F(RegistryFileTest, BytesThatAreNotUtf8MakeTheFileDamaged) {
    // Each file is good but for one sequence; a lenient decoder would read
    // "CommPortIdx" from it (and in the overlong case a backslash that makes
    // the section name the settings key).
    struct Case {
        const char* what;
        std::string bad;
    };
    const std::vector<Case> cases = {
        {"Latin-1 text", "\"Receiver\"=\"Empf\xe4nger\"\n"},
        {"overlong backslash", "[Software\\Maskell\xc1\x9cTrelvix]\n"},
        {"overlong three-byte form", "\"Slash\"=\"\xe0\x80\xaf\"\n"},
        {"surrogate half", "\"Half\"=\"\xed\xa0\x80\"\n"},
        {"above U+10FFFF", "\"Big\"=\"\xf4\x90\x80\x80\"\n"},
        {"stray continuation byte", "\"Stray\"=\"a\x80\"\n"},
        {"sequence cut short", "\"Cut\"=\"\xe2\x82\"\n"},
        {"lead byte F8", "\"Five\"=\"\xf8\x88\x80\x80\x80\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path_ + ".bad");
        const std::string text =
            "REGEDIT4\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:00000003\n" + c.bad;
        WriteText(path_, text);
        Reopen();
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), -1);
        WriteSetting(u"BaudrateIdx", 4);
        EXPECT_EQ(ReadText(path_ + ".bad"), text);
        Reopen();
        EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 4);
    }
}

TEST_F(RegistryFileTest, LinesThatCannotBeKeptAreSavedAsBadBeforeTheFirstRewrite) {
    const std::string good = "REGEDIT4\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:3\n";
    std::string deep = "[Deep";
    for (int i = 0; i < 512; ++i) deep += "\\d";
    struct Case {
        const char* what;
        std::string text;
        bool lossy;
    };
    const std::vector<Case> cases = {
        {"a comment", good + "; the car receiver\n", true},
        {"a typing error", good + "\"BaudrateIdx\"=dword:4x\n", true},
        {"another hive", good + "[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:1\n", true},
        {"a deletion", good + "[-Software\\Old]\n", true},
        {"a value before any section", "REGEDIT4\n\"A\"=dword:1\n" + good.substr(9), true},
        {"a value given twice", good + "\"Port\"=dword:1\n\"PORT\"=dword:2\n", true},
        {"a key name over 255 units",
         good + "[Software\\" + std::string(256, 'n') + "]\n\"A\"=dword:1\n", true},
        {"a key 513 deep", good + deep + "]\n\"A\"=dword:1\n", true},
        // Only the form differs from what the program writes.
        {"the program's own file",
         "REGEDIT4\n; Trelvix settings and serial port mappings (keys under "
         "HKEY_LOCAL_MACHINE).\n; Delete this file to reset every setting.\n\n" +
             good.substr(9),
         false},
        {"another spelling",
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Maskell\\Trelvix]\r\n\"CommPortIdx\" = DWORD:3\r\n"
         "[Comm\\IrDA]\r\n[Comm\\IrDA\\Linkage]\r\n\"Bind\"=hex(7):49,00,00,\\\r\n  00,00,00\r\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path_ + ".bad");
        WriteText(path_, c.text);
        Reopen();
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), 3);  // what could be read is read
        WriteSetting(u"BaudrateIdx", 4);
        if (c.lossy) {
            EXPECT_EQ(ReadText(path_ + ".bad"), c.text);
        } else {
            EXPECT_FALSE(fs::exists(path_ + ".bad"));
        }
        // What the program wrote loses nothing: no copy on the next write.
        fs::remove(path_ + ".bad");
        WriteSetting(u"BaudrateIdx", 5);
        EXPECT_FALSE(fs::exists(path_ + ".bad"));
        Reopen();
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), 3);
        EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 5);
    }
}

// A file the program could not read whole and then replaced is said once,
// naming the file and its copy: on standard error always, and as a notice in
// the window when a view is attached.
TEST_F(RegistryFileTest, ReplacingADamagedOrPartlyReadFileIsSaidOnceNamingBothFiles) {
    const std::string good = "REGEDIT4\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:3\n";
    struct Case {
        const char* what;
        std::string text;
        bool view;
        const char* says;
    };
    const Case cases[] = {
        {"damaged, with a view", "[Drivers\\BuiltIn\\Car]\n\"Index\"=dword:5\n", true,
         "was damaged and could not be read. It is kept as "},
        {"damaged, no view", std::string(40, '\0'), false,
         "was damaged and could not be read. It is kept as "},
        {"read in part, with a view", good + "; my receiver\n", true,
         "held lines that could not be read. The file as it was is kept as "},
    };
    struct Wakes {
        static void Ignore(unsigned, void*) {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path_ + ".bad");
        WriteText(path_, c.text);
        Reopen();
        if (c.view) platform::SetWakeHandler(Wakes::Ignore, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(WriteSettings({{u"BaudrateIdx", 4}}));
        EXPECT_TRUE(WriteSettings({{u"BaudrateIdx", 5}}));  // the file is whole now
        const std::string said = testing::internal::GetCapturedStderr();
        platform::SetWakeHandler(nullptr, nullptr);
        const auto boxes = platform::TakeMessageBoxes();

        const std::string text = "The settings file " + path_ + " " + c.says + path_ + ".bad";
        EXPECT_EQ(said.rfind("trelvix: " + text, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        if (c.view) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(platform::ToUtf8(boxes[0].text).rfind(text, 0), 0u);
            EXPECT_EQ(boxes[0].caption, u"Settings File");
            EXPECT_TRUE(boxes[0].posted);  // nothing waits for it
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(ReadText(path_ + ".bad"), c.text);
    }
}

// A save that fails says so, with the system's text and the file; nothing
// of it is stored. Root may write into read-only folders: the save is tried
// by a child that has given up root.
TEST_F(RegistryFileTest, FailedSaveIsReportedWithTheSystemsTextAndTheFile) {
    ASSERT_TRUE(WriteSettings({{u"CommPortIdx", 2}, {u"BaudrateIdx", 2}}));
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    const std::string path = path_;
    const int code = InChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
        Reopen();
        if (WriteSettings({{u"CommPortIdx", 5}, {u"BaudrateIdx", 5}})) return 1;
        const auto boxes = platform::TakeMessageBoxes();
        if (boxes.size() != 1 || boxes[0].caption != u"WriteSetting") return 2;
        const std::string expected =
            platform::SystemMessageText(EACCES) + " (settings file " + path + ")";
        return platform::ToUtf8(boxes[0].text) == expected ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << "1: saved, 2: no box, 3: another text";
    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 2);
    EXPECT_EQ(ReadSetting(u"BaudrateIdx"), 2);
}

// Temporary files that killed saves left are removed by the next save, and
// by the first read in a process while no save runs; one a running save may
// own (the writers' lock is held), and every other name, stays.
TEST_F(RegistryFileTest, LeftoverTemporaryFilesAreRemovedWhenNoSaveCanOwnThem) {
    ASSERT_TRUE(WriteSettings({{u"CommPortIdx", 2}}));
    const std::set<std::string> kept = {"registry.reg",
                                        "registry.reg.lock",
                                        "registry.reg.tmp-12345",
                                        "registry.reg.tmp-1234567",
                                        "registry.reg.backup",
                                        "other.reg.tmp-abc123",
                                        "registry.reg.tmp-linked",
                                        "registry.reg.tmp-folder"};
    WriteText(dir_ + "/victim", "victim");
    auto makeFiles = [&] {
        for (const char* name : {"registry.reg.tmp-12345", "registry.reg.tmp-1234567",
                                 "registry.reg.backup", "other.reg.tmp-abc123"})
            WriteText(dir_ + "/" + name, "x");
        fs::remove(dir_ + "/registry.reg.tmp-linked");
        fs::create_symlink(dir_ + "/victim", dir_ + "/registry.reg.tmp-linked");
        fs::create_directory(dir_ + "/registry.reg.tmp-folder");
        WriteText(dir_ + "/registry.reg.tmp-aB3xY9", std::string(100, 'r'));
    };
    std::set<std::string> withLeftover = kept;
    withLeftover.insert("victim");
    std::set<std::string> clean = withLeftover;
    withLeftover.insert("registry.reg.tmp-aB3xY9");

    makeFiles();
    {
        // A save runs (this test holds the lock): the read leaves the file.
        const int lock = open((path_ + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        Reopen();
        EXPECT_EQ(ReadSetting(u"CommPortIdx"), 2);
        EXPECT_EQ(FilesIn(dir_), withLeftover);
        close(lock);
    }
    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 2);
    EXPECT_EQ(FilesIn(dir_), clean);

    // A process that has read the file already: its next save clears them.
    makeFiles();
    EXPECT_EQ(FilesIn(dir_), withLeftover);
    ASSERT_TRUE(WriteSettings({{u"CommPortIdx", 3}}));
    EXPECT_EQ(FilesIn(dir_), clean);
    EXPECT_EQ(ReadText(dir_ + "/victim"), "victim");
}

// A process saving two values together, killed at many points (while it
// waits for the lock between saves, and at arbitrary moments): the file
// always holds both new values or both old ones, and the next read leaves
// no temporary file behind.
TEST_F(RegistryFileTest, KilledSavesNeverLeaveAMixedStateNorTemporaryFiles) {
    std::mt19937 random(17);
    const std::set<std::string> files = {"registry.reg", "registry.reg.lock"};
    int mixed = 0;
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(path_);
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60);
            for (int i = 0;; ++i) {
                const int v = i % 9;
                WriteSettings({{u"CommPortIdx", v}, {u"BaudrateIdx", v}});
            }
        }
        ASSERT_TRUE(WaitFor([&] { return fs::exists(path_); }));
        if (round % 2 == 0) {
            // Between two saves: the lock is taken the moment a save ends.
            const int lock = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(lock, 0);
            ASSERT_EQ(flock(lock, LOCK_EX), 0);
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
            close(lock);
        } else {
            const int spins = static_cast<int>(random() % 2000);
            for (int k = 0; k < spins; ++k) sched_yield();
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        }
        Reopen();
        const int32_t port = ReadSetting(u"CommPortIdx");
        const int32_t baud = ReadSetting(u"BaudrateIdx");
        if (port != baud) ++mixed;
        EXPECT_EQ(port, baud) << "round " << round << ":\n" << ReadText(path_);
        std::set<std::string> present = FilesIn(dir_);
        present.erase("registry.reg.bad");
        if (!fs::exists(path_)) present.insert("registry.reg");
        EXPECT_EQ(present, files) << "round " << round;
    }
    EXPECT_EQ(mixed, 0);
}

TEST_F(RegistryFileTest, DeepFileLoadsAndKeysStopAtTheDepthLimit) {
    // One section nested 100,000 deep (200 KB), and keys at the limit of 512
    // levels and one past it. In a child: a recursive load or copy would
    // overflow the stack.
    std::string atLimit = "Software";
    for (int i = 1; i < 512; ++i) atLimit += "\\a";
    std::string tooDeep = "Software";
    for (int i = 1; i < 100000; ++i) tooDeep += "\\a";
    WriteText(path_, "REGEDIT4\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:3\n[" +
                         tooDeep + "]\n\"Deep\"=dword:1\n[" + atLimit + "]\n\"Limit\"=dword:2\n");
    const std::u16string limitKey = platform::FromUtf8(atLimit);
    const int code = InChild([&] {
        Reopen();
        if (ReadSetting(u"CommPortIdx") != 3) return 1;
        uint32_t type;
        std::vector<uint8_t> data;
        if (!Query(limitKey, u"Limit", &type, &data) || data != std::vector<uint8_t>{2, 0, 0, 0})
            return 2;
        HKEY key;
        if (platform::RegistryCreateKey(HKEY_LOCAL_MACHINE, (limitKey + u"\\b").c_str(), &key) ||
            platform::GetLastError() != EINVAL)
            return 3;
        WriteSetting(u"BaudrateIdx", 4);  // rewrites the file, deep key and all
        Reopen();
        if (ReadSetting(u"BaudrateIdx") != 4 || !Query(limitKey, u"Limit", &type, &data)) return 4;
        platform::ResetRegistry(platform::RegistryBacking::Memory);  // frees the tree
        return 0;
    });
    EXPECT_EQ(code, 0) << "1-4: the check that failed, 139: crashed";
    EXPECT_NE(ReadText(path_ + ".bad").find(tooDeep), std::string::npos);  // nothing lost
}

TEST_F(RegistryFileTest, WideFileAtTheSizeCapLoadsUpToTheLimitOfTheStore) {
    // 8 MiB of sibling sections. A store holds 131,072 keys and values; the
    // sections past that are left out, and a full store takes no new value.
    constexpr size_t kLimit = 131072;
    std::string text = "REGEDIT4\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:3\n";
    std::vector<std::u16string> expected;
    for (size_t n = 0;; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "[W\\%zx]\n", n);
        if (text.size() + std::strlen(line) > (8u << 20)) break;
        text += line;
        // Software, Maskell, Trelvix, CommPortIdx and W come first.
        if (expected.size() < kLimit - 5) expected.push_back(platform::FromUtf8(line + 3));
    }
    for (auto& name : expected) name.resize(name.size() - 2);  // "]\n"
    WriteText(path_, text);
    const int code = InChild([&] {
        Reopen();
        if (ReadSetting(u"CommPortIdx") != 3) return 1;
        HKEY wide;
        if (!platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"W", &wide)) return 2;
        char16_t name[256];
        size_t count = 0;
        for (; platform::RegistryEnumKey(wide, static_cast<uint32_t>(count), name, 256); ++count)
            if (count >= expected.size() || expected[count] != name) return 3;
        if (count != expected.size()) return 4;
        // The store is full: a new value is refused and the file stays.
        if (platform::RegistrySetDword(kSettingsKey, u"BaudrateIdx", 4) ||
            platform::GetLastError() != ENOSPC)
            return 5;
        return 0;
    });
    EXPECT_EQ(code, 0) << "1-5: the check that failed, 142: hung";
    EXPECT_EQ(ReadText(path_), text);
}

TEST_F(RegistryFileTest, WriteThatWouldPassTheSizeCapFailsAndKeepsTheFile) {
    // Three 1 MiB values and one of 0.9 MiB in the shortest hex form (one
    // digit and a comma a byte) fit in 8 MiB; written back in the program's
    // form they would not, and a longer file would read as damaged.
    std::string text = "REGEDIT4\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:3\n";
    for (int v = 0; v < 4; ++v) {
        const size_t bytes = v < 3 ? (1u << 20) : (900u << 10);
        text += "\"Blob" + std::to_string(v) + "\"=hex:";
        for (size_t i = 0; i < bytes; ++i) text += "0,";
        text += "\n";
    }
    ASSERT_LE(text.size(), 8u << 20);
    WriteText(path_, text);
    Reopen();
    EXPECT_FALSE(platform::RegistrySetDword(kSettingsKey, u"BaudrateIdx", 4));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EFBIG));
    EXPECT_EQ(ReadText(path_), text);
    Reopen();
    EXPECT_EQ(ReadSetting(u"CommPortIdx"), 3);
}

// --- Win32-style operations (memory backing) -------------------------------

class RegistryKeyTest : public TrelvixTest {};

// Values set together are set all or none, also when the store fills up
// part way through them.
TEST_F(RegistryKeyTest, ValuesSetTogetherAreAllOrNone) {
    constexpr size_t kMaxNames = 1u << 17;
    std::vector<platform::RegistryValue> fill;
    // "Software" and "Fill" take two names; two are left free.
    for (size_t i = 0; i + 4 < kMaxNames; ++i)
        fill.push_back(platform::RegistryDwordValue(u"V" + platform::FromUtf8(std::to_string(i)),
                                                    static_cast<uint32_t>(i)));
    ASSERT_TRUE(platform::RegistrySetValues(u"Software\\Fill", fill));

    // Two new keys and a value: three names where two are free.
    EXPECT_FALSE(
        platform::RegistrySetValues(u"Other\\New", {platform::RegistryDwordValue(u"A", 1)}));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ENOSPC));
    HKEY key;
    EXPECT_FALSE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Other", &key));

    // Three new values where two are free: none is set, nor the value that
    // only changes.
    EXPECT_FALSE(platform::RegistrySetValues(
        u"Software\\Fill",
        {platform::RegistryDwordValue(u"V0", 99), platform::RegistryDwordValue(u"X1", 1),
         platform::RegistryDwordValue(u"X2", 2), platform::RegistryDwordValue(u"X3", 3)}));
    ASSERT_TRUE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Fill", &key));
    uint32_t value = 0;
    EXPECT_TRUE(platform::RegistryQueryDword(key, u"V0", &value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(platform::RegistryQueryDword(key, u"X1", &value));

    // Two new ones (one named twice, in another case) and a changed one fit.
    EXPECT_TRUE(platform::RegistrySetValues(
        u"Software\\Fill",
        {platform::RegistryDwordValue(u"V0", 99), platform::RegistryDwordValue(u"X1", 1),
         platform::RegistryDwordValue(u"x1", 5), platform::RegistryStringValue(u"X2", u"two")}));
    EXPECT_TRUE(platform::RegistryQueryDword(key, u"V0", &value));
    EXPECT_EQ(value, 99u);
    EXPECT_TRUE(platform::RegistryQueryDword(key, u"X1", &value));
    EXPECT_EQ(value, 5u);
    char16_t text[8];
    EXPECT_TRUE(platform::RegistryQueryString(key, u"X2", text, 8));
    EXPECT_EQ(std::u16string(text), u"two");
    platform::RegistryCloseKey(key);
}

TEST_F(RegistryKeyTest, OpenCreateAndEnumerate) {
    HKEY key;
    EXPECT_FALSE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn", &key));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(key, HKEY::Invalid);

    HKEY drivers;
    ASSERT_TRUE(
        platform::RegistryCreateKey(HKEY_LOCAL_MACHINE, u"\\Drivers\\\\BuiltIn\\", &drivers));
    // The long name cut to a 128-unit buffer would be its sibling's name.
    const std::u16string longName(200, u'k');
    const std::u16string cutName(127, u'k');
    const std::vector<std::u16string> created = {u"Serial1", longName, cutName, u"IrCOMM"};
    for (const std::u16string& name : created) {
        HKEY sub;
        ASSERT_TRUE(platform::RegistryCreateKey(drivers, name.c_str(), &sub));
        platform::RegistryCloseKey(sub);
    }
    // Names compare without regard to case; the first spelling stays.
    HKEY again;
    ASSERT_TRUE(
        platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"drivers\\builtin\\SERIAL1", &again));
    platform::RegistryCloseKey(again);

    // A walk sees every name that fits its buffer once, in the order made;
    // a longer one is skipped, never cut.
    auto walk = [&](size_t cap) {
        std::vector<char16_t> name(cap);
        std::vector<std::u16string> names;
        for (uint32_t i = 0; platform::RegistryEnumKey(drivers, i, name.data(), cap); ++i) {
            names.emplace_back(name.data());
            HKEY sub;
            EXPECT_TRUE(platform::RegistryOpenKey(drivers, name.data(), &sub));
            platform::RegistryCloseKey(sub);
        }
        return names;
    };
    EXPECT_EQ(walk(128), (std::vector<std::u16string>{u"Serial1", cutName, u"IrCOMM"}));
    EXPECT_EQ(walk(256), created);
    char16_t first[128];
    ASSERT_TRUE(platform::RegistryEnumKey(drivers, 0, first, 128));  // back to the start
    EXPECT_EQ(std::u16string(first), u"Serial1");
    platform::RegistryCloseKey(drivers);
    EXPECT_FALSE(platform::RegistryEnumKey(drivers, 0, first, 128));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EBADF));
}

TEST_F(RegistryKeyTest, QueriesHonourTypesAndBuffers) {
    const std::u16string path = u"Comm\\Test";
    ASSERT_TRUE(platform::RegistrySetString(path, u"Text", u"abcdef"));
    ASSERT_TRUE(platform::RegistrySetMultiString(path, u"List", {u"first", u"second"}));
    ASSERT_TRUE(platform::RegistrySetDword(path, u"Port", 0x12345678));
    HKEY key;
    ASSERT_TRUE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key));

    uint8_t small[4];
    uint32_t size = sizeof small;
    uint32_t type = 0;
    EXPECT_FALSE(platform::RegistryQueryValue(key, u"Text", &type, small, &size));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ERANGE));
    EXPECT_EQ(size, 14u);  // six units and the terminator
    EXPECT_EQ(type, platform::REG_SZ);

    char16_t text[4];
    size_t full = 0;
    ASSERT_TRUE(platform::RegistryQueryString(key, u"Text", text, 4, &full));
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_EQ(full, 6u);
    ASSERT_TRUE(platform::RegistryQueryString(key, u"List", text, 4, &full));
    EXPECT_EQ(std::u16string(text), u"fir");
    EXPECT_EQ(full, 5u);
    EXPECT_FALSE(platform::RegistryQueryString(key, u"Port", text, 4));

    uint32_t number = 0;
    ASSERT_TRUE(platform::RegistryQueryDword(key, u"Port", &number));
    EXPECT_EQ(number, 0x12345678u);
    EXPECT_FALSE(platform::RegistryQueryDword(key, u"Text", &number));
    EXPECT_FALSE(platform::RegistryQueryDword(key, u"Missing", &number));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ENOENT));
    platform::RegistryCloseKey(key);
}

TEST_F(RegistryKeyTest, DeletedKeysAndUnstorableNames) {
    ASSERT_TRUE(platform::RegistrySetDword(u"Comm\\Gone\\parms", u"Port", 1));
    HKEY key;
    ASSERT_TRUE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Comm\\Gone\\parms", &key));
    ASSERT_TRUE(platform::RegistryDeleteKey(u"Comm\\Gone"));
    uint32_t number;
    EXPECT_FALSE(platform::RegistryQueryDword(key, u"Port", &number));
    EXPECT_FALSE(platform::RegistrySetDword(key, u"Port", 2));
    platform::RegistryCloseKey(key);
    EXPECT_FALSE(platform::RegistryOpenKey(HKEY_LOCAL_MACHINE, u"Comm\\Gone", &key));
    EXPECT_TRUE(platform::RegistryDeleteKey(u"Comm\\Gone"));  // already gone

    // Names the file could not carry back as they were.
    EXPECT_FALSE(platform::RegistrySetDword(u"Comm\\Test", u"two\nlines", 1));
    EXPECT_FALSE(platform::RegistrySetDword(u"HKEY_LOCAL_MACHINE\\Comm", u"Port", 1));
    EXPECT_FALSE(platform::RegistrySetDword(u"-Comm", u"Port", 1));
    EXPECT_FALSE(platform::RegistrySetDword(u"", u"Port", 1));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EINVAL));
}

}  // namespace
