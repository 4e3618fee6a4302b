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

// Where the PRN beside each mark of the sky plot goes, in the plot's pixels
// (y down). Mark i is a dot of radius `markRadius` centred at marks[i]; its
// label is sizes[i] large (their width and height). Each label in turn
// takes the first of eight places round its dot (right, left, above, below,
// then the diagonals) that stays within `bounds` and covers no dot and no
// label placed before it; when every place covers something, the one that
// covers least. Satellites close together in the sky (near the zenith,
// often) so keep their numbers apart and readable.
struct PlotPoint {
    double x, y;
};
struct PlotBox {
    double x, y, width, height;  // top left corner and size
};
void PlaceSkyLabels(const PlotPoint* marks, const PlotBox* sizes, size_t count, double markRadius,
                    PlotBox bounds, PlotBox* labels);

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
