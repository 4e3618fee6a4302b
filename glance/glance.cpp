/*
 * Turns the receiver state into what the views draw: a series of fixes in metres about a reference
 * point and a ring of signal levels. TakeGlance reads a snapshot, compares it with the one kept in
 * gGlance, feeds the two histories and returns bits for what changed. The spread is measured on
 * demand: new fixes, a moved window or another true position only set spreadStale, so
 * MeasureSeries has to run before the mean, centre and spread are read. The records are shared
 * without a lock, so these calls belong on one thread.
 */
#include "glance/glance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelvix {

GlanceRecord gGlance;

namespace {

// The snapshot being read (UI thread only).
ReceiverState gSnapshot;

bool SameUtc(const UtcRecord& a, const UtcRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The window's first fix: the spread is measured again when it moved.
void FindWindow(uint32_t nowMs) {
    GlanceRecord& g = gGlance;
    size_t start = 0;
    // 0 ms means the whole series. Ages are unsigned differences, so they survive a wrap of the
    // tick counter. A fix exactly windowMs old is out: with 60000 ms and ages 70000, 60000 and
    // 59000, start is 2. When every fix is too old, start is fixCount and the window is empty.
    if (g.windowMs != 0) {
        // Stamps rise along the series; the first within the window.
        const uint32_t* first =
            std::partition_point(g.fixAtMs, g.fixAtMs + g.fixCount,
                                 [&](uint32_t at) { return nowMs - at >= g.windowMs; });
        start = static_cast<size_t>(first - g.fixAtMs);
    }
    if (start != g.windowStart) g.spreadStale = true;
    g.windowStart = start;
}

void TakeFix(const ReceiverState& s, uint32_t nowMs) {
    GlanceRecord& g = gGlance;
    // The first fix of a series is its origin. It must stay put until StartNewSeries, since the
    // stored offsets are relative to it.
    if (!g.hasReference) {
        g.hasReference = true;
        g.referenceLatitude = s.position.latitudeDegrees;
        g.referenceLongitude = s.position.longitudeDegrees;
    }
    // Dropping a tenth at once spares a move per fix, and keeps the series contiguous and in time
    // order for FindWindow and SpreadAbout.
    if (g.fixCount == kFixHistorySize) {
        constexpr size_t kDrop = kFixHistorySize / 10;
        std::memmove(g.fix, g.fix + kDrop, (kFixHistorySize - kDrop) * sizeof g.fix[0]);
        std::memmove(g.fixAtMs, g.fixAtMs + kDrop, (kFixHistorySize - kDrop) * sizeof g.fixAtMs[0]);
        g.fixCount -= kDrop;
        // Follows the fix it pointed at, or goes to 0 if that one was dropped.
        g.windowStart = g.windowStart > kDrop ? g.windowStart - kDrop : 0;
    }
    g.fix[g.fixCount] = EastNorthOf(g.referenceLatitude, g.referenceLongitude,
                                    s.position.latitudeDegrees, s.position.longitudeDegrees);
    g.fixAtMs[g.fixCount] = nowMs;
    ++g.fixCount;
    g.spreadStale = true;
}

bool TakeSignals(const ReceiverState& s, uint32_t nowMs) {
    GlanceRecord& g = gGlance;
    // Zeroed, so that unused slots match when the whole arrays are compared below.
    SignalEntry entry{};
    entry.atMs = nowMs;
    entry.count = std::min<uint8_t>(s.channelCount, kChannelCount);
    // Values are clamped to fit a byte: a level of 41.6 is kept as 42, one of 120 as 99.
    for (int i = 0; i < entry.count; ++i) {
        entry.prn[i] = static_cast<uint8_t>(std::clamp(s.channel[i].prn, 0, 255));
        entry.cn0DbHz[i] =
            static_cast<uint8_t>(std::clamp(std::lround(s.channel[i].cn0DbHz), 0L, 99L));
    }
    if (g.signalCount != 0) {
        const SignalEntry& last = SignalAt(g.signalCount - 1);
        const bool same = last.count == entry.count &&
                          std::memcmp(last.prn, entry.prn, sizeof entry.prn) == 0 &&
                          std::memcmp(last.cn0DbHz, entry.cn0DbHz, sizeof entry.cn0DbHz) == 0;
        // Changed levels are stored at once, unchanged ones only when the last stored entry is at
        // least a second old.
        if (same && nowMs - last.atMs < 1000) return false;
    }
    g.signal[g.signalNext] = entry;
    g.signalNext = (g.signalNext + 1) % kSignalHistorySize;
    if (g.signalCount < kSignalHistorySize) ++g.signalCount;
    return true;
}

}  // namespace

void MeasureSeries() {
    GlanceRecord& g = gGlance;
    if (!g.spreadStale) return;
    g.spreadStale = false;
    const size_t start = std::min(g.windowStart, g.fixCount);
    const size_t count = g.fixCount - start;
    g.mean = MeanOf(g.fix + start, count);
    g.centre = g.mean;
    // The true position can be placed only relative to the reference, so before the first fix the
    // centre stays the mean.
    if (g.hasTruth && g.hasReference)
        g.centre = EastNorthOf(g.referenceLatitude, g.referenceLongitude, g.truthLatitude,
                               g.truthLongitude);
    g.spread = SpreadAbout(g.fix + start, count, g.centre, g.scratch);
}

// Entry 0 is the oldest, signalCount - 1 the newest; i must be below signalCount. In a ring of 10
// with signalNext 1 and 3 entries, they lie in slots 8, 9 and 0.
const SignalEntry& SignalAt(size_t i) {
    const GlanceRecord& g = gGlance;
    return g.signal[(g.signalNext + kSignalHistorySize - g.signalCount + i) % kSignalHistorySize];
}

GlanceChanges TakeGlance(uint32_t nowMs) {
    GlanceRecord& g = gGlance;
    const uint32_t publication = ReadReceiverState(&gSnapshot);
    GlanceChanges changes = 0;
    // Checked before the publication, because fixes also age out while the receiver is silent.
    // Testing the oldest one in the window is enough.
    if (g.windowMs != 0 && g.windowStart < g.fixCount &&
        nowMs - g.fixAtMs[g.windowStart] >= g.windowMs) {
        FindWindow(nowMs);  // fixes left the window
        changes |= kGlanceFixes;
    }
    if (publication == g.publication) return changes;
    const ReceiverState& s = gSnapshot;
    const ReceiverState& before = g.state;
    constexpr auto kFix = static_cast<int>(StateGroup::Fix);
    constexpr auto kPosition = static_cast<int>(StateGroup::Position);
    constexpr auto kChannels = static_cast<int>(StateGroup::Channels);
    // By content: two publications within one millisecond carry the same
    // stamps.
    const bool fixChanged = std::memcmp(&s.utc, &before.utc, sizeof s.utc) != 0 ||
                            std::memcmp(&s.fix, &before.fix, sizeof s.fix) != 0 ||
                            std::memcmp(&s.position, &before.position, sizeof s.position) != 0 ||
                            std::memcmp(&s.precision, &before.precision, sizeof s.precision) != 0 ||
                            s.fieldsSet != before.fieldsSet ||
                            s.setAtMs[kFix] != before.setAtMs[kFix] ||
                            s.setAtMs[kPosition] != before.setAtMs[kPosition];
    if (fixChanged) changes |= kGlanceFix;
    const bool channelsChanged = s.channelCount != before.channelCount ||
                                 s.usedPrns != before.usedPrns ||
                                 std::memcmp(s.channel, before.channel, sizeof s.channel) != 0 ||
                                 s.setAtMs[kChannels] != before.setAtMs[kChannels];
    if (channelsChanged) {
        changes |= kGlanceChannels;
        if (TakeSignals(s, nowMs)) changes |= kGlanceSignals;
    }
    constexpr StateChanges kPositionFields = kSetLatitude | kSetLongitude;
    const bool hasTime = (s.fieldsSet & (kSetUtc | kSetTimeOfWeek)) != 0;
    // A new epoch: a new time of the receiver's; while it gives none (SiRF
    // message 2 alone), a new stamp of the position.
    const bool newEpoch =
        !g.fixTaken || (hasTime ? !SameUtc(s.utc, g.fixUtc) || s.timeOfWeekMs != g.fixTimeOfWeekMs
                                : s.setAtMs[kPosition] != g.fixTakenAtMs);
    // A position beyond the globe (an NMEA number too large reads as
    // infinity) is no fix to measure.
    const bool onTheGlobe = std::abs(s.position.latitudeDegrees) <= 90.0 &&
                            std::abs(s.position.longitudeDegrees) <= 360.0;
    if ((s.fieldsSet & kPositionFields) == kPositionFields && IsPositionFix(s.fix.kind) &&
        onTheGlobe && newEpoch) {
        // The epoch is remembered only when its fix is taken, so one refused for lack of a fix can
        // still count in a later publication.
        g.fixTaken = true;
        g.fixTakenAtMs = s.setAtMs[kPosition];
        g.fixUtc = s.utc;
        g.fixTimeOfWeekMs = s.timeOfWeekMs;
        TakeFix(s, nowMs);
        FindWindow(nowMs);
        changes |= kGlanceFixes;
    }
    // Only now, since `before` refers to this record.
    g.state = s;
    g.publication = publication;
    return changes;
}

// The signals, true position, window length and last epoch stay, so the series begins with the
// next new epoch, not with the fix already counted.
void StartNewSeries() {
    GlanceRecord& g = gGlance;
    g.hasReference = false;
    g.fixCount = 0;
    g.windowStart = 0;
    g.centre = g.mean = {0, 0};
    g.spread = {};
    g.spreadStale = false;
}

// Kept in degrees and converted in MeasureSeries, as the reference changes with each series.
void SetTruePosition(double latitudeDegrees, double longitudeDegrees) {
    gGlance.hasTruth = true;
    gGlance.truthLatitude = latitudeDegrees;
    gGlance.truthLongitude = longitudeDegrees;
    gGlance.spreadStale = true;
}

void ClearTruePosition() {
    gGlance.hasTruth = false;
    gGlance.spreadStale = true;
}

void SetSeriesWindow(uint32_t ms, uint32_t nowMs) {
    gGlance.windowMs = ms;
    gGlance.spreadStale = true;
    FindWindow(nowMs);
}

void ResetGlance() {
    std::memset(static_cast<void*>(&gGlance), 0, sizeof gGlance);
    std::memset(static_cast<void*>(&gSnapshot), 0, sizeof gSnapshot);
}

}  // namespace trelvix
