/*
 * Tests the pop-up that starts a generation, first alone and then inside the canvas. The first
 * fixture hands the pop-up callbacks that record what it reports, so a test can press Generate or
 * Close and read the arguments afterwards. The canvas tests store a board, load it, and then open
 * the pop-up by combining a selected node with a waiting generation. They set that state either
 * directly on the content or through a SelectedConcept that the content follows, and check the
 * title, place, media wishes and transition that result.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "canvas_views/canvas_content_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/views/canvas/canvas_view_support.h"
#include "presentation/views/canvas/popover_transition.h"
#include "presentation/views/canvas/skills_generate_popover.h"
#include "presentation/views/components/skill_autocomplete.h"

namespace kelvra::test::canvas {
namespace {

class SkillsPopoverTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so a popover built from these inputs must not outlive it;
    // the tests keep theirs as locals. With withClose false, onClose stays empty, and the popover
    // then has no close button.
    SkillsGeneratePopover::Inputs inputs(bool skills, bool withClose = true) {
        SkillsGeneratePopover::Inputs in;
        in.skillsAvailable = skills;
        in.skillSearch = std::make_shared<FixedSkillSearch>(std::vector<Skill>{namedSkill("exam-prep")});
        in.onGenerate = [this](std::vector<Skill> s, ExpansionLevel level, bool video, bool audio) {
            generated.push_back({std::move(s), level, video, audio});
        };
        if (withClose) in.onClose = [this] { ++closes; };
        in.onSelectionChanged = [this](const std::vector<Skill>& s) { selection = s; };
        return in;
    }

    // The arguments of one Generate call, in the order in which the callback receives them.
    struct Generated {
        std::vector<Skill> skills;
        ExpansionLevel level;
        bool video, audio;
    };
    DesignEnvironment design;
    std::vector<Generated> generated;
    // The list from the latest change report; it replaces the earlier one, so it holds the whole
    // selection and not the single change.
    std::vector<Skill> selection;
    int closes = 0;
};

// The header's captions are text: they grow with the text scale, also while the pop-up is open.
TEST_F(SkillsPopoverTest, HeaderCaptionsFollowTheTextScale) {
    SkillsGeneratePopover popover(design, inputs(true));
    // The scale goes up, down to 1 and up again on one open popover, so a caption that can only
    // grow, or that is sized once at construction, fails.
    for (const double scale : {1.5, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        design.accessibility().setTextScale(scale);
        // Read from design after the scale was set, so the test fixes no pixel size of its own.
        const int expected = design.font(TypographyToken::caption).pixelSize();
        EXPECT_EQ(popover.skillsToggle()->font().pixelSize(), expected);
        ASSERT_NE(popover.closeButton(), nullptr);
        EXPECT_EQ(popover.closeButton()->font().pixelSize(), expected);
    }
    design.accessibility().setTextScale(1.0);
}

TEST_F(SkillsPopoverTest, HeaderFollowsSkillsAndSelection) {
    SkillsGeneratePopover bare(design, inputs(false));
    // The popover is not shown in this test, so isVisible would be false throughout. isVisibleTo
    // answers whether the child would appear if the popover did.
    EXPECT_FALSE(bare.skillsToggle()->isVisibleTo(&bare)) << "no skills installed: no toggle";
    ASSERT_NE(bare.closeButton(), nullptr);
    EXPECT_EQ(bare.closeButton()->accessibleName(), QStringLiteral("Close")) << "it closes the pop-up";
    // Calling the method goes past the missing toggle button, so the popover itself has to keep
    // the picker closed.
    bare.toggleSkills();
    EXPECT_FALSE(bare.skillPicker()->isVisibleTo(&bare)) << "no picker without skills";
    bare.generate();
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_TRUE(generated[0].skills.empty());

    SkillsGeneratePopover noClose(design, inputs(true, false));
    EXPECT_EQ(noClose.closeButton(), nullptr);

    auto in = inputs(true);
    in.selected = {namedSkill("a"), namedSkill("b")};
    SkillsGeneratePopover popover(design, std::move(in));
    EXPECT_EQ(popover.skillsToggle()->objectName(), QStringLiteral("generate-popup-skills-toggle"));
    // While the picker is closed the caption gives the number of selected skills; while it is open
    // the caption gives an arrow instead, as the check after the click shows.
    EXPECT_EQ(popover.skillsToggle()->text(), QStringLiteral("Skills (2)"));
    EXPECT_EQ(popover.skillsToggle()->accessibleName(), QStringLiteral("Show skills"));
    EXPECT_FALSE(popover.skillPicker()->isVisibleTo(&popover));
    QTest::mouseClick(popover.skillsToggle(), Qt::LeftButton);
    EXPECT_EQ(popover.skillsToggle()->text(), QStringLiteral("Skills \u25B4"));
    EXPECT_EQ(popover.skillsToggle()->accessibleName(), QStringLiteral("Hide skills"));
    EXPECT_TRUE(popover.skillPicker()->isVisibleTo(&popover));
    EXPECT_EQ(popover.skillPicker()->searchField()->placeholderText(),
              QStringLiteral("Type to add a skill\u2026"));
    // The skills are removed through the model and not through the picker's widgets, and the
    // header still has to follow.
    popover.skillModel().remove(namedSkill("a"));
    popover.skillModel().remove(namedSkill("b"));
    EXPECT_TRUE(selection.empty()) << "the caller is told of every change";
    popover.toggleSkills();
    // Closed again with nothing selected, the caption reads "optional" and not a count of 0.
    EXPECT_EQ(popover.skillsToggle()->text(), QStringLiteral("Skills (optional)"));
}

TEST_F(SkillsPopoverTest, PickedSkillsGoWithGenerate) {
    auto in = inputs(true);
    in.initialLevel = ExpansionLevel::advanced;
    in.inheritedVideo = true;
    SkillsGeneratePopover popover(design, std::move(in));
    popover.show();
    popover.toggleSkills();
    QTest::keyClicks(popover.skillPicker()->searchField(), QStringLiteral("exam"));
    // Suggestions arrive some time after the typing, so the test waits for exactly one row; the
    // assertion also guards the index in the click below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover.skillPicker()->suggestionRows().size() == 1; }, 3000));
    QTest::mouseClick(popover.skillPicker()->suggestionRows()[0], Qt::LeftButton);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection[0].name, "exam-prep");
    // One skill is selected now, but the open picker keeps the arrow caption and shows no count.
    EXPECT_EQ(popover.skillsToggle()->text(), QStringLiteral("Skills \u25B4"));
    popover.generate();
    ASSERT_EQ(generated.size(), 1u);
    // Generate hands over the same list that was last reported to the caller.
    EXPECT_EQ(generated[0].skills, selection);
    EXPECT_EQ(generated[0].level, ExpansionLevel::advanced);
    EXPECT_TRUE(generated[0].video);
    // No audio was inherited, so the inherited video must not switch it on as well.
    EXPECT_FALSE(generated[0].audio);
}

TEST_F(SkillsPopoverTest, WhileGeneratingOnlyTheProgressShows) {
    auto in = inputs(true);
    in.isGenerating = true;
    SkillsGeneratePopover popover(design, std::move(in));
    EXPECT_FALSE(popover.generateButton()->isVisibleTo(&popover));
    EXPECT_TRUE(popover.progress()->isVisibleTo(&popover));
    EXPECT_NE(popover.findChild<QWidget*>(QStringLiteral("card-generate-progress")), nullptr);
    ASSERT_NE(popover.closeButton(), nullptr);
    EXPECT_FALSE(popover.closeButton()->isEnabled());
    EXPECT_EQ(popover.closeButton()->accessibleName(),
              QStringLiteral("Generating \u2014 use Stop on the canvas to cancel"));
    // Both are called directly, past the hidden and disabled buttons, so the popover itself must
    // refuse them while it generates.
    popover.requestClose();
    popover.generate();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(generated.empty());

    popover.setGenerating(false);
    EXPECT_TRUE(popover.generateButton()->isVisibleTo(&popover));
    EXPECT_FALSE(popover.progress()->isVisibleTo(&popover));
    EXPECT_EQ(popover.generateButton()->objectName(), QStringLiteral("card-generate"));
    // The same button works again after generating ends, and the click gives exactly one close
    // report; the refused request from before is not made up for.
    QTest::mouseClick(popover.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(CanvasContentTest, PopoverStandsBesideTheSelectedConceptWhileAGenerationWaits) {
    Board board = storeSmallBoard();
    // The wish is written to the stored board before loading, so the canvas reads it with the rest
    // of the node.
    restore(board, "Genetics", [](NodeInfo& n) { n.wantAudio = true; });
    loadAndWait(board.graph.id);
    // A widget has keyboard focus only in the active window, so the focus check below would fail
    // without this.
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    content->setSkillsGenerateLevel(ExpansionLevel::advanced);
    content->setAwaitingGenerate(true);
    // The wait alone opens nothing; the popover needs a selected node too, and it appears as soon
    // as the selection below supplies one.
    EXPECT_EQ(content->skillsPopover(), nullptr) << "no selection, no popover";

    viewport.setSelectedNodeId(board["Genetics"]);
    SkillsGeneratePopover* popover = content->skillsPopover();
    ASSERT_NE(popover, nullptr);
    const CanvasPoint p = *model.position(board["Genetics"]);
    const CanvasRect card = cardRect(p);
    const QRect cardOnScreen(static_cast<int>(card.x), static_cast<int>(card.y), static_cast<int>(card.width),
                             static_cast<int>(card.height));
    EXPECT_FALSE(popover->geometry().intersects(cardOnScreen)) << "the pop-up covers the card it belongs to";
    EXPECT_TRUE(canvasview::visibleArea(content).contains(popover->geometry()))
        << "the pop-up leaves the view";
    // The tolerance is half the popover's height plus 1: at a height of 200 the centre may be up
    // to 101 away. The popover must span the node's height but may shift up or down to stay in the
    // view.
    EXPECT_NEAR(popover->geometry().center().y(), p.y, popover->height() / 2 + 1) << "level with the card";
    EXPECT_EQ(popover->width(), 300);
    EXPECT_TRUE(popover->generateButton()->hasFocus()) << "the keyboard is where the user acts next";
    ASSERT_TRUE(popover->titleLabel());
    EXPECT_EQ(popover->titleLabel()->text(), QStringLiteral("Genetics"))
        << "it names the concept it generates";
    EXPECT_TRUE(popover->titleLabel()->isVisibleTo(popover));

    // A click on the pop-up's own surface is not a click on the canvas.
    QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(popover->width() - 4, popover->height() - 4));
    // If the click fell through to the canvas, the selection would be lost, as it is at the end of
    // this test.
    EXPECT_EQ(viewport.selectedNodeId(), board["Genetics"]);
    EXPECT_EQ(content->skillsPopover(), popover);

    content->setSkillsGenerateLevel(ExpansionLevel::beginner);  // no effect on the open popover
    popover->generate();
    ASSERT_EQ(generated.size(), 1u);
    // The level was taken when the popover opened, so the later change to beginner does not count.
    EXPECT_EQ(generated[0].level, ExpansionLevel::advanced);
    EXPECT_FALSE(generated[0].video);
    EXPECT_TRUE(generated[0].audio) << "the concept keeps the narration it asked for";

    content->setPopupGenerating(true);
    EXPECT_FALSE(popover->generateButton()->isVisibleTo(popover));
    // The popover stays while either the wait or its own generation is on. Here the generation
    // still holds it, and it goes when that ends too.
    content->setAwaitingGenerate(false);
    EXPECT_EQ(content->skillsPopover(), popover) << "still shown while its generation runs";
    content->setPopupGenerating(false);
    EXPECT_EQ(content->skillsPopover(), nullptr);

    // The detail model's concept gives the media wishes when there is one.
    NodeInfo detail = nodeNamed(board, "Genetics");
    // Contradicts the stored board, which asks for audio, so the result shows which of the two
    // records was used.
    detail.wantAudio = false;
    detail.videoStatus = MediaStatus::ready;
    content->setDetailNode(detail);
    content->setAwaitingGenerate(true);
    content->skillsPopover()->generate();
    // No wish for video is set in this test; a video that is already there counts as one.
    EXPECT_TRUE(generated.back().video);
    EXPECT_FALSE(generated.back().audio);

    // A tap on the empty canvas clears the selection and with it the popover.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(viewport.selectedNodeId(), std::nullopt);
    EXPECT_EQ(content->skillsPopover(), nullptr);
}

// Bound to the selected concept, the canvas follows its changes without anyone passing them on:
// the wait opens the pop-up, the record gives the media wishes and the skills switch shows the
// skills header; a generation from the pop-up keeps it until it ends.
TEST_F(CanvasContentTest, TheCanvasFollowsTheSelectedConcept) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    SelectedConcept selection;
    content->follow(selection);
    viewport.setSelectedNodeId(board["Genetics"]);
    // Following a concept and selecting its node is not enough while no generation waits.
    EXPECT_EQ(content->skillsPopover(), nullptr);

    NodeInfo record = nodeNamed(board, "Genetics");
    record.wantAudio = true;
    // The record and the skills are set before the wait, so they are in place when the popover
    // opens.
    selection.setNode(record);
    selection.setSkillsInstalled(true);
    selection.setAwaitingGenerate(true);
    SkillsGeneratePopover* popover = content->skillsPopover();
    ASSERT_NE(popover, nullptr) << "the wait did not reach the canvas";
    EXPECT_TRUE(popover->skillsToggle()->isVisibleTo(popover)) << "the installed skills did not reach it";
    popover->generate();
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_TRUE(generated.back().audio) << "the record's media wish did not reach it";

    // Set before the wait ends, because with neither of the two on the popover would close in
    // between.
    selection.setGeneratingFromPopup(true);
    EXPECT_FALSE(popover->generateButton()->isVisibleTo(popover));
    selection.setAwaitingGenerate(false);
    EXPECT_EQ(content->skillsPopover(), popover) << "still shown while its generation runs";
    selection.setGeneratingFromPopup(false);
    EXPECT_EQ(content->skillsPopover(), nullptr);
}

// The popover acts on the selected concept, also when the selection moves on while it shows or
// the concept is renamed: its title, its accessible name, its place and the media wishes its
// Generate hands on all follow.
TEST_F(CanvasContentTest, ThePopoverFollowsTheConceptItActsOn) {
    Board board = storeSmallBoard();
    restore(board, "Genetics", [](NodeInfo& n) { n.wantAudio = true; });
    restore(board, "Nucleus", [](NodeInfo& n) { n.wantVideo = true; });
    loadAndWait(board.graph.id);
    SelectedConcept selection;
    content->follow(selection);
    // Returns an AssertionResult so that a failure says what the popover was titled or named. The
    // missing popover is ruled out first, since the later checks dereference it.
    const auto named = [&](const QString& title) {
        SkillsGeneratePopover* popover = content->skillsPopover();
        if (!popover) return ::testing::AssertionFailure() << "no popover";
        if (popover->titleLabel()->text() != title || !popover->titleLabel()->isVisibleTo(popover))
            return ::testing::AssertionFailure() << "titled " << popover->titleLabel()->text().toStdString();
        if (popover->accessibleName() != QStringLiteral("Generate ") + title)
            return ::testing::AssertionFailure() << "named " << popover->accessibleName().toStdString();
        return ::testing::AssertionSuccess();
    };
    // Compares heights only: the node's y has to lie between the popover's top and bottom edge.
    // The position is read again on each call. The popover is not checked for null, so one must be
    // open.
    const auto besideCardOf = [&](const std::string& name) {
        const CanvasPoint p = *model.position(board[name]);
        const QRect popover = content->skillsPopover()->geometry();
        return popover.top() <= p.y && p.y <= popover.bottom();
    };

    viewport.setSelectedNodeId(board["Genetics"]);
    selection.setNode(nodeNamed(board, "Genetics"));
    selection.setAwaitingGenerate(true);
    ASSERT_TRUE(named(QStringLiteral("Genetics")));

    // Another concept is selected; the detail model lets go of the first before it has the second.
    viewport.setSelectedNodeId(board["Nucleus"]);
    // For a moment there is a selection without a record. The popover has to take its title from
    // the selected node then and not keep the old one or close.
    selection.setNode(std::nullopt);
    ASSERT_TRUE(named(QStringLiteral("Nucleus")));
    EXPECT_TRUE(besideCardOf("Nucleus"));
    content->skillsPopover()->generate();
    ASSERT_EQ(generated.size(), 1u);
    // Genetics asks for audio and Nucleus for video, so video without audio can come only from the
    // newly selected concept.
    EXPECT_TRUE(generated.back().video) << "the selected concept's own wish";
    EXPECT_FALSE(generated.back().audio) << "the first concept's wish went along";

    // The detail model's record of the concept, once loaded, gives the wishes.
    NodeInfo loaded = nodeNamed(board, "Nucleus");
    // Both values contradict the stored board: the wish for video is withdrawn and finished audio
    // stands in for a wish. The record therefore has to win over the board.
    loaded.wantVideo = false;
    loaded.audioStatus = MediaStatus::ready;
    selection.setNode(loaded);
    content->skillsPopover()->generate();
    EXPECT_FALSE(generated.back().video);
    EXPECT_TRUE(generated.back().audio);

    // A rename shows at once, without the board being read again.
    NodeInfo renamed = nodeNamed(board, "Nucleus");
    renamed.title = "Cell nucleus and its envelope of two membranes";
    // Only the model is told. The test's own board keeps the name it was stored under, so looking
    // up "Nucleus" still finds the id after the rename.
    model.updateNode(renamed);
    EXPECT_TRUE(named(QStringLiteral("Cell nucleus and its envelope of two membranes")));
    EXPECT_TRUE(besideCardOf("Nucleus"));
    // The longer title may change the popover's size, so the place is checked again after the
    // rename.
    EXPECT_TRUE(canvasview::visibleArea(content).contains(content->skillsPopover()->geometry()));
}

// The popover grows and fades in over the selected concept, and shrinks and fades out when it
// goes, taking no clicks meanwhile; under reduce motion it simply appears and goes.
TEST_F(CanvasContentTest, ThePopoverScalesAndFadesInAndOutUnlessMotionIsReduced) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    viewport.setSelectedNodeId(board["Genetics"]);
    // The round with motion comes first, and both rounds end with the popover deleted, so the
    // second one opens a fresh popover.
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        design.accessibility().setReduceMotion(reduce);
        content->setAwaitingGenerate(true);
        // A QPointer, because the popover is deleted during the round and a plain pointer would
        // then dangle in the checks below.
        QPointer<SkillsGeneratePopover> popover = content->skillsPopover();
        ASSERT_NE(popover, nullptr);
        // The cast gives null when there is no effect at all, which is what reduce motion expects.
        auto* coming = qobject_cast<ScaleFadeEffect*>(popover->graphicsEffect());
        if (reduce) {
            EXPECT_EQ(coming, nullptr);
        } else {
            ASSERT_NE(coming, nullptr) << "no transition";
            // Read before the event loop runs, so these are the starting values of the transition:
            // slightly small and fully transparent.
            EXPECT_DOUBLE_EQ(coming->scale(), 0.92);
            EXPECT_DOUBLE_EQ(coming->opacity(), 0.0);
            // The effect is taken off when the transition ends, so its absence marks the end of
            // the insertion.
            ASSERT_TRUE(QTest::qWaitFor([&] { return popover->graphicsEffect() == nullptr; }, 3000))
                << "the insertion never ended";
        }

        content->setAwaitingGenerate(false);
        // The content lets go of the popover at once, although the widget may still be fading out,
        // so a new one can be opened meanwhile.
        EXPECT_EQ(content->skillsPopover(), nullptr);
        if (reduce) {
            // Without motion it may already be deleted or be hidden and waiting for deletion; both
            // count as gone.
            EXPECT_TRUE(!popover || popover->isHidden());
        } else {
            ASSERT_TRUE(popover);
            EXPECT_TRUE(popover->isVisible()) << "it fades out first";
            auto* going = qobject_cast<ScaleFadeEffect*>(popover->graphicsEffect());
            ASSERT_NE(going, nullptr);
            // Leaving starts from full size and full opacity, so there is no jump when the fade
            // begins.
            EXPECT_DOUBLE_EQ(going->scale(), 1.0);
            EXPECT_DOUBLE_EQ(going->opacity(), 1.0);
            EXPECT_TRUE(popover->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        // Applies to both rounds: hiding is not enough, the widget must also be deleted, or closed
        // popovers would pile up in the canvas.
        ASSERT_TRUE(QTest::qWaitFor([&] { return popover.isNull(); }, 3000)) << "the popover stays";
    }
}

}  // namespace
}  // namespace kelvra::test::canvas
