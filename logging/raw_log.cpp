#include "logging/raw_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include "framing/link_state.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace trelvix {

namespace {

// The open log's file descriptor, -1 while closed. The reader thread writes
// each read's bytes holding gLogLock; a close takes the descriptor out under
// the same lock and closes it after letting go. So no byte is ever written to
// a descriptor that is being closed (or, once closed, has been given to
// another file), and neither thread waits longer than the write of one read.
std::mutex gLogLock;
int gLogFile = -1;  // under gLogLock
// Mirrors gLogFile >= 0 for the reader thread's test before each byte; set
// only once the file is open.
std::atomic<bool> gLogOpen{false};

constexpr platform::FileType kFileTypes[] = {
    {u"NMEA Text (*.txt)", u"*.txt"},
    {u"SiRF Binary (*.srf)", u"*.srf"},
    {u"Any (*.*)", u"*.*"},
};
constexpr size_t kNmeaType = 0;
constexpr size_t kSirfType = 1;
constexpr size_t kAnyType = 2;

// The file type of the protocol last recognised.
size_t PreselectedType() {
    switch (ProtocolMode.load(std::memory_order_acquire)) {
        case kProtocolNmea:
            return kNmeaType;
        case kProtocolSirf:
            return kSirfType;
        default:
            return kAnyType;
    }
}

int TakeLogFile() {
    std::lock_guard<std::mutex> guard(gLogLock);
    const int fd = gLogFile;
    gLogFile = -1;
    gLogOpen.store(false, std::memory_order_release);
    return fd;
}

bool CloseLogFile(int fd) {
    // An interrupted close has still closed the descriptor: never retried.
    if (::close(fd) != 0 && errno != EINTR) {
        platform::SetLastError(static_cast<uint32_t>(errno));
        ReportError(u"CloseHandle File");
        return false;
    }
    return true;
}

// The last part of a path, for the overwrite question.
std::u16string NameOf(const char16_t* path) {
    const std::u16string text(path);
    const size_t slash = text.rfind(u'/');
    return slash == std::u16string::npos ? text : text.substr(slash + 1);
}

// An open that never waits: a FIFO without a reader fails instead of
// holding the UI thread, and a later write that a pipe or device cannot
// take at once counts as a failed write. A symbolic link as the last part of
// the name is never followed by an open: the question names the file it
// leads to, and that file itself is opened.
constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// The write of the log's bytes (::write; tests count or break the calls).
RawLogWriteFunction gWrite = nullptr;

ssize_t WriteOnce(int fd, const uint8_t* bytes, size_t count) {
    return gWrite != nullptr ? gWrite(fd, bytes, count) : ::write(fd, bytes, count);
}

// What OpenChosenFile did: the file is open, the user said No (or was told
// the name cannot be used) and goes back to the dialog, or the open failed
// with errno.
enum class Opened : uint8_t { Yes, BackToDialog, Failed };

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the chosen file for the log. A new file is made only where nothing
// is (O_EXCL never follows a link either). What is there already is
// replaced, and emptied first, only when the user says so (writing over it
// from the start would leave its old tail behind a shorter log); a symbolic
// link is replaced in the sense the user sees it, through the file it leads
// to, and the question names that file. The file opened is checked to be the
// one asked about before anything in it changes: one swapped in meanwhile
// is asked about again.
Opened OpenChosenFile(const char16_t* chosen, int* fd) {
    const std::string path = platform::ToUtf8(chosen);
    // Each round that finds the name changed since the last look starts again;
    // a name that keeps changing under the program is given up.
    for (int round = 0; round < 8; ++round) {
        *fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
        if (*fd >= 0) return Opened::Yes;
        if (errno != EEXIST) return Opened::Failed;
        struct stat asked;
        if (::lstat(path.c_str(), &asked) != 0) {
            if (errno == ENOENT) continue;  // gone since: made anew
            return Opened::Failed;
        }
        std::string target = path;
        std::u16string question = NameOf(chosen);
        if (S_ISLNK(asked.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr) {
                if (errno != ENOENT) return Opened::Failed;
                // A link to nothing: writing would make a file where the link
                // points, which the user never named.
                const std::u16string refusal =
                    NameOf(chosen) +
                    u" is a symbolic link to a file that does not exist.\nChoose another name.";
                platform::MessageBox(refusal.c_str(), u"Save As",
                                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
                return Opened::BackToDialog;
            }
            target = real;
            std::free(real);
            if (::lstat(target.c_str(), &asked) != 0) {
                if (errno == ENOENT) continue;
                return Opened::Failed;
            }
            question += u" links to " + platform::FromUtf8(target) + u", which";
        }
        question += u" already exists.\nDo you want to replace it?";
        if (platform::MessageBox(question.c_str(), u"Save As",
                                 platform::MB_YESNO | platform::MB_ICONEXCLAMATION) !=
            platform::IDYES)
            return Opened::BackToDialog;  // as the save-file dialog does
        *fd = ::open(target.c_str(), kOpenFlags);
        if (*fd < 0) {
            // Removed, or a link put in its place, since the question.
            if (errno == ENOENT || errno == ELOOP) continue;
            return Opened::Failed;
        }
        struct stat now;
        if (::fstat(*fd, &now) != 0) {
            const int code = errno;
            ::close(*fd);
            errno = code;
            return Opened::Failed;
        }
        if (!SameFile(asked, now)) {
            ::close(*fd);
            continue;
        }
        // A device or FIFO has nothing to empty.
        if (S_ISREG(now.st_mode) && ::ftruncate(*fd, 0) != 0) {
            const int code = errno;
            ::close(*fd);
            errno = code;
            return Opened::Failed;
        }
        return Opened::Yes;
    }
    errno = EAGAIN;
    return Opened::Failed;
}

}  // namespace

bool OpenRawLog() {
    // A second log over the first would lose its file: the open one is kept.
    if (RawLogIsOpen()) return true;

    platform::SaveFileRequest request{};
    request.types = kFileTypes;
    request.typeCount = std::size(kFileTypes);
    request.selectedType = PreselectedType();
    request.defaultExtension = u"log";
    const platform::LocalDate now = platform::LocalDateTime();
    platform::FormatWide(request.fileName, platform::kFileNameUnits, "%02u%02u%02u%02u%02u%02u",
                         now.year % 100, now.month, now.day, now.hour, now.minute, now.second);

    for (;;) {
        if (!platform::ShowSaveFileDialog(request)) return false;
        int fd = -1;
        const Opened opened = OpenChosenFile(request.fileName, &fd);
        if (opened == Opened::BackToDialog) continue;
        if (opened == Opened::Failed) {
            platform::SetLastError(static_cast<uint32_t>(errno));
            ReportError(u"CreateFile File");
            return false;
        }
        std::lock_guard<std::mutex> guard(gLogLock);
        gLogFile = fd;
        gLogOpen.store(true, std::memory_order_release);
        return true;
    }
}

bool CloseRawLog() {
    const int fd = TakeLogFile();
    if (fd < 0) return false;
    return CloseLogFile(fd);
}

bool RawLogIsOpen() {
    return gLogOpen.load(std::memory_order_acquire);
}

void WriteRawLogBytes(const uint8_t* bytes, size_t count) {
    int failed = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(gLogLock);
        if (gLogFile < 0) return;  // closed since the caller looked
        size_t done = 0;
        while (done < count) {
            const ssize_t written = WriteOnce(gLogFile, bytes + done, count - done);
            if (written > 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        if (done == count) return;
        failed = gLogFile;
        gLogFile = -1;
        gLogOpen.store(false, std::memory_order_release);
    }
    // Later bytes are not logged; the report comes first, then the close.
    platform::SetLastError(static_cast<uint32_t>(error));
    ReportError(u"WriteFile File");
    CloseLogFile(failed);
}

void WriteRawLogByte(uint8_t byte) {
    WriteRawLogBytes(&byte, 1);
}

void SetRawLogWriteFunction(RawLogWriteFunction write) {
    std::lock_guard<std::mutex> guard(gLogLock);
    gWrite = write;
}

void ResetRawLog() {
    const int fd = TakeLogFile();
    if (fd >= 0) ::close(fd);
    SetRawLogWriteFunction(nullptr);
}

}  // namespace trelvix
