/*
 * Checks a chat bubble widget from the outside: its place in a row, its colours, the content it
 * holds for a role and streaming state, and what it marks, announces and animates. The fixture
 * hands its design environment and one in-memory picture store to the bubbles, so pictures come
 * without a network. A test usually builds a bubble, lays it out with showAt, then reads geometry,
 * child views or the accessibility interface. Tests that measure or grab a bubble after changing
 * its role process events first, since layout and repainting may be posted instead of done at
 * once.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <map>
#include <mutex>

#include "domain/repositories/image_store.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/richtext/markdown_inline.h"
#include "presentation/views/components/sv_chat_bubble.h"
#include "presentation/views/components/typewriter_text.h"
#include "presentation/views/richtext/async_image_view.h"
#include "presentation/views/richtext/inline_text_view.h"
#include "presentation/views/richtext/markdown_text.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

namespace kelvra {
namespace {

using Role = SVChatBubble::Role;

// A small picture: a sky-to-meadow gradient with a sun.
std::string landscapeBytes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    // The stops at 0.62 and 0.63 lie so close that the horizon looks like an edge: at a height of
    // 300 the blue ends at 186 and the green begins at 189.
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(118, 178, 235));
    sky.setColorAt(0.62, QColor(204, 228, 247));
    sky.setColorAt(0.63, QColor(104, 168, 92));
    sky.setColorAt(1, QColor(62, 124, 60));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 214, 90));
    p.setPen(Qt::NoPen);
    // Sizes scale with the picture: for 480 by 300 the sun's centre is at (360, 84) and its radius
    // is 36. Both radii use the height, so it stays a circle at any aspect ratio.
    p.drawEllipse(QPointF(w * 0.75, h * 0.28), h * 0.12, h * 0.12);
    // The painter must let go of the image before the image is encoded below.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Inline images and data addresses answer with their own bytes, remote ones from a table.
class PictureStore final : public ImageStore {
public:
    // Adding an address a second time replaces its bytes.
    void set(const std::string& url, std::string bytes) {
        std::lock_guard lock(mutex_);
        remote_[url] = std::move(bytes);
    }
    // The stop token is ignored because answers come straight from memory. Only the table lookup
    // needs the lock, since the two earlier returns work on the source alone. An address that was
    // not added with set gives nullopt.
    std::optional<std::string> data(const ImageSource& source, std::stop_token) override {
        if (!source.isRemote()) return source.bytes;
        if (source.url.rfind("data:", 0) == 0) {  // as the image cache decodes them
            const auto comma = source.url.find(',');
            return QByteArray::fromBase64(QByteArray::fromStdString(source.url.substr(comma + 1)))
                .toStdString();
        }
        std::lock_guard lock(mutex_);
        // The bytes are copied into the result while the lock is still held, so a later set cannot
        // change what the caller got.
        auto it = remote_.find(source.url);
        return it == remote_.end() ? std::nullopt : std::optional(it->second);
    }
    void clear() override {}
    void trim(double) override {}

private:
    // Guards remote_, which set and data both touch.
    std::mutex mutex_;
    std::map<std::string, std::string> remote_;
};

// Serves as a key into the PictureStore table; the fixture's constructor puts the picture behind
// it.
const QString kLeaf = QStringLiteral("https://images.example/leaf.png");

// Test locals are destroyed before the fixture's members, so the design environment and the store
// outlive the bubbles built in a test body.
class ChatBubbleTest : public ::testing::Test {
protected:
    DesignEnvironment design;
    std::shared_ptr<PictureStore> images = std::make_shared<PictureStore>();

    // The picture is 480 wide, more than the 236 a bubble of 260 leaves for images, so the width
    // check in the content test has something to limit.
    ChatBubbleTest() { images->set(kLeaf.toStdString(), landscapeBytes(480, 300)); }

    // The defaults describe a finished message without a search term. Streaming comes before the
    // highlight, so a test that wants a term has to pass both.
    std::unique_ptr<SVChatBubble> bubble(Role role, const QString& text, bool streaming = false,
                                         std::optional<QString> highlight = std::nullopt,
                                         int maxWidth = 260) {
        return std::make_unique<SVChatBubble>(design, images, role, text, streaming, std::move(highlight),
                                              maxWidth);
    }
    // Shows `b` in a row `width` wide and lets its images load.
    static void showAt(SVChatBubble& b, int width) {
        // A height of zero or less, such as the -1 Qt gives for a widget without height-for-width,
        // falls back to 80 so that the bubble still has an area to be laid out in.
        b.resize(width, b.heightForWidth(width) > 0 ? b.heightForWidth(width) : 80);
        b.show();
        test::settle();
        QCoreApplication::processEvents();
    }
    static int imageCount(const SVChatBubble& b) {
        return static_cast<int>(b.findChildren<AsyncImageView*>().size());
    }
    // One marked run is enough for true, so this does not tell how many places are marked. The
    // brush style is tested as well as the colour because a run without a background still reports
    // a colour.
    static bool anyMark(const StyledText& text) {
        for (const auto& run : text.runs)
            if (run.format.background().style() != Qt::NoBrush &&
                run.format.background().color() == MarkdownInline::highlightColor())
                return true;
        return false;
    }
};

// The user's bubble on the trailing side, the assistant's on the leading side, at most the
// maximum width wide; swapping the role moves it and changes its name.
TEST_F(ChatBubbleTest, EachSpeakerHasASide) {
    struct Row {
        const char* name;
        Role role;
        int rowWidth;
        int maxWidth;
        int left;
        int width;
    };
    // The expected left edge of a user bubble is the row width less the bubble width: 400 - 260 =
    // 140. In a row of 200 the bubble shrinks to 200 and both edges meet the row, so left is 0.
    const Row rows[] = {
        {"user, room to spare", Role::user, 400, 260, 140, 260},
        {"assistant, room to spare", Role::ai, 400, 260, 0, 260},
        {"user, narrower than the maximum", Role::user, 200, 260, 0, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto b = bubble(row.role, "Hello there", false, std::nullopt, row.maxWidth);
        showAt(*b, row.rowWidth);
        EXPECT_EQ(b->bubble()->geometry().left(), row.left);
        EXPECT_EQ(b->bubble()->width(), row.width);
    }
    auto b = bubble(Role::user, "Hello there");
    showAt(*b, 400);
    EXPECT_EQ(b->objectName(), QStringLiteral("chat-bubble-user"));
    // The same bubble changes sides here, from a left edge of 140 to 0. Events run before the
    // geometry is read so that a posted layout takes effect.
    b->setRole(Role::ai);
    QCoreApplication::processEvents();
    EXPECT_EQ(b->objectName(), QStringLiteral("chat-bubble-ai"));
    EXPECT_EQ(b->bubble()->geometry().left(), 0);
}

// The fill tells the speaker apart; the border is the same for both.
TEST_F(ChatBubbleTest, TheFillFollowsTheSpeakerAndTheBorderStays) {
    QWidget column;
    applyThemePalette(design, &column, &SVTheme::solvarineBackground);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The column takes ownership through its layout and deletes the bubble. At 260 the column is
    // just as wide as the maximum, so the bubble has no free space beside it.
    auto* b = new SVChatBubble(design, images, Role::user, "Hello there", false, std::nullopt, 260);
    layout->addWidget(b);
    column.resize(260, 60);
    column.show();
    const SVTheme& t = design.theme();
    // Grabs the bubble anew on each call, so it shows the role of the moment. Sampling at half
    // height keeps clear of the corners; x = 0 falls on the border and x = 4 on the fill.
    auto pixelAt = [&](int x) {
        const QImage picture = b->bubble()->grab().toImage();
        return picture.pixelColor(x, picture.height() / 2);
    };
    // Allows a difference of 2 in each colour channel, which absorbs rounding when colours are
    // blended. Alpha is not compared.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_TRUE(near(pixelAt(4), t.hoverBackground)) << pixelAt(4).name().toStdString();
    EXPECT_TRUE(near(pixelAt(0), t.borderDefault)) << pixelAt(0).name().toStdString();

    b->setRole(Role::ai);
    QCoreApplication::processEvents();
    const QColor bg = t.solvarineBackground, accent = t.accentBlue;
    // The assistant's fill is 88% background and 12% accent, worked out per channel. A background
    // value of 255 with an accent value of 0 gives 224.4, rounded to 224.
    const QColor tinted(qRound(bg.red() * 0.88 + accent.red() * 0.12),
                        qRound(bg.green() * 0.88 + accent.green() * 0.12),
                        qRound(bg.blue() * 0.88 + accent.blue() * 0.12));
    EXPECT_TRUE(near(pixelAt(4), tinted)) << pixelAt(4).name().toStdString();
    EXPECT_TRUE(near(pixelAt(0), t.borderDefault)) << pixelAt(0).name().toStdString();
}

// What a bubble shows: the user's text as typed, the assistant's Markdown with its images
// (each within the bubble's inner width and 320 high, without a description), and while
// streaming the typewriter with neither images nor highlight.
TEST_F(ChatBubbleTest, TheContentFollowsRoleAndStreaming) {
    const QString withImage = "Here is a leaf: ![leaf](" + kLeaf + ") up close.";
    {
        SCOPED_TRACE("user with image markup");
        auto b = bubble(Role::user, withImage);
        showAt(*b, 400);
        // The accessor has to be checked with ASSERT, because the next line dereferences it.
        ASSERT_NE(b->plainText(), nullptr);
        EXPECT_EQ(b->plainText()->toPlainText(), withImage);
        EXPECT_EQ(imageCount(*b), 0);
    }
    {
        SCOPED_TRACE("assistant with an image between text");
        auto b = bubble(Role::ai, withImage);
        showAt(*b, 400);
        ASSERT_NE(b->markdown(), nullptr);
        // Stopping here unless there is one image also keeps the findChild result below from being
        // null.
        ASSERT_EQ(imageCount(*b), 1);
        const auto* image = b->findChild<AsyncImageView*>();
        EXPECT_EQ(image->options().maxWidth, std::optional(260 - 24));
        EXPECT_EQ(image->options().maxHeight, 320);
        EXPECT_EQ(image->options().altText, std::nullopt);
        EXPECT_EQ(image->source(), ImageSource::remote(kLeaf.toStdString()));
        // The width is compared only once the picture has loaded, because until then the view does
        // not yet have the picture's own size to limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return image->phase() == AsyncImageView::LoadPhase::loaded; }));
        EXPECT_LE(image->width(), 236);
    }
    {
        SCOPED_TRACE("assistant, exactly one image");
        auto b = bubble(Role::ai, "![leaf](" + kLeaf + ")");
        showAt(*b, 400);
        EXPECT_EQ(imageCount(*b), 1);
        // A message that is nothing but an image must not leave an empty text view above or below
        // it.
        EXPECT_TRUE(b->findChildren<InlineTextView*>().isEmpty());
    }
    {
        SCOPED_TRACE("assistant with code");
        auto b = bubble(Role::ai, "Use this:\n\n```\nprint('hi')\n```");
        showAt(*b, 400);
        EXPECT_NE(b->findChild<QWidget*>("markdown-code-panel"), nullptr);
    }
    {
        SCOPED_TRACE("streaming assistant");
        // The term "leaf" occurs in the text, so a highlight that reached the typewriter would
        // show up in anyMark.
        auto b = bubble(Role::ai, withImage, true, QStringLiteral("leaf"));
        showAt(*b, 400);
        ASSERT_NE(b->typewriter(), nullptr);
        EXPECT_EQ(imageCount(*b), 0);
        // A tick reveals one word. The text has seven, counting the image markup as one, so ten
        // ticks finish it and the spare ones must change nothing.
        for (int i = 0; i < 10; ++i) b->typewriter()->tick();
        EXPECT_EQ(b->typewriter()->displayed(), withImage);
        EXPECT_FALSE(anyMark(b->typewriter()->styledText()));
    }
}

// Every image the turn holds is shown, wherever the Markdown puts it, and the bubble says it
// shared an image exactly when it shows one. The text around the images stays Markdown.
TEST_F(ChatBubbleTest, EveryImageOfTheTurnIsShownWhereverItStands) {
    const QString leaf = kLeaf;
    struct Row {
        const char* name;
        QString text;
        int images;
    };
    // Most rows use the bare address without image markup, and it counts as an image even inside a
    // fenced block. The heading row names the same address twice and expects two views, so repeats
    // are not merged.
    const Row rows[] = {
        {"paragraph", "See " + leaf, 1},
        {"list item", "Pictures:\n\n- " + leaf + "\n- a second item", 1},
        {"fenced block", "Code:\n\n```\n" + leaf + "\n```", 1},
        {"quote", "> " + leaf, 1},
        {"heading and paragraph", "# ![a](" + leaf + ")\n\nand " + leaf, 2},
        {"no image", "- plain\n- list", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto b = bubble(Role::ai, row.text);
        showAt(*b, 400);
        EXPECT_EQ(imageCount(*b), row.images);
        EXPECT_EQ(b->sharesImages(), row.images > 0);
        // Comparing two truth values checks both directions: the label must appear with an image
        // and must be absent without one.
        EXPECT_EQ(b->accessibleName() == "Assistant shared an image", row.images > 0)
            << b->accessibleName().toStdString();
        for (const auto* image : b->findChildren<AsyncImageView*>()) {
            EXPECT_EQ(image->source(), ImageSource::remote(kLeaf.toStdString()));
            EXPECT_EQ(image->options().maxWidth, std::optional(260 - 24));
            EXPECT_EQ(image->options().maxHeight, 320);
        }
    }
    // The text pieces between the images are Markdown still.
    auto b = bubble(Role::ai, "**Bold** words\n\n- " + leaf + "\n- second");
    showAt(*b, 400);
    EXPECT_EQ(imageCount(*b), 1);
    EXPECT_NE(b->findChild<QWidget*>("markdown-list"), nullptr);
    // Proves that the bold markers were parsed: some view has to start with "Bold", and none may
    // still contain the asterisks.
    bool bold = false;
    for (const auto* view : b->findChildren<InlineTextView*>()) {
        if (view->toPlainText().startsWith("Bold")) bold = true;
        EXPECT_FALSE(view->toPlainText().contains("**")) << view->toPlainText().toStdString();
    }
    EXPECT_TRUE(bold);
}

// The length counts after trimming: "  p " becomes "p" and marks nothing, although the letter
// occurs in the text. "PHOTO" matches "Photo" and "photo", so case is ignored. Each row is tried
// on the plain text of a user and on the assistant's Markdown.
TEST_F(ChatBubbleTest, TheHighlightMarksEveryOccurrenceOfATermOfTwoCharactersOrMore) {
    struct Row {
        const char* name;
        std::optional<QString> term;
        bool marked;
    };
    const Row rows[] = {
        {"no term", std::nullopt, false},
        {"empty", QString(), false},
        {"one character after trimming", QStringLiteral("  p "), false},
        {"a term in another case", QStringLiteral("PHOTO"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto user = bubble(Role::user, "Photosynthesis and photons", false, row.term);
        EXPECT_EQ(anyMark(user->plainText()->styledText()), row.marked);
        auto ai = bubble(Role::ai, "Photosynthesis and photons", false, row.term);
        // The text is a single paragraph, so the first inline view found is the one that carries
        // it.
        const auto* paragraph = ai->markdown()->findChild<InlineTextView*>();
        ASSERT_NE(paragraph, nullptr);
        EXPECT_EQ(anyMark(paragraph->styledText()), row.marked);
    }
    // A later term reaches a shown bubble.
    auto user = bubble(Role::user, "Photosynthesis");
    // The term sits in the middle of "Photosynthesis", so a match need not begin at a word
    // boundary.
    user->setHighlight(QStringLiteral("synth"));
    EXPECT_TRUE(anyMark(user->plainText()->styledText()));
}

// A bubble of text alone is one static text whose label holds speaker and message, with no
// children to step into. With an image, the assistant's bubble becomes a group with a fixed label
// and reachable children. That label already applies while streaming, when no image view exists
// yet. Image markup typed by the user stays text.
TEST_F(ChatBubbleTest, ScreenReadersHearTheSpeakerAndTheText) {
    const QString image = "![leaf](" + kLeaf + ")";
    struct Row {
        const char* name;
        Role role;
        QString text;
        bool streaming;
        QString label;
        QAccessible::Role a11yRole;
        bool childrenReachable;
    };
    const Row rows[] = {
        {"user", Role::user, "What is a leaf?", false, "You: What is a leaf?", QAccessible::StaticText,
         false},
        {"user with image markup", Role::user, image, false, "You: " + image, QAccessible::StaticText, false},
        {"assistant", Role::ai, "A leaf is an organ.", false, "Assistant: A leaf is an organ.",
         QAccessible::StaticText, false},
        {"assistant with an image", Role::ai, "Look: " + image, false, "Assistant shared an image",
         QAccessible::Grouping, true},
        {"assistant with an image, streaming", Role::ai, "Look: " + image, true, "Assistant shared an image",
         QAccessible::Grouping, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto b = bubble(row.role, row.text, row.streaming);
        showAt(*b, 400);
        // Qt keeps this interface in its own cache, so the test must not delete it.
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(b.get());
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->text(QAccessible::Name), row.label);
        EXPECT_EQ(a11y->role(), row.a11yRole);
        EXPECT_EQ(a11y->childCount() > 0, row.childrenReachable);
    }
}

// Covers text that grows during streaming and the switch to Markdown at the end. When streaming
// stops, two of the six words have been revealed, yet the Markdown view must hold the whole text
// at once.
TEST_F(ChatBubbleTest, AStreamedAnswerShowsWholeWhenStreamingEnds) {
    auto b = bubble(Role::ai, "The answer", true);
    showAt(*b, 400);
    b->typewriter()->tick();
    b->setText("The answer grows word by word");
    EXPECT_EQ(b->typewriter()->displayed(), QStringLiteral("The"));  // goes on from what is shown
    b->typewriter()->tick();
    EXPECT_EQ(b->typewriter()->displayed(), QStringLiteral("The answer"));

    b->setStreaming(false);
    EXPECT_EQ(b->typewriter(), nullptr);
    ASSERT_NE(b->markdown(), nullptr);
    EXPECT_EQ(b->markdown()->text(), QStringLiteral("The answer grows word by word"));
}

TEST_F(ChatBubbleTest, ANewBubbleRisesAndFadesInUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        // Set before the bubble exists, so the preference already holds when the animation starts.
        design.accessibility().setReduceMotion(reduce);
        auto b = bubble(Role::user, "Hello");
        showAt(*b, 400);
        b->animateInsertion();
        // The cast gives null both when no effect is installed and when it is of another type, so
        // one check covers both.
        auto* effect = qobject_cast<ChatBubbleInsertionEffect*>(b->bubble()->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        // No events are processed between starting the animation and these checks, so they see its
        // first state. Reduced motion drops the rise, but the fade still begins at 0.
        EXPECT_EQ(effect->opacity(), 0);
        if (reduce)
            EXPECT_EQ(effect->offset(), 0);
        else
            EXPECT_GT(effect->offset(), 0);  // below its place
        // The effect must be gone within two seconds. QWidget deletes an effect when it is
        // removed, so the pointer above must not be used after this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->bubble()->graphicsEffect() == nullptr; }, 2000));
    }
}

// A chat as the concept tab shows it.
TEST_F(ChatBubbleTest, Picture) {
    // This picture travels inside the message as base64, so it needs no entry in the store's
    // table.
    const std::string inlinePicture = landscapeBytes(360, 220);
    const QString dataUrl =
        "data:image/png;base64," + QString::fromLatin1(QByteArray::fromStdString(inlinePicture).toBase64());
    QWidget chat;
    chat.setObjectName("chat");
    applyThemePalette(design, &chat, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(&chat);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const std::tuple<Role, QString, bool> turns[] = {
        {Role::user, "How do I reverse a list in Python?", false},
        {Role::ai,
         "Use **slicing** or the `reversed()` built-in:\n\n```python\nitems = [1, 2, "
         "3]\nprint(items[::-1])\n```\n\n"
         "Slicing makes a *new* list.",
         false},
        {Role::user, "Show me a meadow at noon.", false},
        {Role::ai, "Here is one: ![meadow](" + dataUrl + ")", false},
        {Role::ai, "Meadows are open fields of grass and wild flowers that", true},
    };
    for (const auto& [role, text, streaming] : turns) {
        auto* b = new SVChatBubble(design, images, role, text, streaming, std::nullopt, 260);
        column->addWidget(b);
        // Only the streaming bubble has a typewriter to drive. Six of its ten words are revealed,
        // so the picture catches it partway: "Meadows are open fields of grass".
        if (streaming)
            for (int i = 0; i < 6; ++i) b->typewriter()->tick();
    }
    // The stretch takes up spare height, so the bubbles are not pulled apart or made taller than
    // they need.
    column->addStretch(1);
    // The height of 200 is provisional; the width of 380 is the one the final height is worked out
    // for.
    chat.resize(380, 200);
    chat.show();
    test::settle();
    QCoreApplication::processEvents();
    // The image views are looked up again on each poll, so one created while waiting is counted
    // too. With no image view at all the condition would hold at once.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* image : chat.findChildren<AsyncImageView*>())
            if (image->phase() != AsyncImageView::LoadPhase::loaded) return false;
        return true;
    }));
    // The height is computed only now because the loaded images take part in it. Resizing earlier
    // could cut off the lower bubbles in the grab.
    chat.resize(380, chat.layout()->totalHeightForWidth(380));
    QCoreApplication::processEvents();
    // The bubbles draw their text themselves; the images having loaded is this picture's check.
    test::grabInBothAppearances(design, &chat, "chat", true);
}

}  // namespace
}  // namespace kelvra
