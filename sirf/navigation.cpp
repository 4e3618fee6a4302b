// Message 41, geodetic navigation data: date and time, the fix, the
// satellites used, position, altitudes, speed, course, climb, map datum and
// the precision estimates. Message 2, measured navigation data: the ECEF
// position.

#include <cmath>
#include <cstring>

#include "receiver/geodesy.h"
#include "receiver/receiver_state.h"
#include "sirf/sirf.h"
#include "sirf/sirf_fields.h"

namespace trelvix {

using sirf_fields::Read;

namespace {

// Offsets in message 41.
constexpr int kValidity = 1;
constexpr int kNavType = 3;
constexpr int kTimeOfWeek = 7;
constexpr int kYear = 11;
constexpr int kMonth = 13;
constexpr int kDay = 14;
constexpr int kHour = 15;
constexpr int kMinute = 16;
constexpr int kSecond = 17;         // milliseconds
constexpr int kSatelliteList = 19;  // bit n-1: PRN n used
constexpr int kLatitude = 23;
constexpr int kLongitude = 27;
constexpr int kAltitudeEllipsoid = 31;
constexpr int kAltitudeMsl = 35;
constexpr int kMapDatum = 39;
constexpr int kSpeed = 40;
constexpr int kCourse = 42;
constexpr int kClimb = 46;
constexpr int kHorizontalError = 50;
constexpr int kSatellites = 88;
constexpr int kHdop = 89;

constexpr uint16_t kHeadingInvalid = 0x0080;   // validity bits
constexpr uint16_t kDgpsUsed = 0x0080;         // navigation type bits
constexpr uint16_t kVelocityInvalid = 0x1000;  // navigation type bits

// The kind of fix the navigation mode (bits 0 to 2 of the navigation type)
// says: 0 none; 1 and 2, a Kalman filter solution from one or two
// satellites, a fix of unstated dimension; 3 and 5 two-dimensional; 4 and 6
// three-dimensional; 7 dead reckoning.
FixKind NavigationFixKind(unsigned mode) {
    switch (mode) {
        case 0:
            return FixKind::None;
        case 1:
        case 2:
            return FixKind::Fix;
        case 3:
        case 5:
            return FixKind::TwoD;
        case 4:
        case 6:
            return FixKind::ThreeD;
        default:
            return FixKind::DeadReckoning;
    }
}

// Message 2's positions taken as geodetic: from 1000 km below the surface
// (below any place a receiver can be) to 2000 km above (beyond low orbits).
constexpr double kNearestToCentreMetres = 5.35e6;
constexpr double kFarthestFromCentreMetres = 8.4e6;

// A big-endian field of message 2 (not kept as a record).
int32_t BigEndian32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                                uint32_t{p[3]});
}

}  // namespace

bool gGeodeticSinceMeasured = false;

StateChanges HandleGeodeticNavigation(const uint8_t* payload, uint16_t length) {
    if (length < kNavigationRecordSize) return 0;

    uint8_t* r = gNavigationBytes;
    std::memcpy(r, payload, kNavigationRecordSize);
    SwapByteOrder(r + kValidity, 2, 2);  // validity, navigation type
    SwapByteOrder(r + kTimeOfWeek, 4, 1);
    SwapByteOrder(r + kYear, 2, 1);
    SwapByteOrder(r + kSecond, 2, 1);
    SwapByteOrder(r + kSatelliteList, 4, 5);  // the list, position, altitudes
    SwapByteOrder(r + kSpeed, 2, 2);          // speed, course
    SwapByteOrder(r + kClimb, 2, 1);
    SwapByteOrder(r + kHorizontalError, 4, 1);

    gGeodeticSinceMeasured = true;
    const uint16_t validity = Read<uint16_t>(r, kValidity);
    const uint16_t navType = Read<uint16_t>(r, kNavType);
    ReceiverState& s = gReceiverState;

    UtcRecord& utc = s.utc;
    utc.year = Read<uint16_t>(r, kYear);
    utc.month = r[kMonth];
    utc.day = r[kDay];
    utc.hour = r[kHour];
    utc.minute = r[kMinute];
    const uint16_t milliseconds = Read<uint16_t>(r, kSecond);
    utc.second = static_cast<uint16_t>(milliseconds / 1000u);
    utc.millisecond = static_cast<uint16_t>(milliseconds % 1000u);
    s.timeOfWeekMs = Read<uint32_t>(r, kTimeOfWeek);

    s.fix.kind = NavigationFixKind(navType & 7u);
    s.fix.dgps = (navType & kDgpsUsed) != 0;
    s.fix.receiverCode = navType;
    s.fix.satellitesUsed = r[kSatellites];
    s.usedPrns = Read<uint32_t>(r, kSatelliteList);
    MarkChannelsUsedInFix(s);

    // The receiver sends HDOP times five.
    s.precision.hdop = r[kHdop] / 5.0;
    s.precision.horizontalErrorMetres =
        static_cast<double>(Read<uint32_t>(r, kHorizontalError)) * 0.01;

    // Degrees times 10^7, centimetres.
    s.position.latitudeDegrees = Read<int32_t>(r, kLatitude) / 1e7;
    s.position.longitudeDegrees = Read<int32_t>(r, kLongitude) / 1e7;
    s.position.altitudeEllipsoidMetres = Read<int32_t>(r, kAltitudeEllipsoid) / 100.0;
    s.position.altitudeMslMetres = Read<int32_t>(r, kAltitudeMsl) / 100.0;
    s.position.geoidSeparationMetres =
        s.position.altitudeEllipsoidMetres - s.position.altitudeMslMetres;
    s.position.mapDatum = r[kMapDatum];

    StateChanges set = kSetUtc | kSetTimeOfWeek | kSetFix | kSetUsedInFix | kSetHdop |
                       kSetHorizontalError | kSetLatitude | kSetLongitude | kSetAltitudeEllipsoid |
                       kSetAltitudeMsl | kSetGeoidSeparation | kSetMapDatum;
    // Invalid velocity or heading leaves the previous values.
    if ((navType & kVelocityInvalid) == 0) {
        s.velocity.speedMetresPerSecond = Read<uint16_t>(r, kSpeed) / 100.0;
        s.velocity.climbMetresPerSecond = Read<int16_t>(r, kClimb) / 100.0;
        set |= kSetSpeed | kSetClimb;
    }
    if ((validity & kHeadingInvalid) == 0) {
        s.velocity.courseDegrees = Read<uint16_t>(r, kCourse) / 100.0;
        set |= kSetCourse;
    }
    return set;
}

