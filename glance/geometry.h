// The views' geometry: a satellite's place on the sky plot, and the spread
// of a set of positions about a centre.
#pragma once

#include <cstddef>

#include "receiver/geodesy.h"

namespace trelvix {

// A point of the sky plot in units of its radius: x east, y north, the
// zenith at (0, 0), the horizon on the unit circle. Elevations below the
// horizon are drawn on it; azimuths of any turn are taken modulo 360.
struct SkyPoint {
    double x, y;
};
SkyPoint SkyPlotPoint(double azimuthDegrees, double elevationDegrees);

// The spread of `count` points (metres east and north) about `centre`:
// CEP50 and CEP95 are the radii of the smallest circles about the centre that
// hold at least half and at least 95 % of the points (the k-th nearest, k the
// count times the share rounded up); 2DRMS is twice the root of the mean
// squared distance. `scratch` holds `count` doubles (the distances); the
// points are not changed.
struct Spread {
    size_t count;
    double cep50Metres, cep95Metres, twoDrmsMetres;
};
Spread SpreadAbout(const EastNorth* points, size_t count, EastNorth centre, double* scratch);

// The mean of `count` points; (0, 0) for none.
EastNorth MeanOf(const EastNorth* points, size_t count);

}  // namespace trelvix
