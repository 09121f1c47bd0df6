/*
 * Follows a shared concept from its card to the preview: first the renderer's layout, texts and
 * picture, then the model that holds the pending picture, then the copy to the clipboard and to a
 * file, and last the sheet and its presenter. The card tests call the renderer directly, while the
 * model and preview tests go through the stored concept or a drawn card. Layouts are measured in
 * points and pictures in pixels, two to the point, so many checks convert between them. The
 * clipboard belongs to the application and the picture files live under the temporary folder, so
 * both are state outside the fixtures.
 */
#include <sys/stat.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>

#include "detail_window_fixture.h"
#include "presentation/design/sv_theme.h"
#include "presentation/viewmodels/share/share_image_model.h"
#include "presentation/views/share/share_card_renderer.h"
#include "presentation/views/share/share_image_copy.h"
#include "presentation/views/share/share_image_file.h"
#include "presentation/views/share/share_image_preview.h"
#include "shared/files.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;
using R = ShareCardRenderer;

// The picture's rows from `top` to `bottom` (in points) hold something besides the card colour.
bool inkBetween(const QImage& image, qreal top, qreal bottom) {
    // This has to be the palette the card is drawn with, otherwise its plain background would
    // count as ink.
    const QRgb card = SVTheme::palette(false, false).sidebarBackground.rgb();
    // Turns points into pixels: at a ratio of 2, a part that starts at 100 points is searched from
    // row 200. The columns start where the card's content does and stop at the middle, and the
    // height is checked because pixel() must not be asked for a row outside the picture. The mask
    // leaves the alpha out of the comparison.
    const qreal s = image.devicePixelRatio();
    for (int y = static_cast<int>(top * s); y < static_cast<int>(bottom * s) && y < image.height(); ++y)
        for (int x = static_cast<int>((R::kMargin + R::kInset) * s); x < image.width() / 2; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (card & 0xFFFFFF)) return true;
    return false;
}

