// FeedReceivedBytes must be FeedReceivedByte on every byte of the run: the
// same deliveries in the same order with the same counters visible to them,
// the same statistics texts, the same measurements and the same framer state
// after each run, whatever the run lengths. Compared on the captures and on
// generated streams that hit every rule of the state table.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framing/link_state.h"
#include "framing/receive_framer.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "support/captures.h"
#include "support/frames.h"
#include "support/reset.h"

using namespace trelvix;

namespace {

std::vector<std::string> events;

std::string CountersNow() {
    return " bytes=" + std::to_string(Counter(LinkStatistics.bytes)) +
           " bad=" + std::to_string(Counter(LinkStatistics.bad)) +
           " messages=" + std::to_string(Counter(LinkStatistics.messages));
}

void RecordNmea(char* body) {
    events.push_back("nmea " + std::string(body) + CountersNow());
}
void RecordSirf(const uint8_t* payload, uint16_t length) {
    events.push_back("sirf " + std::string(reinterpret_cast<const char*>(payload), length) +
                     CountersNow());
}
void RecordControl(platform::DialogId dialog, int control, void*) {
    if (control == kStatisticsControl)
        events.push_back("text " + platform::ToUtf8(platform::ControlText(dialog, control)));
}

std::string FramerState() {
    const ReceiveFramerRecord& f = ReceiveFramer;
    return "state=" + std::to_string(static_cast<unsigned>(f.state)) +
           " L=" + std::to_string(f.nmeaLength) + " xor=" + std::to_string(f.nmeaXor) +
           " len=" + std::to_string(f.sirfLength) + " C=" + std::to_string(f.sirfCount) +
           " sum=" + std::to_string(f.sirfSum) +
           " baud=" + std::to_string(LinkStatistics.effectiveBaudrate.load()) + CountersNow();
}

struct Run {
    size_t length;
    uint32_t tick;
    bool detecting;
};

// Feeds the stream in the given runs, one way or the other, and returns
// everything that could be seen.
std::vector<std::string> Feed(const std::string& stream, const std::vector<Run>& runs,
                              uint32_t startBytes, bool byRuns) {
    ResetAllModules();
    events.clear();
    SetFramerConsumers(RecordNmea, RecordSirf);
    const platform::ControlSpec controls[] = {
        {kStatisticsControl, platform::ControlKind::Label, nullptr}};
    platform::OpenDialog(kCommDialog, u"Communication", controls, 1);
    platform::SetActiveDialog(kCommDialog);
    platform::SetControlObserver(RecordControl, nullptr);
    LinkStatistics.bytes.store(startBytes);
    size_t at = 0;
    for (const Run& run : runs) {
        platform::SetFakeTickCount(run.tick);
        DetectionActive.store(run.detecting ? 1 : 0);
        const auto* data = reinterpret_cast<const uint8_t*>(stream.data()) + at;
        if (byRuns) {
            FeedReceivedBytes(data, run.length);
        } else {
            for (size_t i = 0; i < run.length; ++i) FeedReceivedByte(data[i]);
        }
        at += run.length;
        events.push_back(FramerState());
    }
    platform::SetControlObserver(nullptr, nullptr);
    return events;
}

// A stream of good, damaged and noisy units of both kinds.
std::string GeneratedStream(std::mt19937& random, size_t size) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto printable = [&] { return static_cast<char>(0x20 + pick(0x5F)); };
    std::string out;
    while (out.size() < size) {
        switch (pick(11)) {
            case 0:
            case 1:
            case 2: {  // a sentence, sometimes long, sometimes damaged
                int length = pick(4) == 0 ? 60 + pick(210) : pick(80);
                std::string body;
                unsigned x = 0;
                for (int i = 0; i < length; ++i) {
                    char c = printable();
                    if (c == '*') c = ',';
                    body += c;
                    x ^= static_cast<uint8_t>(c);
                }
                static const char kHex[] = "0123456789ABCDEFabcdef";
                std::string sum = {kHex[x >> 4], kHex[x & 15]};
                int ending = pick(8);
                if (ending == 0) sum[1] = kHex[pick(22)];  // often wrong
                if (ending == 1) sum = "";                 // "*" then CR
                out += "$" + body + (ending == 2 ? "" : "*" + sum);
                if (ending == 3) out += static_cast<char>(pick(256));  // anything at all
                out += "\r\n";
                break;
            }
            case 3:
            case 4:
            case 5: {  // a binary frame, 188 bytes now and then
                int length = pick(5) == 0 ? 188 : 1 + pick(300);
                std::string payload;
                for (int i = 0; i < length; ++i) payload += static_cast<char>(pick(256));
                out += SirfFrame(payload, pick(6) == 0 ? pick(3) - 1 : 0);
                break;
            }
            case 6: {  // a broken header: lengths 0 and over 1023, bad sync
                static const std::string kHeaders[] = {
                    std::string("\xA0\xA2\x00\x00", 4), std::string("\xA0\xA2\x04\x00", 4),
                    std::string("\xA0\xA2\xFF\xFF", 4), std::string("\xA0\x24", 2),
                    std::string("\xA0", 1)};
                out += kHeaders[pick(5)];
                break;
            }
            case 7: {  // printable noise, sometimes long enough to overflow a body
                int length = pick(3) == 0 ? 250 + pick(20) : pick(40);
                if (pick(2) == 0) out += "$";
                for (int i = 0; i < length; ++i) out += printable();
                break;
            }
            case 8: {  // a body broken in its middle by a byte just outside the class
                static const char kOutside[] = {0x1F, 0x7F, '\x80', '\xFF', 0x00, '\t', '\n'};
                out += "$";
                int before = pick(60), after = pick(60);
                for (int i = 0; i < before; ++i) out += printable();
                out += kOutside[pick(sizeof kOutside)];
                for (int i = 0; i < after; ++i) out += printable();
                out += "\r\n";
                break;
            }
            default: {  // any bytes
                int length = pick(30);
                for (int i = 0; i < length; ++i) out += static_cast<char>(pick(256));
                break;
            }
        }
    }
    return out;
}

