#include "receiver/geodesy.h"

#include <cmath>
#include <numbers>

namespace trelvix {

namespace {

constexpr double kSemiMajorMetres = 6378137.0;
constexpr double kFlattening = 1.0 / 298.257223563;
constexpr double kEccentricitySquared = kFlattening * (2.0 - kFlattening);
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The radius of curvature in the prime vertical at a latitude.
double PrimeVerticalRadius(double sinLatitude) {
    return kSemiMajorMetres / std::sqrt(1.0 - kEccentricitySquared * sinLatitude * sinLatitude);
}

}  // namespace

EcefPosition GeodeticToEcef(const GeodeticPosition& g) {
    const double lat = g.latitudeDegrees * kRadiansPerDegree;
    const double lon = g.longitudeDegrees * kRadiansPerDegree;
    const double n = PrimeVerticalRadius(std::sin(lat));
    const double r = (n + g.heightMetres) * std::cos(lat);
    return {r * std::cos(lon), r * std::sin(lon),
            (n * (1.0 - kEccentricitySquared) + g.heightMetres) * std::sin(lat)};
}

// Fixed-point iteration on the latitude; the height in the form that stays
// exact at the poles (no division by the cosine). From a start at the
// latitude of a point on the surface, each step gains about three digits:
// six leave less than a micrometre anywhere from the centre to beyond
// geostationary height.
GeodeticPosition EcefToGeodetic(const EcefPosition& e) {
    const double p = std::hypot(e.xMetres, e.yMetres);
    double lat = std::atan2(e.zMetres, p * (1.0 - kEccentricitySquared));
    double height = 0;
    for (int step = 0; step < 6; ++step) {
        const double s = std::sin(lat);
        const double n = PrimeVerticalRadius(s);
        height = p * std::cos(lat) + e.zMetres * s - kSemiMajorMetres * kSemiMajorMetres / n;
        lat = std::atan2(e.zMetres, p * (1.0 - kEccentricitySquared * n / (n + height)));
    }
    const double s = std::sin(lat);
    height = p * std::cos(lat) + e.zMetres * s -
             kSemiMajorMetres * std::sqrt(1.0 - kEccentricitySquared * s * s);
    return {lat / kRadiansPerDegree, std::atan2(e.yMetres, e.xMetres) / kRadiansPerDegree, height};
}

EastNorth EastNorthOf(double originLatitudeDegrees, double originLongitudeDegrees,
                      double latitudeDegrees, double longitudeDegrees) {
    const EcefPosition o = GeodeticToEcef({originLatitudeDegrees, originLongitudeDegrees, 0});
    const EcefPosition q = GeodeticToEcef({latitudeDegrees, longitudeDegrees, 0});
    const double dx = q.xMetres - o.xMetres;
    const double dy = q.yMetres - o.yMetres;
    const double dz = q.zMetres - o.zMetres;
    const double lat = originLatitudeDegrees * kRadiansPerDegree;
    const double lon = originLongitudeDegrees * kRadiansPerDegree;
    const double sinLat = std::sin(lat), cosLat = std::cos(lat);
    const double sinLon = std::sin(lon), cosLon = std::cos(lon);
    return {-sinLon * dx + cosLon * dy, -sinLat * cosLon * dx - sinLat * sinLon * dy + cosLat * dz};
}

}  // namespace trelvix
