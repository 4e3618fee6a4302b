#include "logging/raw_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
// each byte holding gLogLock; a close takes the descriptor out under the same
// lock and closes it after letting go. So no byte is ever written to a
// descriptor that is being closed (or, once closed, has been given to
// another file), and neither thread waits longer than one write of one byte.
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
// take at once counts as a failed write.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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
        const std::string path = platform::ToUtf8(request.fileName);
        // A new file is made only where none is; a file that is there is
        // replaced, and emptied first, only when the user says so (writing
        // over it from the start would leave its old tail behind a shorter
        // log).
        int fd = ::open(path.c_str(), kOpenFlags | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            const std::u16string question =
                NameOf(request.fileName) + u" already exists.\nDo you want to replace it?";
            if (platform::MessageBox(question.c_str(), u"Save As",
                                     platform::MB_YESNO | platform::MB_ICONEXCLAMATION) !=
                platform::IDYES)
                continue;  // back to the dialog, as the save-file dialog does
            fd = ::open(path.c_str(), kOpenFlags | O_TRUNC, 0666);
        }
        if (fd < 0) {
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

void WriteRawLogByte(uint8_t byte) {
    int failed = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(gLogLock);
        if (gLogFile < 0) return;  // closed since the caller looked
        ssize_t written;
        do {
            written = ::write(gLogFile, &byte, 1);
        } while (written < 0 && errno == EINTR);
        if (written == 1) return;
        error = written < 0 ? errno : ENOSPC;
        failed = gLogFile;
        gLogFile = -1;
        gLogOpen.store(false, std::memory_order_release);
    }
    // Later bytes are not logged; the report comes first, then the close.
    platform::SetLastError(static_cast<uint32_t>(error));
    ReportError(u"WriteFile File");
    CloseLogFile(failed);
}

void ResetRawLog() {
    const int fd = TakeLogFile();
    if (fd >= 0) ::close(fd);
}

}  // namespace trelvix
