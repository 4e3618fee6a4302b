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

namespace {

// The area two boxes share.
double Shared(const PlotBox& a, const PlotBox& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

void PlaceSkyLabels(const PlotPoint* marks, const PlotBox* sizes, size_t count, double markRadius,
                    PlotBox bounds, PlotBox* labels) {
    const double gap = 2;  // between a dot and its label
    const double side = markRadius + gap;
    const double corner = side * std::numbers::sqrt2 / 2;  // the same gap on a diagonal
    for (size_t i = 0; i < count; ++i) {
        const PlotPoint m = marks[i];
        const double w = sizes[i].width, h = sizes[i].height;
        const PlotBox places[] = {
            {m.x + side, m.y - h / 2, w, h},             // right
            {m.x - side - w, m.y - h / 2, w, h},         // left
            {m.x - w / 2, m.y - side - h, w, h},         // above
            {m.x - w / 2, m.y + side, w, h},             // below
            {m.x + corner, m.y - corner - h, w, h},      // above right
            {m.x - corner - w, m.y - corner - h, w, h},  // above left
            {m.x + corner, m.y + corner, w, h},          // below right
            {m.x - corner - w, m.y + corner, w, h},      // below left
        };
        // What each place covers: dots, labels placed before, and the
        // part of it outside the plot. The first that covers nothing wins,
        // else the one that covers least.
        double least = -1;
        for (const PlotBox& place : places) {
            double covered = place.width * place.height - Shared(place, bounds);
            for (size_t j = 0; j < count; ++j) {
                const PlotBox dot{marks[j].x - markRadius, marks[j].y - markRadius, 2 * markRadius,
                                  2 * markRadius};
                covered += Shared(place, dot);
                if (j < i) covered += Shared(place, labels[j]);
            }
            if (least < 0 || covered < least) {
                least = covered;
                labels[i] = place;
            }
            if (covered == 0) break;
        }
    }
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