std::vector<Run> RandomRuns(std::mt19937& random, size_t total) {
    std::vector<Run> runs;
    uint32_t tick = 0xFFFFFF00u;  // crosses the wrap of the tick count
    for (size_t at = 0; at < total;) {
        size_t length = 1 + random() % 700;
        if (random() % 5 == 0) length = 1 + random() % 8;
        if (length > total - at) length = total - at;
        tick += static_cast<uint32_t>(random() % 200);
        runs.push_back({length, tick, random() % 7 == 0});
        at += length;
    }
    return runs;
}

std::string ReadCaptures() {
    std::string all;
    for (const std::string& capture : ReadAllCaptures()) all += capture;
    return all;
}

void ExpectSameBothWays(const std::string& stream, const std::vector<Run>& runs,
                        uint32_t startBytes) {
    std::vector<std::string> byteByByte = Feed(stream, runs, startBytes, false);
    std::vector<std::string> inRuns = Feed(stream, runs, startBytes, true);
    ASSERT_EQ(byteByByte.size(), inRuns.size());
    for (size_t i = 0; i < byteByByte.size(); ++i)
        ASSERT_EQ(byteByByte[i], inRuns[i]) << "event " << i;
}

TEST(FeedReceivedBytes, CapturesGiveWhatFeedingByteByByteGives) {
    const std::string captures = ReadCaptures();
    ASSERT_FALSE(captures.empty());
    std::mt19937 random(1);
    for (uint32_t startBytes : {0u, 499u, 0xFFFFFFFFu - 7000u}) {
        SCOPED_TRACE(startBytes);
        ExpectSameBothWays(captures, {{captures.size(), 1000, false}}, startBytes);
        ExpectSameBothWays(captures, RandomRuns(random, captures.size()), startBytes);
    }
    // The captures hold units of both kinds: the comparison saw deliveries.
    EXPECT_GT(Counter(LinkStatistics.messages), 100u);
    ResetAllModules();
}

TEST(FeedReceivedBytes, GeneratedStreamsGiveWhatFeedingByteByByteGives) {
    std::mt19937 random(2);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string stream = GeneratedStream(random, 40000);
        uint32_t startBytes =
            round % 3 == 0 ? 0xFFFFFFFFu - 20000u : static_cast<uint32_t>(random() % 1000);
        ExpectSameBothWays(stream, RandomRuns(random, stream.size()), startBytes);
    }
    ResetAllModules();
}

}  // namespace