// The fixed numbers hang together: a card 640 wide with a margin of 8 on both sides makes 656, an
// inset of 28 on both sides leaves 584 for the text, and 656 points at two pixels each make 1312.
// Changing one of them in the renderer means changing the others here.
TEST(ShareCard, ColumnSpacingAndSizeWithAndWithoutChildren) {
    struct Case {
        const char* scene;
        ShareCard card;
    };
    const Case cases[] = {
        {"no children", {"Mitochondria", "Powerhouse of the cell.", {}}},
        {"two children", {"Mitochondria", "Powerhouse of the cell.", {"Cristae", "Matrix"}}},
        {"nothing but a title", {"Concept", "", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const R::Layout at = R::layout(c.card);
        EXPECT_EQ(at.size.width(), 656);
        // The margin is taken off at the top and the bottom too, hence the height less 16.
        EXPECT_EQ(at.card, QRectF(8, 8, 640, at.size.height() - 16));
        EXPECT_EQ(at.title.top(), 36);
        EXPECT_EQ(at.title.width(), 584);
        EXPECT_EQ(at.explanation.top(), at.title.bottom() + 16);
        // Without children the footer follows the explanation directly, and no empty part with its
        // own spacing stays between them.
        const qreal beforeFooter =
            c.card.childTitles.isEmpty() ? at.explanation.bottom() : at.children.bottom();
        EXPECT_EQ(at.footer.top(), beforeFooter + 16 + 8) << "stack spacing plus the footer's own gap";
        EXPECT_EQ(at.children.isEmpty(), c.card.childTitles.isEmpty());
        if (!c.card.childTitles.isEmpty()) {
            EXPECT_EQ(at.children.top(), at.explanation.bottom() + 16);
        }
        // Measured up from the bottom, the footer keeps the same inset of 28 that the title has at
        // the top: 36 less the margin of 8.
        EXPECT_EQ(at.card.bottom(), at.footer.bottom() + 28);

        const QImage image = R::render(c.card);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        EXPECT_EQ(image.width(), 1312);
        // Rounded up, so that a part of a pixel at the bottom still gets a row: 300.3 points would
        // be 600.6 pixels and give 601 rows.
        EXPECT_EQ(image.height(), static_cast<int>(std::ceil(at.size.height() * 2)));
        // Pixel 2 is one point in, well inside the margin, which is 16 pixels wide.
        EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "a transparent margin around the card";
        EXPECT_TRUE(inkBetween(image, at.footer.top(), at.footer.bottom())) << "the footer is drawn";
    }
}

// The card has no upper limit to its height: it grows with its texts, and the preview is what
// scales it down.
TEST(ShareCard, ALongExplanationAndManyChildrenMakeATallCardWithNothingCut) {
    QString explanation;
    for (int i = 0; i < 200; ++i) explanation += QStringLiteral("Sentence %1 of a long explanation. ").arg(i);
    // Ends the text with a word of its own, so the last line is sure to hold something to draw.
    explanation += QStringLiteral("LAST");
    QStringList children;
    for (int i = 0; i < 50; ++i) children << QStringLiteral("Child %1").arg(i);
    const ShareCard card{QStringLiteral("A long one"), explanation, children};

    const R::Layout at = R::layout(card);
    const R::Texts texts = R::texts(card, SVTheme::palette(false, false));
    // Every line of the explanation and every child line lies inside its part.
    EXPECT_GE(at.explanation.height(), texts.explanation->size().height());
    // Shows that the text really wrapped over many lines; the check before it would hold for a
    // short text too.
    EXPECT_GT(at.explanation.height(), 300);
    EXPECT_GE(at.children.height(), texts.children->size().height());
    // One text block per child, so none was dropped or joined to its neighbour.
    EXPECT_EQ(texts.children->blockCount(), 50);

    const QImage image = R::render(card);
    EXPECT_EQ(image.height(), static_cast<int>(std::ceil(at.size.height() * 2)));
    // The height of one line limits the search to the bottom of the explanation, where a cut would
    // show first.
    const qreal line = QFontMetricsF(texts.explanation->defaultFont()).height();
    EXPECT_TRUE(inkBetween(image, at.explanation.bottom() - line, at.explanation.bottom()))
        << "the last line shows";
    EXPECT_TRUE(inkBetween(image, at.children.bottom() - 14, at.children.bottom())) << "the last child shows";
}

// Marks within a line are read, but block marks such as headings and lists stay as typed, and so
// do line breaks and double spaces.
TEST(ShareCard, ExplanationReadsInlineMarkdownAndKeepsEverythingElseAsWritten) {
    struct Case {
        const char* source;
        const char* shown;
    };
    const Case cases[] = {
        {"A **bold** word", "A bold word"},
        {"# Not a heading", "# Not a heading"},
        {"two  spaces", "two  spaces"},
        {"- not a list\nsecond line", "- not a list\nsecond line"},
        {"`code` and [a link](https://example.com)", "code and a link"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const R::Texts texts =
            R::texts({QStringLiteral("T"), QString::fromUtf8(c.source), {}}, SVTheme::palette(false, false));
        // The plain text is what a reader sees: the stars, backticks and the link's address are
        // gone, the words remain.
        EXPECT_EQ(texts.explanation->toPlainText(), QString::fromUtf8(c.shown)) << c.source;
    }
    // The emphasised word is bold, its neighbours are not.
    const R::Texts texts = R::texts({QStringLiteral("T"), QStringLiteral("A **bold** word"), {}},
                                    SVTheme::palette(false, false));
    // A cursor reports the format of the character before it, so it is set one past the position
    // asked for.
    auto weightAt = [&](int position) {
        QTextCursor cursor(texts.explanation.get());
        cursor.setPosition(position + 1);
        return cursor.charFormat().fontWeight();
    };
    // In "A bold word" the b stands at 2, the A at 0 and the w at 7.
    EXPECT_EQ(weightAt(2), QFont::Bold);
    EXPECT_NE(weightAt(0), QFont::Bold);
    EXPECT_NE(weightAt(7), QFont::Bold);
}

// The lines are joined with breaks between them and none at the end. Without children there is no
// document at all, so callers have to check the pointer before they use it.
TEST(ShareCard, OneBulletLinePerChildInOrder) {
    const R::Texts texts =
        R::texts({QStringLiteral("T"), {}, {QStringLiteral("Cristae"), QStringLiteral("Matrix")}},
                 SVTheme::palette(false, false));
    ASSERT_TRUE(texts.children);
    EXPECT_EQ(texts.children->toPlainText(), QStringLiteral("•  Cristae\n•  Matrix"));
    EXPECT_FALSE(R::texts({QStringLiteral("T"), {}, {}}, SVTheme::palette(false, false)).children);
}

// ---- the model's share picture over the detail model ----

class ShareImageModelTest : public DetailWindowFixture {
protected:
    // Each card handed to the renderer, in order, so a test can see what was drawn and not just
    // that a picture came out.
    std::vector<ShareCard> drawn;
    bool failDrawing = false;
    // The drawing function uses the two members above through `this`. They are declared first and
    // so outlive the model, which is destroyed before them.
    ShareImageModel share{selection, [this](const ShareCard& card) {
                              drawn.push_back(card);
                              // An empty picture is how a drawing reports that it failed.
                              return failDrawing ? QImage() : R::render(card);
                          }};
};

TEST_F(ShareImageModelTest, TheCardShowsTheConceptAsTheModelHoldsIt) {
    // With nothing loaded the title falls back to a fixed word instead of staying empty.
    EXPECT_EQ(share.currentCard(), (ShareCard{QStringLiteral("Concept"), QString(), {}})) << "nothing loaded";

    const NodeInfo topic = storeConcept();
    loadAndSettle(topic.id);
    EXPECT_EQ(share.currentCard(), (ShareCard{QStringLiteral("Mitochondria"),
                                              QStringLiteral("Powerhouse of the cell.\nMakes ATP."),
                                              {QStringLiteral("Cristae"), QStringLiteral("Matrix")}}));

    // The spy starts here, so the counts below leave out whatever loading the first concept
    // caused.
    QSignalSpy told(&share, &ShareImageModel::pendingShareImageChanged);
    share.prepareShareImage();
    ASSERT_TRUE(share.pendingShareImage());
    EXPECT_EQ(share.pendingShareImage()->width(), 1312) << "two pixels per point";
    EXPECT_EQ(told.count(), 1);

    // Loading another concept leaves the picture alone; sharing again draws the concept anew.
    const NodeInfo other = addNode("Ribosome", nullptr, std::string("Builds proteins."));
    // The pending picture is a snapshot: loading changes what the next share draws, not what is
    // already waiting.
    loadAndSettle(other.id);
    EXPECT_TRUE(share.pendingShareImage());
    share.prepareShareImage();
    EXPECT_EQ(drawn.back().title, QStringLiteral("Ribosome"));
    EXPECT_TRUE(drawn.back().childTitles.isEmpty());
    EXPECT_EQ(told.count(), 2);

    // The third change after two pictures. The failed drawing that follows goes from no picture to
    // no picture, so the count stays at 3.
    share.clearPendingShareImage();
    EXPECT_FALSE(share.pendingShareImage());
    failDrawing = true;
    share.prepareShareImage();
    EXPECT_FALSE(share.pendingShareImage()) << "a failed drawing opens no preview";
    EXPECT_EQ(told.count(), 3) << "none after none tells nobody";
}

// ---- copies ----

class ShareCopyTest : public ::testing::Test {
protected:
    // The one clipboard of the application: it keeps its content from test to test, so each test
    // puts its own there before it checks.
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // 900 ms past a whole second. Rounding would give a name ending in 1, dropping the fraction
    // gives 1700000000. The second copy comes 50 ms later, at 950 ms, and so gets the same name;
    // 100 ms would already reach the next one.
    const TimePoint at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000900));
    // A single colour, so one pixel is enough to tell which copy was read back.
    static QImage picture(QColor color) {
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return image;
    }
    // The error code makes a folder that cannot be opened come out as an empty list instead of an
    // exception.
    static std::vector<fs::path> filesIn(const fs::path& dir) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
        return out;
    }
};

