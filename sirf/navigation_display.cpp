// Message 41, geodetic navigation data: date and time, fix type, HDOP,
// estimated horizontal error, a flat north/east position, altitudes, speed,
// course and map datum on status lines 0 and 4 to 13, and the time controls of
// the configuration page that is showing.

#include <cmath>
#include <cstring>

#include "platform/status_screen.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "resources/resource_ids.h"
#include "resources/status_layout.h"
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
constexpr int kSecond = 17;  // milliseconds
constexpr int kLatitude = 23;
constexpr int kLongitude = 27;
constexpr int kAltitudeEllipsoid = 31;
constexpr int kAltitudeMsl = 35;
constexpr int kMapDatum = 39;
constexpr int kSpeed = 40;
constexpr int kCourse = 42;
constexpr int kHorizontalError = 50;
constexpr int kSatellites = 88;
constexpr int kHdop = 89;

constexpr uint16_t kHeadingInvalid = 0x0080;   // validity bits
constexpr uint16_t kDgpsUsed = 0x0080;         // navigation type bits
constexpr uint16_t kVelocityInvalid = 0x1000;  // navigation type bits

// Metres per 1e-7 degree of latitude (111,325 m per degree), and radians per
// 1e-7 degree.
constexpr double kMetresPerUnit = 0.0111325;
constexpr double kRadiansPerUnit = 1.7453292519943295e-9;

void WriteFixLine(uint16_t navType, unsigned satellites) {
    const unsigned mode = navType & 7u;
    switch (mode) {
        case 0:
            WriteStatusLine<" Fix: No Fix">(kSirfFixLine);
            break;
        case 1:
        case 2:
        case 3:
            WriteStatusLine<" Fix: %u SV Kalman Filter, %u SVs">(kSirfFixLine, mode, satellites);
            break;
        case 4:
            WriteStatusLine<" Fix: 4+ SV Kalman Filter, %u SVs">(kSirfFixLine, satellites);
            break;
        case 5:
        case 6:
            WriteStatusLine<" Fix: %u-D Least-Squares, %u SVs">(kSirfFixLine, mode - 3, satellites);
            break;
        default:
            WriteStatusLine<" Fix: Dead Reckoning">(kSirfFixLine);
            break;
    }
    if ((navType & kDgpsUsed) != 0)
        AppendStatusLine<", DGPS                                ">(kSirfFixLine);
    else
        AppendStatusLine<"                                      ">(kSirfFixLine);
}

void WriteDatumLine(uint8_t datum) {
    switch (datum) {
        case 21:
            WriteStatusLine<" Map Datum: WGS-84">(kSirfDatumLine);
            break;
        case 178:
            WriteStatusLine<" Map Datum: Tokyo Mean">(kSirfDatumLine);
            break;
        case 179:
            WriteStatusLine<" Map Datum: Tokyo Japan">(kSirfDatumLine);
            break;
        case 180:
            WriteStatusLine<" Map Datum: Tokyo Korea">(kSirfDatumLine);
            break;
        case 181:
            WriteStatusLine<" Map Datum: Tokyo Okinawa">(kSirfDatumLine);
            break;
        default:
            WriteStatusLine<" Map Datum: %u">(kSirfDatumLine, static_cast<unsigned>(datum));
            break;
    }
}

}  // namespace

