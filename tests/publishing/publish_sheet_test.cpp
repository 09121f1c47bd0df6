// The publish sheet over the real publishing model: what it shows for each state, its Publish
// rule, its buttons, the poster row and thumbnail, and pictures of it.

#include <algorithm>

#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "domain/entities/backend_error.h"
#include "domain/repositories/image_store.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/publishing/publish_to_market_sheet.h"
#include "publishing/publishing_fixture.h"
#include "shared/text.h"
#include "support/contrast.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Answers every address with a small gradient picture (or with `answer` when set) and records
// what was asked for.
class RecordingImages final : public ImageStore {
public:
    // Replaces the picture for all addresses while set. It is read outside the lock, so tests set
    // it before a load starts.
    std::optional<std::string> answer;
    std::optional<std::string> data(const ImageSource& source, std::stop_token) override {
        {
            // The lock covers the list alone and is released before the picture is drawn, so
            // `asked()` can be called from another thread without waiting for the encoding.
            std::lock_guard lock(mutex_);
            asked_.push_back(source.url);
        }
        if (answer) return answer;
        // The colours stay within 0 to 255 at this size: at the far corner red is 40 + 119 = 159
        // and blue is 160 + 67 = 227.
        QImage image(240, 136, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor(40 + x / 2, 90, 160 + y / 2));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Encoded as a real PNG, so the thumbnail has to decode the bytes as it would those of a
        // downloaded poster.
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }
    void clear() override {}
    void trim(double) override {}
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

// Adds a sheet to the publishing fixture. The sheet is given references to the design, the model
// and the pool, so it is declared after `design` and, as a derived member, goes away before the
// fixture's own parts.
struct SheetCase : PublishFixture {
    explicit SheetCase(bool withKeyStore = true) : PublishFixture(true, withKeyStore) {}

    DesignEnvironment design;
    std::shared_ptr<RecordingImages> images = std::make_shared<RecordingImages>();
    int marketOpened = 0;
    std::unique_ptr<PublishToMarketSheet> sheet;

