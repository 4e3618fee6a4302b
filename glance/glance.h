// What the views show, taken on the UI thread from the published receiver
// state: the last snapshot, the fixes of the series (metres east and north
// of the series' first fix) with their spread, and the signal of each
// channel over the last ten minutes. Fixed buffers, one instance; the reader
// thread never sees any of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glance/geometry.h"
#include "receiver/receiver_state.h"

namespace trelvix {

// An hour of fixes at ten a second (ten hours at one a second). When full,
// the oldest tenth goes.
constexpr size_t kFixHistorySize = 36000;
// Ten minutes of channel reports at ten a second.
constexpr size_t kSignalHistorySize = 6000;
constexpr uint32_t kSignalHistoryMs = 10 * 60 * 1000;

struct SignalEntry {
    uint32_t atMs;
    uint8_t count;  // channels in use
    uint8_t prn[kChannelCount];
    uint8_t cn0DbHz[kChannelCount];  // whole dB-Hz, 0 not tracked
};

struct GlanceRecord {
    ReceiverState state;   // the last snapshot taken
    uint32_t publication;  // its publication count

    // The series of fixes, oldest first, in metres from the reference (the
    // series' first fix), and when each was taken.
    bool hasReference;
    double referenceLatitude, referenceLongitude;
    size_t fixCount;
    EastNorth fix[kFixHistorySize];
    uint32_t fixAtMs[kFixHistorySize];
    // Only the fixes of the last windowMs count (0: the whole series).
    uint32_t windowMs;
    size_t windowStart;  // the first fix in the window
    // The true position the user gave, if any: the spread is about it.
    bool hasTruth;
    double truthLatitude, truthLongitude;
    // Measured by MeasureSeries when stale (a view that shows them asks):
    bool spreadStale;
    EastNorth centre;  // the mean of the window's fixes, or the truth
    EastNorth mean;
    Spread spread;
    double scratch[kFixHistorySize];

    // Channel reports, a ring.
    size_t signalNext, signalCount;
    SignalEntry signal[kSignalHistorySize];

    // What the last fix and channel report taken were.
    bool fixTaken;          // any since the reset
    uint32_t fixTakenAtMs;  // the position group's stamp
    UtcRecord fixUtc;
    uint32_t fixTimeOfWeekMs;
};
extern GlanceRecord gGlance;

// What changed for the views.
using GlanceChanges = uint32_t;
constexpr GlanceChanges kGlanceFix = 1u << 0;       // fix, precision, position, time
constexpr GlanceChanges kGlanceChannels = 1u << 1;  // channels, used in the fix
constexpr GlanceChanges kGlanceFixes = 1u << 2;     // the series or its spread
constexpr GlanceChanges kGlanceSignals = 1u << 3;   // the signal history

// Takes the published state if a publication ran since the last call;
// `nowMs` is the monotonic tick count. A new fix (a position at a new time
// of the receiver's, or, while it gives no time, at a new stamp, with a fix
// of two or three dimensions or of unstated dimension) joins the series; a channel report that
// differs from the last, or comes a second after it, joins the signal history.
GlanceChanges TakeGlance(uint32_t nowMs);

// A new series: the fixes so far are dropped (the true position stays).
void StartNewSeries();
// The true position the spread is measured from; none: about the mean.
void SetTruePosition(double latitudeDegrees, double longitudeDegrees);
void ClearTruePosition();
// Only the fixes of the last `ms` count; 0: the whole series.
void SetSeriesWindow(uint32_t ms, uint32_t nowMs);

// Measures the window's mean, centre and spread again if fixes, the
// window or the truth changed since the last time.
void MeasureSeries();

// The centre (mean or truth) in metres from the reference, as the views
// draw the points about it.
inline EastNorth FixAboutCentre(size_t i) {
    return {gGlance.fix[i].eastMetres - gGlance.centre.eastMetres,
            gGlance.fix[i].northMetres - gGlance.centre.northMetres};
}

// The i-th signal entry from the oldest (i < signalCount).
const SignalEntry& SignalAt(size_t i);

// Program-start state (tests).
void ResetGlance();

}  // namespace trelvix
