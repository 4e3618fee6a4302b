// Receive path speed, in nanoseconds of CPU time per received byte
// (ns_per_byte), on a mixed stream of several megabytes built from the
// receiver captures, comment lines and all:
//
//   Framer           the framer alone, its consumers replaced by no-ops, fed
//                    byte by byte through FeedReceivedByte (the reader thread)
//   FramerRuns       the same fed 64 KiB at a time through FeedReceivedBytes
//                    (a log replay)
//   ReceivePath      the framer with the real NMEA and SiRF binary decoders,
//   ReceivePathRuns  byte by byte and in runs
//   Floor            a plain loop that sums the same bytes one at a time, as
//                    a byte-wise consumer must take them: every byte touched
//                    once
//   FloorVectorised  the same sum left to the compiler's vector units, for
//                    reference (no byte-at-a-time consumer can come near it)
//
//   receive_path [benchmark options]
// The captures are read from TRELVIX_CAPTURES when set, else from the shared
// captures beside the repository.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "platform/text.h"

using namespace trelvix;

namespace {

constexpr size_t kStreamBytes = 8u << 20;

std::string BuildStream() {
    const char* env = std::getenv("TRELVIX_CAPTURES");
    std::filesystem::path dir = env != nullptr ? env : TRELVIX_CAPTURES_DIR;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".log") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> captures;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        captures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string stream;
    if (captures.empty()) return stream;
    stream.reserve(kStreamBytes + 64 * 1024);
    while (stream.size() < kStreamBytes)
        for (const std::string& capture : captures) stream += capture;
    return stream;
}

const std::string& Stream() {
    static const std::string stream = BuildStream();
    return stream;
}

void NoNmea(char*) {}
void NoSirf(const uint8_t*, uint16_t) {}

// CPU time of the calling thread, in nanoseconds.
double ThreadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Runs body once per iteration over the stream and reports nanoseconds of
// CPU time per byte next to the library's own figures.
template <typename Body>
void Measure(benchmark::State& state, const std::string& stream, Body body) {
    double spent = 0;
    for (auto _ : state) {
        double start = ThreadNanoseconds();
        body();
        spent += ThreadNanoseconds() - start;
    }
    double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["ns_per_byte"] = spent / bytes;
}

bool HaveStream(benchmark::State& state) {
    if (!Stream().empty()) return true;
    state.SkipWithError("no captures found (set TRELVIX_CAPTURES)");
    return false;
}

void Feed(const std::string& stream) {
    for (char c : stream) FeedReceivedByte(static_cast<uint8_t>(c));
}

// The same through the entry for runs of bytes, 64 KiB at a time as the
// replay tool reads its file.
void FeedRuns(const std::string& stream) {
    const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
    constexpr size_t kRun = 64 * 1024;
    for (size_t at = 0; at < stream.size(); at += kRun)
        FeedReceivedBytes(data + at, std::min(kRun, stream.size() - at));
}

void StartFramer(bool decoders) {
    ResetLinkState();
    ResetReceiveFramer();
    InstallAllHooks();
    if (!decoders) SetFramerConsumers(NoNmea, NoSirf);
}

void Framer(benchmark::State& state) {
    if (!HaveStream(state)) return;
    StartFramer(false);
    Measure(state, Stream(), [] { Feed(Stream()); });
    ResetReceiveFramer();
}
BENCHMARK(Framer)->Unit(benchmark::kMillisecond);

void FramerRuns(benchmark::State& state) {
    if (!HaveStream(state)) return;
    StartFramer(false);
    Measure(state, Stream(), [] { FeedRuns(Stream()); });
    ResetReceiveFramer();
}
BENCHMARK(FramerRuns)->Unit(benchmark::kMillisecond);

void ReceivePath(benchmark::State& state) {
    if (!HaveStream(state)) return;
    StartFramer(true);
    Measure(state, Stream(), [] { Feed(Stream()); });
}
BENCHMARK(ReceivePath)->Unit(benchmark::kMillisecond);

void ReceivePathRuns(benchmark::State& state) {
    if (!HaveStream(state)) return;
    StartFramer(true);
    Measure(state, Stream(), [] { FeedRuns(Stream()); });
}
BENCHMARK(ReceivePathRuns)->Unit(benchmark::kMillisecond);

void Floor(benchmark::State& state) {
    if (!HaveStream(state)) return;
    Measure(state, Stream(), [] {
        uint32_t sum = 0;
        for (char c : Stream()) {
            sum += static_cast<uint8_t>(c);
            // One byte per step, as the port delivers them: keeps the
            // compiler from summing many bytes per instruction.
            asm volatile("" : "+r"(sum));
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(Floor)->Unit(benchmark::kMillisecond);

void FloorVectorised(benchmark::State& state) {
    if (!HaveStream(state)) return;
    Measure(state, Stream(), [] {
        uint32_t sum = 0;
        for (char c : Stream()) sum += static_cast<uint8_t>(c);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(FloorVectorised)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::UseClassicNumerics();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::fprintf(stderr, "stream: %zu bytes from the captures\n", Stream().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
