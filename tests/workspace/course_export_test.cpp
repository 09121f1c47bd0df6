/*
 * Checks which concepts of a board go into its course export, what the exported document holds,
 * how a caller's media resolver is run, and how the poster's style phrase is put together. The
 * tests build small boards in an ExportStore, call its exporter, and mostly decode the resulting
 * JSON to compare it with what was stored. The store's traces and load counter show which path the
 * exporter took, and failOn makes a chosen read fail. Resolver calls can run side by side, so the
 * closures that keep tallies guard them with a mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "domain/entities/export_error.h"
#include "export_store_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// The root is held apart from the other nodes in the document; it is put first here, then the
// nodes in document order.
std::vector<std::string> mapTitles(const ExportedMap& map) {
    std::vector<std::string> out{map.root.title};
    for (const auto& n : map.nodes) out.push_back(n.title);
    return out;
}

// Handed to ExportStore::add to make a concept whose flag is stored as false, which is not the
// same as having no flag at all.
void cleared(NodeInfo& n) {
    n.includeInCourse = false;
}

// Just the beginning of the trace, up to the bracket, so what follows there does not matter. It
// has to match the exporter's text byte for byte, or tookWholeTree would report false.
const std::string kWholeTreeTrace =
    "🔀 [EXPORT] includeInCourse pruned ALL children — legacy board, including full tree (";

// rfind with position 0 tests for a prefix without searching further. Traces pile up over calls,
// so clear them before asking about one call alone.
bool tookWholeTree(const ExportStore& s) {
    return std::any_of(s.traces.begin(), s.traces.end(),
                       [](const std::string& t) { return t.rfind(kWholeTreeTrace, 0) == 0; });
}

TEST(CourseExport, TheWalkKeepsFlaggedConceptsUnderKeptParents) {
    struct Case {
        const char* name;
        std::function<void(ExportStore&, const NodeInfo& root)> build;
        std::vector<std::string> course;  // includedCourseNodes, in order
        // Whether the exporter reports falling back to the full tree. This is also true for a root
        // with no children, where the result is the same either way.
        bool wholeTree;
    };
    const std::vector<Case> cases = {
        {"a cleared concept drops everything below it",
         [](ExportStore& s, const NodeInfo& root) {
             // A1 and A11 keep their flags and are still dropped, because the walk does not go
             // below a cleared concept.
             NodeInfo a = s.add("A", &root, 1, cleared);
             NodeInfo a1 = s.add("A1", &a, 2);
             s.add("A11", &a1, 3);
             NodeInfo b = s.add("B", &root, 4);
             s.add("B1", &b, 5);
         },
         {"Root", "B", "B1"},
         false},
        {"the root's own flag is ignored",
         [](ExportStore& s, const NodeInfo& root) {
             // add has already stored the root, so its flag is changed in the database.
             // json('false') writes a JSON boolean; a plain 'false' would be stored as a string.
             s.raw(
                 "UPDATE Node SET mediaData = json_set(mediaData, '$.includeInCourse', json('false')) WHERE "
                 "id = '" +
                 root.id.toString() + "'");
             s.add("A", &root, 1);
         },
         {"Root", "A"},
         false},
        {"the root alone", [](ExportStore&, const NodeInfo&) {}, {"Root"}, true},
        {"walk order: the root's children in snapshot order, then depth first from the last",
         [](ExportStore& s, const NodeInfo& root) {
             // The root's children A and B are listed first. B, the last, is opened first and
             // gives B1 and B2; then A gives A1.
             NodeInfo a = s.add("A", &root, 1);
             NodeInfo b = s.add("B", &root, 2);
             s.add("A1", &a, 3);
             s.add("B1", &b, 4);
             s.add("B2", &b, 5);
         },
         {"Root", "A", "B", "B1", "B2", "A1"},
         false},
        {"a board made before the flag (no media data) is published whole, in snapshot order",
         [](ExportStore& s, const NodeInfo& root) {
             NodeInfo a = s.add("A", &root, 1);
             s.add("B", &root, 2);
             s.add("A1", &a, 3);
             // With NULL there is no flag on any concept, not even a false one. That is what sets
             // this board apart from those below, whose children were cleared on purpose and which
             // export the root alone.
             s.raw("UPDATE Node SET mediaData = NULL");
         },
         {"Root", "A", "B", "A1"},
         true},
        {"every child of the root cleared while a concept below keeps its flag: the root alone",
         [](ExportStore& s, const NodeInfo& root) {
             // A1 is still flagged, but its parent is cleared. Its flag neither brings A1 in nor
             // sets off the full tree.
             NodeInfo a = s.add("A", &root, 1, cleared);
             s.add("B", &root, 2, cleared);
             s.add("A1", &a, 3);
         },
         {"Root"},
         false},
        {"every child of the root cleared on a two-level board: the root alone",
         [](ExportStore& s, const NodeInfo& root) {
             // No concept below the root is flagged here, yet the stored false values still count
             // as a choice, so the full tree is not taken.
             s.add("A", &root, 1, cleared);
             s.add("B", &root, 2, cleared);
         },
         {"Root"},
         false},
        {"a board made before the flag where the user included one concept: the walk",
         [](ExportStore& s, const NodeInfo& root) {
             NodeInfo a = s.add("A", &root, 1);
             s.add("B", &root, 2);
             // A alone keeps its media data and so its flag. One flagged concept is enough for the
             // walk, in which B, having no data, counts as left out.
             s.raw("UPDATE Node SET mediaData = NULL WHERE id <> '" + a.id.toString() + "'");
         },
         {"Root", "A"},
         false},
        {"a concept listed twice counts once",
         [](ExportStore& s, const NodeInfo& root) {
             s.add("A", &root, 1);
             // Index 1 is A, after the root. The copy is added to the fetched list, so the
             // exporter meets the same id twice without two such rows in the database.
             s.spyNodes->editFetched([](std::vector<NodeInfo>& nodes) { nodes.push_back(nodes.at(1)); });
         },
         {"Root", "A"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportStore s;
        NodeInfo root = s.add("Root", nullptr, 0);
        const KnowledgeGraphInfo board = s.board(root);
        c.build(s, root);

        const std::vector<NodeInfo> course = s.exporter.includedCourseNodes(board.id);
        EXPECT_EQ(titlesOf(course), c.course);
        EXPECT_EQ(tookWholeTree(s), c.wholeTree);
        // Otherwise the trace left by includedCourseNodes would answer for exportCourseJSON in the
        // last check.
        s.traces.clear();
        const WorkspaceExport doc = WorkspaceJSON::decode(s.exporter.exportCourseJSON(board.id, true));
        std::vector<std::string> exported = mapTitles(doc.maps.at(0));
        std::vector<std::string> expected = c.course;
        // The document's order may differ from the walk's, so both are sorted, but from the second
        // title on: the root must still come first. The walk-order case is compared as Root, A,
        // A1, B, B1, B2.
        std::sort(exported.begin() + 1, exported.end());
        std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(exported, expected);
        // The count includes the root, so the root alone gives 1.
        EXPECT_EQ(doc.metadata.totalNodes, static_cast<std::int64_t>(c.course.size()));
        EXPECT_EQ(tookWholeTree(s), c.wholeTree);
    }
}

TEST(CourseExport, TheDocumentHoldsTheCourseAsStoredWithItsChatAndNoNotes) {
    ExportStore s;
    // Given to the root and A but not to A1, so the comparisons below cover concepts with
    // addresses and one without.
    auto withMedia = [](NodeInfo& n) {
        n.videoTutorialURL = "file:///home/u/" + n.title + ".mp4";
        n.audioNarrationURL = "https://cdn.example.org/" + n.title + ".mp3";
    };
    NodeInfo root = s.add("Root", nullptr, 0, withMedia);
    NodeInfo b = s.add("B", &root, 1, cleared);
    NodeInfo a = s.add("A", &root, 2, withMedia);
    NodeInfo b1 = s.add("B1", &b, 3);
    NodeInfo a1 = s.add("A1", &a, 4);
    const KnowledgeGraphInfo board = s.board(root);
    // Said deepest first, so the expected list shows that messages come out in the order said and
    // not in tree order. Those of B and B1 go with their concepts.
    for (const NodeInfo* n : {&a1, &b1, &a, &b, &root}) s.say(*n, ChatRole::user, "about " + n->title, 10);
    // Both notes belong to exported concepts, so their absence cannot come from the pruning.
    s.notes->upsert(root.id, "private");
    s.notes->upsert(a.id, "private too");

    const WorkspaceExport doc = WorkspaceJSON::decode(s.exporter.exportCourseJSON(board.id, true));
    ASSERT_EQ(doc.maps.size(), 1u);
    const ExportedMap& map = doc.maps[0];
    EXPECT_EQ(map.root, ExportedNode::from(root));
    ASSERT_EQ(map.nodes.size(), 2u);
    EXPECT_EQ(map.nodes[0], ExportedNode::from(a));  // ids, parents, depths and media as stored
    EXPECT_EQ(map.nodes[1], ExportedNode::from(a1));
    std::vector<std::string> chat;
    for (const auto& m : map.chatMessages) chat.push_back(m.content);
    EXPECT_EQ(chat, (std::vector<std::string>{"about A1", "about A", "about Root"}));
    EXPECT_TRUE(map.notes.empty());
    // One map and three concepts: the root, A and A1.
    EXPECT_EQ(doc.metadata, (ExportMetadata{1, 3}));
}

// A course whose root has twelve kept concepts below it and three cleared ones.
struct ResolverBoard {
    ExportStore s;
    KnowledgeGraphInfo board;
    // Titles of the twelve kept concepts, without the root. A set sorts K10 before K2, so use it
    // to compare membership, not order.
    std::set<std::string> kept;

    ResolverBoard() {
        NodeInfo root = s.add("Root", nullptr, 0);
        // The third argument rises from 1 to 12, and the cleared ones follow from 20, which fixes
        // the order the document is checked for.
        for (int i = 0; i < 12; ++i) kept.insert(s.add("K" + std::to_string(i), &root, 1 + i).title);
        for (int i = 0; i < 3; ++i) s.add("X" + std::to_string(i), &root, 20 + i, cleared);
        board = s.board(root);
    }
};

TEST(CourseExport, TheResolverSeesTheRootFirstThenOnlyTheCourseFourAtATime) {
    ResolverBoard f;
    std::mutex m;
    std::vector<std::string> seen;
    // running counts the calls now inside the resolver and mostRunning its peak. These and the
    // flags below are written under m while the export runs and read without it once the export
    // has returned.
    int running = 0, mostRunning = 0;
    bool rootDone = false, anyBeforeRootDone = false, rootAlone = false;
    const std::string bytes = f.s.exporter.exportCourseJSON(f.board.id, true, [&](const NodeInfo& n) {
        const bool isRoot = n.title == "Root";
        {
            std::lock_guard lock(m);
            ++running;
            mostRunning = std::max(mostRunning, running);
            // The root's own call has just been counted, so 1 means that no other call is inside.
            if (isRoot) rootAlone = running == 1;
            if (!isRoot && !rootDone) anyBeforeRootDone = true;
            seen.push_back(n.title);
        }
        NodeInfo out = n;
        out.videoTutorialURL = "https://uploads.example.org/" + n.title;
        // The lock was let go in between so that calls can overlap; held throughout, running could
        // not rise above 1.
        std::lock_guard lock(m);
        --running;
        if (isRoot) rootDone = true;
        return out;
    });

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "Root");
    EXPECT_TRUE(rootAlone);
    EXPECT_FALSE(anyBeforeRootDone);
    EXPECT_EQ(std::set<std::string>(seen.begin() + 1, seen.end()), f.kept);  // never a cleared concept
    // The set comparison above would hide a concept resolved twice. Thirteen calls for thirteen
    // concepts rule that out.
    EXPECT_EQ(seen.size(), f.kept.size() + 1);
    // An upper bound alone: calls made one by one would pass too. That they do run side by side is
    // shown by the next test.
    EXPECT_LE(mostRunning, ExportService::kResolverWidth);

    const ExportedMap map = WorkspaceJSON::decode(bytes).maps.at(0);
    EXPECT_EQ(map.root.videoTutorialURL, "https://uploads.example.org/Root");
    ASSERT_EQ(map.nodes.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        // K2 comes before K10 here: the order is that in which the concepts were added, not that
        // of their titles.
        EXPECT_EQ(map.nodes[i].title, "K" + std::to_string(i));
        EXPECT_EQ(map.nodes[i].videoTutorialURL, "https://uploads.example.org/K" + std::to_string(i));
    }
}

TEST(CourseExport, ResultsAreWrittenBackByPositionWhateverOrderTheyFinishIn) {
    ExportStore s;
    NodeInfo root = s.add("Root", nullptr, 0);
    // Exactly as many concepts as may run at once. With more, the last would wait for a free place
    // while the first wait for them to finish.
    for (int i = 0; i < ExportService::kResolverWidth; ++i) s.add("C" + std::to_string(i), &root, 1 + i);
    const KnowledgeGraphInfo board = s.board(root);

    // Each concept finishes only after every concept made after it: the last finishes first.
    std::mutex m;
    std::condition_variable changed;
    std::set<std::string> finished;
    std::vector<std::string> finishOrder;
    bool gaveUp = false;
    const std::string bytes = s.exporter.exportCourseJSON(board.id, true, [&](const NodeInfo& n) {
        std::unique_lock lock(m);
        // The root is resolved before the others, so it must not wait for any of them.
        if (n.title != "Root") {
            const int index = std::stoi(n.title.substr(1));
            // C3 has nothing after it, so its loop is empty and it goes straight on. C2 waits for
            // C3, C1 for C2 and C3, and C0 for all three.
            auto laterDone = [&] {
                for (int k = index + 1; k < ExportService::kResolverWidth; ++k) {
                    if (!finished.contains("C" + std::to_string(k))) return false;
                }
                return true;
            };
            // Waiting gives up the lock, so the other calls can get in. If the concepts were
            // resolved one after another, C0 would wait for calls that had not begun; the ten
            // seconds turn that into a failed test and not a hang.
            if (!changed.wait_for(lock, std::chrono::seconds(10), laterDone)) gaveUp = true;
        }
        finished.insert(n.title);
        finishOrder.push_back(n.title);
        // Wakes all the waiting calls, since each waits for something else; waking just one could
        // pick a call whose turn has not come.
        changed.notify_all();
        NodeInfo out = n;
        out.audioNarrationURL = "https://uploads.example.org/" + n.title + ".mp3";
        return out;
    });

    ASSERT_FALSE(gaveUp) << "the concepts were not resolved side by side";
    // Written out for a width of four, as is the list of titles below. Both need changing if
    // kResolverWidth does.
    EXPECT_EQ(finishOrder, (std::vector<std::string>{"Root", "C3", "C2", "C1", "C0"}));
    const ExportedMap map = WorkspaceJSON::decode(bytes).maps.at(0);
    EXPECT_EQ(mapTitles(map), (std::vector<std::string>{"Root", "C0", "C1", "C2", "C3"}));
    for (const auto& n : map.nodes)
        EXPECT_EQ(n.audioNarrationURL, "https://uploads.example.org/" + n.title + ".mp3");
}

TEST(CourseExport, WhatTheResolverReturnsIsWhatIsExported) {
    ResolverBoard f;
    const WorkspaceExport doc =
        WorkspaceJSON::decode(f.s.exporter.exportCourseJSON(f.board.id, true, [](const NodeInfo& n) {
            NodeInfo out = n;
            if (n.title == "Root") out.title = "Root, as returned";
            // The exporter goes by the returned id: one that is not in the course drops the
            // concept, leaving 11 nodes, and the total of 12 is those and the root.
            if (n.title == "K3") out.id = Uuid::random();  // no longer a concept of the course
            return out;
        }));
    const ExportedMap& map = doc.maps.at(0);
    EXPECT_EQ(map.root.title, "Root, as returned");
    std::vector<std::string> titles = mapTitles(map);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "K3"), 0);
    EXPECT_EQ(map.nodes.size(), 11u);
    EXPECT_EQ(doc.metadata.totalNodes, 12);

    // A resolver's failure ends the export.
    EXPECT_TRUE(errorOf<CancellationError>([&] {
        // One call among several throws, and the same type of error must come out of
        // exportCourseJSON to the caller.
        f.s.exporter.exportCourseJSON(f.board.id, true, [](const NodeInfo& n) -> NodeInfo {
            if (n.title == "K5") throw CancellationError();
            return n;
        });
    }));
}

TEST(CourseExport, WithoutMediaNoConceptCarriesAnAddress) {
    ExportStore s;
    auto withMedia = [](NodeInfo& n) {
        n.videoTutorialURL = "file:///v/" + n.title;
        n.audioNarrationURL = "file:///a/" + n.title;
    };
    NodeInfo root = s.add("Root", nullptr, 0, withMedia);
    NodeInfo a = s.add("A", &root, 1, withMedia);
    s.add("A1", &a, 2);
    s.say(a, ChatRole::user, "kept", 3);
    const KnowledgeGraphInfo board = s.board(root);
    // Gives addresses to whatever concept it is handed, including A1, which has none stored.
    const ExportService::MediaResolver upload = [](const NodeInfo& n) {
        NodeInfo out = n;
        out.videoTutorialURL = "https://uploads.example.org/v";
        out.audioNarrationURL = "https://uploads.example.org/a";
        return out;
    };
    // The first round shows that stored addresses are left out, the second that those a resolver
    // returns are left out too. Both run on the same board.
    for (const bool withResolver : {false, true}) {
        SCOPED_TRACE(withResolver ? "with a resolver" : "without a resolver");
        const ExportedMap map = WorkspaceJSON::decode(s.exporter.exportCourseJSON(
                                                          board.id, false, withResolver ? upload : nullptr))
                                    .maps.at(0);
        ASSERT_EQ(map.nodes.size(), 2u);
        for (const ExportedNode* n : {&map.root, &map.nodes[0], &map.nodes[1]}) {
            EXPECT_EQ(n->videoTutorialURL, std::nullopt) << n->title;
            EXPECT_EQ(n->audioNarrationURL, std::nullopt) << n->title;
        }
        // Leaving out media does not leave out the chat.
        ASSERT_EQ(map.chatMessages.size(), 1u);
        EXPECT_EQ(map.chatMessages[0].content, "kept");
    }
}

// ---- the poster's style phrase ----------------------------------------------------------------

TEST(CourseExport, StyleTokensComeFromTheBoardElseTheSettingsReadAfresh) {
    const std::string cinematic =
        "cinematic style, dramatic lighting, shallow depth of field, film grain, 24fps";
    auto options = [](VideoStyle style, VideoMood mood, std::string prompt) {
        VideoComposeOptions o;
        o.style = style;
        o.mood = mood;
        o.customPrompt = std::move(prompt);
        return o;
    };
    // How the board is reached: none passes no id, missing passes the id of a board that was not
    // stored, and failingRead stores the board but makes fetchGraph fail. The last two run alike;
    // what differs is the row's override.
    enum class Board { none, missing, failingRead, withoutOverride, withOverride };
    struct Case {
        const char* name;
        Board board;
        VideoComposeOptions global;
        std::optional<VideoComposeOptions> override;
        std::string expected;
    };
    const VideoComposeOptions warmCinematic = options(VideoStyle::cinematic, VideoMood::warm, "");
    // The parts are joined with a comma and a space, and an empty part brings no comma. The prompt
    // is not trimmed: three blanks after the mood give a comma and four spaces. A custom style
    // adds no words of its own.
    const std::vector<Case> cases = {
        {"the board's override: style, mood, no prompt", Board::withOverride,
         options(VideoStyle::anime, VideoMood::dark, "ignored"), warmCinematic,
         cinematic + ", warm inviting tone"},
        {"custom style and an empty prompt give the mood phrase alone", Board::none,
         options(VideoStyle::custom, VideoMood::optimistic, ""), std::nullopt, "bright optimistic mood"},
        {"a prompt of blanks is kept as it is", Board::none,
         options(VideoStyle::custom, VideoMood::dark, "   "), std::nullopt, "dark moody atmosphere,    "},
        {"all three parts", Board::withoutOverride,
         options(VideoStyle::cinematic, VideoMood::mysterious, " slow zoom "), std::nullopt,
         cinematic + ", mysterious enigmatic mood,  slow zoom "},
        {"a missing board: the settings", Board::missing, warmCinematic, std::nullopt,
         cinematic + ", warm inviting tone"},
        {"a failing board read: the settings", Board::failingRead,
         options(VideoStyle::custom, VideoMood::professional, "x"), warmCinematic,
         "professional clean look, x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportStore s;
        NodeInfo root = s.add("Root", nullptr, 0);
        KnowledgeGraphInfo board = KnowledgeGraphInfo::makeNew(root.id, "Board", s.start);
        // A board without an override gets no config here. In the failing-read case the override
        // is stored but cannot be read, so the settings' "professional clean look, x" is expected
        // and not the cinematic phrase.
        if (c.override) {
            board.boardConfig = BoardConfig::usingGlobals();
            board.boardConfig->videoComposeOverride = c.override;
        }
        if (c.board != Board::missing) s.graphs->createGraph(board);
        // Set after the board has been created, so that the failure meets the exporter's read and
        // not the setup.
        if (c.board == Board::failingRead) s.failOn = "fetchGraph";
        s.settings.videoCompose = c.global;

        const std::optional<Uuid> id = c.board == Board::none ? std::nullopt : std::optional<Uuid>(board.id);
        EXPECT_EQ(s.exporter.resolvedVideoStyleTokens(id), c.expected);
        // The settings are read again on every call.
        s.settings.videoCompose.mood = VideoMood::optimistic;
        s.settings.videoCompose.style = VideoStyle::custom;
        s.settings.videoCompose.customPrompt.clear();
        const std::string again = s.exporter.resolvedVideoStyleTokens(id);
        // One load for each call, counted in all the cases, including the one where the board's
        // override decides the phrase.
        EXPECT_EQ(s.settingsLoads, 2);
        // With an override in the row the second phrase is not compared; the load count is the
        // check for those.
        if (!c.override) {
            EXPECT_EQ(again, "bright optimistic mood");
        }
    }
}

}  // namespace
