#include "support/allocation_counter.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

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

void StartCountingAllocations() {
    // The stack of a first counted allocation must not itself allocate: the
    // first backtrace loads what it needs now.
    static void* warm[4];
    static const int warmDepth = backtrace(warm, 4);
    (void)warmDepth;
    newCalls.store(0);
    mallocCalls.store(0);
    counting.store(true);
}

void StopCountingAllocations() {
    counting.store(false);
}

uint32_t CountedNewCalls() {
    return newCalls.load();
}

uint32_t CountedMallocCalls() {
    return mallocCalls.load();
}

void PrintFirstCountedAllocation() {
    if (!traceTaken.load() || firstTraceDepth == 0) return;
    static const char kHeading[] = "first allocation on the receive path:\n";
    ssize_t ignored = write(2, kHeading, sizeof kHeading - 1);
    (void)ignored;
    backtrace_symbols_fd(firstTrace, firstTraceDepth, 2);
    firstTraceDepth = 0;
}