    void show() {
        sheet = std::make_unique<PublishToMarketSheet>(
            design, PublishToMarketSheet::Models{*model, status},
            PublishToMarketSheet::Services{.images = images,
                                           .baseURL = client->baseURL().text(),
                                           .websiteBase = "https://kelvra.example",
                                           .openMarket = [this] { ++marketOpened; },
                                           .pool = &pool});
        sheet->show();
        // An ASSERT leaves just this function, so after a failure here the test body goes on with
        // its next line.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }
    // Looks a child up by object name and type. A missing child fails the test with its name and
    // comes back as null. The sheet exists once `show()` has run, so call that first.
    template <class W>
    W* find(const char* name) const {
        auto* w = sheet->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Asks whether the widget would show if the sheet did, so the answer follows what the sheet
    // itself hides and not the state of the window on the screen.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(sheet.get()); }
    QString textOf(const char* name) const { return find<QLabel>(name)->text(); }
    void fit() {
        // Wrapped labels learn their height after they get their width, and each change posts new
        // layout events, so one pass may not settle the size.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            sheet->adjustSize();
        }
        // As tall as its content needs at its width (a sheet is not bound by the test screen).
        const int w = PublishToMarketSheet::kWidth;
        // `heightForWidth` is -1 for a widget whose height does not depend on its width; the
        // maximum then keeps the size hint.
        sheet->resize(w, std::max(sheet->sizeHint().height(), sheet->heightForWidth(w)));
        QCoreApplication::processEvents();
    }
    // Opens the sheet with drafts written and the seller's handle locked.
    void openWithDrafts() {
        // The replies are queued in the order the drafts are asked for: overview, category, tags.
        // They must be in place before `openAndWait`, which prepares the listing.
        provider->reply("A course about how plants turn light into sugar, for curious learners.");
        provider->reply("Science");
        provider->reply("biology, plants, light");
        // The root and two sub-concepts make three concepts. The text and the video address set on
        // the nodes are what the formats line later reports as "video, text".
        board = addCourse("Photosynthesis", {"Light", "Chlorophyll"}, [](NodeInfo& n) {
            n.content = "text";
            n.videoTutorialURL = "https://cdn.example/v.mp4";
        });
        openAndWait(board);
    }
    Uuid board;
};

TEST(PublishSheet, PublishRuleFollowsTitlePriceCountAndBusy) {
    SheetCase f;
    const Uuid board = f.addCourse("Optics", {"Lenses"});
    // Starts from a listing that may be published, so each row below that turns the button off
    // does so by its own title or price.
    f.prepareListing(board, "10");
    f.show();
    auto* publish = f.find<QAbstractButton>("publish-publish");
    EXPECT_TRUE(publish->isEnabled());

    // The title counts once trimmed: blanks alone fail, while line breaks around "Optics" do no
    // harm. The price must be a number from 1 to 50 inclusive. Exponents are read, so 1e1 is 10,
    // but 1e400 overflows and "nan" is no amount. A leading space or currency sign is refused. The
    // limit is checked in cents: 50.009 rounds to 5001, above 5000.
    const struct {
        const char* title;
        const char* price;
        bool enabled;
    } rows[] = {
        {"   \t", "10", false},      {"Optics", "0.99", false},  {"Optics", "50.01", false},
        {"Optics", "abc", false},    {"Optics", "1", true},      {"Optics", "1.00", true},
        {"Optics", "50", true},      {"Optics", "$5", false},    {"Optics", " 5", false},
        {"Optics", "1e1", true},     {"Optics", "1e400", false}, {"Optics", "nan", false},
        {"Optics", "50.009", false},  // 5001 cents once rounded
        {"\nOptics\n", "10", true},
    };
    for (const auto& row : rows) {
        f.model->setPublishTitle(row.title);
        f.model->setPublishPrice(row.price);
        // Read straight after the setters with no event loop in between, so the button has to
        // follow the model at once.
        EXPECT_EQ(publish->isEnabled(), row.enabled) << row.title << " / " << row.price;
    }

    // No concept in the course (a board that cannot be read).
    f.openAndWait(Uuid::random());
    // Title and price are made valid again on the new board, which leaves the count of zero as the
    // reason for the disabled button.
    f.model->setPublishTitle("Optics");
    f.model->setPublishPrice("10");
    ASSERT_EQ(f.state().publishIncludedCount, 0);
    EXPECT_FALSE(publish->isEnabled());
}

TEST(PublishSheet, FormShowsDraftsLockedHandleCountsAndFormats) {
    SheetCase f;
    f.openWithDrafts();
    f.show();
    EXPECT_EQ(f.find<QLineEdit>("publish-title")->text(), "Photosynthesis");
    EXPECT_EQ(f.find<QPlainTextEdit>("publish-overview")->toPlainText().toStdString(),
              f.state().publishOverview);
    // The seller already has a shop handle, so the field shows it but cannot be edited; the
    // caption says why.
    EXPECT_FALSE(f.find<QLineEdit>("publish-shop-handle")->isEnabled());
    EXPECT_EQ(f.find<QLineEdit>("publish-shop-handle")->text(), "ada_teaches");
    EXPECT_EQ(f.textOf("publish-handle-caption"),
              QString::fromUtf8("🔒 Set once — this is your permanent profile URL."));
    EXPECT_EQ(f.textOf("publish-counts"),
              QString::fromUtf8(
                  "Course includes 3 of 3 concepts — right-click a concept → Exclude from Course to drop "
                  "it (its sub-concepts go too)"));
    EXPECT_EQ(f.textOf("publish-formats"), "Formats: video, text");
    EXPECT_FALSE(f.shown("publish-drafting"));
    EXPECT_FALSE(f.shown("publish-cancel-run"));
    EXPECT_FALSE(f.shown("publish-progress"));
    EXPECT_EQ(f.textOf("publish-media-caption"), "Videos & audio upload to the cloud and stream for buyers.");
    // The first click takes the media out, and the caption must change with it. The second click,
    // further down, puts the media back so that the pictures show the form as it opened.
    f.find<QCheckBox>("publish-include-media")->click();
    EXPECT_FALSE(f.state().publishIncludeMedia);
    EXPECT_EQ(f.textOf("publish-media-caption"),
              QString::fromUtf8("Media excluded — buyers get text + chat only."));
    // Typing goes straight to the model.
    QTest::keyClicks(f.find<QLineEdit>("publish-price"), "12.5");
    // The state holds exactly the typed characters, which also shows that the price field was
    // empty when the sheet opened.
    EXPECT_EQ(f.state().publishPrice, "12.5");

    f.find<QCheckBox>("publish-include-media")->click();
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(), QStringLiteral("publish-sheet-form"));
    f.design.accessibility().setTextScale(1.5);
    // Larger text needs more height, so the sheet is measured again before each new picture.
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(), QStringLiteral("publish-sheet-form-text-scale-1.5"));
}