TEST_F(ShareCopyTest, TheClipboardHoldsPngBytesAndTheFileOfThem) {
    EXPECT_EQ(ShareImageFile::fileName(at), "Solvarine_1700000000.png")
        << "whole seconds, the fraction dropped";
    ASSERT_TRUE(ShareImageCopy::toClipboard(picture(Qt::red), clipboard, at));
    const QMimeData* data = clipboard.mimeData();
    ASSERT_TRUE(data);
    const QByteArray png = data->data(QStringLiteral("image/png"));
    // The first four bytes of the PNG signature. P is no hex digit, so the escape ends after 89.
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png, "PNG").pixelColor(3, 3), QColor(Qt::red));
    EXPECT_FALSE(data->hasFormat(QStringLiteral("image/tiff")));
    ASSERT_EQ(data->urls().size(), 1);
    const fs::path file = data->urls().front().toLocalFile().toStdString();
    EXPECT_EQ(file.filename(), "Solvarine_1700000000.png");
    EXPECT_EQ(file.parent_path(), ShareImageFile::folder());
    EXPECT_NE(file.parent_path(), fs::path(files::tempDirectory())) << "not straight in the shared folder";
    struct stat st {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // The mask drops the bits for the file type and leaves the permissions: everything for the
    // owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QFile written(QString::fromStdString(file.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png);

    // A second copy within the same second replaces the file whole.
    ASSERT_TRUE(
        ShareImageCopy::toClipboard(picture(Qt::blue), clipboard, at + std::chrono::milliseconds(50)));
    // Comparing the whole folder also rules out a second name or a temporary file left behind by
    // the write.
    EXPECT_EQ(filesIn(file.parent_path()), std::vector<fs::path>{file});
    // This handle was opened on the first file, so the path is opened anew to read what lies there
    // now.
    written.close();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QImage::fromData(written.readAll(), "PNG").pixelColor(3, 3), QColor(Qt::blue));
}

