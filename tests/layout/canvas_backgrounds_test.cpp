#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/layout/canvas_backgrounds.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;
using namespace kelvra::backgrounds;

namespace {

using kelvra::test::kInf;
using kelvra::test::kNaN;

TEST(CanvasBackgrounds, GridLinePositions) {
    struct Row {
        const char* name;
        double extent, from, to;
        std::vector<double> lines;
    };
    // Lines lie on multiples of 24 from 0 to the extent, limited to the range from..to with both
    // ends included. In the 1e7 row, 416,666 × 24 = 9,999,984 is the only hit: the line before it
    // is below 9,999,970 and the next, 10,000,008, is past the extent.
    const Row rows[] = {
        {"100 wide", 100, -kInf, kInf, {0, 24, 48, 72, 96}},
        {"50 high", 50, -kInf, kInf, {0, 24, 48}},
        {"exactly 48: the far bound is inclusive", 48, -kInf, kInf, {0, 24, 48}},
        {"zero extent: the line on the edge", 0, -kInf, kInf, {0}},
        {"only the exposed part", 1000, 30, 100, {48, 72, 96}},
        {"exposed bounds on lines", 1000, 48, 96, {48, 72, 96}},
        {"far out on a large document", 1e7, 9'999'970, kInf, {9'999'984}},
        {"negative extent", -1, -kInf, kInf, {}},
        {"extent that is not a number", kNaN, -kInf, kInf, {}},
        {"infinite extent", kInf, 0, 100, {}},
    };
    // Exact comparison of doubles works here because multiples of 24 of this size have no rounding
    // error.
    for (const Row& r : rows) EXPECT_EQ(gridLines(r.extent, r.from, r.to), r.lines) << r.name;
}

TEST(CanvasBackgrounds, ParticlesAtTimeZeroStartAtTheirOffsets) {
    // Particle i starts at (1000 sin 3.7i, 1000 cos 2.1i), brought into the 800 × 600 field.
    const std::vector<CanvasPoint> expected = {
        {270.16385909150665, 95.1538954001424},
        {98.70809581162689, 109.73917865930059},
        {605.4474117960109, 399.85863638341505},
    };
    // Particles are numbered from 1, so points[0] is i = 1. For i = 2, 1000 sin 7.4 is about
    // 898.7, less 800 gives 98.7; 1000 cos 4.2 is about -490.3, plus 600 gives 109.7.
    const auto points = particlePositions(3, 0, {800, 600});
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-9) << "particle " << i + 1;
        EXPECT_NEAR(points[i].y, expected[i].y, 1e-9) << "particle " << i + 1;
    }
}

TEST(CanvasBackgrounds, ParticlesDriftAtTheirOwnSpeedAndWrap) {
    const CanvasSize size{800, 600};
    // After 1000 s each has moved 1000 × its velocity, wrapped round the field.
    const std::vector<CanvasPoint> at1000 = {
        {779.0576916270729, 162.1544451468535},
        {790.7435356116239, 485.3548823652018},
        {157.30932494525405, 345.2300848546039},
    };
    const auto points = particlePositions(3, 1000, size);
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The tolerance is wider than at time zero because 1000 seconds magnify the rounding error
        // of the velocity.
        EXPECT_NEAR(points[i].x, at1000[i].x, 1e-6) << "particle " << i + 1;
        EXPECT_NEAR(points[i].y, at1000[i].y, 1e-6) << "particle " << i + 1;
        EXPECT_GE(points[i].x, 0);
        EXPECT_LT(points[i].x, size.width);
    }
    // The same time always gives the same picture; one second later every particle moved by its
    // velocity (first particle: (10.109, -3.533)) modulo the size.
    EXPECT_EQ(particlePositions(36, 12345.5, size), particlePositions(36, 12345.5, size));
    // Neither coordinate crosses an edge in this second: x goes from about 779.06 to 789.17 and y
    // from 162.15 to 158.62.
    const auto later = particlePositions(1, 1001, size);
    EXPECT_NEAR(later[0].x, std::fmod(at1000[0].x + 10.108893832535566, 800), 1e-6);
    EXPECT_NEAR(later[0].y, at1000[0].y - 3.532999450253289, 1e-6);
}

TEST(CanvasBackgrounds, ParticleFieldWithNothingToShow) {
    struct Row {
        const char* name;
        std::int64_t count;
        double seconds;
        CanvasSize size;
    };
    const Row rows[] = {
        {"no particles", 0, 10, {800, 600}},
        {"a negative count counts as none", -5, 10, {800, 600}},
        {"zero width", 36, 10, {0, 600}},
        {"negative height", 36, 10, {800, -1}},
        {"a size that is not a number", 36, 10, {kNaN, 600}},
        {"a time that is not a number", 36, kNaN, {800, 600}},
        {"an infinite time", 36, kInf, {800, 600}},
    };
    for (const Row& r : rows) EXPECT_TRUE(particlePositions(r.count, r.seconds, r.size).empty()) << r.name;
    // A huge count is cut to the limit instead of being refused, which bounds the memory and work
    // of one call.
    EXPECT_EQ(particlePositions(1'000'000'000, 0, {800, 600}).size(),
              static_cast<std::size_t>(kMaxParticles));
}

TEST(CanvasBackgrounds, ParticlesCloserThanTheDistanceAreJoined) {
    const std::vector<CanvasPoint> points = {
        {0, 0},          {72, 96},  // exactly 120 from the first: not joined
        {72, 95.999},               // just under 120 from the first, 0.001 from the second
        {500, 500},                 // far from all
        {500, 380.0001},            // just under 120 above the fourth
    };
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    // The test is strictly "less than": 72² + 96² = 120², so points 0 and 1 stay apart. Pairs hold
    // the lower index first, and their order matters to this comparison.
    EXPECT_EQ(particleConnections(points, 120), (Pairs{{0, 2}, {1, 2}, {3, 4}}));
    EXPECT_TRUE(particleConnections({{0, 0}}, 120).empty());
    EXPECT_TRUE(particleConnections({}, 120).empty());
    // Comparing squares alone would treat -120 like 120, so the sign has to count.
    EXPECT_TRUE(particleConnections(points, -120).empty());
}

TEST(CanvasBackgrounds, ParticlesOnlyWhenWantedAndNothingReducesMotion) {
    // The first argument asks for particles; either of the other two being true brings back the
    // grid.
    EXPECT_EQ(chooseBackground(true, false, false), Background::particles);
    EXPECT_EQ(chooseBackground(false, false, false), Background::grid);
    EXPECT_EQ(chooseBackground(true, true, false), Background::grid);
    EXPECT_EQ(chooseBackground(true, false, true), Background::grid);
}

}  // namespace
