// The main router, the back history's list rules, the panel layout values and the canvas area's
// pure decisions.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "domain/entities/node_info.h"
#include "domain/utilities/graph_health.h"
#include "presentation/viewmodels/main_window/canvas_area_rules.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/navigation_history.h"
#include "presentation/viewmodels/main_window/panel_layout_model.h"
#include "shared/date_time.h"

namespace kelvra {
namespace {

using Destination = NavigationHistory::Destination;
using Kind = NavigationHistory::Kind;

TEST(MainRouterTest, OnlyRealChangesNotify) {
    MainRouter router;
    QSignalSpy tab(&router, &MainRouter::activeTabChanged);
    QSignalSpy post(&router, &MainRouter::postDetailChanged);
    QSignalSpy login(&router, &MainRouter::requiresLoginChanged);
    QSignalSpy registration(&router, &MainRouter::requiresRegistrationChanged);
    QSignalSpy pending(&router, &MainRouter::pendingDiscussionsEntryChanged);

    // These are the values a new router already has, so setting them must be silent. The block
    // therefore fixes the defaults too: the canvas tab, no post and all three flags down.
    router.setActiveTab(MainTab::canvas);
    router.setPostDetail(std::nullopt);
    router.setRequiresLogin(false);
    router.setRequiresRegistration(false);
    router.setPendingDiscussionsEntry(false);
    EXPECT_EQ(tab.count() + post.count() + login.count() + registration.count() + pending.count(), 0);

    const Uuid postId = Uuid::random(), comment = Uuid::random();
    router.setPostDetail(PostDetailTarget{postId, std::nullopt});
    // An equal target is no change, although it is a new object: targets are compared by value.
    router.setPostDetail(PostDetailTarget{postId, std::nullopt});
    EXPECT_EQ(post.count(), 1);
    // The same post with a comment to highlight is another target; the signal carries the one before.
    router.setPostDetail(PostDetailTarget{postId, comment});
    ASSERT_EQ(post.count(), 2);
    // Entry 1 is the second emission and its argument 0 is the previous target. A listener needs
    // it because the router already holds the new one by the time the signal is read.
    EXPECT_EQ(post.at(1).at(0).value<std::optional<PostDetailTarget>>(),
              (PostDetailTarget{postId, std::nullopt}));

    router.setActiveTab(MainTab::myPosts);
    router.setActiveTab(MainTab::myPosts);
    EXPECT_EQ(tab.count(), 1);
}

TEST(MainRouterTest, TabNamesRoundTripAndOtherTextsNameNoTab) {
    // Goes through the name and back, so a tab whose name is written but not read again would fail
    // here.
    for (MainTab tab : {MainTab::canvas, MainTab::discussions, MainTab::myPosts})
        EXPECT_EQ(mainTabFromName(mainTabName(tab)), tab);
    EXPECT_STREQ(mainTabName(MainTab::myPosts), "myPosts");
    // Names are matched exactly, with upper and lower case kept apart, and an unknown text gives
    // no tab instead of a default one.
    for (const char* other : {"", "Canvas", "myposts", "posts"})
        EXPECT_FALSE(mainTabFromName(other)) << other;
}

TEST(NavigationHistoryTest, EachPlaceOnceMovedToTheEndKeepingItsFirstEntry) {
    NavigationHistory history;
    const Uuid a = Uuid::random(), b = Uuid::random();
    const Destination first = Destination::make(Kind::board, a, "A");
    history.record(first);
    history.record(Destination::make(Kind::board, b, "B"));
    // The list goes from A, B to B, A. The place is recognised by its kind and id, and the entry
    // that moves is the stored one, so the new title "A renamed" is dropped.
    history.record(Destination::make(Kind::board, a, "A renamed"));
    ASSERT_EQ(history.entries().size(), 2u);
    EXPECT_EQ(history.entries()[0].refId, b);
    EXPECT_EQ(history.entries()[1], first);  // same id and stored title

    // The current place recorded again changes nothing and tells nobody.
    QSignalSpy changed(&history, &NavigationHistory::entriesChanged);
    history.record(Destination::make(Kind::board, a, "A"));
    EXPECT_EQ(changed.count(), 0);

    // Places without a reference exist once each; two boards of one title are two places.
    for (int i = 0; i < 2; ++i) {
        history.record(Destination::make(Kind::search, std::nullopt, "Search"));
        history.record(Destination::make(Kind::discussions, std::nullopt, "Discussions"));
        history.record(Destination::make(Kind::myPosts, std::nullopt, "My Discussions"));
    }
    // Carries the same title as the first board but a new id, so it must be added and not moved.
    history.record(Destination::make(Kind::board, Uuid::random(), "A"));
    EXPECT_EQ(history.entries().size(), 6u);
}

TEST(NavigationHistoryTest, KeepsTheLastTwelvePlaces) {
    NavigationHistory history;
    std::vector<Uuid> boards;
    // One place more than the list holds: recording board 12 pushes out board 0, so the list runs
    // from board 1 to board 12.
    for (int i = 0; i < 13; ++i) {
        boards.push_back(Uuid::random());
        history.record(Destination::make(Kind::board, boards.back(), std::to_string(i)));
    }
    ASSERT_EQ(history.entries().size(), NavigationHistory::kCapacity);
    EXPECT_EQ(history.entries().front().refId, boards[1]);
    EXPECT_EQ(history.entries().back().refId, boards[12]);
}

TEST(NavigationHistoryTest, DisplayNames) {
    struct Row {
        Kind kind;
        const char* title;
        const char* expected;
    };
    // Boards and posts get their kind in front of the title, or stand as the kind alone when the
    // title is empty. A single space is not empty and is not trimmed, so it gives "Board: " and
    // then that space. The other kinds show their title as it is.
    for (const Row& row : std::vector<Row>{{Kind::board, "", "Board"},
                                           {Kind::board, "Oceans", "Board: Oceans"},
                                           {Kind::board, " ", "Board:  "},
                                           {Kind::postDetail, "", "Post"},
                                           {Kind::postDetail, "Hello", "Post: Hello"},
                                           {Kind::discussions, "Discussions", "Discussions"},
                                           {Kind::search, "Search", "Search"}}) {
        EXPECT_EQ(Destination::make(row.kind, std::nullopt, row.title).displayName(), row.expected)
            << row.title;
    }
}

TEST(PanelLayoutModelTest, DefaultsAndTheModeText) {
    // Built on a null pointer, the model must still come up with usable values and no graph.
    PanelLayoutModel model(nullptr);
    EXPECT_EQ(model.mode(), DetailPanelMode::docked);
    EXPECT_EQ(model.dockedWidth(), 280);
    EXPECT_FALSE(model.isCollapsed());
    EXPECT_FALSE(model.isReadingMode());
    EXPECT_EQ(model.readingWidth(), 440);
    EXPECT_EQ(model.undockedFrame(), QRectF(0, 0, 800, 600));
    EXPECT_FALSE(model.graphId());

    EXPECT_STREQ(detailPanelModeName(DetailPanelMode::undocked), "undocked");
    EXPECT_EQ(detailPanelModeFromName("undocked"), DetailPanelMode::undocked);
    EXPECT_EQ(detailPanelModeFromName("docked"), DetailPanelMode::docked);
    for (const char* other : {"", "Docked", "floating"})
        EXPECT_FALSE(detailPanelModeFromName(other)) << other;

    QSignalSpy mode(&model, &PanelLayoutModel::modeChanged);
    // Docked is already the mode, so the first call is silent and the single signal belongs to the
    // second.
    model.setMode(DetailPanelMode::docked);
    model.setMode(DetailPanelMode::undocked);
    EXPECT_EQ(mode.count(), 1);
}

TEST(CanvasAreaRulesTest, ContentPriority) {
    const PostDetailTarget post{Uuid::random(), std::nullopt};
    const Uuid board = Uuid::random();
    struct Row {
        const char* name;
        std::optional<PostDetailTarget> post;
        MainTab tab;
        std::optional<Uuid> board;
        CanvasAreaContent expected;
    };
    // The order of precedence is an open post, then the My Posts tab, then whether there is a
    // board. The discussions tab has no content of its own here and is decided like the canvas:
    // board if one is active, composer if not.
    for (const Row& row : std::vector<Row>{
             {"post over the board", post, MainTab::canvas, board, CanvasAreaContent::postDetail},
             {"post over my posts", post, MainTab::myPosts, std::nullopt, CanvasAreaContent::postDetail},
             {"my posts", std::nullopt, MainTab::myPosts, board, CanvasAreaContent::myPosts},
             {"no board", std::nullopt, MainTab::canvas, std::nullopt, CanvasAreaContent::composer},
             {"board", std::nullopt, MainTab::canvas, board, CanvasAreaContent::board},
             {"discussions as canvas", std::nullopt, MainTab::discussions, board, CanvasAreaContent::board},
             {"discussions, no board", std::nullopt, MainTab::discussions, std::nullopt,
              CanvasAreaContent::composer}}) {
        EXPECT_EQ(chooseCanvasAreaContent(row.post, row.tab, row.board), row.expected) << row.name;
    }
}

TEST(CanvasAreaRulesTest, EmptyContentOfTheSelectedConcept) {
    auto node = [](std::optional<std::string> content) {
        NodeInfo n = NodeInfo::makeNew("T", std::nullopt, 0, TimePoint{});
        n.content = std::move(content);
        return n;
    };
    // Missing content, whitespace and an empty text are all to be read as empty, and only real
    // text is not. The indexes below follow this order.
    const std::vector<NodeInfo> nodes{node(std::nullopt), node(" \n\t "), node("Text"), node("")};
    EXPECT_TRUE(selectedNodeIsEmptyContent(nodes[0].id, nodes));
    EXPECT_TRUE(selectedNodeIsEmptyContent(nodes[1].id, nodes));
    EXPECT_FALSE(selectedNodeIsEmptyContent(nodes[2].id, nodes));
    EXPECT_TRUE(selectedNodeIsEmptyContent(nodes[3].id, nodes));
    // An unknown id is answered with false: "empty" is claimed for a node that was found, so a
    // concept still to be loaded is not mistaken for a blank one.
    EXPECT_FALSE(selectedNodeIsEmptyContent(Uuid::random(), nodes));  // not loaded
}

TEST(CanvasAreaRulesTest, UndoToastTimelineOfADeletionThenARename) {
    using std::chrono::seconds;
    const TimePoint deleted = fromReferenceSeconds(800000000.0);
    const auto deleteExpiry = deleted + seconds(30);
    // The rename happens 25 seconds after the deletion and can be undone for 10, so it runs out at
    // second 35, after the deletion's second 30.
    const auto renameExpiry = deleted + seconds(25) + seconds(10);
    struct Row {
        int second;
        UndoToastKind expected;
    };
    // The rows sit on both sides of each change. From 25 to 29 both undos are open and the
    // deletion hides the rename; at 30 the deletion is over and the rename appears for what is
    // left of its time; at 35 it is over too.
    for (const Row& row : std::vector<Row>{{0, UndoToastKind::conceptDeleted},
                                           {29, UndoToastKind::conceptDeleted},
                                           {30, UndoToastKind::conceptRenamed},
                                           {34, UndoToastKind::conceptRenamed},
                                           {35, UndoToastKind::none},
                                           {60, UndoToastKind::none}}) {
        // Before second 25 the rename has not happened yet, so no expiry is passed for it.
        EXPECT_EQ(chooseUndoToast(deleted + seconds(row.second), deleteExpiry,
                                  row.second >= 25 ? std::optional(renameExpiry) : std::nullopt),
                  row.expected)
            << row.second;
    }
    EXPECT_EQ(chooseUndoToast(deleted, std::nullopt, std::nullopt), UndoToastKind::none);
}

TEST(CanvasAreaRulesTest, ExportProgressLook) {
    const auto spinning = exportProgressLook(std::nullopt);
    EXPECT_FALSE(spinning.determinate);
    EXPECT_STREQ(spinning.text, "Working…");
    const auto partly = exportProgressLook(0.4);
    EXPECT_TRUE(partly.determinate);
    EXPECT_DOUBLE_EQ(partly.fraction, 0.4);
    EXPECT_STREQ(partly.text, "Exporting…");
    // The fraction is kept between 0 and 1, so 1.7 becomes a full bar.
    EXPECT_DOUBLE_EQ(exportProgressLook(1.7).fraction, 1.0);
    // NaN needs a case of its own, because every ordered comparison with it is false and a plain
    // clamp would let it through to the bar.
    EXPECT_DOUBLE_EQ(exportProgressLook(std::nan("")).fraction, 0.0);
}

}  // namespace
}  // namespace kelvra