// A refused copy has no side effects: it reports false, keeps the old clipboard text and writes no
// file.
TEST_F(ShareCopyTest, AnEmptyPictureLeavesTheClipboardAlone) {
    clipboard.setText(QStringLiteral("what was there"));
    EXPECT_FALSE(ShareImageCopy::toClipboard(QImage(), clipboard, at));
    EXPECT_EQ(clipboard.text(), QStringLiteral("what was there"));
    // The copy test uses this same name, so the check needs a temporary folder that holds nothing
    // from that test.
    EXPECT_FALSE(fs::exists(ShareImageFile::folder() / ShareImageFile::fileName(at)));
}

// Someone planted a link where the private folder goes: nothing is written through it, and the
// clipboard still gets the picture.
TEST_F(ShareCopyTest, APlantedLinkInPlaceOfTheFolderIsNotFollowed) {
    const fs::path elsewhere = fs::path(files::tempDirectory()) / "elsewhere";
    fs::create_directories(elsewhere);
    // Throws if something already has this name, so the private folder must not have been made
    // before this point.
    fs::create_directory_symlink(elsewhere, ShareImageFile::folder());
    // The copy still counts as done: the picture's bytes are on the clipboard, and just the link
    // to a file is left out.
    ASSERT_TRUE(ShareImageCopy::toClipboard(picture(Qt::green), clipboard, at));
    EXPECT_TRUE(clipboard.mimeData()->hasFormat(QStringLiteral("image/png")));
    EXPECT_TRUE(clipboard.mimeData()->urls().isEmpty());
    // The folder was created above, so an empty list means that no file arrived and not that the
    // folder could not be read.
    EXPECT_TRUE(filesIn(elsewhere).empty());
}

// ---- the preview ----

class SharePreviewTest : public DetailWindowFixture {
protected:
    // The clock stands still, so the file name made on a press can be worked out again in the
    // test.
    ManualTimeSource time{kT0};
    std::vector<QUrl> opened;
    bool viewerOpens = true;  // what the desktop answers when handed the file
    // The services point into the fixture, so a preview or presenter built with them must go
    // before it does.
    ShareImageServices services() {
        return {
            .clipboard = QGuiApplication::clipboard(), .time = &time, .openFile = [this](const QUrl& url) {
                opened.push_back(url);
                return viewerOpens;
            }};
    }
    // The number of children sets the height of the card, one bullet line for each.
    QImage card(int children = 2) {
        QStringList titles;
        for (int i = 0; i < children; ++i) titles << QStringLiteral("Child concept %1").arg(i + 1);
        return R::render(
            {QStringLiteral("Mitochondria"),
             QStringLiteral("The **powerhouse** of the cell: it makes most of the cell's ATP through "
                            "respiration. Its inner membrane folds into `cristae`."),
             titles});
    }
};

