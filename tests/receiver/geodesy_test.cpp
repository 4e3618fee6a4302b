// WGS-84 conversions against figures computed apart from this code.
#include "receiver/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace trelvix;

namespace {

// ECEF -> geodetic. Expected figures from Heikkinen's closed form, a method
// other than the iteration under test (Python, WGS-84 a = 6378137,
// f = 1/298.257223563):
//   p=hypot(x,y); F=54b²z²; G=p²+(1-e²)z²-e²(a²-b²); c=e⁴Fp²/G³;
//   s=cbrt(1+c+sqrt(c²+2c)); k=s+1+1/s; P=F/(3k²G²); Q=sqrt(1+2e⁴P);
//   r0=-Pe²p/(1+Q)+sqrt(a²/2(1+1/Q)-P(1-e²)z²/(Q(1+Q))-Pp²/2);
//   U=hypot(p-e²r0,z); V=sqrt((p-e²r0)²+(1-e²)z²); z0=b²z/(aV);
//   h=U(1-b²/(aV)); lat=atan((z+e'²z0)/p); lon=atan2(y,x)
TEST(Geodesy, EcefToGeodeticMatchesAClosedForm) {
    struct Case {
        EcefPosition ecef;
        GeodeticPosition expected;
    } const cases[] = {
        {{3911359, 350552, 5009054}, {52.0907028940, 5.1213989721, 55.1108}},
        {{3924687, 351726, 5001886}, {51.9563043662, 5.1211019376, 2637.8144}},
        {{-2700000, -4300000, 3850000}, {37.3570606769, -122.1249984404, 1703.8560}},
        {{-4646000, 2553000, -3534000}, {-33.8667373491, 151.2109875825, -327.3467}},
        {{1113000, -4843000, 3984000}, {38.9082097983, -77.0572361423, -625.2933}},
        {{6378137, 0, 0}, {0, 0, 0}},
        {{0, 6400000, 1000}, {0.0090125931, 90, 21863.0786}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.ecef.xMetres << " " << c.ecef.yMetres << " " << c.ecef.zMetres);
        const GeodeticPosition g = EcefToGeodetic(c.ecef);
        EXPECT_NEAR(g.latitudeDegrees, c.expected.latitudeDegrees, 1e-9);
        EXPECT_NEAR(g.longitudeDegrees, c.expected.longitudeDegrees, 1e-9);
        EXPECT_NEAR(g.heightMetres, c.expected.heightMetres, 1e-4);
    }
}

// At the poles the closed form above divides by zero; the height there is
// the distance beyond the semi-minor axis, b = a(1 - f) = 6356752.314245 m.
TEST(Geodesy, ThePolesAndBack) {
    constexpr double kSemiMinor = 6356752.314245;
    for (const double z : {kSemiMinor + 100.0, -(kSemiMinor - 30.0)}) {
        const GeodeticPosition g = EcefToGeodetic({0, 0, z});
        EXPECT_NEAR(std::abs(g.latitudeDegrees), 90.0, 1e-12);
        EXPECT_NEAR(g.heightMetres, std::abs(z) - kSemiMinor, 1e-6);
    }
    // Geodetic -> ECEF -> geodetic keeps a point to a micrometre of height.
    for (const GeodeticPosition p :
         {GeodeticPosition{89.9999, -45, 8000}, GeodeticPosition{-60.5, 179.999, -100},
          GeodeticPosition{10, -10, 36000000}}) {
        const GeodeticPosition back = EcefToGeodetic(GeodeticToEcef(p));
        EXPECT_NEAR(back.latitudeDegrees, p.latitudeDegrees, 1e-11);
        EXPECT_NEAR(back.longitudeDegrees, p.longitudeDegrees, 1e-11);
        EXPECT_NEAR(back.heightMetres, p.heightMetres, 1e-6);
    }
}

// East/north offsets against geodesics: the end points of a geodesic of a
// known length and start azimuth, from GeographicLib (python3-geographiclib):
//   Geodesic.WGS84.Direct(lat, lon, azimuth, length) -> lat2, lon2
// The plane's distance must be the geodesic's to a centimetre, and its
// bearing the start azimuth to a thousandth of a degree.
TEST(Geodesy, EastNorthAgreesWithGeodesics) {
    struct Case {
        double lat1, lon1, lat2, lon2, metres, azimuthDegrees;
    } const cases[] = {
        {52.0907, 5.1214, 52.099687216122, 5.121400000000, 1000, 0},
        {52.0907, 5.1214, 52.090699097177, 5.135990205258, 1000, 90},
        {52.0907, 5.1214, 52.084344618884, 5.111084632282, 1000, 225},
        {-33.8688, 151.2093, -33.857999450592, 151.219055130928, 1500, 37},
        {0, 179.9995, 0, -179.993313477727, 800, 90},  // across the date line
        {78.22, 15.65, 78.224475884596, 15.612001547256, 1000, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " az " << c.azimuthDegrees);
        const EastNorth en = EastNorthOf(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_NEAR(std::hypot(en.eastMetres, en.northMetres), c.metres, 0.01);
        const double bearing = std::atan2(en.eastMetres, en.northMetres) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(std::remainder(bearing - c.azimuthDegrees, 360.0), 0.0, 1e-3);
        // The other way round: the same distance.
        const EastNorth back = EastNorthOf(c.lat2, c.lon2, c.lat1, c.lon1);
        EXPECT_NEAR(std::hypot(back.eastMetres, back.northMetres), c.metres, 0.01);
    }
}

}  // namespace
