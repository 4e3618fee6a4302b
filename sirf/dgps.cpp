// Messages 27 (DGPS status, twelve satellites at once) and 29 (DGPS data, one
// satellite per message): the correction source, the satellites, their
// corrections in metres and the correction ages in seconds.

#include <cstring>

#include "receiver/receiver_state.h"
#include "sirf/sirf.h"
#include "sirf/sirf_fields.h"

namespace trelvix {

namespace {

// Message 27 offsets.
constexpr int kStatusSource = 1;
constexpr int kStatusAges = 2;         // 12 signed bytes
constexpr int kStatusFirstEntry = 16;  // 12 entries of SV ID + correction
constexpr int kStatusEntrySize = 3;
constexpr int kStatusEntries = 12;

// Message 29 offsets.
constexpr int kDataSv = 1;
constexpr int kDataSource = 5;
constexpr int kDataCorrection = 6;
constexpr int kDataAge = 14;

}  // namespace

StateChanges HandleDgpsStatus(const uint8_t* payload, uint16_t length) {
    if (length < kDgpsStatusRecordSize) return 0;
    uint8_t* r = gDgpsStatusBytes;
    std::memcpy(r, payload, kDgpsStatusRecordSize);

    DgpsRecord& dgps = gReceiverState.dgps;
    dgps.source = r[kStatusSource];
    dgps.correctionCount = kStatusEntries;
    for (int k = 0; k < kStatusEntries; ++k) {
        uint8_t* entry = r + kStatusFirstEntry + kStatusEntrySize * k;
        SwapByteOrder(entry + 1, 2, 1);
        DgpsCorrectionRecord& out = dgps.correction[k];
        out.prn = entry[0];
        out.correctionMetres = sirf_fields::Read<int16_t>(entry, 1) / 100.0;  // centimetres
        out.ageSeconds = static_cast<int8_t>(r[kStatusAges + k]);
    }
    return kSetDgpsCorrections;
}

// The entry replaces the satellite's earlier one in the table, or joins it.
StateChanges HandleDgpsData(const uint8_t* payload, uint16_t length) {
    if (length < kDgpsDataRecordSize) return 0;
    uint8_t* r = gDgpsDataBytes;
    std::memcpy(r, payload, kDgpsDataRecordSize);
    SwapByteOrder(r + kDataSv, 2, 1);
    SwapByteOrder(r + kDataCorrection, 4, 1);
    SwapByteOrder(r + kDataAge, 4, 1);

    DgpsRecord& dgps = gReceiverState.dgps;
    dgps.source = r[kDataSource];
    DgpsCorrectionRecord& latest = dgps.latest;
    latest.prn = sirf_fields::Read<uint16_t>(r, kDataSv);
    latest.correctionMetres = sirf_fields::Read<float>(r, kDataCorrection);
    latest.ageSeconds = sirf_fields::Read<float>(r, kDataAge);
    int k = 0;
    while (k < dgps.correctionCount && dgps.correction[k].prn != latest.prn) ++k;
    if (k < kChannelCount) {
        dgps.correction[k] = latest;
        if (k == dgps.correctionCount) ++dgps.correctionCount;
    }
    return kSetDgpsCorrection;
}

}  // namespace trelvix
