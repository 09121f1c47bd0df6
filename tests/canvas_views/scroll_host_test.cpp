/*
 * Checks how the scroll host sizes its document, reports the visible rectangle, centres on a
 * target and stacks the layers that fill the document. Most tests set the layout bounds first,
 * because these decide how far the scroll bars can go and so where a target can end up.
 * CentringModel stands on the other side of the centring handshake: a request sets a target, the
 * host carries it out, and the target is cleared again. Timed results are awaited through the
 * event loop, immediate ones are read straight after the call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/centring_handshake.h"
#include "support/canvas_print.h"

namespace kelvra {

// The canvas model's side of the centring handshake, as the scroll host sees it.
class CentringModel : public QObject {
    Q_OBJECT
public:
    const std::optional<CanvasRect>& pendingCenterTarget() const { return target_; }
    bool centerImmediately() const { return immediately_; }
    // An equal target returns without a signal. A repeated request therefore reaches the host only
    // if the earlier target was cleared in between. The member is set before the signal, so a slot
    // that asks for the target gets the new one.
    void setPendingCenterTarget(std::optional<CanvasRect> target) {
        if (target == target_) return;
        target_ = target;
        emit pendingCenterTargetChanged();
    }
    void setCenterImmediately(bool on) {
        if (on == immediately_) return;
        immediately_ = on;
        emit centerImmediatelyChanged();
    }

signals:
    void pendingCenterTargetChanged();
    void centerImmediatelyChanged();

private:
    std::optional<CanvasRect> target_;
    // Off by default, so a target set without it asks for an animated move.
    bool immediately_ = false;
};

namespace {

// {1060, 600, 450, 216} has its centre at (1060 + 225, 600 + 108) = (1285, 708).
CanvasPoint centreOf(const CanvasRect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

class CanvasScrollHostTest : public ::testing::Test {
protected:
    CanvasScrollHostTest() : host(design) {
        host.resize(800, 600);
        host.show();
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function
        // and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    QSize document() const { return host.contentLayer()->size(); }
    // QScrollBar limits a value to its range, so the bounds must be set first or the position
    // asked for is cut short.
    void scrollTo(int x, int y) {
        host.horizontalScrollBar()->setValue(x);
        host.verticalScrollBar()->setValue(y);
    }

    DesignEnvironment design;
    CanvasScrollHost host;
};

TEST_F(CanvasScrollHostTest, DocumentFollowsTheBoardAndTheWindow) {
    EXPECT_EQ(document(), QSize(1600, 1000)) << "an empty board";

    host.setLayoutBounds({100, 100, 1900, 400});  // cards reach x 2000 and y 500
    // The right edge at 2000 gets a margin of 100, which makes 2100. Downwards 500 + 100 = 600
    // stays under the minimum of 1000, so the minimum holds.
    EXPECT_EQ(document(), QSize(2100, 1000));

    host.resize(2400, 1300);
    QApplication::processEvents();
    EXPECT_EQ(document(), QSize(2400, 1300)) << "never smaller than the visible area";
    EXPECT_EQ(host.visibleRect(), (CanvasRect{0, 0, 2400, 1300}));

    host.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(document(), QSize(2100, 1000)) << "shrinks back to the board";

    host.setLayoutBounds({});
    EXPECT_EQ(document(), QSize(1600, 1000));
    host.setLayoutBounds({0, 0, std::numeric_limits<double>::quiet_NaN(), 1e300});
    // The width is not a number and leaves the minimum of 1600; the height stops at 2^24 - 1, the
    // largest size Qt gives a widget.
    EXPECT_EQ(document(), QSize(1600, 16'777'215))
        << "a bound that is not a number adds nothing; huge ones stop";
}

TEST_F(CanvasScrollHostTest, ReportsEachNewVisibleRectangleOnce) {
    host.setLayoutBounds({100, 100, 5000, 5000});
    QSignalSpy reports(&host, &CanvasScrollHost::visibleRectChanged);
    const CanvasRect before = host.visibleRect();

    host.horizontalScrollBar()->setValue(host.horizontalScrollBar()->value() + 1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).at(0).value<CanvasRect>(),
              (CanvasRect{before.x + 1, before.y, before.width, before.height}));

    // Neither setting the present value nor setting equal bounds may produce a report.
    host.horizontalScrollBar()->setValue(host.horizontalScrollBar()->value());
    host.setLayoutBounds({100, 100, 5000, 5000});
    EXPECT_EQ(reports.size(), 1) << "nothing changed, nothing reported";

    host.resize(900, 600);
    QApplication::processEvents();
    // A resize may pass through more than one visible rectangle, so the number is open and the
    // last report has to be right.
    EXPECT_GE(reports.size(), 2);
    EXPECT_EQ(reports.last().at(0).value<CanvasRect>().width, host.viewport()->width());
}

TEST_F(CanvasScrollHostTest, ImmediateCentringBringsTheTargetToTheMiddle) {
    host.setLayoutBounds({100, 100, 6000, 4000});
    struct Row {
        const char* name;
        CanvasRect target;
        CanvasPoint visibleCentre;
    };
    const double w = host.viewport()->width(), h = host.viewport()->height();
    // The document is 100 + 6000 + 100 = 6200 wide and 100 + 4000 + 100 = 4200 high. The first two
    // targets can stand in the middle; the last two would need scrolling past an edge, so the view
    // stops half a viewport from it.
    const Row rows[] = {
        {"a node and its children", {1060, 600, 450, 216}, {1285, 708}},
        {"far into the board", {4000, 3000, 260, 140}, {4130, 3070}},
        {"near the top-left corner: the scroll bars stop at the edge", {0, 0, 100, 100}, {w / 2, h / 2}},
        {"beyond the far corner",
         {1e300, 1e300, 10, 10},
         {document().width() - w / 2, document().height() - h / 2}},
    };
    for (const Row& r : rows) {
        // Starting again from the same place keeps a row from passing on the position left by the
        // row before.
        scrollTo(2000, 2000);
        host.centreOn(r.target, CentringMotion::immediate);
        EXPECT_EQ(host.centringAnimation(), nullptr) << r.name;
        EXPECT_EQ(centreOf(host.visibleRect()), r.visibleCentre) << r.name;
    }

    scrollTo(2000, 2000);
    // Converting a value that is not a number to an integer scroll position is undefined in C++,
    // so such a target has to be turned away before that.
    host.centreOn({std::numeric_limits<double>::quiet_NaN(), 0, 10, 10}, CentringMotion::immediate);
    EXPECT_EQ(host.visibleRect().x, 2000) << "a target that is not a number moves nothing";
}

TEST_F(CanvasScrollHostTest, AnimatedCentringEasesOutOverFourTenthsOfASecond) {
    host.setLayoutBounds({100, 100, 6000, 4000});
    const CanvasRect target{3000, 2000, 260, 140};
    host.centreOn(target, CentringMotion::animated);
    const QVariantAnimation* animation = host.centringAnimation();
    // The animation is inspected before the event loop runs, while it is certain to be the one
    // just started.
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 400);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutQuad);
    EXPECT_NE(centreOf(host.visibleRect()), centreOf(target)) << "not there at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(host.visibleRect()) == centreOf(target); }, 3000));

    design.accessibility().setReduceMotion(true);
    host.centreOn({500, 400, 200, 100}, CentringMotion::animated);
    EXPECT_EQ(host.centringAnimation(), nullptr) << "reduce motion: no animation";
    // The target's centre is (500 + 100, 400 + 50), reached without waiting although an animated
    // move was asked for.
    EXPECT_EQ(centreOf(host.visibleRect()), (CanvasPoint{600, 450}));
}

TEST_F(CanvasScrollHostTest, EveryCentringRequestIsCarriedOutAndCleared) {
    host.setLayoutBounds({100, 100, 6000, 4000});
    CentringModel model;
    followCentringRequests(model, host);
    const CanvasRect target{3000, 2000, 260, 140};

    requestImmediateCentring(model, target);
    // The wait leaves open whether the target is cleared during the request or from the event loop
    // later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.pendingCenterTarget(); }));
    EXPECT_FALSE(model.centerImmediately());
    EXPECT_EQ(host.centringAnimation(), nullptr) << "an immediate request does not animate";
    EXPECT_EQ(centreOf(host.visibleRect()), centreOf(target));

    // The user scrolls away; the same target again (the same concept, or the same minimap point)
    // must bring the view back.
    scrollTo(0, 0);
    // The model ignores a target equal to the one it holds, so this works because the first
    // request was cleared.
    requestImmediateCentring(model, target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.pendingCenterTarget(); }));
    EXPECT_EQ(centreOf(host.visibleRect()), centreOf(target));

    // Without the flag the request animates, and is cleared all the same.
    scrollTo(0, 0);
    model.setPendingCenterTarget(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.pendingCenterTarget(); }));
    // The target is already cleared while the animation still exists: clearing means that the host
    // took the request, not that the view has arrived.
    EXPECT_NE(host.centringAnimation(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(host.visibleRect()) == centreOf(target); }, 3000));
}

TEST_F(CanvasScrollHostTest, FillingLayersLieUnderTheContentAndFillTheDocument) {
    auto* card = new QWidget(host.contentLayer());
    card->setGeometry(200, 200, 180, 60);
    card->show();
    // Created without a parent; addFillingLayer makes the layers children of the content layer,
    // which then owns them.
    auto* background = new QWidget;
    auto* edges = new QWidget;
    host.addFillingLayer(background);
    host.addFillingLayer(edges);
    // Siblings are painted in child order, so a lower index lies further down. The card was added
    // first and must still end up after both layers.
    const QObjectList order = host.contentLayer()->children();
    EXPECT_LT(order.indexOf(background), order.indexOf(edges));
    EXPECT_LT(order.indexOf(edges), order.indexOf(card)) << "cards stay on top";

    host.setLayoutBounds({100, 100, 4000, 3000});
    EXPECT_EQ(background->geometry(), host.contentLayer()->rect());
    EXPECT_EQ(edges->size(), QSize(4200, 3200));
    // (290, 230) is the middle of the card. childAt skips hidden widgets, so finding edges at (50,
    // 50) also shows that the layer is visible.
    EXPECT_EQ(host.contentLayer()->childAt(290, 230), card);
    EXPECT_EQ(host.contentLayer()->childAt(50, 50), edges);
}

// The layers are children that die after the host's own members; a layer deleted earlier leaves
// the list. The sanitizer build reports a write into freed memory if teardown still reaches it.
TEST(CanvasScrollHostTeardown, LayersDeletedBeforeOrWithTheHost) {
    DesignEnvironment design;
    auto host = std::make_unique<CanvasScrollHost>(design);
    host->resize(400, 300);
    auto* early = new QWidget;
    auto* kept = new QWidget;
    host->addFillingLayer(early);
    host->addFillingLayer(kept);
    // Deleted while the host still lists it; the next change of bounds resizes the layers and must
    // not touch this one.
    delete early;
    host->setLayoutBounds({0, 0, 1000, 800});
    EXPECT_EQ(kept->size(), host->contentLayer()->size());
    QPointer<QWidget> watch(kept);
    // Destroys the host while design still exists. The layer goes with it, which the QPointer
    // shows by becoming null, so the test must not delete it.
    host.reset();
    EXPECT_TRUE(watch.isNull());
}

}  // namespace
}  // namespace kelvra

#include "scroll_host_test.moc"
