// The views' geometry against figures worked out by hand.
#include "glance/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace trelvix;

namespace {

// Azimuth and elevation -> the plot, in units of its radius (x east, y
// north): the radius is (90 - elevation) / 90, the angle clockwise from north.
TEST(SkyPlot, AzimuthAndElevationToThePlot) {
    const double h = std::sqrt(0.5);  // sin 45° = cos 45°
    struct Case {
        double azimuth, elevation, x, y;
    } const cases[] = {
        {0, 0, 0, 1},            // north on the horizon: top
        {90, 0, 1, 0},           // east: right
        {180, 30, 0, -2.0 / 3},  // south, a third of the way up
        {270, 60, -1.0 / 3, 0},  // west, two thirds up
        {45, 45, h / 2, h / 2},  // north-east, half way
        {123, 90, 0, 0},         // the zenith, whatever the azimuth
        {360, 0, 0, 1},          // a whole turn is north
        {-90, 0, -1, 0},         // a negative azimuth turns the other way
        {315, -5, -h, h},        // below the horizon: on it
        {200, 95, 0, 0},         // past the zenith: at it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "az " << c.azimuth << " el " << c.elevation);
        const SkyPoint p = SkyPlotPoint(c.azimuth, c.elevation);
        EXPECT_NEAR(p.x, c.x, 1e-12);
        EXPECT_NEAR(p.y, c.y, 1e-12);
    }
}

// Ten points about (0, 0) at distances 5, 5, 5, 5, 1, 1, 2, 2, 10, 10:
// sorted 1 1 2 2 5 5 5 5 10 10. CEP50 is the 5th (ceil(10 * 0.5)): 5;
// CEP95 the 10th (ceil(9.5)): 10; the squares add to 4*25 + 2*1 + 2*4 +
// 2*100 = 310, so 2DRMS = 2 * sqrt(31) = 11.135528725660043.
const std::vector<EastNorth> kTen = {{3, 4},  {-3, -4}, {-4, 3}, {4, -3}, {1, 0},
                                     {-1, 0}, {0, 2},   {0, -2}, {6, 8},  {-6, -8}};

TEST(Spread, FiguresOfAPointSetWorkedByHand) {
    struct Case {
        const char* what;
        std::vector<EastNorth> points;
        EastNorth offset;  // added to every point (and so to the mean)
        double cep50, cep95, twoDrms;
    } const cases[] = {
        {"ten points about their mean", kTen, {0, 0}, 5, 10, 11.135528725660043},
        {"the same set moved away: figures about its mean",
         kTen,
         {1200.5, -830.25},
         5,
         10,
         11.135528725660043},
        {"one point", {{7, -2}}, {0, 0}, 0, 0, 0},
        // 1..20 in a row east: mean 10.5; distances 0.5, 0.5, 1.5, 1.5, ...,
        // 9.5, 9.5. CEP50: the 10th, 4.5; CEP95: the 19th, 9.5; squares
        // 2 * (0.25 + 2.25 + ... + 90.25) = 665, 2DRMS = 2 sqrt(33.25).
        {"twenty in a row",
         [] {
             std::vector<EastNorth> row;
             for (int i = 1; i <= 20; ++i) row.push_back({double(i), 0});
             return row;
         }(),
         {0, 0},
         4.5,
         9.5,
         2 * std::sqrt(33.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EastNorth> points = c.points;
        for (EastNorth& p : points) {
            p.eastMetres += c.offset.eastMetres;
            p.northMetres += c.offset.northMetres;
        }
        const std::vector<EastNorth> before = points;
        std::vector<double> scratch(points.size());
        const EastNorth mean = MeanOf(points.data(), points.size());
        const Spread s = SpreadAbout(points.data(), points.size(), mean, scratch.data());
        EXPECT_EQ(s.count, points.size());
        EXPECT_NEAR(s.cep50Metres, c.cep50, 1e-9);
        EXPECT_NEAR(s.cep95Metres, c.cep95, 1e-9);
        EXPECT_NEAR(s.twoDrmsMetres, c.twoDrms, 1e-9);
        for (size_t i = 0; i < points.size(); ++i) {  // the points stay as they were
            EXPECT_EQ(points[i].eastMetres, before[i].eastMetres);
            EXPECT_EQ(points[i].northMetres, before[i].northMetres);
        }
    }
}

// About a true position off the mean: the ten points about (0, 0) seen from
// (3, 4): distances from it 0, 10, 7.0711 (sqrt 50), 7.0711, 4.4721 (sqrt
// 20), 5.6569 (sqrt 32), 3.6056 (sqrt 13), 6.7082 (sqrt 45), 5, 15: sorted
// 0 3.61 4.47 5 5.66 6.71 7.07 7.07 10 15. CEP50 the 5th: sqrt 32; CEP95 the
// 10th: 15; squares 0+100+50+50+20+32+13+45+25+225 = 560, 2DRMS 2 sqrt 56.
TEST(Spread, AboutATruePosition) {
    std::vector<double> scratch(kTen.size());
    const Spread s = SpreadAbout(kTen.data(), kTen.size(), {3, 4}, scratch.data());
    EXPECT_NEAR(s.cep50Metres, std::sqrt(32.0), 1e-9);
    EXPECT_NEAR(s.cep95Metres, 15.0, 1e-9);
    EXPECT_NEAR(s.twoDrmsMetres, 2 * std::sqrt(56.0), 1e-9);
}

TEST(Spread, NoPoints) {
    const Spread s = SpreadAbout(nullptr, 0, {1, 1}, nullptr);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.cep50Metres, 0.0);
    EXPECT_EQ(s.twoDrmsMetres, 0.0);
    const EastNorth mean = MeanOf(nullptr, 0);
    EXPECT_EQ(mean.eastMetres, 0.0);
}

// The sky plot's numbers: dots of radius 4, labels 10 x 12, a plot of
// 200 x 200 unless a case says. In each case the label of mark `looked` is
// checked; the labels of the marks before it are placed first. A label
// stands 6 from its dot's centre on a side, 6 / sqrt(2) both ways on a
// diagonal.
TEST(SkyLabels, EachTakesTheFirstFreePlaceOrTheOneThatCoversLeast) {
    const double d = 6 * std::sqrt(0.5);
    struct Case {
        const char* what;
        std::vector<PlotPoint> marks;
        size_t looked;  // the mark whose label is checked
        double x, y;    // where its label's corner must be
        PlotBox bounds = {0, 0, 200, 200};
    } const cases[] = {
        {"alone: right", {{100, 100}}, 0, 106, 94},
        {"a dot on the right: left", {{100, 100}, {115, 100}}, 0, 84, 94},
        {"the dot on the right itself: right", {{100, 100}, {115, 100}}, 1, 121, 94},
        {"at the right edge: left", {{195, 100}}, 0, 179, 94},
        {"in the top right corner: below", {{195, 5}}, 0, 190, 11},
        // The middle one: a dot on its right, the first one's label on its left.
        {"a label on the left: above", {{100, 100}, {122, 100}, {137, 100}}, 1, 117, 82},
        {"dots on all four sides: above right",
         {{100, 100}, {112, 100}, {88, 100}, {100, 88}, {100, 112}},
         0,
         100 + d,
         100 - d - 12},
        // Every place reaches out of a 20 x 20 plot; right and left by
        // 6 x 12, the others by more.
        {"nowhere free: the first that covers least", {{10, 10}}, 0, 16, 4, {0, 0, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PlotBox> sizes(c.marks.size(), PlotBox{0, 0, 10, 12});
        std::vector<PlotBox> labels(c.marks.size());
        PlaceSkyLabels(c.marks.data(), sizes.data(), c.marks.size(), 4, c.bounds, labels.data());
        EXPECT_NEAR(labels[c.looked].x, c.x, 1e-9);
        EXPECT_NEAR(labels[c.looked].y, c.y, 1e-9);
        EXPECT_DOUBLE_EQ(labels[c.looked].width, 10);
        EXPECT_DOUBLE_EQ(labels[c.looked].height, 12);
    }
}

}  // namespace