TEST(PublishSheet, UnlockedHandleAndNoFormats) {
    SheetCase f;
    // A second account that has not chosen a handle yet. The client is switched to it before the
    // board is opened, because the handle is looked up while the listing is prepared.
    FakeAccount newcomer;
    newcomer.email = "new@example.com";
    newcomer.password = "pw";
    f.backend.addAccount(newcomer);
    const TokenPair pair = f.backend.issueTokens("new@example.com");
    f.client->setActiveAccount(std::string("new@example.com"));
    f.client->setTokens(pair.access, pair.refresh);
    f.openAndWait(f.addCourse("Optics"));
    f.show();
    EXPECT_TRUE(f.find<QLineEdit>("publish-shop-handle")->isEnabled());
    EXPECT_EQ(f.textOf("publish-handle-caption"),
              QString::fromUtf8(
                  "Chosen once, permanently: 3–20 lowercase letters, numbers, or underscore (no spaces)."));
    // The concept was added without text or video, so there is no format to name and the whole
    // line is hidden.
    EXPECT_FALSE(f.shown("publish-formats"));
}

TEST(PublishSheet, BusyRunShowsProgressAndTheSmallCancel) {
    SheetCase f;
    f.openWithDrafts();
    f.model->setPublishPrice("19.99");
    f.model->setPublishIncludeMedia(false);
    f.show();
    // The request is held without an answer, which freezes the run at 0.3. Bar, percentage and
    // buttons can then be checked and photographed without racing the end of the run.
    f.backend.script("POST", "/api/courses", Answer::stalled());
    f.find<QAbstractButton>("publish-publish")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.backend.heldCount() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state().publishProgress == 0.3; }, 10000));
    EXPECT_TRUE(f.shown("publish-progress"));
    EXPECT_EQ(f.textOf("publish-percent"), "30%");
    EXPECT_TRUE(f.shown("publish-cancel-run"));
    EXPECT_FALSE(f.find<QAbstractButton>("publish-publish")->isEnabled());
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(), QStringLiteral("publish-sheet-busy"));
    f.design.accessibility().setTextScale(1.5);
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(), QStringLiteral("publish-sheet-busy-text-scale-1.5"));

    // The small Cancel stops it.
    f.find<QAbstractButton>("publish-cancel-run")->click();
    // No wait here: the click itself must end the busy state and set the message, although the
    // server still holds the request.
    EXPECT_FALSE(f.state().publishBusy);
    EXPECT_EQ(f.find<QLabel>("publish-error")->text(), "Publishing cancelled.");
    EXPECT_FALSE(f.shown("publish-cancel-run"));
    f.backend.release();
}