void HandleGeodeticNavigation(const uint8_t* payload, uint16_t length) {
    // Message-29 lines are closed by every message 41, even one too short to
    // decode.
    CloseDgpsLines();
    if (length < kNavigationRecordSize) return;

    uint8_t* r = gNavigationBytes;
    std::memcpy(r, payload, kNavigationRecordSize);
    SwapByteOrder(r + kNavType, 2, 1);
    SwapByteOrder(r + kYear, 2, 1);
    SwapByteOrder(r + kSecond, 2, 1);
    SwapByteOrder(r + kLatitude, 4, 1);
    SwapByteOrder(r + kLongitude, 4, 1);
    SwapByteOrder(r + kAltitudeEllipsoid, 4, 1);
    SwapByteOrder(r + kAltitudeMsl, 4, 1);
    SwapByteOrder(r + kHorizontalError, 4, 1);
    SwapByteOrder(r + kCourse, 2, 1);
    SwapByteOrder(r + kSpeed, 2, 1);
    SwapByteOrder(r + kTimeOfWeek, 4, 1);
    SwapByteOrder(r + kValidity, 2, 1);

    const uint16_t validity = Read<uint16_t>(r, kValidity);
    const uint16_t navType = Read<uint16_t>(r, kNavType);

    char16_t utc[kStatusLineUnits];
    platform::FormatWide<" UTC: %04u-%02u-%02u %02u:%02u:%02u">(
        utc, kStatusLineUnits, static_cast<unsigned>(Read<uint16_t>(r, kYear)),
        static_cast<unsigned>(r[kMonth]), static_cast<unsigned>(r[kDay]),
        static_cast<unsigned>(r[kHour]), static_cast<unsigned>(r[kMinute]),
        static_cast<unsigned>(Read<uint16_t>(r, kSecond) / 1000u));
    WriteStatusLineText(kUtcLine, utc);

    // Pages 129, 151 and 53 carry the UTC label, page 128 the time-of-week
    // field; on any other page these controls do not exist and nothing changes.
    const platform::DialogId page = platform::CurrentConfigPage();
    if (page != platform::kNoDialog) {
        platform::SetControlText(page, kUtcLabelControl, utc + kTimeOfDayColumn);
        platform::SetControlNumber(page, kTimeOfWeekControl, Read<uint32_t>(r, kTimeOfWeek) / 1000u,
                                   false);
    }

    WriteFixLine(navType, r[kSatellites]);

    // The receiver sends HDOP times five; it is scaled back in single precision.
    const float hdop = static_cast<float>(r[kHdop]) * 0.2f;
    WriteStatusLine<" HDOP: %03.01f  ">(kSirfHdopLine, static_cast<double>(hdop));

    const double horizontalError = static_cast<double>(Read<uint32_t>(r, kHorizontalError)) * 0.01;
    WriteStatusLine<" EstimatedHorizontalPrecisionError: %04.02f m          ">(
        kSirfHorizontalErrorLine, horizontalError);

    // A flat projection about latitude 0, longitude 0 (not a map grid).
    const double latitude = static_cast<double>(Read<int32_t>(r, kLatitude));
    const double longitude = static_cast<double>(Read<int32_t>(r, kLongitude));
    const double northing = latitude * kMetresPerUnit;
    const double easting = longitude * std::cos(latitude * kRadiansPerUnit) * kMetresPerUnit;
    WriteStatusLine<" Northing: %0.2f m             ">(kSirfNorthingLine, northing);
    WriteStatusLine<" Easting: %0.2f m             ">(kSirfEastingLine, easting);

    const float altitudeEllipsoid =
        static_cast<float>(Read<int32_t>(r, kAltitudeEllipsoid)) * 0.01f;
    const float altitudeMsl = static_cast<float>(Read<int32_t>(r, kAltitudeMsl)) * 0.01f;
    WriteStatusLine<" Altitude Ellipsoid: %04.02f m      ">(kSirfEllipsoidAltitudeLine,
                                                            static_cast<double>(altitudeEllipsoid));
    WriteStatusLine<" Altitude MSL: %04.02f m      ">(kSirfMslAltitudeLine,
                                                      static_cast<double>(altitudeMsl));

    // Invalid velocity or heading leaves the previous speed or course shown.
    if ((navType & kVelocityInvalid) == 0) {
        const float speed = static_cast<float>(Read<uint16_t>(r, kSpeed)) * 0.01f;
        WriteStatusLine<" Speed: %04.02f m/s        ">(kSirfSpeedLine, static_cast<double>(speed));
    }
    if ((validity & kHeadingInvalid) == 0) {
        const float course = static_cast<float>(Read<uint16_t>(r, kCourse)) * 0.01f;
        WriteStatusLine<" Course: %04.02f \xB0        ">(kSirfCourseLine,
                                                         static_cast<double>(course));
    }

    WriteDatumLine(r[kMapDatum]);

    RequestStatusRepaint();
}

}  // namespace trelvix