TEST_F(SharePreviewTest, ButtonsCopyShareAndDone) {
    int done = 0;
    ShareImagePreview preview(
        design, card(), [&] { ++done; }, services());
    preview.show();
    EXPECT_EQ(preview.size(), QSize(480, 480));
    auto* share = preview.findChild<QAbstractButton*>(QStringLiteral("share-image-share"));
    auto* copy = preview.findChild<QAbstractButton*>(QStringLiteral("share-image-copy"));
    auto* doneButton = preview.findChild<QAbstractButton*>(QStringLiteral("share-image-done"));
    ASSERT_TRUE(share && copy && doneButton);
    EXPECT_EQ(share->text(), QStringLiteral("Share…"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(doneButton->text(), QStringLiteral("Done"));
    auto* picture = preview.findChild<QWidget*>(QStringLiteral("share-image-preview"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->accessibleName(),
              QStringLiteral("Shareable image preview with Made with Kelvra watermark"));

    copy->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
    EXPECT_TRUE(preview.isVisible()) << "the sheet stays after a copy";

    auto* status = preview.findChild<QLabel*>(QStringLiteral("share-image-status"));
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isVisible()) << "nothing to say before a share";
    share->click();
    // The first press had a viewer that opened the file and this one has none, so the message
    // checked below is that of the second press.
    viewerOpens = false;
    share->click();
    ASSERT_EQ(opened.size(), 2u) << "every press hands the picture over again";
    const QString path =
        QString::fromStdString((ShareImageFile::folder() / ShareImageFile::fileName(time.now())).string());
    // Both presses fall in the same instant of the fixed clock, so the first one's path also
    // stands in the message of the second.
    EXPECT_EQ(opened[0].toLocalFile(), path);
    // Where the picture went is said, also when no viewer opened it.
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("Saved to %1. No image viewer opened it.").arg(path));

    doneButton->click();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(preview.isVisible());
    // Shown again after Done and closed by Escape: the callback must not run a second time, or its
    // owner would clean up twice.
    preview.show();
    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_EQ(done, 1) << "once per preview";
}

TEST_F(SharePreviewTest, ATallCardIsScaledToFitThePreview) {
    // No children, the usual card, and one tall enough for the height to be the limit.
    for (int children : {0, 2, 60}) {
        ShareImagePreview preview(design, card(children), {}, services());
        const QSize shown = preview.shownImageSize();
        // Half the pixels are the points the card was laid out in.
        const QSizeF logical = QSizeF(preview.image().size()) / 2;
        EXPECT_LE(shown.height(), ShareImagePreview::kMaxImageHeight) << children;
        EXPECT_LE(shown.width(), 440) << children;
        // The shown size is in whole units, so the proportions may be off a little. A card of 656
        // by 300 shown 440 wide would be 201.2 high; cut to 201, its ratio is 2.189 instead of
        // 2.187.
        EXPECT_NEAR(shown.width() / double(shown.height()), logical.width() / logical.height(), 0.02)
            << children;
    }
}

TEST_F(SharePreviewTest, ThePresenterShowsThePendingPictureAndClearsItWhenClosed) {
    const NodeInfo topic = storeConcept();
    loadAndSettle(topic.id);
    ShareImageModel share(selection, [](const ShareCard& c) { return R::render(c); });
    QWidget host;
    host.show();
    // Built after the model and the host, so it is destroyed before both. It exists before there
    // is a picture and so has to react to the model's change.
    ShareImagePresenter presenter(design, share, &host, services());
    EXPECT_FALSE(presenter.preview());

    share.prepareShareImage();
    ShareImagePreview* preview = presenter.preview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->image(), *share.pendingShareImage());

    // Sharing again while the preview is open keeps one preview of the pending picture.
    share.prepareShareImage();
    ASSERT_TRUE(share.pendingShareImage());
    // The presenter is asked again, since the pointer taken earlier need not be the preview that
    // is open now.
    ASSERT_TRUE(presenter.preview());

    presenter.preview()->findChild<QAbstractButton*>(QStringLiteral("share-image-done"))->click();
    // Closing works back to the model: without this the old picture would still be pending after
    // its sheet is gone.
    EXPECT_FALSE(share.pendingShareImage());
    EXPECT_FALSE(presenter.preview());
}

TEST_F(SharePreviewTest, Pictures) {
    ShareImagePreview preview(design, card(), {}, services());
    preview.show();
    settleLayouts();

    grabInBothAppearances(design, &preview, QStringLiteral("share-preview"));
    // Without this variable the card is not written anywhere, so an ordinary run leaves no file
    // from here.
    const QString dir = QString::fromLocal8Bit(qgetenv("KELVRA_PNG_DIR"));
    if (!dir.isEmpty()) {
        EXPECT_TRUE(card().save(dir + QStringLiteral("/share-card.png")));
    }
}

}  // namespace
}  // namespace kelvra::test
