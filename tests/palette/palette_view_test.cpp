/*
 * Drives the board palette and its loader through their widgets, then checks what they show and
 * what is stored for the board. Widgets are found by object name, mostly a prefix plus a row key
 * such as "video", so renaming one in a view breaks these tests. Input arrives as picker signals,
 * clicks or keystrokes and shows in the widgets at once, while storing happens later:
 * settleWrites() has to run before the stored configuration is read. The loader reads on the pool,
 * so its tests wait for that instead. Several tests end by taking pictures in both appearances.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "palette_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/board_config_palette_loader.h"
#include "presentation/views/palette/board_config_palette_fallback.h"
#include "presentation/views/palette/board_config_palette_view.h"
#include "presentation/views/palette/palette_controls.h"
#include "support/png_grab.h"

using namespace kelvra;
using namespace kelvra::test::palette;

namespace {

// Tests keep their views in locals, which are destroyed before the fixture and so before `design`.
class PaletteViewTest : public PaletteTest {
protected:
    // Searches all descendants of `root`, but not `root` itself. The class has to match as well as
    // the name, so a widget of another type counts as missing. A miss is recorded with its id and
    // null is returned; the test is not stopped here.
    template <class T = QWidget>
    static T* find(QWidget* root, const QString& id) {
        T* found = root->findChild<T*>(id);
        EXPECT_NE(found, nullptr) << id.toStdString();
        return found;
    }
    // The view is shown because isVisible(), which marker() relies on, is false for every child of
    // a hidden window.
    std::unique_ptr<BoardConfigPaletteView> openView(const KnowledgeGraphInfo& board) {
        auto view = std::make_unique<BoardConfigPaletteView>(design, services, board);
        view->show();
        return view;
    }
    // What a user sees of a row: its marker and whether "Reset" is offered.
    struct Marker {
        // The "Custom" badge is visible, which marker() requires to be the opposite of the
        // "Default" label.
        bool custom;
        // The row's own reset button is visible; "Reset all" is checked separately.
        bool reset;
        bool operator==(const Marker&) const = default;
    };
    // Reads the three widgets that share a row's key. The Default and Custom check therefore runs
    // with every marker a test looks at.
    static Marker marker(QWidget* root, const QString& key) {
        const bool defaultShown = find(root, "board-config-default-" + key)->isVisible();
        const bool custom = find(root, "board-config-badge-" + key)->isVisible();
        EXPECT_NE(defaultShown, custom) << key.toStdString() << ": exactly one of Default and Custom";
        return {custom, find(root, "board-config-reset-" + key)->isVisible()};
    }
    static void choose(QWidget* root, const QString& pickerId, int index) {
        // Emitting the signal does not move the picker's own index, so the text a test reads
        // afterwards comes from the view's redraw. It also works for the entry already shown,
        // which a change of index would not report.
        emit find<MenuPicker>(root, pickerId)->activated(index);  // what a choice in the menu sends
    }
    // Lets the writes finish after each character, so that every keystroke leaves a configuration
    // of its own and the caller can read the stored text at once.
    void typeInto(QPlainTextEdit* editor, const QString& text) {
        for (QChar c : text) {
            QTest::keyClicks(editor, QString(c));
            settleWrites();
        }
    }
    // A window-coloured ground around `content`, so that the palette's shadow shows in a picture.
    std::unique_ptr<QWidget> host(QWidget* content) {
        auto ground = std::make_unique<QWidget>();
        applyThemePalette(design, ground.get(), &SVTheme::solvarineBackground);
        auto* column = new QVBoxLayout(ground.get());
        column->setContentsMargins(24, 16, 24, 24);
        // The layout makes `content` a child of the ground, which then owns it. Callers therefore
        // pass a new widget or a released pointer, and must keep the returned ground alive while
        // they use the content.
        column->addWidget(content);
        ground->show();
        ground->adjustSize();
        QCoreApplication::processEvents();  // text layout and scroll bars settle
        return ground;
    }

    DesignEnvironment design;
};

// The order matters as well as the texts, because choose() picks by index.
QStringList itemsOf(QComboBox* picker) {
    QStringList out;
    for (int i = 0; i < picker->count(); ++i) out << picker->itemText(i);
    return out;
}

// ---- layout and texts ---------------------------------------------------------------------

TEST_F(PaletteViewTest, RowsStandInOrderWithTheirTitlesAndOptions) {
    auto view = openView(storeBoard());
    // Keys that complete the object names, with the titles, in the order expected from top to
    // bottom.
    const std::vector<std::pair<QString, QString>> rows = {
        {"response-style", "AI response style"},
        {"expansion", "Expansion mode"},
        {"video", "Video style & size"},
        {"audio-style", "Audio voice"},
        {"audience-age", "Audience \u2014 age range"},
        {"audience-gender", "Audience \u2014 gender targeting"},
        {"persona", "Act as"},
        {"video-rules", "Video generation rules"},
    };
    // Positions are mapped into the view's coordinates, since widgets with different parents
    // cannot be compared by their own y. The header gives the first bound, then each row has to
    // start below the one before.
    int lastY = find(view.get(), "board-config-header")->mapTo(view.get(), QPoint()).y();
    for (const auto& [key, title] : rows) {
        SCOPED_TRACE(key.toStdString());
        QWidget* section = find(view.get(), "board-config-section-" + key);
        const int y = section->mapTo(view.get(), QPoint()).y();
        EXPECT_GT(y, lastY) << "rows stand in order below the header";
        lastY = y;
        // Looked up inside the section, so the title has to belong to that row and not merely
        // exist somewhere in the view.
        EXPECT_EQ(find<QLabel>(section, "board-config-title-" + key)->text(), title);
        EXPECT_EQ(marker(view.get(), key), (Marker{false, false})) << "a board without configuration";
    }
    EXPECT_GT(find(view.get(), "board-config-reset-all")->mapTo(view.get(), QPoint()).y(), lastY);
    EXPECT_FALSE(find<QAbstractButton>(view.get(), "board-config-reset-all")->isEnabled());
    EXPECT_EQ(find<QAbstractButton>(view.get(), "board-config-reset-all")->text(), "Reset all to global");
    // The same width that most placement rows in the popover test ask for.
    EXPECT_EQ(view->width(), 340);

    // One expected picker; `label` is its accessible name, which need not be the title of its row:
    // "Audience age" stands under "Audience — age range".
    struct Picker {
        QString id;
        QString label;
        QStringList options;
        QString shown;  // with the default settings
    };
    // Index positions used by other tests come from these lists: response style 1 is "Long and
    // detailed", audience age 4 is "All ages", persona 11 is "Custom…".
    const std::vector<Picker> pickers = {
        {"board-config-response-style",
         "AI response style",
         {"Short informative", "Long and detailed", "Include many examples", "Explain like I'm 5",
          "Deep and professional"},
         "Long and detailed"},
        {"board-config-video-style",
         "Video style",
         {"Cinematic", "Cartoon", "Hyper-realistic", "Whiteboard", "Documentary", "3D render",
          "Watercolor / artistic", "Anime", "Pixar-style 3D", "Claymation", "Low-poly", "Isometric",
          "Custom prompt"},
         "Cinematic"},
        {"board-config-video-aspect",
         "Aspect ratio",
         {"Landscape (16:9)", "Vertical (9:16 / Shorts)"},
         "Landscape (16:9)"},
        {"board-config-video-duration", "Duration", {"4s", "8s", "12s"}, "12s"},
        {"board-config-audio-style",
         "Audio voice",
         {"Warm", "Energetic", "Authoritative", "Conversational", "Narrator (audiobook)"},
         "Conversational"},
        {"board-config-audience-age",
         "Audience age",
         {"Kids (under 13)", "Teens (13\u201317)", "Young adults (18\u201325)", "Adults (26\u201340)",
          "All ages"},
         "All ages"},
        {"board-config-persona",
         "Act as",
         {"Default (Teacher)", "Personal Tutor", "Mentor", "Professor", "Scientist", "Storyteller",
          "News Anchor", "Detective (Noir)", "Coach", "Philosopher", "Comedian", "Custom\u2026"},
         "Default (Teacher)"},
    };
    for (const Picker& p : pickers) {
        SCOPED_TRACE(p.id.toStdString());
        auto* picker = find<MenuPicker>(view.get(), p.id);
        EXPECT_EQ(picker->accessibleName(), p.label);
        EXPECT_EQ(itemsOf(picker), p.options);
        EXPECT_EQ(picker->currentText(), p.shown);
    }
    // The video row holds three pickers under one key, so one marker and one reset button serve
    // all of them.
    for (const char* video :
         {"board-config-video-style", "board-config-video-aspect", "board-config-video-duration"})
        EXPECT_TRUE(find(view.get(), "board-config-section-video")->isAncestorOf(find(view.get(), video)));

    const std::vector<std::pair<QString, QString>> levels = {
        {"beginner", "Beginner"}, {"intermediate", "Intermediate"}, {"advanced", "Advanced"}};
    for (const auto& [raw, name] : levels) {
        auto* segment = find<QAbstractButton>(view.get(), "board-config-expansion-" + raw);
        EXPECT_EQ(segment->text(), name);
        EXPECT_EQ(segment->accessibleName(), name);
        // Exactly the beginner segment is checked, as the default level.
        EXPECT_EQ(segment->isChecked(), raw == "beginner");
    }
    auto* gender = find<SegmentedControl>(view.get(), "board-config-audience-gender");
    EXPECT_EQ(gender->accessibleName(), "Audience gender");
    EXPECT_EQ(gender->options(), (QStringList{"Neutral", "Male", "Female"}));
    EXPECT_EQ(gender->selectedIndex(), 0);

    EXPECT_EQ(find<QLabel>(view.get(), "board-config-persona-description")->text(),
              "Patient, encouraging teacher \u2014 the default.");
    EXPECT_FALSE(find(view.get(), "board-config-persona-custom")->isVisible());
    EXPECT_TRUE(find(view.get(), "board-config-video-rules")->isVisible());
    // The height is taken from the widget around the editor, not from the editor itself.
    EXPECT_GE(find(view.get(), "board-config-video-rules")->parentWidget()->height(), 72);
    EXPECT_EQ(find<QLabel>(view.get(), "board-config-video-rules-counter")->text(), "0 / 1000");
    EXPECT_EQ(
        find<QLabel>(view.get(), "board-config-video-rules-help")->text(),
        "Prepended as high-priority directives to EVERY video on this board \u2014 e.g. \u201cEverything "
        "takes place at sunset\u201d, \u201cChalkboard aesthetic with hand-drawn diagrams\u201d. When a rule "
        "conflicts with a style choice below, the rule wins.");
    // Releasing hands the view to the ground and leaves `view` null, so this has to come after the
    // last use of it.
    auto ground = host(view.release());
    test::grabInBothAppearances(design, ground.get(), "palette-defaults");
}

// ---- choices, markers and resets ----------------------------------------------------------

TEST_F(PaletteViewTest, ChoicesShowCustomAndResetsBringBackDefault) {
    const KnowledgeGraphInfo board = storeBoard();
    auto view = openView(board);
    QWidget* v = view.get();

    // Index 1 is "Long and detailed", the default. Choosing it stores an override equal to the
    // global value, and the row reads Custom all the same.
    choose(v, "board-config-response-style", 1);  // the value already shown
    EXPECT_EQ(marker(v, "response-style"), (Marker{true, true}));
    EXPECT_TRUE(find<QAbstractButton>(v, "board-config-reset-all")->isEnabled());

    QTest::mouseClick(find<QAbstractButton>(v, "board-config-expansion-beginner"), Qt::LeftButton);
    EXPECT_EQ(marker(v, "expansion"), (Marker{true, true})) << "the level in effect, clicked, is an override";

    // Male, then back to Neutral. The second click does not remove the override: neutral is
    // stored, as the expected configuration below shows, though the row reads Default.
    QTest::mouseClick(find<SegmentedControl>(v, "board-config-audience-gender")->segment(1), Qt::LeftButton);
    EXPECT_EQ(marker(v, "audience-gender"), (Marker{true, true}));
    QTest::mouseClick(find<SegmentedControl>(v, "board-config-audience-gender")->segment(0), Qt::LeftButton);
    EXPECT_EQ(marker(v, "audience-gender"), (Marker{false, false}))
        << "a stored neutral reads as the default";

    // Leaves "All ages" and returns to it. Unlike neutral gender, the stored value counts as
    // Custom although it shows the same text as the default.
    choose(v, "board-config-audience-age", 1);
    choose(v, "board-config-audience-age", 4);
    EXPECT_EQ(marker(v, "audience-age"), (Marker{true, true})) << "a stored all ages reads Custom";
    EXPECT_EQ(find<QComboBox>(v, "board-config-audience-age")->currentText(), "All ages");

    choose(v, "board-config-video-aspect", 1);
    EXPECT_EQ(marker(v, "video"), (Marker{true, true}));
    // The markers above follow the choice at once, but the stored configuration is complete only
    // after the writes have run.
    settleWrites();
    // Fields not set here, such as the audio voice and the persona, have to stay empty in the
    // store: only touched rows are written.
    BoardConfig expected;
    expected.aiResponseStyle = AIResponseStyle::longDetailed;
    expected.expansionMode = ExpansionLevel::beginner;
    expected.audienceGender = AudienceGender::neutral;
    expected.audienceAge = AudienceAge::allAges;
    // Changing one video picker stores a full set: a copy of the global video settings with the
    // new aspect ratio. Style and duration thus become part of the override too.
    expected.videoComposeOverride = settings.videoCompose;
    expected.videoComposeOverride->aspectRatio = AspectRatio::vertical9x16;
    EXPECT_EQ(stored(board.id), expected);

    // Drops the whole video override, so the aspect picker shows the global landscape again.
    QTest::mouseClick(find<QAbstractButton>(v, "board-config-reset-video"), Qt::LeftButton);
    EXPECT_EQ(marker(v, "video"), (Marker{false, false}));
    EXPECT_EQ(find<QComboBox>(v, "board-config-video-aspect")->currentText(), "Landscape (16:9)");

    QTest::mouseClick(find<QAbstractButton>(v, "board-config-reset-all"), Qt::LeftButton);
    // Covers all eight rows, including those never changed, so a reset that marks an untouched row
    // would show up.
    for (const char* key : {"response-style", "expansion", "video", "audio-style", "audience-age",
                            "audience-gender", "persona", "video-rules"})
        EXPECT_EQ(marker(v, key), (Marker{false, false})) << key;
    EXPECT_FALSE(find<QAbstractButton>(v, "board-config-reset-all")->isEnabled());
    settleWrites();
    // With no override left the configuration is absent, not an empty one. The stored neutral
    // gender, which read as Default, is gone too.
    EXPECT_EQ(stored(board.id), std::nullopt);
}

TEST_F(PaletteViewTest, AGlobalChangeRedrawsOnlyControlsWithoutOverride) {
    BoardConfig config;
    // The only override; the voice is also among the globals changed below, so this row must keep
    // Warm while the others follow.
    config.audioStyle = AudioVoiceStyle::warm;
    auto view = openView(storeBoard(config));
    // The open view is not rebuilt: its pickers and segments have to follow the change by the time
    // this call returns.
    changeGlobals([](AppSettings& s) {
        s.aiResponseStyle = AIResponseStyle::explainSimply;
        s.audioVoiceStyle = AudioVoiceStyle::narrator;
        s.defaultExpansionLevel = ExpansionLevel::advanced;
    });
    EXPECT_EQ(find<QComboBox>(view.get(), "board-config-response-style")->currentText(),
              "Explain like I'm 5");
    EXPECT_EQ(find<QComboBox>(view.get(), "board-config-audio-style")->currentText(), "Warm");
    EXPECT_TRUE(find<QAbstractButton>(view.get(), "board-config-expansion-advanced")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>(view.get(), "board-config-expansion-beginner")->isChecked());
}

// ---- text fields --------------------------------------------------------------------------

TEST_F(PaletteViewTest, EachKeystrokeIsStoredAndAPasteIsCutAtTheLimit) {
    const KnowledgeGraphInfo board = storeBoard();
    auto view = openView(board);
    auto* rules = find<QPlainTextEdit>(view.get(), "board-config-video-rules");
    auto* counter = find<QLabel>(view.get(), "board-config-video-rules-counter");
    typeInto(rules, "Dusk!");
    std::vector<std::optional<std::string>> typed;
    // One entry for each write, in order. Dereferencing `c` relies on every write carrying a
    // configuration, which holds while the rules are not empty.
    for (const auto& c : writtenConfigs()) typed.push_back(c->videoGenRules);
    EXPECT_EQ(typed, (std::vector<std::optional<std::string>>{"D", "Du", "Dus", "Dusk", "Dusk!"}));
    EXPECT_EQ(counter->text(), "5 / 1000");
    EXPECT_EQ(marker(view.get(), "video-rules"), (Marker{true, true}));

    // Stands for a paste: 1500 characters replace "Dusk!" in one change, and the first 1000 stay.
    rules->selectAll();
    rules->insertPlainText(QString(1500, QLatin1Char('x')));
    EXPECT_EQ(rules->toPlainText(), QString(1000, QLatin1Char('x'))) << "the editor shows the cut text";
    EXPECT_EQ(counter->text(), "1000 / 1000");
    // The counter turns red at the limit itself, not only beyond it; the 999 check below shows
    // that one character fewer takes the colour away.
    EXPECT_EQ(counter->palette().color(QPalette::WindowText), design.theme().errorRed);
    settleWrites();
    EXPECT_EQ(stored(board.id)->videoGenRules, std::string(1000, 'x'));

    // The cut has to leave the cursor after some text, or Backspace would remove nothing and the
    // counter would stay at 1000.
    QTest::keyClick(rules, Qt::Key_Backspace);
    EXPECT_EQ(counter->text(), "999 / 1000");
    EXPECT_NE(counter->palette().color(QPalette::WindowText), design.theme().errorRed);

    // Emptied rules count as no override, so the row returns to Default without a press on its
    // reset button.
    rules->clear();
    settleWrites();
    EXPECT_EQ(stored(board.id), std::nullopt) << "emptied rules and no other override: nothing stored";
    EXPECT_EQ(marker(view.get(), "video-rules"), (Marker{false, false}));
}

TEST_F(PaletteViewTest, TheCustomPersonaEditorAppearsOnlyForCustom) {
    const KnowledgeGraphInfo board = storeBoard();
    auto view = openView(board);
    QWidget* v = view.get();
    // Index 11 is "Custom…", the last of the twelve entries.
    choose(v, "board-config-persona", 11);
    auto* editor = find<QPlainTextEdit>(v, "board-config-persona-custom");
    auto* hint = find<QLabel>(v, "board-config-persona-custom-hint");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(find<QLabel>(v, "board-config-persona-description")->text(), "Write your own persona.");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "At least 3 characters");

    // Leading blanks do not count: four characters typed give 2 / 1000, below the minimum of 3, so
    // the hint stays. The "c" makes it three and the hint goes, while the stored text keeps both
    // blanks.
    typeInto(editor, "  ab");
    EXPECT_EQ(find<QLabel>(v, "board-config-persona-custom-counter")->text(), "2 / 1000");
    EXPECT_TRUE(hint->isVisible());
    typeInto(editor, "c");
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(stored(board.id)->customPersonaText, "  abc") << "stored untrimmed";

    // Index 2 is Mentor. Leaving Custom hides the editor and drops its text, which the return to
    // Custom below shows.
    choose(v, "board-config-persona", 2);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(find<QLabel>(v, "board-config-persona-description")->text(),
              "Warm, wise guide; encouraging; shares hard-won perspective.");
    choose(v, "board-config-persona", 11);
    EXPECT_EQ(editor->toPlainText(), "") << "back to custom starts with an empty text";
    // The reset has to hide the editor as well as restore the picker, since the editor depends on
    // the persona chosen.
    QTest::mouseClick(find<QAbstractButton>(v, "board-config-reset-persona"), Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(find<QComboBox>(v, "board-config-persona")->currentText(), "Default (Teacher)");
}

// ---- loader and popover -------------------------------------------------------------------

TEST_F(PaletteViewTest, TheLoaderShowsThePaletteOnceTheBoardArrives) {
    BoardConfig config;
    // A value other than the default, so the age picker can show that the palette was built from
    // the board that was read.
    config.audienceAge = AudienceAge::kids;
    const KnowledgeGraphInfo board = storeBoard(config);
    BoardConfigPaletteFallback loader(design, services, board.id);
    // Building the loader does not yet give a palette; it appears some time after show().
    EXPECT_EQ(loader.palette(), nullptr);
    loader.show();
    EXPECT_TRUE(find(&loader, "board-config-loading")->isVisible());
    // Waits with the event loop running, because the result of the read has to be delivered there.
    // ASSERT stops the test before the null palette would be used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.palette() != nullptr; }, 5000));
    EXPECT_TRUE(loader.palette()->isVisible());
    EXPECT_FALSE(find(&loader, "board-config-loading")->isVisible());
    EXPECT_EQ(find<QComboBox>(loader.palette(), "board-config-audience-age")->currentText(),
              "Kids (under 13)");
    loader.hide();
    loader.show();
    // Gives a second read, if showing again had started one, time to be counted before the check.
    test::settle(pool);
    EXPECT_EQ(graphs->reads, 1) << "a board that arrived is not read again";
}

// A board that is not stored, or a read that fails, keeps the loading view without a message;
// only showing the loader again reads again.
TEST_F(PaletteViewTest, TheLoaderKeepsWaitingWhenTheBoardCannotBeRead) {
    // The trailing underscore keeps the name apart from the fixture's stored().
    const KnowledgeGraphInfo stored_ = storeBoard();
    // The first pass asks for a random id that is not stored, with reads working; the second asks
    // for a stored board while reads fail. Both have to look the same to the user.
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        // The counter is shared by both passes, so it starts again from zero for the totals of 1
        // and 2 below.
        graphs->reads = 0;
        graphs->failReads = failing;
        BoardConfigPaletteFallback loader(design, services, failing ? stored_.id : Uuid::random());
        loader.show();
        test::settle(pool);
        EXPECT_EQ(graphs->reads, 1);
        EXPECT_EQ(loader.palette(), nullptr);
        EXPECT_TRUE(find(&loader, "board-config-loading")->isVisible());
        // Settles once more without hiding the loader, so that a retry started on its own would
        // raise the count.
        test::settle(pool);
        EXPECT_EQ(graphs->reads, 1) << "not repeated while shown";
        loader.hide();
        loader.show();
        test::settle(pool);
        EXPECT_EQ(graphs->reads, 2);
        if (!failing) {
            // Pictured only in the first pass; the id is not stored, so the loading view is still
            // there when the picture is taken.
            auto ground = host(new BoardConfigPaletteFallback(design, services, Uuid::random()));
            test::settle(pool);
            test::grabInBothAppearances(design, ground.get(), "palette-loader");
        }
    }
    graphs->failReads = false;
}

// The canvas's board comes first, then an id to load, and with neither there is no content at all.
TEST_F(PaletteViewTest, ThePopoverShowsThePaletteTheLoaderOrNothing) {
    const KnowledgeGraphInfo board = storeBoard();
    // The second id differs from the board's, so finding the palette and no loader proves which
    // argument was used. No parent is passed, so the test owns the result.
    std::unique_ptr<QWidget> content(makeBoardConfigPopoverContent(design, services, board, Uuid::random()));
    ASSERT_NE(content, nullptr);
    EXPECT_NE(content->findChild<BoardConfigPaletteView*>(), nullptr) << "the canvas's board wins";
    EXPECT_EQ(content->findChild<BoardConfigPaletteFallback*>(), nullptr);
    // QMargins takes left, top, right, bottom: 8 above and below, nothing at the sides.
    EXPECT_EQ(content->layout()->contentsMargins(), QMargins(0, 8, 0, 8));

    content.reset(makeBoardConfigPopoverContent(design, services, std::nullopt, board.id));
    ASSERT_NE(content, nullptr);
    auto* loader = content->findChild<BoardConfigPaletteFallback*>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->loader().boardId(), board.id);

    // The caller has to handle null, as there is nothing to show without a board or an id.
    EXPECT_EQ(makeBoardConfigPopoverContent(design, services, std::nullopt, std::nullopt), nullptr);
}

// A newer board record handed in while the palette is open leaves the working copy alone.
TEST_F(PaletteViewTest, ANewerRecordKeepsTheUsersValues) {
    const KnowledgeGraphInfo board = storeBoard();
    auto view = openView(board);
    choose(view.get(), "board-config-audio-style", 0);
    // Stores Warm before the record is fetched, so the copy below starts from the user's choice.
    settleWrites();
    KnowledgeGraphInfo newer = store->fetchGraph(board.id).value();
    // Makes the newer record disagree with the palette about the voice. If setGraph() took over
    // its configuration, the row would fall back to Default; only the title may change.
    newer.boardConfig.reset();
    newer.title = "Renamed";
    view->setGraph(newer);
    EXPECT_EQ(view->model().graph().title, "Renamed");
    EXPECT_EQ(find<QComboBox>(view.get(), "board-config-audio-style")->currentText(), "Warm");
    EXPECT_EQ(marker(view.get(), "audio-style"), (Marker{true, true}));
}

// ---- pictures -----------------------------------------------------------------------------

TEST_F(PaletteViewTest, PicturesOfOverridesAndTheCustomPersonaEditor) {
    BoardConfig overrides;
    overrides.aiResponseStyle = AIResponseStyle::explainSimply;
    overrides.expansionMode = ExpansionLevel::intermediate;
    // Starts from the type's own defaults, not from the global settings, then sets the style and
    // the aspect ratio.
    overrides.videoComposeOverride = VideoComposeOptions{};
    overrides.videoComposeOverride->style = VideoStyle::watercolor;
    overrides.videoComposeOverride->aspectRatio = AspectRatio::vertical9x16;
    overrides.audienceAge = AudienceAge::teens;
    overrides.audienceGender = AudienceGender::female;
    overrides.personaId = "detectiveNoir";
    overrides.videoGenRules =
        "Everything takes place at sunset. Chalkboard aesthetic with hand-drawn diagrams.";
    {
        auto ground = host(new BoardConfigPaletteView(design, services, storeBoard(overrides)));
        // Focus takes effect only in an active window, so this comes before setFocus() for the
        // picture to show the focused picker.
        QApplication::setActiveWindow(ground.get());
        find(ground.get(), "board-config-video-aspect")->setFocus();
        test::grabInBothAppearances(design, ground.get(), "palette-overrides");
    }
    {
        // Set before the view is built and put back after the picture, so the next pictures are at
        // normal size.
        design.accessibility().setTextScale(1.5);
        auto ground = host(new BoardConfigPaletteView(design, services, storeBoard(overrides)));
        test::grabInBothAppearances(design, ground.get(), "palette-overrides-text-1.5");
        design.accessibility().setTextScale(1.0);
    }
    BoardConfig custom;
    custom.personaId = "custom";
    // Two characters, one below the minimum, so the picture includes the hint.
    custom.customPersonaText = "ab";
    {
        auto ground = host(new BoardConfigPaletteView(design, services, storeBoard(custom)));
        QApplication::setActiveWindow(ground.get());
        find(ground.get(), "board-config-persona-custom")->setFocus();
        test::grabInBothAppearances(design, ground.get(), "palette-custom-persona");
    }
    // Exactly at the limit, as one unbroken run, which shows the full editor and its counter at
    // 1000.
    custom.customPersonaText = std::string(1000, 'w');
    auto ground = host(new BoardConfigPaletteView(design, services, storeBoard(custom)));
    test::grabInBothAppearances(design, ground.get(), "palette-custom-persona-full");
}

}  // namespace