// The header's Cancel during a run stops the run, as the small one does, and the sheet stays to
// say how it ended: a listing on its way may be on the Market all the same. Then it closes.
TEST(PublishSheet, TheHeadersCancelStopsARunAndTheSheetSaysHowItEnded) {
    SheetCase f;
    const Uuid board = f.addCourse("Optics");
    f.prepareListing(board);
    f.model->setPublishIncludeMedia(false);
    // The sheet is built directly and not by the main window, so the flag that stands for "sheet
    // open" is set by hand. The checks below read it to tell whether Cancel closed the sheet.
    f.status.setShowPublishSheet(true);
    f.show();
    f.backend.script("POST", "/api/courses", Answer::stalled());
    // Connected before the click, so the end of the run cannot slip past unseen.
    QSignalSpy finished(f.model.get(), &CoursePublishingModel::publishFinished);
    f.find<QAbstractButton>("publish-publish")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.backend.heldCount() == 1; }, 10000));
    f.find<QAbstractButton>("publish-header-cancel")->click();
    EXPECT_TRUE(f.status.showPublishSheet()) << "the sheet stays while the run ends";
    // The cancel shows in two steps. Busy ends and the short text appears at once; when
    // `publishFinished` arrives, a longer text replaces it, because the listing was already being
    // sent and its fate is unknown.
    EXPECT_FALSE(f.state().publishBusy);
    EXPECT_EQ(f.textOf("publish-error"), "Publishing cancelled.");
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(
        f.textOf("publish-error").startsWith("Publishing cancelled while the listing was being sent"));
    EXPECT_FALSE(f.state().publishSuccess);
    // Nothing runs any more: Cancel closes the sheet.
    f.find<QAbstractButton>("publish-header-cancel")->click();
    EXPECT_FALSE(f.status.showPublishSheet());
    f.backend.release();
}

// Cutting keeps "100%" for a finished run: 0.999 gives 99.9 and shows as 99%, where rounding would
// show 100% too early.
TEST(PublishSheet, PercentIsCutNotRounded) {
    EXPECT_EQ(PublishToMarketSheet::percentText(0.456), "45%");
    EXPECT_EQ(PublishToMarketSheet::percentText(0.999), "99%");
    EXPECT_EQ(PublishToMarketSheet::percentText(1.0), "100%");
    EXPECT_EQ(PublishToMarketSheet::percentText(0.0), "0%");
}

TEST(PublishSheet, ServerMessageIsPlainWrappedText) {
    SheetCase f;
    const Uuid board = f.addCourse("Optics");
    f.prepareListing(board);
    f.model->setPublishIncludeMedia(false);
    std::string markup;
    while (markup.size() < 10240) markup += "<b>bold</b> <a href='x'>link</a> ";
    f.backend.script("POST", "/api/courses", Answer::error(400, markup));
    f.show();
    ASSERT_TRUE(f.publishAndWait());
    auto* error = f.find<QLabel>("publish-error");
    // With plain text the label shows the tags as characters. Automatic detection could take the
    // server's answer for rich text and render its bold type and links.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_TRUE(error->wordWrap());
    EXPECT_EQ(error->text().toStdString(), f.state().publishError.value_or(""));
    EXPECT_TRUE(error->text().contains("<b>"));
    // More than 10,000 characters must wrap inside the sheet; a label that did not wrap would push
    // it wider.
    EXPECT_LE(f.sheet->width(), PublishToMarketSheet::kWidth);
}

TEST(PublishSheet, AnEightMebibyteServerTextReachesTheLabelAndTheLogAsOneBoundedLine) {
    SheetCase f;
    const Uuid board = f.addCourse("Optics");
    f.prepareListing(board);
    f.model->setPublishIncludeMedia(false);
    std::string huge;
    while (huge.size() < (8u << 20)) huge += "<p>Internal Server Error</p>\n";
    f.backend.script("POST", "/api/courses", Answer::error(500, huge));
    f.show();
    ASSERT_TRUE(f.publishAndWait());
    const std::string shown = f.find<QLabel>("publish-error")->text().toStdString();
    // The expected text comes from the same bounding function applied to the full answer, so sheet
    // and domain must agree on where the text is cut.
    EXPECT_EQ(shown, BackendError::server(500, huge).boundedMessage());
    // The line break between two paragraphs has become a single space, which is what makes the
    // text one line.
    EXPECT_TRUE(shown.starts_with("<p>Internal Server Error</p> <p>"));
    // The limit counts graphemes, the characters a user sees, and not bytes.
    EXPECT_LE(text::graphemeCount(shown), BackendError::kUserTextLimit);
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    // Every entry of the run's log quotes at most the bounded text.
    bool quoted = false;
    for (const auto& record : f.log->records()) {
        const std::string entry = record.message + " " + record.details.value_or("");
        // At least one entry must quote the bounded text. Without this, the size checks would also
        // pass on a log that left the error out.
        quoted = quoted || entry.find(shown) != std::string::npos;
        EXPECT_LT(entry.size(), 4096u) << record.message;
    }
    EXPECT_TRUE(quoted);
}

