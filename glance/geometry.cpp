#include "glance/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trelvix {

SkyPoint SkyPlotPoint(double azimuthDegrees, double elevationDegrees) {
    const double elevation = std::clamp(elevationDegrees, 0.0, 90.0);
    const double radius = (90.0 - elevation) / 90.0;
    const double azimuth = azimuthDegrees * std::numbers::pi / 180.0;
    return {radius * std::sin(azimuth), radius * std::cos(azimuth)};
}

EastNorth MeanOf(const EastNorth* points, size_t count) {
    if (count == 0) return {0, 0};
    double east = 0, north = 0;
    for (size_t i = 0; i < count; ++i) {
        east += points[i].eastMetres;
        north += points[i].northMetres;
    }
    return {east / static_cast<double>(count), north / static_cast<double>(count)};
}

namespace {

// The k-th smallest of the distances (k from 1), k = ceil(count * share).
double NearestHolding(double* distances, size_t count, double share) {
    auto k = static_cast<size_t>(std::ceil(static_cast<double>(count) * share - 1e-9));
    k = std::clamp<size_t>(k, 1, count);
    std::nth_element(distances, distances + (k - 1), distances + count);
    return distances[k - 1];
}

}  // namespace

Spread SpreadAbout(const EastNorth* points, size_t count, EastNorth centre, double* scratch) {
    Spread spread{count, 0, 0, 0};
    if (count == 0) return spread;
    double squares = 0;
    for (size_t i = 0; i < count; ++i) {
        const double east = points[i].eastMetres - centre.eastMetres;
        const double north = points[i].northMetres - centre.northMetres;
        squares += east * east + north * north;
        scratch[i] = std::hypot(east, north);
    }
    spread.twoDrmsMetres = 2.0 * std::sqrt(squares / static_cast<double>(count));
    // The 50 % radius first: nth_element for 95 % then works on a range whose
    // lower half is already below it.
    spread.cep50Metres = NearestHolding(scratch, count, 0.50);
    spread.cep95Metres = NearestHolding(scratch, count, 0.95);
    return spread;
}

}  // namespace trelvix
