// Positions on the WGS-84 ellipsoid: earth-centred, earth-fixed (ECEF)
// coordinates to latitude, longitude and height and back, and the local
// east/north offset of one position from another. Plain functions, no state.
#pragma once

namespace trelvix {

struct GeodeticPosition {
    double latitudeDegrees;   // north positive
    double longitudeDegrees;  // east positive, -180 to 180
    double heightMetres;      // above the ellipsoid
};

struct EcefPosition {
    double xMetres, yMetres, zMetres;
};

GeodeticPosition EcefToGeodetic(const EcefPosition& ecef);
EcefPosition GeodeticToEcef(const GeodeticPosition& geodetic);

// Metres east and north of `origin` at which `point` lies, in the plane that
// touches the ellipsoid at the origin (the point's height taken as the
// origin's). Over a few kilometres this is the ground distance to well
// under a centimetre.
struct EastNorth {
    double eastMetres, northMetres;
};
EastNorth EastNorthOf(double originLatitudeDegrees, double originLongitudeDegrees,
                      double latitudeDegrees, double longitudeDegrees);

}  // namespace trelvix
