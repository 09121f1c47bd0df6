/*
 * Renders the canvas background into images and compares single pixels with the theme's colours,
 * to pin down which background is shown and where it is drawn. A hand-driven clock decides the
 * time of a frame, so the particles stand at the same places on every run. Reduce motion, set on
 * the design environment the views share, switches a view from particles to the grid.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "domain/layout/canvas_backgrounds.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "shared/task.h"

namespace kelvra {
namespace {

using backgrounds::Background;

// A new QImage has a device pixel ratio of 1, so image pixel (x, y) is the view's own point (x,
// y).
QImage picture(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    return image;
}

// Sums the differences of red, green and blue and ignores alpha: (10, 20, 30) against (12, 20, 25)
// gives 2 + 0 + 5 = 7.
int distance(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

class CanvasBackgroundTest : public ::testing::Test {
protected:
    DesignEnvironment design;
    ManualTimeSource clock{fromReferenceSeconds(0)};  // 2001-01-01 00:00:00 UTC
};

TEST_F(CanvasBackgroundTest, ParticlesRunOnlyWhileWantedShownAndMotionAllowed) {
    struct Row {
        const char* name;
        bool enabled, reduceMotion, reduceAnimations;
        Background shown;
    };
    // Each later row changes one switch of the first, so a wrong background points to that switch.
    const Row rows[] = {
        {"particles enabled", true, false, false, Background::particles},
        {"particles off", false, false, false, Background::grid},
        {"reduce motion", true, true, false, Background::grid},
        {"reduce animations", true, false, true, Background::grid},
    };
    for (const Row& r : rows) {
        // Set for every row, because design outlives the row's view and would carry the last value
        // over.
        design.accessibility().setReduceMotion(r.reduceMotion);
        CanvasBackgroundView view(design, clock);
        view.setParticleSettings(r.enabled, r.reduceAnimations);
        EXPECT_FALSE(view.isAnimating()) << r.name << ": not shown yet";
        view.resize(400, 300);
        view.show();
        EXPECT_EQ(view.background(), r.shown) << r.name;
        EXPECT_EQ(view.isAnimating(), r.shown == Background::particles) << r.name;
        view.hide();
        EXPECT_FALSE(view.isAnimating()) << r.name << ": hidden";
    }

    // Switching reduce motion on while the field runs stops it and shows the grid.
    design.accessibility().setReduceMotion(false);
    // No particle settings are given here, so this part relies on particles being wanted by
    // default.
    CanvasBackgroundView view(design, clock);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(view.isAnimating());
    design.accessibility().setReduceMotion(true);
    EXPECT_EQ(view.background(), Background::grid);
    EXPECT_FALSE(view.isAnimating());
}

TEST_F(CanvasBackgroundTest, ParticlesAreDrawnWhereTheTimeSinceTwoThousandOnePutsThem) {
    CanvasBackgroundView view(design, clock);
    view.resize(800, 600);
    view.show();
    EXPECT_EQ(view.frameSeconds(), 0) << "the clock stands at 2001-01-01 00:00:00 UTC";

    const QColor dot = design.theme().particleColor;
    const auto expected = backgrounds::particlePositions(36, 0, {800, 600});
    const QImage atZero = picture(view);
    // The first particle starts at (270.16, 95.15).
    EXPECT_LT(distance(atZero.pixel(270, 95), dot), 12);
    // These positions come from the layout function itself; the fixed pixel above also catches a
    // change in that function. The casts cut 270.16 to 270, the pixel that holds the point.
    for (const CanvasPoint& p : expected) {
        EXPECT_LT(distance(atZero.pixel(static_cast<int>(p.x), static_cast<int>(p.y)), dot), 12)
            << "(" << p.x << ", " << p.y << ")";
    }

    // The clock moves first, since the new frame takes its time from it.
    clock.advance(std::chrono::seconds(100));
    view.advanceFrame();
    EXPECT_EQ(view.frameSeconds(), 100);
    const QImage later = picture(view);
    EXPECT_GT(distance(later.pixel(270, 95), dot), 60) << "the first particle has moved on";
}

TEST_F(CanvasBackgroundTest, GridLinesEveryTwentyFourPoints) {
    design.accessibility().setReduceMotion(true);  // particles wanted, but the grid is shown
    CanvasBackgroundView view(design, clock);
    view.resize(100, 50);
    view.show();
    const QImage image = picture(view);
    const QRgb background = design.theme().solvarineBackground.rgb();
    // Probing at y 10, and below at x 10, stays between the other direction's lines at 0 and 24,
    // so a hit comes from the line under test.
    for (int x : {0, 24, 48, 72, 96}) EXPECT_NE(image.pixel(x, 10), background) << "line at x " << x;
    for (int y : {0, 24, 48}) EXPECT_NE(image.pixel(10, y), background) << "line at y " << y;
    for (int x : {12, 30, 60, 99}) EXPECT_EQ(image.pixel(x, 10), background) << "between lines at x " << x;
}

TEST_F(CanvasBackgroundTest, NegativeParticleCountDrawsOnlyTheBackground) {
    CanvasBackgroundView view(design, clock, ParticleField{.count = -4});
    view.resize(300, 200);
    view.show();
    view.advanceFrame();
    const QImage image = picture(view);
    const QRgb background = design.theme().solvarineBackground.rgb();
    for (int y = 0; y < image.height(); ++y) {
        // ASSERT stops at the first wrong pixel instead of reporting up to 60,000 of them.
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), background) << x << ", " << y;
    }
}

}  // namespace
}  // namespace kelvra
