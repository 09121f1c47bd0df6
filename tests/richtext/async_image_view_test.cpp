/*
 * Drives AsyncImageView through loading, success, failure, zooming, hiding and a change of source.
 * Most tests use a fake store keyed by source: set supplies the bytes, hold keeps a load pending,
 * release lets it go on, and requests counts what the view asked for. The first test swaps in a
 * real ImageCache and a local HTTP server. A typical test prepares the store, shows a view, runs
 * the event loop until the expected phase, then checks image, size hint or labels. Preparation
 * comes first because showing the view is what starts its load.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include "data/images/image_cache.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/richtext/async_image_view.h"
#include "presentation/views/richtext/zoom_overlay.h"
#include "richtext/richtext_test_support.h"
#include "shared/base64.h"
#include "support/fake_http_server.h"
#include "support/png_grab.h"
#include "support/task_waits.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

using Phase = AsyncImageView::LoadPhase;

const ImageSource kFirst = ImageSource::remote("https://images.example/first.png");
const ImageSource kSecond = ImageSource::remote("https://images.example/second.png");

class AsyncImageViewTest : public ::testing::Test {
protected:
    // Without an explicit store the view gets the fixture's fake one. The size comes from the hint
    // taken before any picture has arrived, so clicks at small coordinates land inside the widget
    // whatever the picture turns out to be.
    std::unique_ptr<AsyncImageView> show(const ImageSource& source, AsyncImageView::Options options = {},
                                         std::shared_ptr<ImageStore> images = nullptr) {
        auto view = std::make_unique<AsyncImageView>(design, images ? images : store, source, options);
        view->resize(view->sizeHint());
        view->show();
        return view;
    }
    // qWaitFor keeps processing events while it polls, which lets asynchronous results reach the
    // view. It gives up after its default timeout and returns false, so callers assert on the
    // result before they look at the image.
    static bool reaches(AsyncImageView& view, Phase phase) {
        return QTest::qWaitFor([&] { return view.phase() == phase; });
    }

    // Fixture members outlive the views that test bodies hold as locals, so the design and the
    // store are still there when a view is destroyed.
    DesignEnvironment design;
    std::shared_ptr<test::FakeImageStore> store = std::make_shared<test::FakeImageStore>();
};

TEST_F(AsyncImageViewTest, InlineImagesNeedNoNetworkAndRemoteOnesComeThroughTheCache) {
    test::FakeHttpServer server;
    server.route("GET", "/cat.png",
                 [](test::HttpExchange& ex) { ex.respond(200, test::pictureBytes(30, 20)); });
    server.start();
    test::TempDir dir;
    auto cache = std::make_shared<ImageCache>(ImageCacheOptions{
        .directory = dir.path(), .maxBytes = 1 << 20, .memoryLimitBytes = 1 << 20, .fetcher = {}});

    auto inlineView = show(ImageSource::data(test::pictureBytes(12, 8), "image/png"), {}, cache);
    ASSERT_TRUE(reaches(*inlineView, Phase::loaded));
    EXPECT_EQ(inlineView->image().size(), QSize(12, 8));
    // Zero connections, not just zero requests: the inline bytes were decoded without the server
    // being contacted at all.
    EXPECT_EQ(server.connectionCount(), 0u);

    auto remoteView = show(ImageSource::remote(server.baseUrl() + "/cat.png"), {}, cache);
    ASSERT_TRUE(reaches(*remoteView, Phase::loaded));
    EXPECT_EQ(remoteView->image().size(), QSize(30, 20));
    EXPECT_EQ(server.requestCount(), 1u);

    // Other schemes reach no server at all: the view shows its failure tile.
    const std::string local = "127.0.0.1:" + std::to_string(server.port());
    // The address names the running server's own host and port, so a view that ignored the scheme
    // would raise the request count from 1 to 2.
    auto refused = show(ImageSource::remote("ftp://" + local + "/cat.png"), {}, cache);
    ASSERT_TRUE(reaches(*refused, Phase::failed));
    EXPECT_EQ(server.requestCount(), 1u);
}

struct SizeCase {
    const char* name;
    QSize picture;  // empty: the bytes are no picture
    // nullopt leaves the width unlimited, so the height limit alone decides the scale.
    std::optional<int> maxWidth;
    int maxHeight;
    QSize shown;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SizeCase. Without it a failing case would be reported as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class AsyncImageSizes : public AsyncImageViewTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AsyncImageSizes, FitWithinTheLimitsWithoutEnlarging) {
    const SizeCase& c = GetParam();
    // An empty size stands for bytes that arrive but do not decode, which is a different failure
    // from a store that has no bytes.
    store->set(kFirst, c.picture.isEmpty() ? std::string("<html>no picture</html>")
                                           : test::pictureBytes(c.picture.width(), c.picture.height()));
    auto view =
        show(kFirst, {.maxWidth = c.maxWidth, .maxHeight = c.maxHeight, .cornerRadius = 8, .altText = {}});
    ASSERT_TRUE(reaches(*view, c.picture.isEmpty() ? Phase::failed : Phase::loaded));
    EXPECT_EQ(view->sizeHint(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AsyncImageSizes,
    ::testing::Values(SizeCase{"small_stays_its_size", {100, 50}, 300, 320, {100, 50}},
                      SizeCase{"wide_shrinks_to_the_width", {1000, 500}, 300, 320, {300, 150}},
                      SizeCase{"tall_shrinks_to_the_height", {500, 1000}, 300, 320, {160, 320}},
                      SizeCase{"no_width_limit", {1000, 500}, std::nullopt, 320, {640, 320}},
                      SizeCase{"failure_tile", {}, 300, 320, {200, 150}},
                      SizeCase{"failure_tile_cut_by_small_limits", {}, 120, 100, {120, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsyncImageViewTest, PhasesSpeakTheirLabels) {
    // Holding the source before the view exists pins it in the loading phase, so the checks before
    // the release do not race with the load.
    store->hold(kFirst);
    store->set(kFirst, test::pictureBytes(40, 30));
    auto view =
        show(kFirst, {.maxWidth = {}, .maxHeight = 400, .cornerRadius = 8, .altText = QString("A cat")});
    EXPECT_EQ(view->phase(), Phase::loading);
    EXPECT_EQ(view->accessibleName(), "Loading image");
    // The placeholder size applies while loading, although the picture on its way is only 40x30.
    EXPECT_EQ(view->sizeHint(), QSize(200, 150));
    store->release(kFirst);
    ASSERT_TRUE(reaches(*view, Phase::loaded));
    EXPECT_EQ(view->accessibleName(), "A cat");
    EXPECT_EQ(view->accessibleDescription(), "Opens a larger preview");
    EXPECT_EQ(view->toolTip(), "Click to zoom");
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    // Qt's accessibility cache owns the returned interface, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);

    auto failed = show(kSecond);  // the store has no bytes for it
    ASSERT_TRUE(reaches(*failed, Phase::failed));
    EXPECT_EQ(failed->accessibleName(), "Image failed to load");
    EXPECT_TRUE(failed->toolTip().isEmpty());
    EXPECT_EQ(failed->focusPolicy(), Qt::NoFocus);
}

TEST_F(AsyncImageViewTest, WebpPicturesDecode) {
    const std::string webp = test::pictureBytes(24, 16, "WEBP");
    // Checked before the view is involved, so a missing plugin is not mistaken for a decoding
    // fault in the view.
    ASSERT_FALSE(webp.empty()) << "the Qt image formats plugin is missing";
    auto view = show(ImageSource::data(webp, "image/webp"));
    ASSERT_TRUE(reaches(*view, Phase::loaded));
    EXPECT_EQ(view->image().size(), QSize(24, 16));
}

TEST_F(AsyncImageViewTest, ClickOpensTheZoomSheetAndAClickAnywhereClosesIt) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    store->set(kFirst, test::pictureBytes(60, 40));
    auto* view = new AsyncImageView(design, store, kFirst, {});
    // Adding the view to the layout makes it a child of the window, which deletes it at the end of
    // the test.
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(reaches(*view, Phase::loaded));

    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(view->zoomOverlay());
    ZoomOverlay* zoom = view->zoomOverlay();
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_EQ(zoom->windowModality(), Qt::WindowModal);
    EXPECT_EQ(zoom->accessibleName(), QStringLiteral("Image preview — click to close"));
    EXPECT_EQ(zoom->imageLabel()->accessibleName(), "Zoomed image");
    // The 60x40 picture plus 80 on each axis gives 140x120. expandedTo takes the larger value per
    // axis, so the 200x150 minimum wins here.
    EXPECT_EQ(zoom->size(), QSize(140, 120).expandedTo(QSize(200, 150)));
    QTest::mouseClick(zoom, Qt::LeftButton, {}, QPoint(3, 3));  // on the backdrop
    // The overlay goes away through the event loop, so the test polls the view's accessor. The
    // local zoom pointer must not be used from here on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->zoomOverlay() == nullptr; }));

    // The keyboard and assistive technology open it too.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(view->zoomOverlay());
    QTest::mouseClick(view->zoomOverlay()->imageLabel(), Qt::LeftButton);  // on the image
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->zoomOverlay() == nullptr; }));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(view->zoomOverlay());
    // Closes the modal sheet before its window leaves scope.
    view->zoomOverlay()->reject();
}

TEST_F(AsyncImageViewTest, FailedImagesOpenNoSheet) {
    store->set(kFirst, std::string("not a picture"));
    auto view = show(kFirst);
    ASSERT_TRUE(reaches(*view, Phase::failed));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(view->zoomOverlay(), nullptr);
}

TEST_F(AsyncImageViewTest, ASupersededLoadNeverReplacesTheCurrentPicture) {
    store->set(kFirst, test::pictureBytes(10, 10));
    store->set(kSecond, test::pictureBytes(20, 20));
    store->hold(kFirst);
    auto view = show(kFirst);
    // The first load must have reached the store before the source changes; otherwise there would
    // be no late result to ignore.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->requests() == 1; }));
    view->setSource(kSecond);
    ASSERT_TRUE(reaches(*view, Phase::loaded));
    EXPECT_EQ(view->image().size(), QSize(20, 20));
    store->release(kFirst);  // the first load ends late
    // Gives the late result time to arrive. Checking at once would pass even if it were about to
    // overwrite the picture; the sizes 10 and 20 tell the two apart.
    test::settle();
    EXPECT_EQ(view->image().size(), QSize(20, 20));
    EXPECT_EQ(view->source(), kSecond);
}

TEST_F(AsyncImageViewTest, APictureStaysUntilTheNextLoadDecides) {
    store->set(kFirst, test::pictureBytes(10, 10));
    auto view = show(kFirst);
    ASSERT_TRUE(reaches(*view, Phase::loaded));
    store->hold(kSecond);
    view->setSource(kSecond);
    // The second request proves that the new load is under way, so the phase and picture checked
    // next are those shown during it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->requests() == 2; }));
    EXPECT_EQ(view->phase(), Phase::loaded) << "no placeholder in between";
    EXPECT_EQ(view->image().size(), QSize(10, 10));
    store->release(kSecond);  // no bytes for it
    ASSERT_TRUE(reaches(*view, Phase::failed));
    EXPECT_EQ(view->image().size(), QSize(10, 10)) << "the last good picture is kept";
}

TEST_F(AsyncImageViewTest, HidingStopsTheLoadAndShowingStartsItAgain) {
    store->set(kFirst, test::pictureBytes(10, 10));
    store->hold(kFirst);
    auto view = show(kFirst);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->requests() == 1; }));
    view->hide();
    test::settle();  // the held load saw its stop
    // A load stopped by hiding does not count as a failure: the phase stays at loading.
    EXPECT_EQ(view->phase(), Phase::loading);
    // Released before the view is shown again, so the second request is answered instead of being
    // held as well.
    store->release(kFirst);
    view->show();
    ASSERT_TRUE(reaches(*view, Phase::loaded));
    EXPECT_EQ(store->requests(), 2);
}

// A load that failed is tried again when the view comes back on screen; a loaded picture is not
// fetched again.
TEST_F(AsyncImageViewTest, AFailedLoadRunsAgainWhenTheViewShowsAgain) {
    // nullopt means the store cannot deliver at all, unlike the undecodable text used in other
    // tests.
    store->set(kFirst, std::nullopt);  // the bytes cannot be had, for now
    auto view = show(kFirst);
    ASSERT_TRUE(reaches(*view, Phase::failed));
    EXPECT_EQ(store->requests(), 1);
    store->set(kFirst, test::pictureBytes(10, 10));
    view->hide();
    view->show();
    ASSERT_TRUE(reaches(*view, Phase::loaded));
    EXPECT_EQ(store->requests(), 2);
    view->hide();
    view->show();
    // A needless reload would need time to reach the store; settling first makes the unchanged
    // count of 2 meaningful.
    test::settle();
    EXPECT_EQ(view->phase(), Phase::loaded);
    EXPECT_EQ(store->requests(), 2);
}

TEST_F(AsyncImageViewTest, TileAndImageScreenshots) {
    QWidget page;
    applyThemePalette(design, &page, &SVTheme::solvarineBackground);
    auto* row = new QHBoxLayout(&page);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    // This source stays held until the pictures are taken, which keeps the first tile in its
    // loading state.
    store->hold(kFirst);
    store->set(kSecond, test::pictureBytes(180, 120, "PNG", QColor(220, 120, 40)));
    auto* loading = new AsyncImageView(design, store, kFirst, {});
    auto* failed = new AsyncImageView(design, store, ImageSource::data("no picture", "image/png"), {});
    auto* loaded = new AsyncImageView(design, store, kSecond, {});
    for (auto* v : {loading, failed, loaded}) row->addWidget(v, 0, Qt::AlignTop);
    page.show();
    ASSERT_TRUE(reaches(*failed, Phase::failed));
    ASSERT_TRUE(reaches(*loaded, Phase::loaded));
    loaded->setFocus();
    // The size is set only after the phases are reached, because loading changes the hints: the
    // loaded view goes from the 200x150 placeholder to its 180x120 picture.
    page.resize(page.sizeHint());
    QApplication::processEvents();
    // The tiles draw their states themselves; the phases reached above are this test's check.
    test::grabInBothAppearances(design, &page, QStringLiteral("image-view-states"), true);
    // Lets the pending load go on before the page and its views are torn down.
    store->release(kFirst);
}

}  // namespace
}  // namespace kelvra
