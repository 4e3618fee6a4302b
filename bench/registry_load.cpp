// Start-up read of a settings file at the size cap (8 MiB), in milliseconds
// of wall time per load: the file is read and parsed as the first
// ReadSetting of a run does.
//
//   WideSections  sibling sections under one key ([W\1], [W\2], ...)
//   WideValues    one section with one value after another
//   DeepChains    sections at the deepest level a key may have (512), each
//                 a chain of new keys ([k1\a\a\...\a], [k2\a\a\...\a], ...)
//   TooDeep       one section nested 100,000 deep (200 KB), which is not
//                 taken in
//   Rewrite       one WriteSetting on a file of 100,000 sibling sections (a
//                 store near its limit of 131,072 keys and values): re-read
//                 under the lock, write the whole file anew, fsync and rename
//
// A store takes in at most 131,072 keys and values: the wide and deep files
// at the size cap hold more, and the sections past that are read and left
// out.
//
//   registry_load [benchmark options]
// The files are made in a temporary folder, which is removed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "serial/settings.h"

using namespace trelvix;

namespace {

constexpr size_t kSizeCap = 8u << 20;
constexpr size_t kMaxDepth = 512;

// Lines from line(n) for n = 0, 1, ... after the header, while the file
// stays within the size cap and n below count.
template <typename Line>
std::string FileOf(Line line, size_t count = SIZE_MAX) {
    std::string text = "REGEDIT4\n\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:00000003\n";
    for (size_t n = 0; n < count; ++n) {
        std::string next = line(n);
        if (text.size() + next.size() > kSizeCap) break;
        text += next;
    }
    return text;
}

std::string WideSections(size_t count = SIZE_MAX) {
    return FileOf(
        [](size_t n) {
            char line[32];
            std::snprintf(line, sizeof line, "[W\\%zx]\n", n);
            return std::string(line);
        },
        count);
}

std::string WideValues() {
    return FileOf([](size_t n) {
        char line[64];
        std::snprintf(line, sizeof line, "%s\"%zx\"=dword:%08zx\n", n == 0 ? "[V]\n" : "", n, n);
        return std::string(line);
    });
}

std::string DeepChains() {
    std::string tail;
    for (size_t i = 1; i < kMaxDepth; ++i) tail += "\\a";
    return FileOf([&](size_t n) { return "[k" + std::to_string(n) + tail + "]\n"; });
}

std::string TooDeep() {
    std::string text =
        "REGEDIT4\n\n[Software\\Maskell\\Trelvix]\n\"CommPortIdx\"=dword:00000003\n[a";
    for (int i = 1; i < 100000; ++i) text += "\\a";
    return text + "]\n\"Deep\"=dword:00000001\n";
}

class RegistryFile : public benchmark::Fixture {
  public:
    void SetUp(benchmark::State&) override {
        char pattern[] = "/tmp/trelvix-registry-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        dir_ = pattern;
        path_ = dir_ + "/registry.reg";
        setenv("TRELVIX_REGISTRY", path_.c_str(), 1);
    }
    void TearDown(benchmark::State&) override {
        platform::ResetRegistry(platform::RegistryBacking::Memory);
        unsetenv("TRELVIX_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

  protected:
    void Write(const std::string& text) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // What the first ReadSetting of a run does: the file is read and parsed.
    // Forgetting what the last load read is not timed.
    static void Load(benchmark::State& state) {
        state.PauseTiming();
        platform::ResetRegistry(platform::RegistryBacking::File);
        platform::SetDeviceTreeRoot("");
        state.ResumeTiming();
        if (ReadSetting(u"CommPortIdx") != 3) state.SkipWithError("the file was not read");
    }
    void LoadRepeatedly(benchmark::State& state, const std::string& text) {
        Write(text);
        for (auto _ : state) Load(state);
        state.counters["file_bytes"] = static_cast<double>(text.size());
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        state.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }

    std::string dir_;
    std::string path_;
};

BENCHMARK_DEFINE_F(RegistryFile, WideSections)(benchmark::State& state) {
    LoadRepeatedly(state, WideSections());
}
BENCHMARK_DEFINE_F(RegistryFile, WideValues)(benchmark::State& state) {
    LoadRepeatedly(state, WideValues());
}
BENCHMARK_DEFINE_F(RegistryFile, DeepChains)(benchmark::State& state) {
    LoadRepeatedly(state, DeepChains());
}
BENCHMARK_DEFINE_F(RegistryFile, TooDeep)(benchmark::State& state) {
    LoadRepeatedly(state, TooDeep());
}

BENCHMARK_DEFINE_F(RegistryFile, Rewrite)(benchmark::State& state) {
    Write(WideSections(100000));
    platform::ResetRegistry(platform::RegistryBacking::File);
    platform::SetDeviceTreeRoot("");
    WriteSetting(u"BaudrateIdx", 1);
    int32_t value = 0;
    for (auto _ : state) WriteSetting(u"BaudrateIdx", value++ & 7);
    std::error_code ignored;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path_, ignored));
}

BENCHMARK_REGISTER_F(RegistryFile, WideSections)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_REGISTER_F(RegistryFile, WideValues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_REGISTER_F(RegistryFile, DeepChains)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_REGISTER_F(RegistryFile, TooDeep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_REGISTER_F(RegistryFile, Rewrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
