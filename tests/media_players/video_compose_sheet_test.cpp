/*
 * Drives the video compose sheet with real key and mouse events and checks which options it hands
 * back, then checks the opener and presenter that put it on screen. The first fixture builds a
 * sheet directly and records what its two callbacks deliver, so a test edits controls, clicks a
 * start and compares whole option structs. The second fixture opens through the opener, which
 * takes place, settings and board configuration from lambdas over fixture fields and reads the
 * board on a task pool. Those tests change the fields between or during openings. A gate can hold
 * the board read, which makes the order of reading and changing certain.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTest>
#include <QThreadPool>

#include "domain/entities/enum_names.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/viewmodels/media/video_compose_opener.h"
#include "presentation/views/media/video_compose_presenter.h"
#include "presentation/views/media/video_compose_sheet.h"
#include "support/gate.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// Stops at the first button whose text matches, and casts only that one. The result is therefore
// null both when no text matches and when the first match is not a T.
template <class T = QAbstractButton>
T* byText(QWidget& root, const QString& text) {
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->text() == text) return qobject_cast<T*>(b);
    return nullptr;
}

// Holds one sheet at a time plus a record of its callbacks. The record belongs to the fixture and
// not to the sheet, so it runs on when a test replaces the sheet.
class VideoComposeSheetTest : public ::testing::Test {
protected:
    // Replaces the sheet of an earlier call, so pointers to the old sheet or its controls must not
    // be used afterwards. The record in generated and cancels is kept; a test that counts from
    // zero clears it itself. Waiting for exposure gives the geometry and visibility checks a
    // window that is really on screen.
    VideoComposeSheet& makeSheet(VideoComposeOptions options, const QString& rules = {},
                                 const QString& title = QStringLiteral("Tides")) {
        sheet = std::make_unique<VideoComposeSheet>(
            design, std::move(options), title, rules,
            [this](VideoComposeOptions o) { generated.push_back(o); }, [this] { ++cancels; });
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    // Looks pickers up by accessible name, so a missing or renamed one fails with the name in the
    // message and yields null.
    QComboBox* pickerNamed(const QString& name) {
        for (QComboBox* c : sheet->pickers())
            if (c->accessibleName() == name) return c;
        ADD_FAILURE() << name.toStdString();
        return nullptr;
    }
    // Setting the index from code does not make Qt emit activated, which is kept for choices by
    // the user, so it is emitted by hand. The index comes first so that a slot reading the combo
    // box sees the new choice.
    void choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Declared before the sheet, which is built with it: members are destroyed in reverse order,
    // so the sheet goes first.
    DesignEnvironment design;
    std::unique_ptr<VideoComposeSheet> sheet;
    std::vector<VideoComposeOptions> generated;
    int cancels = 0;
};

TEST_F(VideoComposeSheetTest, EightPickersTwoToARowAtTheFixedWidth) {
    makeSheet({});
    EXPECT_EQ(sheet->width(), VideoComposeSheet::kWidth);
    const std::vector<QString> expected = {"Visual style", "Aspect ratio", "Audio",  "Camera",
                                           "Language",     "Mood",         "Pacing", "Subtitles"};
    ASSERT_EQ(sheet->pickers().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QComboBox* c = sheet->pickers()[i];
        EXPECT_EQ(c->accessibleName(), expected[i]);
        const QPoint at = c->mapTo(sheet.get(), QPoint(0, 0));
        // Odd indexes are the right column and are compared with their left neighbour; even ones
        // from 2 on are compared with the picker two back, directly above. Index 3, Camera, must
        // share its y with index 2, Audio, while Audio must lie lower than index 0, Visual style.
        if (i % 2 == 1) {
            const QPoint left = sheet->pickers()[i - 1]->mapTo(sheet.get(), QPoint(0, 0));
            EXPECT_EQ(at.y(), left.y())
                << expected[i].toStdString() << " is not beside " << expected[i - 1].toStdString();
            // The last pixel column of the left picker is x + width - 1. With a left picker at 20
            // and 100 wide, that is 119, so the right one may start at 120: touching is allowed,
            // overlapping is not.
            EXPECT_GT(at.x(), left.x() + sheet->pickers()[i - 1]->width() - 1);
        } else if (i > 0) {
            EXPECT_GT(at.y(), sheet->pickers()[i - 2]->mapTo(sheet.get(), QPoint(0, 0)).y());
        }
        // The right edge has to leave a margin of 20 pixels, with one pixel of tolerance for
        // rounding.
        EXPECT_LE(at.x() + c->width(), sheet->width() - 20 + 1) << "clipped: " << expected[i].toStdString();
    }
    auto* prompt = sheet->findChild<QPlainTextEdit*>(QStringLiteral("compose-custom-prompt"));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->placeholderText(), QStringLiteral("e.g. anime style, pastel colors, soft focus"));
    ASSERT_NE(sheet->findChild<QAbstractButton*>(QStringLiteral("compose-generate")), nullptr);
    // One die: the button's symbol, not a second one in its text.
    auto* variation = byText<PlatformButton>(*sheet, QStringLiteral("New variation"));
    ASSERT_NE(variation, nullptr);
    EXPECT_EQ(variation->systemName(), QStringLiteral("dice"));
    EXPECT_EQ(variation->accessibleName(), QStringLiteral("New variation"));
    EXPECT_EQ(variation->toolTip(), QStringLiteral("Generate with a fresh random seed for a different take"));
}

// Every case of every picker: offered in declaration order with its label, shown selected when
// it comes in, and written back when chosen.
TEST_F(VideoComposeSheetTest, EveryCaseOfEveryPickerComesInAndGoesOut) {
    // Ties a picker to its option field through plain ints, so one loop can treat eight different
    // enum types alike.
    struct Row {
        QString picker;
        std::vector<std::string> labels;
        std::function<void(VideoComposeOptions&, int)> set;
        std::function<int(const VideoComposeOptions&)> get;
    };
    // The argument serves only to carry the enum type; its value is not read. The labels follow
    // the order of allCases, which the test then expects of the combo box entries.
    auto labelsOf = [](auto sample) {
        std::vector<std::string> out;
        for (auto value : allCases<decltype(sample)>()) out.emplace_back(pickerLabel(value));
        return out;
    };
// A macro because the field name has to be pasted into both lambdas. The casts use a picker index
// directly as the enum value, so these enums must count from 0 without gaps, in the order allCases
// lists them.
#define ROW(title, field, E)                                                       \
    Row {                                                                          \
        QStringLiteral(title), labelsOf(E{}),                                      \
            [](VideoComposeOptions& o, int i) { o.field = static_cast<E>(i); },    \
            [](const VideoComposeOptions& o) { return static_cast<int>(o.field); } \
    }
    const Row rows[] = {
        ROW("Visual style", style, VideoStyle),       ROW("Aspect ratio", aspectRatio, AspectRatio),
        ROW("Audio", audio, VideoAudioDirection),     ROW("Camera", camera, CameraMotion),
        ROW("Language", language, NarrationLanguage), ROW("Mood", mood, VideoMood),
        ROW("Pacing", pacing, VideoPacing),           ROW("Subtitles", subtitles, SubtitleMode),
    };
#undef ROW
    // The Part's own labels for a few, so a wrong shared table shows here too.
    EXPECT_EQ(rows[1].labels, (std::vector<std::string>{"Landscape (16:9)", "Vertical (9:16 / Shorts)"}));
    EXPECT_EQ(rows[7].labels, (std::vector<std::string>{"Off", "Native (model)", "Exact (burn)"}));
    // The sizes are written out because labelsOf grows with the enum: a new style or language
    // fails here until its number is raised.
    EXPECT_EQ(rows[0].labels.size(), 13u);
    EXPECT_EQ(rows[4].labels.size(), 12u);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.picker.toStdString());
        const int count = static_cast<int>(row.labels.size());
        for (int i = 0; i < count; ++i) {
            // Starts from default options in each round, so the field under test is the only one
            // set on the way in.
            VideoComposeOptions in;
            row.set(in, i);
            makeSheet(in);
            QComboBox* combo = pickerNamed(row.picker);
            ASSERT_NE(combo, nullptr);
            ASSERT_EQ(combo->count(), count);
            for (int k = 0; k < count; ++k) EXPECT_EQ(combo->itemText(k).toStdString(), row.labels[k]);
            EXPECT_EQ(combo->currentIndex(), i) << "the incoming case is not shown selected";
            // Choose the next case and send it.
            const int next = (i + 1) % count;
            choose(combo, next);
            // The vector still holds what the previous round sent, since makeSheet does not clear
            // it.
            generated.clear();
            QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("compose-generate")),
                              Qt::LeftButton);
            ASSERT_EQ(generated.size(), 1u);
            EXPECT_EQ(row.get(generated[0]), next);
            // Built from the incoming options with one field replaced, so comparing the whole
            // struct also catches a picker that writes to a second field.
            VideoComposeOptions expected = in;
            row.set(expected, next);
            EXPECT_EQ(generated[0], expected) << "another field changed";
        }
    }
}

TEST_F(VideoComposeSheetTest, TheTwoStartsAndCancel) {
    VideoComposeOptions in;
    // None of the eight pickers edits the duration or the seed, so these two values show that the
    // sheet carries along what it does not offer.
    in.duration = VideoDuration::twelveSeconds;
    in.seed = 4242;
    makeSheet(in);
    choose(pickerNamed(QStringLiteral("Mood")), static_cast<int>(VideoMood::dark));
    sheet->customPrompt()->setFocus();
    // The spaces at both ends and the Return in between are deliberate: the prompt must be sent
    // exactly as typed, untrimmed and with its line break.
    QTest::keyClicks(sheet->customPrompt(), QStringLiteral("  pastel  "));
    QTest::keyClick(sheet->customPrompt(), Qt::Key_Return);
    QTest::keyClicks(sheet->customPrompt(), QStringLiteral(" soft "));

    // The order of the three clicks matters. The first sends seed 4242, the second sends none, and
    // the third, on the same sheet, shows that New variation dropped the seed from the sheet's own
    // options and not just from the copy it sent.
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("compose-generate")), Qt::LeftButton);
    QTest::mouseClick(byText(*sheet, QStringLiteral("New variation")), Qt::LeftButton);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("compose-generate")), Qt::LeftButton);
    ASSERT_EQ(generated.size(), 3u);
    VideoComposeOptions edited = in;
    edited.mood = VideoMood::dark;
    edited.customPrompt = "  pastel  \n soft ";
    EXPECT_EQ(generated[0], edited) << "Generate sends the edits with the incoming duration and seed";
    VideoComposeOptions unseeded = edited;
    unseeded.seed.reset();
    EXPECT_EQ(generated[1], unseeded) << "New variation sends the same edits without a seed";
    EXPECT_EQ(generated[2], unseeded) << "the cleared seed stays cleared";
    EXPECT_EQ(cancels, 0);

    // Without a seed the two starts send equal options.
    generated.clear();
    makeSheet(VideoComposeOptions{});
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("compose-generate")), Qt::LeftButton);
    QTest::mouseClick(byText(*sheet, QStringLiteral("New variation")), Qt::LeftButton);
    ASSERT_EQ(generated.size(), 2u);
    EXPECT_EQ(generated[0], generated[1]);

    // Cancel and Escape send nothing.
    generated.clear();
    // The cancel callback of the fixture only counts, so the same sheet object is still there to
    // receive Escape, and the count goes from 1 to 2.
    QTest::mouseClick(byText(*sheet, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(generated.empty());
}

TEST_F(VideoComposeSheetTest, TheRulesBoxShowsTrimmedRulesUpToFourLines) {
    struct Row {
        const char* name;
        QString rules;
        bool shown;
        // Empty means the text is not compared: either nothing is shown, or the text is cut and is
        // checked after the loop.
        QString text;  // as shown (when the whole text fits)
    };
    const Row rows[] = {
        {"none", QString(), false, {}},
        {"only spaces and line breaks", QStringLiteral("  \n\t \n  "), false, {}},
        {"blank lines around", QStringLiteral("\n\n  Keep it calm.\n\n"), true,
         QStringLiteral("Keep it calm.")},
        {"inner line breaks kept", QStringLiteral("No logos.\nNo faces."), true,
         QStringLiteral("No logos.\nNo faces.")},
        {"six lines", QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"), true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makeSheet({}, row.rules);
        QWidget* box = sheet->findChild<QWidget*>(QStringLiteral("video-sheet-board-rules"));
        // A box that was not created and one that is hidden both count as not shown.
        EXPECT_EQ(box != nullptr && box->isVisible(), row.shown);
        if (!row.text.isEmpty()) {
            EXPECT_EQ(sheet->shownRules(), row.text);
        }
    }
    // Reads the sheet left by the last row, so the six-line row must stay last. Three line breaks
    // make four lines; the fourth ends in an ellipsis in place of the rest.
    EXPECT_EQ(sheet->shownRules().count(QLatin1Char('\n')), 3) << "more than four lines shown";
    EXPECT_TRUE(sheet->shownRules().startsWith(QStringLiteral("one\ntwo\nthree\n")));
    EXPECT_TRUE(sheet->shownRules().endsWith(QChar(0x2026)));

    // One long paragraph wraps into more than four lines: still four.
    makeSheet({}, QString(400, QLatin1Char('w')).replace(QStringLiteral("wwwww"), QStringLiteral("word ")));
    // The rules are 80 times "word ", 400 characters without a line break, so the three breaks
    // counted here come from the sheet's own wrapping.
    EXPECT_EQ(sheet->shownRules().count(QLatin1Char('\n')), 3);
}

TEST_F(VideoComposeSheetTest, ThePromptGrowsFromOneToThreeLines) {
    makeSheet({});
    QPlainTextEdit* prompt = sheet->customPrompt();
    // The heights are read straight after the text is set, with no event processing in between, so
    // the prompt has to resize at once and not on a later layout pass.
    const int one = prompt->height();
    prompt->setPlainText(QStringLiteral("a\nb"));
    const int two = prompt->height();
    prompt->setPlainText(QStringLiteral("a\nb\nc"));
    const int three = prompt->height();
    prompt->setPlainText(QStringLiteral("a\nb\nc\nd\ne"));
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_EQ(prompt->height(), three) << "grew past three lines";
    // Only the height is capped: the five lines stay whole in the options though three fit in
    // view.
    EXPECT_EQ(sheet->options().customPrompt, "a\nb\nc\nd\ne");
    EXPECT_EQ(sheet->height(), sheet->layout()->sizeHint().height())
        << "the sheet is not as tall as its content";
}

TEST_F(VideoComposeSheetTest, TabGoesThroughEveryControlInReadingOrder) {
    makeSheet({}, QStringLiteral("Rules"));
    // With no active window, QApplication::focusWidget() is null, and the loop sends its keys to
    // that widget. Activation therefore has to come before the first setFocus.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    std::vector<QWidget*> expected;
    expected.push_back(byText<QAbstractButton>(*sheet, QStringLiteral("Cancel")));
    for (QComboBox* c : sheet->pickers()) expected.push_back(c);
    expected.push_back(sheet->customPrompt());
    expected.push_back(byText(*sheet, QStringLiteral("New variation")));
    expected.push_back(sheet->findChild<QAbstractButton*>(QStringLiteral("compose-generate")));
    expected.front()->setFocus();
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // The key goes to whichever widget really has the focus, so one wrong step also shifts
        // those after it. Step 10 leaves the prompt, where a plain text edit by default inserts a
        // tab character instead of passing the focus on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "step " << i;
    }
}

TEST_F(VideoComposeSheetTest, LooksInBothAppearancesAtBothTextScales) {
    for (double scale : {1.0, 1.5}) {
        // Set before the sheet is built, so construction already sees the scale. The design
        // belongs to this test's fixture, so 1.5 does not reach other tests.
        design.accessibility().setTextScale(scale);
        for (bool rules : {false, true}) {
            VideoComposeOptions in;
            in.style = VideoStyle::watercolor;
            in.customPrompt = "pastel colors";
            makeSheet(
                in,
                rules ? QStringLiteral("Keep every scene calm and well lit.\nNo text on screen.\nNo logos.")
                      : QString(),
                QStringLiteral(
                    "How tides are made by the moon and the sun pulling on the oceans of the earth"));
            sheet->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
            // Gives the pictures a fixed focus, on the first picker, which needs the window active
            // first.
            sheet->pickers()[0]->setFocus();
            // Below its minimum size hint a combo box has too little room for its content; the
            // larger text scale is the harder case.
            for (QComboBox* c : sheet->pickers())
                EXPECT_GE(c->width(), c->minimumSizeHint().width()) << c->accessibleName().toStdString();
            grabInBothAppearances(design, sheet.get(),
                                  QStringLiteral("video-compose-sheet-%1-%2")
                                      .arg(rules ? QStringLiteral("rules") : QStringLiteral("plain"))
                                      .arg(scale == 1.0 ? QStringLiteral("1x") : QStringLiteral("1.5x")));
        }
    }
}

// ---- opening from the concept tab ----------------------------------------------------------------

class VideoComposeOpeningTest : public ::testing::Test {
protected:
    // The lambdas read the fixture's fields when called, so a test can alter place or the board
    // configuration after this and the next opening sees it.
    void SetUp() override {
        settings.videoCompose.style = VideoStyle::anime;
        settings.videoCompose.mood = VideoMood::warm;
        VideoComposeOpener::Sources sources;
        sources.current = [this] { return place; };
        sources.loadSettings = [this] { return settings; };
        sources.boardConfig = [this](const Uuid& board) -> std::optional<BoardConfig> {
            // Runs on a pool thread, so the read can wait here while the test thread goes on and
            // changes the place.
            if (holdBoardRead) gate->pass({});
            if (board == overriddenBoard) return overridden;
            return std::nullopt;
        };
        sources.pool = &pool;
        opener = std::make_unique<VideoComposeOpener>(sources);
        presenter = std::make_unique<VideoComposePresenter>(
            design, *opener, nullptr, [] { return QStringLiteral("Tides"); },
            [this](VideoComposeOptions o) { sent.push_back(o); });
        overridden.videoComposeOverride = VideoComposeOptions{};
        overridden.videoComposeOverride->style = VideoStyle::claymation;
        overridden.videoComposeOverride->seed = 7;
        overridden.videoGenRules = "\n  Claymation only.  \n";
    }
    // The gate opens first, or a read still held there could not end. The presenter goes before
    // the opener it was built on. The pool is settled last, while the fields the read lambda uses
    // still exist.
    void TearDown() override {
        gate->open();
        presenter.reset();
        opener.reset();
        settle(pool);
    }
    // Opening finishes later, so this runs the event loop for up to 5 seconds and returns null if
    // no sheet came. A sheet still open from before would end the wait at once, so close it first.
    // The presenter owns the result.
    VideoComposeSheet* openAndWait(VideoComposeOpener::Control control) {
        opener->open(control);
        EXPECT_TRUE(QTest::qWaitFor([&] { return presenter->sheet() != nullptr; }, 5000));
        return presenter->sheet();
    }

    DesignEnvironment design;
    TaskPool pool;
    AppSettings settings;
    Uuid overriddenBoard = Uuid::random();
    Uuid plainBoard = Uuid::random();
    BoardConfig overridden;
    // Has to follow overriddenBoard, since members are initialized in declaration order and this
    // one copies that id.
    VideoComposeOpener::Place place{Uuid::random(), overriddenBoard};
    bool holdBoardRead = false;
    // Held by pointer so that a test can put in a fresh, closed gate for another round.
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();
    std::unique_ptr<VideoComposeOpener> opener;
    std::unique_ptr<VideoComposePresenter> presenter;
    std::vector<VideoComposeOptions> sent;
};

TEST_F(VideoComposeOpeningTest, TheResolvedOptionsAndRulesReachTheSheet) {
    struct Row {
        const char* name;
        bool overriddenBoard;
        VideoComposeOpener::Control control;
        VideoStyle style;
        QString rules;
    };
    // The first two rows use the same board, so the missing rules in the second come from the
    // control and not from the board. The expected text also shows the stored rules trimmed of
    // their spaces and line breaks.
    const Row rows[] = {
        {"board override, Generate", true, VideoComposeOpener::Control::generateAction,
         VideoStyle::claymation, QStringLiteral("Claymation only.")},
        {"board override, regenerate control", true, VideoComposeOpener::Control::regenerateControl,
         VideoStyle::claymation, QString()},
        {"no override", false, VideoComposeOpener::Control::generateAction, VideoStyle::anime, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        place.boardId = row.overriddenBoard ? overriddenBoard : plainBoard;
        VideoComposeSheet* sheet = openAndWait(row.control);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->options().style, row.style);
        EXPECT_EQ(sheet->shownRules(), row.rules);
        EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("video-sheet-board-rules")) != nullptr,
                  !row.rules.isEmpty());
        EXPECT_TRUE(sheet->isVisible());
        // Escape must take the sheet down before keyClick returns, as the next lines check without
        // running events. The local pointer is not to be used after this, and the next row needs
        // the old sheet gone for its wait.
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(opener->item().has_value());
        EXPECT_EQ(presenter->sheet(), nullptr);
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(VideoComposeOpeningTest, EditsOfACancelledOpeningDoNotComeBack) {
    VideoComposeSheet* first = openAndWait(VideoComposeOpener::Control::generateAction);
    ASSERT_NE(first, nullptr);
    // Copied now, because the item is gone once the sheet closes.
    const Uuid firstId = opener->item()->id;
    first->pickers()[0]->setCurrentIndex(static_cast<int>(VideoStyle::pixar));
    emit first->pickers()[0]->activated(static_cast<int>(VideoStyle::pixar));
    QTest::mouseClick(byText(*first, QStringLiteral("New variation")),
                      Qt::LeftButton);  // clears the seed
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].style, VideoStyle::pixar);
    EXPECT_FALSE(sent[0].seed.has_value());
    EXPECT_EQ(presenter->sheet(), nullptr) << "the sheet stays while the video is asked for";

    VideoComposeSheet* second = openAndWait(VideoComposeOpener::Control::generateAction);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(opener->item()->id, firstId);
    // The first sheet had changed the style and dropped the seed. Getting claymation and seed 7
    // again shows that its edits stayed in its own copy.
    EXPECT_EQ(second->options(), *overridden.videoComposeOverride) << "the board's options, seed included";
    second->pickers()[0]->setCurrentIndex(static_cast<int>(VideoStyle::anime));
    emit second->pickers()[0]->activated(static_cast<int>(VideoStyle::anime));
    QTest::mouseClick(byText(*second, QStringLiteral("Cancel")), Qt::LeftButton);

    // The first sheet closed by sending and the second by Cancel, so both ways out are covered.
    VideoComposeSheet* third = openAndWait(VideoComposeOpener::Control::generateAction);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->options(), *overridden.videoComposeOverride);
}

TEST_F(VideoComposeOpeningTest, AnOpeningWhoseConceptOrBoardChangedWhileReadingIsDropped) {
    struct Row {
        const char* name;
        std::function<void(VideoComposeOpener::Place&)> change;
    };
    const Row rows[] = {
        {"another concept", [](VideoComposeOpener::Place& p) { p.conceptId = Uuid::random(); }},
        {"another board", [](VideoComposeOpener::Place& p) { p.boardId = Uuid::random(); }},
        {"no concept", [](VideoComposeOpener::Place& p) { p.conceptId.reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lets any read of the previous round finish before its gate is destroyed; replacing a
        // gate that a pool thread still waits in would leave that thread on freed memory.
        gate->open();
        settle(pool);
        gate = std::make_unique<Gate>();
        place = {Uuid::random(), overriddenBoard};
        holdBoardRead = true;
        opener->open(VideoComposeOpener::Control::generateAction);
        // Returns once the read stands in the gate. Changing the place earlier could come before
        // the opening had noted it, and then there would be no change to detect.
        gate->awaitEntered();
        row.change(place);
        gate->open();
        // The read has to end and its result be handled before the checks, or an empty item would
        // only mean that nothing had arrived yet.
        settle(pool);
        EXPECT_FALSE(opener->item().has_value()) << "the sheet opened with the old board's options";
        EXPECT_EQ(presenter->sheet(), nullptr);
    }
    // Unchanged, it opens.
    holdBoardRead = false;
    // The place is still as the last row left it, without a concept; what counts is that it stays
    // the same during this read.
    EXPECT_NE(openAndWait(VideoComposeOpener::Control::generateAction), nullptr);
}

}  // namespace