TEST(PublishSheet, SuccessWithAReadyPosterLoadsTheThumbnailFromTheBaseAddress) {
    SheetCase f;
    f.openWithDrafts();
    f.model->setPublishPrice("19.99");
    f.model->setPublishIncludeMedia(false);
    // The server answers with a path and no host; the sheet has to put the base address in front
    // before it asks for the picture.
    f.backend.script("POST", "/api/courses/{id}/poster-attach",
                     Answer::json(200, R"({"url":"/posters/c1.png"})"));
    f.show();
    // The poster ends separately from the publish, so its spy is connected before the run starts.
    QSignalSpy poster(f.model.get(), &CoursePublishingModel::posterFinished);
    ASSERT_TRUE(f.publishAndWait());
    ASSERT_TRUE(poster.wait(10000));
    // The picture is loaded after the poster's address is known, so `posterFinished` alone does
    // not mean that the thumbnail has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.sheet->thumbnail()->hasImage(); }, 10000));
    // Comparing the whole list also proves that the picture was asked for once.
    EXPECT_EQ(f.images->asked(), std::vector<std::string>{f.backend.baseUrl() + "/posters/c1.png"});
    EXPECT_TRUE(f.shown("publish-success"));
    EXPECT_FALSE(f.shown("publish-title"));
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(), QStringLiteral("publish-sheet-success-ready"));
    f.design.accessibility().setTextScale(1.5);
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(),
                          QStringLiteral("publish-sheet-success-ready-text-scale-1.5"));

    f.find<QAbstractButton>("publish-view-on-market")->click();
    EXPECT_EQ(f.marketOpened, 1);
    f.find<QAbstractButton>("publish-done")->click();
    EXPECT_FALSE(f.status.showPublishSheet());
}

TEST(PublishSheet, SuccessWithAFailedPosterOffersRetry) {
    SheetCase f(false);  // no key store: the fallback cannot run
    f.openWithDrafts();
    f.model->setPublishPrice("19.99");
    f.model->setPublishIncludeMedia(false);
    // A success status without an address in the body counts as a failed poster. The next resort
    // needs an OpenAI key, and the message names both causes.
    f.backend.script("POST", "/api/courses/{id}/poster-attach", Answer::json(200, "{}"));
    f.show();
    QSignalSpy poster(f.model.get(), &CoursePublishingModel::posterFinished);
    ASSERT_TRUE(f.publishAndWait());
    ASSERT_TRUE(poster.wait(10000));
    EXPECT_EQ(f.textOf("publish-poster-message"),
              QString::fromUtf8("Server poster failed and no OpenAI key is set in Settings → AI Provider."));
    EXPECT_TRUE(f.shown("publish-poster-retry"));
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(), QStringLiteral("publish-sheet-success-failed"));
    f.design.accessibility().setTextScale(1.5);
    f.fit();
    grabInBothAppearances(f.design, f.sheet.get(),
                          QStringLiteral("publish-sheet-success-failed-text-scale-1.5"));

    // Retry starts again from the server.
    f.backend.script("POST", "/api/courses/{id}/poster-attach",
                     Answer::json(200, R"({"url":"/posters/again.png"})"));
    // Drops the signal of the first attempt, so the spy holds the result of the retry alone.
    poster.clear();
    f.find<QAbstractButton>("publish-poster-retry")->click();
    ASSERT_TRUE(poster.wait(10000));
    EXPECT_EQ(f.state().posterState.text, "/posters/again.png");
}

