// The receive path allocates nothing: every capture runs through the framer
// and the real decoders while every global operator new (and, in builds
// without a sanitizer, every malloc) of the process is counted. The control
// model is set up first with the windows that the reader thread writes into,
// so the control-writing paths run too.
//
// This file replaces the global allocation functions for the whole test_framing
// program; outside the counted stretches they only forward to malloc and free.
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "nmea/nmea.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "support/captures.h"
#include "support/reset.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRELVIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TRELVIX_SANITIZED 1
#endif
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<uint32_t> newCalls{0};
std::atomic<uint32_t> mallocCalls{0};

// Where the first counted allocation came from.
std::atomic<bool> traceTaken{false};
void* firstTrace[48];
int firstTraceDepth = 0;

void TakeTrace() {
    bool expected = false;
    if (traceTaken.compare_exchange_strong(expected, true))
        firstTraceDepth = backtrace(firstTrace, 48);
}

inline void NoteNew() {
    if (!counting.load(std::memory_order_relaxed)) return;
    newCalls.fetch_add(1, std::memory_order_relaxed);
    TakeTrace();
}

[[maybe_unused]] inline void NoteMalloc() {
    if (!counting.load(std::memory_order_relaxed)) return;
    mallocCalls.fetch_add(1, std::memory_order_relaxed);
    TakeTrace();
}

void* Allocate(std::size_t size) {
    NoteNew();
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    NoteNew();
    void* p = nullptr;
    std::size_t a = static_cast<std::size_t>(alignment);
    if (a < sizeof(void*)) a = sizeof(void*);
    if (posix_memalign(&p, a, size != 0 ? size : 1) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) {
    return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return AllocateAligned(size, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#if !defined(TRELVIX_SANITIZED)
// The C library's allocator under its own names; the replacements below count
// and forward (the set glibc asks of a program that replaces malloc).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size) noexcept {
    NoteMalloc();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    NoteMalloc();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    NoteMalloc();
    return __libc_realloc(p, size);
}
void free(void* p) noexcept {
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    NoteMalloc();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    NoteMalloc();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    NoteMalloc();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept {
    NoteMalloc();
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size) noexcept {
    NoteMalloc();
    return __libc_pvalloc(size);
}
}
#endif

namespace {

// Every control that a decoder, an answer handler or the framer writes from
// the reader thread, on every window that can be in front while it runs.
std::vector<platform::ControlSpec> ControlsOf(platform::DialogId dialog) {
    std::vector<platform::ControlSpec> controls;
    auto add = [&](int id) { controls.push_back({id, platform::ControlKind::ComboBox, u"-"}); };
    for (int k = 1; k <= 9; ++k) add(dialog * 10 + k);
    for (int k = 10; k <= 20; ++k) add(dialog * 100 + k);
    for (int k = 1; k <= 9; ++k) add(dialog * 100 + k);
    for (int id : {1285, 1322, 1517, 1518, 1673, 1674}) add(id);
    for (int id = 16601; id <= 16614; ++id) add(id);
    for (int id = 1003; id <= 1017; ++id) add(id);
    return controls;
}

void OpenWindow(platform::DialogId dialog) {
    std::vector<platform::ControlSpec> controls = ControlsOf(dialog);
    platform::OpenDialog(dialog, u"", controls.data(), controls.size());
    for (const auto& c : controls)
        for (char16_t item = u'0'; item <= u'9'; ++item) {
            const char16_t text[] = {item, 0};
            platform::AddControlItem(dialog, c.id, text);
        }
}

const platform::DialogId kPages[] = {132, 128, 136, 143, 137, 139, 140, 133,
                                     138, 170, 151, 167, 53,  166, 129};

struct Scene {
    const char* name;
    platform::DialogId active;
    platform::DialogId page;  // showing page when the sheet is in front
    bool replyPending;
    bool detection;
};

TEST(ReceivePathAllocation, CapturesThroughTheWholeReceivePathAllocateNothing) {
    ResetAllModules();
    std::vector<std::string> captures = ReadAllCaptures();
    ASSERT_GE(captures.size(), 4u);

    OpenWindow(kCommDialog);
    OpenWindow(kSwitchToSirfDialog);
    OpenWindow(platform::kConfigSheetWindow);
    for (platform::DialogId page : kPages) OpenWindow(page);

    std::vector<Scene> scenes = {
        {"nothing in front", platform::kNoDialog, platform::kNoDialog, false, false},
        {"communication dialog", kCommDialog, platform::kNoDialog, false, false},
        {"communication dialog, detecting", kCommDialog, platform::kNoDialog, false, true},
        {"dialog 100, reply pending", kSwitchToSirfDialog, platform::kNoDialog, true, false},
    };
    for (platform::DialogId page : kPages)
        scenes.push_back({"configuration sheet", platform::kConfigSheetWindow, page, false, false});

    // The stack trace of a first allocation must not itself allocate.
    void* warm[4];
    backtrace(warm, 4);

    for (const Scene& scene : scenes) {
        SCOPED_TRACE(std::string(scene.name) + ", page " + std::to_string(scene.page));
        platform::SetActiveDialog(scene.active);
        platform::SetShowingConfigPage(scene.page);
        SentenceReplyPending.store(scene.replyPending ? 1 : 0);
        DetectionActive.store(scene.detection ? 1 : 0);
        for (int pass = 0; pass < 2; ++pass) {
            ProtocolMode.store(kProtocolNone);  // each capture enters its mode afresh
            newCalls.store(0);
            mallocCalls.store(0);
            uint32_t bytesBefore = Counter(LinkStatistics.bytes);
            counting.store(true);
            for (const std::string& capture : captures)
                for (char c : capture) FeedReceivedByte(static_cast<uint8_t>(c));
            counting.store(false);
            ASSERT_GT(Counter(LinkStatistics.bytes), bytesBefore);
            EXPECT_EQ(newCalls.load(), 0u) << "operator new on the receive path, pass " << pass;
            EXPECT_EQ(mallocCalls.load(), 0u) << "malloc on the receive path, pass " << pass;
            if (traceTaken.load() && firstTraceDepth > 0) {
                static const char kHeading[] = "first allocation on the receive path:\n";
                ssize_t ignored = write(2, kHeading, sizeof kHeading - 1);
                (void)ignored;
                backtrace_symbols_fd(firstTrace, firstTraceDepth, 2);
                firstTraceDepth = 0;
            }
        }
    }
    // The captures hold well-formed units of both kinds.
    EXPECT_GT(Counter(LinkStatistics.messages), 0u);
    ResetAllModules();
}

}  // namespace