// Message 2: X, Y and Z in metres from byte 1, big-endian; the navigation
// mode (byte 19, bits 0 to 2 as in message 41's navigation type, bit 7
// DGPS), HDOP times five (byte 20), the number of satellites in the fix
// (byte 28) and their PRNs, one per channel (bytes 29 to 40, 0 for none).
// When no message 41 came since the last message 2, the receiver sends no
// geodetic position: the fix, latitude, longitude and height above the
// ellipsoid are taken from this one.
StateChanges HandleMeasuredNavigation(const uint8_t* payload, uint16_t length) {
    constexpr uint16_t kMeasuredNavigationSize = 41;
    constexpr int kMode = 19;
    constexpr int kDop = 20;
    constexpr int kSatellitesInFix = 28;
    constexpr int kFirstPrn = 29;
    if (length < kMeasuredNavigationSize) return 0;
    ReceiverState& s = gReceiverState;
    PositionRecord& position = s.position;
    position.ecefXMetres = BigEndian32(payload + 1);
    position.ecefYMetres = BigEndian32(payload + 5);
    position.ecefZMetres = BigEndian32(payload + 9);
    if (gGeodeticSinceMeasured) {
        gGeodeticSinceMeasured = false;
        return kSetEcef;
    }
    const unsigned mode = payload[kMode];
    s.fix.kind = NavigationFixKind(mode & 7u);
    s.fix.dgps = (mode & kDgpsUsed) != 0;
    s.fix.satellitesUsed = payload[kSatellitesInFix];
    s.usedPrns = 0;
    for (int k = 0; k < kChannelCount; ++k) AddUsedPrn(s, payload[kFirstPrn + k]);
    MarkChannelsUsedInFix(s);
    s.precision.hdop = payload[kDop] / 5.0;
    StateChanges set = kSetEcef | kSetFixMode | kSetUsedInFix | kSetHdop;
    // Without a fix the receiver repeats its last position (or zeros); the
    // position stays as it was.
    if (s.fix.kind == FixKind::None) return set;
    // Nor from a point nowhere near the earth's surface (the centre, say,
    // from a receiver's zeros), where the conversion means nothing.
    const double fromCentre =
        std::hypot(position.ecefXMetres, position.ecefYMetres, position.ecefZMetres);
    if (!(fromCentre > kNearestToCentreMetres && fromCentre < kFarthestFromCentreMetres))
        return set;
    const GeodeticPosition geodetic =
        EcefToGeodetic({position.ecefXMetres, position.ecefYMetres, position.ecefZMetres});
    position.latitudeDegrees = geodetic.latitudeDegrees;
    position.longitudeDegrees = geodetic.longitudeDegrees;
    position.altitudeEllipsoidMetres = geodetic.heightMetres;
    return set | kSetLatitude | kSetLongitude | kSetAltitudeEllipsoid;
}

}  // namespace trelvix