// In its window over the main window (as the main window presents it), at text scale 1.5 in the
// dark: the window is named, never taller than the main window (the form scrolls inside, whole
// in width), the fields' edges and the switches' boxes stand out, and after a publish the window
// shrinks to the success view with "Done" alone.
TEST(PublishSheet, InItsWindowOverTheMainWindowItFitsReadsAndShrinksAfterAPublish) {
    SheetCase f;
    f.openWithDrafts();
    f.model->setPublishPrice("19.99");
    f.model->setPublishIncludeMedia(false);
    f.design.accessibility().setTextScale(1.5);
    f.design.setDarkAppearance(true);
    // Declared before the dialog, its child: locals are destroyed in reverse order, so the dialog
    // goes first and the parent does not try to delete an object on the stack.
    QWidget main;
    main.resize(900, 560);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QDialog dialog(&main);
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(0, 0, 0, 0);
    // This sheet belongs to the dialog, and `f.sheet` stays empty. The helpers `find`, `shown` and
    // `fit` work on `f.sheet`, so the test looks the children up itself.
    auto* sheet =
        new PublishToMarketSheet(f.design, PublishToMarketSheet::Models{*f.model, f.status},
                                 PublishToMarketSheet::Services{.images = f.images,
                                                                .baseURL = f.client->baseURL().text(),
                                                                .websiteBase = "https://kelvra.example",
                                                                .openMarket = {},
                                                                .pool = &f.pool},
                                 &dialog);
    column->addWidget(sheet);
    dialog.resize(dialog.sizeHint());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::processEvents();

    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&dialog);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->text(QAccessible::Name), "Export to Market");
    auto* scroll = sheet->findChild<QScrollArea*>("publish-scroll");
    ASSERT_TRUE(scroll);
    // Over a tall main window the whole form shows; over a short one it scrolls inside a window
    // no taller than the main window.
    main.resize(900, 1600);
    // Each resize of the main window is paired with a changed tags text, which gives the sheet a
    // change in the model to lay itself out on.
    f.model->setPublishTags("biology, plants, light, leaves");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() == 0; }))
        << "the whole form in view over a tall window";
    EXPECT_TRUE(sheet->findChild<QWidget*>("publish-publish")->isVisible());
    main.resize(900, 560);
    f.model->setPublishTags("biology, plants, light");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog.height() <= main.height() - PublishToMarketSheet::kFrameAllowance; }));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the form scrolls inside";
    for (const char* name : {"publish-title", "publish-category", "publish-tags"}) {
        QWidget* field = sheet->findChild<QWidget*>(name);
        ASSERT_TRUE(field);
        // Maps the right edge of the field into the viewport; an edge beyond the viewport's width
        // would mean a field cut off at the side.
        EXPECT_LE(field->mapTo(scroll->viewport(), QPoint(field->width(), 0)).x(),
                  scroll->viewport()->width())
            << name << " whole in width";
    }

    // The edges of the fields and the boxes of the switches against the sheet.
    const SVTheme& theme = f.design.theme();
    auto* title = sheet->findChild<QWidget*>("publish-title");
    const QImage field = title->grab().toImage();
    // Takes the strongest contrast among the first three pixels at half height, since the border
    // need not lie exactly on the first column.
    double edge = 0;
    for (int x = 0; x < 3; ++x)
        edge =
            std::max(edge, contrastRatio(field.pixelColor(x, field.height() / 2), theme.solvarineBackground));
    // 3:1 is the WCAG minimum for the outlines of controls; the small allowance covers colours
    // rounded to whole pixel values.
    EXPECT_GE(edge, 3.0 - 0.05) << "the field's edge";
    auto* media = sheet->findChild<QWidget*>("publish-include-media");
    auto* override = sheet->findChild<QWidget*>("publish-override");
    ASSERT_TRUE(media && override);
    const QImage box = override->grab().toImage();  // on: filled with the accent colour
    int filled = 0;                                 // the widest run of the accent colour on a line
    for (int y = 0; y < box.height(); ++y) {
        // Counts the matching pixels of the line even where a tick mark parts them, so the mark
        // lowers the count but does not end it.
        int line = 0;
        for (int x = 0; x < box.width(); ++x)
            if (contrastRatio(box.pixelColor(x, y), theme.accentBlue) < 1.1) ++line;
        filled = std::max(filled, line);
    }
    // At scale 1.5 a 14 pixel box becomes 21, and 4 are allowed for the border and corners, so 17
    // are wanted. A box that stayed at 14 would fail.
    const int wanted = static_cast<int>(14 * 1.5) - 4;
    EXPECT_GE(filled, wanted) << "the box grows with the text";
    grabInBothAppearances(f.design, &dialog, QStringLiteral("publish-sheet-window-text-scale-1.5"));

    // Measured with the form still showing; the success view is shorter, so the window must end up
    // below this height.
    const int before = dialog.height();
    ASSERT_TRUE(f.publishAndWait());
    ASSERT_TRUE(f.state().publishSuccess);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.height() < before; }))
        << "the window fits the success view";
    EXPECT_FALSE(sheet->findChild<QWidget*>("publish-header-cancel")->isVisibleTo(sheet)) << "Done alone";
    EXPECT_TRUE(sheet->findChild<QWidget*>("publish-done")->isVisibleTo(sheet));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() == 0; }))
        << "no room left over for scrolling: " << scroll->verticalScrollBar()->maximum();
    // The success view's texts wrap once the window has its new width: a busy machine gets there
    // a few layout passes later.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Hidden labels and labels on one line pass at once. A wrapping label must be as tall as
        // its text needs at its present width, give or take one pixel, or its last line would be
        // cut.
        const auto labels = sheet->findChildren<QLabel*>();
        return std::all_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return !label->isVisible() || !label->wordWrap() ||
                   label->heightForWidth(label->width()) <= label->height() + 1;
        });
    }));
    grabInBothAppearances(f.design, &dialog, QStringLiteral("publish-sheet-window-success-text-scale-1.5"));
    f.design.accessibility().setTextScale(1.0);
}

TEST(PublishSheet, ThumbnailFillsForUnusableAddressesAndBytes) {
    DesignEnvironment design;
    auto images = std::make_shared<RecordingImages>();
    TaskPool pool;
    // The first three addresses are refused before anything is asked for; the last is fetched, but
    // its bytes do not decode. Both ways must end in the same plain fill.
    const struct {
        const char* name;
        std::string address;
        std::optional<std::string> bytes;
        bool requested;
    } rows[] = {
        {"spaces", "http://127.0.0.1:1/posters/a b.png", {}, false},
        {"10 KB", "http://127.0.0.1:1/" + std::string(10240, 'a'), {}, false},
        {"no scheme", "/posters/a.png", {}, false},
        {"not an image", "http://127.0.0.1:1/posters/a.png", std::string("not a picture"), true},
    };
    for (const auto& row : rows) {
        // For the refused addresses this clears the answer, so the store would send a real
        // picture. If one of them were let through, `hasImage()` would give it away.
        images->answer = row.bytes;
        // The store is shared by the rows and its list keeps growing, so each row compares the
        // size before and after.
        const std::size_t before = images->asked().size();
        PosterThumbnail thumbnail(design, images, &pool);
        QSignalSpy settled(&thumbnail, &PosterThumbnail::settled);
        thumbnail.setAddress(row.address);
        // A refused address may settle inside `setAddress`, before the wait begins. `wait` sees
        // later signals alone, so the count is checked first.
        ASSERT_TRUE(settled.count() > 0 || settled.wait(10000)) << row.name;
        EXPECT_FALSE(thumbnail.hasImage()) << row.name;
        EXPECT_EQ(images->asked().size() - before, row.requested ? 1u : 0u) << row.name;
        // The fill: the secondary colour at 15 % over nothing.
        const QImage picture = thumbnail.grab().toImage();
        // A pixel in the picture area must not be fully transparent, which shows that the fill was
        // painted in place of a picture.
        EXPECT_GT(picture.pixelColor(60, 34).alpha(), 0) << row.name;
    }
    // Joins the two parts without escaping the space; the first row above shows that the thumbnail
    // then refuses such an address.
    EXPECT_EQ(PublishToMarketSheet::thumbnailAddress("http://127.0.0.1:8080", "/posters/x y.png"),
              "http://127.0.0.1:8080/posters/x y.png");
}

}  // namespace
}  // namespace kelvra::test
