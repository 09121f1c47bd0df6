/*
 * Builds boards in an in-memory store, exports them as JSON documents and Markdown, and checks
 * what comes out, what is cut off and which errors are raised. A test adds concepts, chat turns
 * and notes, stores a board over the root concept, then calls the exporter, which first reads the
 * board into a MapSnapshot and renders from that. Round-trip tests feed the bytes to the importer
 * on the same store, read the new board back and hand both snapshots to expectCarried, which uses
 * asCarried to predict what survives. The fixture collects store calls and trace lines as a test
 * runs, so tests that compare calls clear them after the setup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "domain/entities/export_error.h"
#include "export_store_fixture.h"

using namespace kelvra;
using namespace kelvra::test;
using namespace std::chrono_literals;

namespace {

// What a board keeps when it leaves as a document and comes back: the concept under its new
// identifiers, times in whole seconds, without what the format leaves behind (skills, media jobs,
// states and options, course and lock fields), a media address marked ready.
NodeInfo asCarried(NodeInfo n, const std::unordered_map<Uuid, Uuid>& newIds) {
    // at() throws for an identifier that is not in the map, so the map must cover the concept and
    // its parent. This runs before expectCarried clears the first concept's parent, so a root
    // whose stored parent lies outside the snapshot would throw here.
    n.id = newIds.at(n.id);
    if (n.parentId) n.parentId = newIds.at(*n.parentId);
    n.createdAt = wholeSeconds(n.createdAt);
    n.updatedAt = wholeSeconds(n.updatedAt);
    n.generationSkillNames.clear();
    n.videoJobID.reset();
    n.audioJobID.reset();
    // The expected status comes from the address alone and the original status is ignored. In
    // richBoard, "Calvin cycle" has just an audio address, so it is expected back with video none
    // and audio ready.
    n.videoStatus = n.videoTutorialURL ? MediaStatus::ready : MediaStatus::none;
    n.audioStatus = n.audioNarrationURL ? MediaStatus::ready : MediaStatus::none;
    n.videoComposeOptions.reset();
    n.videoTrailer.reset();
    // Fixed values rather than the originals: richBoard excludes its flagged concept from the
    // course and locks its root, and neither setting is expected after the round trip. The
    // concept's state and generation level are not touched here, so they are expected unchanged.
    n.includeInCourse = true;
    n.wantVideo = n.wantAudio = n.isLocked = false;
    n.lockSetAt.reset();
    n.lastUnlockedAt.reset();
    return n;
}

// Field by field, `copy` is `original` as a document carries it.
void expectCarried(const MapSnapshot& original, const MapSnapshot& copy) {
    // The loops below index both snapshots with one counter, so a difference in size must stop the
    // helper first. A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_EQ(copy.nodes.size(), original.nodes.size());
    std::unordered_map<Uuid, Uuid> newIds;
    // Concepts are paired by position, which works because both snapshots come out of the same
    // walk. The map has to be complete before the next loop, since asCarried looks up parents as
    // well as the concepts themselves.
    for (std::size_t i = 0; i < original.nodes.size(); ++i)
        newIds.emplace(original.nodes[i].id, copy.nodes[i].id);
    for (std::size_t i = 0; i < original.nodes.size(); ++i) {
        SCOPED_TRACE(original.nodes[i].title);
        EXPECT_NE(copy.nodes[i].id, original.nodes[i].id);
        NodeInfo expected = asCarried(original.nodes[i], newIds);
        if (i == 0) expected.parentId.reset();  // a board's root is stored without a parent
        EXPECT_EQ(copy.nodes[i], expected);
    }
    ASSERT_EQ(copy.chatMessages.size(), original.chatMessages.size());
    // Messages are also compared by position, so their order is part of the check. richBoard gives
    // three turns the same time, and they must come back in the order they were said.
    for (std::size_t i = 0; i < original.chatMessages.size(); ++i) {
        const ChatMessage& o = original.chatMessages[i];
        const ChatMessage& c = copy.chatMessages[i];
        EXPECT_NE(c.id, o.id);
        EXPECT_EQ(c.nodeId, newIds.at(o.nodeId));
        EXPECT_EQ(c.role, o.role);
        EXPECT_EQ(c.content, o.content);
        EXPECT_EQ(c.createdAt, wholeSeconds(o.createdAt));
        EXPECT_TRUE(c.skillNames.empty());
    }
    // Notes are compared without regard to order, by concept and text; their own identifiers and
    // times are left out. A multiset rather than a set keeps repeated notes countable, so a lost
    // duplicate would still show.
    std::multiset<std::pair<Uuid, std::string>> notesBefore, notesAfter;
    for (const auto& n : original.notes) notesBefore.emplace(newIds.at(n.nodeId), n.content);
    for (const auto& n : copy.notes) notesAfter.emplace(n.nodeId, n.content);
    EXPECT_EQ(notesAfter, notesBefore);
}

// A board with everything a document carries: links, both media addresses, chat turns made at
// the same time, notes, flagged and preview concepts, titles beyond Latin, times with fractions
// of a second, and fields the format leaves behind.
KnowledgeGraphInfo richBoard(ExportStore& s, const std::string& rootTitle, int changedAt = 0) {
    NodeInfo root = s.add(rootTitle, nullptr, 0, [](NodeInfo& n) {
        n.content = "Light becomes sugar.\n\n- one\n- two";
        n.state = NodeState::expanded;
        n.generationLevel = ExpansionLevel::advanced;
        n.generationSkillNames = {"socratic"};
        n.iconName = "leaf.fill";
        // The first link has all its parts and a query with an ampersand; the second has just an
        // address, so absent parts must come back absent.
        n.links = {ConceptLink{"https://en.wikipedia.org/wiki/Leaf?x=1&y=2", "Source", "Web"},
                   ConceptLink{"https://github.com/b", std::nullopt, std::nullopt}};
        // The escaped space has to survive as written: decoding it on the way out or in would make
        // the address differ.
        n.videoTutorialURL = "file:///home/ada/.local/share/media/video/photo%20synth.mp4";
        n.audioNarrationURL = "https://cdn.example.org/n.mp3";
        n.videoJobID = "job-7";
        n.isLocked = true;
        n.createdAt += 250ms;
        // Taken from the creation time already shifted above, so the two times are 10:00:00.250
        // and 10:00:04.249 on the fixture's start day. Both carry a fraction that a time in whole
        // seconds loses.
        n.updatedAt = n.createdAt + 3s + 999ms;
    });
    NodeInfo flagged = s.add("Фотосинтез — световая фаза", &root, 1, [](NodeInfo& n) {
        n.state = NodeState::flagged;
        n.content = "";
        n.includeInCourse = false;
    });
    NodeInfo preview =
        s.add("光合作用 🌱", &root, 2, [](NodeInfo& n) { n.previewHint = "Where the sugar goes"; });
    // The one concept at depth 2. Read breadth first, the board is root, flagged, preview, deep,
    // which is why tests find the flagged concept at index 0 and the preview at index 1 once the
    // root is taken out.
    NodeInfo deep = s.add("Calvin cycle", &flagged, 3, [](NodeInfo& n) {
        n.state = NodeState::generating;
        n.generationLevel = ExpansionLevel::beginner;
        n.audioNarrationURL = "file:///home/ada/.local/share/media/audio/a.m4a";
    });
    // Three turns share second 10, so time cannot order them; the order in which they were stored
    // has to decide.
    s.say(root, ChatRole::user, "Why green?", 10);
    s.say(root, ChatRole::assistant, "Chlorophyll.", 10);
    s.say(root, ChatRole::system, "Same second, third.", 10);
    s.say(deep, ChatRole::user, "и дальше?", 11);
    s.notes->upsert(flagged.id, "first line\nsecond line");
    s.notes->upsert(preview.id, "光");
    return s.board(root, changedAt);
}

// ---- snapshots --------------------------------------------------------------------------

TEST(ExportSnapshot, ABoardIsReadInFiveStoreCallsHoweverLarge) {
    ExportStore s;
    NodeInfo root = s.add("Root", nullptr, 0);
    NodeInfo a = s.add("A", &root, 1);
    NodeInfo b = s.add("B", &root, 2);
    NodeInfo a1 = s.add("A1", &a, 3);
    std::vector<NodeInfo> more;
    // These hang under B at seconds 10 to 309, so they share A1's level but come after it. With
    // the four concepts above they make the 304 expected below.
    for (int i = 0; i < 300; ++i) more.push_back(s.add("More " + std::to_string(i), &b, 10 + i));
    // Stored before the two turns below but dated at second 400, so "first" and "second" reach the
    // front of the snapshot only if messages are ordered by time across concepts. The total is 300
    // + 2 = 302.
    for (const NodeInfo& n : more) s.say(n, ChatRole::user, "?", 400);
    s.say(a1, ChatRole::user, "first", 5);
    s.say(root, ChatRole::assistant, "second", 6);
    s.notes->upsert(a.id, "note of A");
    const KnowledgeGraphInfo board = s.board(root);
    // A second board with its own message in the same store; the counts below would be off by one
    // if anything of it leaked into the snapshot.
    NodeInfo other = s.add("Other board", nullptr, 0);
    s.board(other);
    s.say(other, ChatRole::user, "elsewhere", 1);
    s.calls.clear();

    const MapSnapshot snapshot = s.exporter.fetchMap(board.id);

    // The exact list, in order: the board, its starting concept, then one call each for concepts,
    // messages and notes. A read per concept would add hundreds of entries here.
    EXPECT_EQ(s.calls,
              (std::vector<std::string>{"fetchGraph", "fetch", "fetchNodes", "fetchMessages", "fetchNotes"}));
    EXPECT_EQ(snapshot.graph, board);
    EXPECT_EQ(snapshot.root, root);
    ASSERT_EQ(snapshot.nodes.size(), 304u);
    // Breadth first: A and B precede A1, although A1 is a child of A, and the children of B follow
    // it.
    EXPECT_EQ(titlesOf({snapshot.nodes.begin(), snapshot.nodes.begin() + 5}),
              (std::vector<std::string>{"Root", "A", "B", "A1", "More 0"}));
    ASSERT_EQ(snapshot.chatMessages.size(), 302u);
    EXPECT_EQ(snapshot.chatMessages[0].content, "first");
    EXPECT_EQ(snapshot.chatMessages[1].content, "second");
    EXPECT_EQ(snapshot.notes, (std::vector<NoteRecord>{{a.id, "note of A", s.clock->now()}}));
    const std::string g = board.id.toString();
    EXPECT_EQ(s.traces,
              (std::vector<std::string>{"🔀 [EXPORT] BFS start: graph=" + g + ", root=" + root.id.toString(),
                                        "🔀 [EXPORT] BFS done: 304 nodes for graph " + g}));
}

// The message about B and the note on the root lie outside A's subtree and must be dropped along
// with their concepts.
TEST(ExportSnapshot, AStartBelowTheRootGivesOnlyItsSubtreeWithStoredDepths) {
    ExportStore s;
    NodeInfo root = s.add("Root", nullptr, 0);
    NodeInfo a = s.add("A", &root, 1);
    NodeInfo b = s.add("B", &root, 2);
    NodeInfo a1 = s.add("A1", &a, 3);
    NodeInfo a11 = s.add("A11", &a1, 4);
    s.add("Orphan", &a, 5, [](NodeInfo& n) { n.parentId = Uuid::random(); });  // its parent is not stored
    s.say(b, ChatRole::user, "about B", 1);
    s.say(a1, ChatRole::user, "about A1", 2);
    s.notes->upsert(root.id, "root note");
    s.notes->upsert(a11.id, "deep note");
    const KnowledgeGraphInfo board = s.board(root);

    const MapSnapshot snapshot = s.exporter.fetchMap(board.id, a.id);

    EXPECT_EQ(snapshot.root, a);
    EXPECT_EQ(titlesOf(snapshot.nodes), (std::vector<std::string>{"A", "A1", "A11"}));
    // Depths stay as stored instead of counting from the start: A is 1 and A11 is 3, not 0 and 2.
    EXPECT_EQ(snapshot.nodes[0].depth, 1);
    EXPECT_EQ(snapshot.nodes[2].depth, 3);
    ASSERT_EQ(snapshot.chatMessages.size(), 1u);
    EXPECT_EQ(snapshot.chatMessages[0].content, "about A1");
    ASSERT_EQ(snapshot.notes.size(), 1u);
    EXPECT_EQ(snapshot.notes[0].content, "deep note");

    // The start concept moves into the map's root, so the remaining list holds A1 and A11 and
    // index 1 is A11. The root keeps its stored parent identifier even though that parent is not
    // in the map.
    const ExportedMap map = ExportService::exportedMap(snapshot);
    EXPECT_EQ(map.root.id, a.id);
    EXPECT_EQ(map.root.parentId, root.id);
    EXPECT_EQ(map.root.depth, 1);
    ASSERT_EQ(map.nodes.size(), 2u);
    EXPECT_EQ(map.nodes[1].depth, 3);
}

TEST(ExportSnapshot, EveryWayToMissTheStartConceptIsMissingRoot) {
    struct Case {
        const char* name;
        bool storeBoard;
        bool boardHasRoot;
        bool rootStored;
        std::optional<Uuid> start;  // asked for
        std::vector<std::string> calls;
    };
    const Uuid nowhere = Uuid::random();
    // The call lists show where each search ends. Without a stored board, or with a board that
    // names no root, no concept is looked up; otherwise one fetch fails and no concepts, messages
    // or notes are read.
    const std::vector<Case> cases = {
        {"board not stored", false, true, true, std::nullopt, {"fetchGraph"}},
        {"board not stored, start named", false, true, true, nowhere, {"fetchGraph"}},
        {"board without a root", true, false, true, std::nullopt, {"fetchGraph"}},
        {"root deleted, board still names it", true, true, false, std::nullopt, {"fetchGraph", "fetch"}},
        {"named start not stored", true, true, true, nowhere, {"fetchGraph", "fetch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportStore s;
        // Made by hand instead of through the fixture's add and board helpers, because those store
        // what they build and these cases need the root or the board left out.
        NodeInfo root = NodeInfo::makeNew("Root", std::nullopt, 0, s.start);
        if (c.rootStored) s.nodes->create(root);
        KnowledgeGraphInfo board = KnowledgeGraphInfo::makeNew(root.id, "Board", s.start);
        if (!c.boardHasRoot) board.rootNodeId.reset();
        if (c.storeBoard) s.graphs->createGraph(board);
        s.calls.clear();

        // The error names the board even when the concept that cannot be found is the start asked
        // for by the caller.
        const ExportError expected = ExportError::missingRoot(board.id);
        EXPECT_EQ(errorOf<ExportError>([&] { s.exporter.fetchMap(board.id, c.start); }), expected);
        // Must be checked before the exports below, which add their own calls to the same list.
        EXPECT_EQ(s.calls, c.calls);
        // Every export that reads the board fails the same way and makes nothing.
        EXPECT_EQ(errorOf<ExportError>([&] { s.exporter.exportMarkdown(board.id, c.start); }), expected);
        if (c.start) continue;  // the other exports always start at the board's root
        using Op = std::function<void()>;
        for (const Op& op : {Op([&] { s.exporter.exportBoardJSON(board.id); }),
                             Op([&] { s.exporter.includedCourseNodes(board.id); }), Op([&] {
                                 s.exporter.exportCourseJSON(board.id, true,
                                                             [](const NodeInfo& n) { return n; });
                             })}) {
            EXPECT_EQ(errorOf<ExportError>(op), expected);
        }
    }
}

TEST(ExportSnapshot, ChildrenComeOldestFirstAndTheFirstNoteCounts) {
    const TimePoint t = utc("2025-01-01T00:00:00Z");
    MapSnapshot s;
    NodeInfo root = NodeInfo::makeNew("R", std::nullopt, 0, t);
    auto child = [&](const char* title, int second) {
        return NodeInfo::makeNew(title, root.id, 1, t + std::chrono::seconds(second));
    };
    // Snapshot order is not creation order here; "same-1" and "same-2" were made together.
    s.root = root;
    // Index 1 is "late" and index 3 is "early"; the lookups below rely on these positions. The two
    // children made at second 5 must keep their order here, so sorting by time has to be stable.
    s.nodes = {root, child("late", 9), child("same-1", 5), child("early", 1), child("same-2", 5)};
    s.notes = {{s.nodes[3].id, "first", t}, {s.nodes[3].id, "second", t}};

    std::vector<std::string> titles;
    for (const NodeInfo* n : s.children(root.id)) titles.push_back(n->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"early", "same-1", "same-2", "late"}));
    EXPECT_TRUE(s.children(s.nodes[1].id).empty());
    ASSERT_NE(s.note(s.nodes[3].id), nullptr);
    EXPECT_EQ(s.note(s.nodes[3].id)->content, "first");
    EXPECT_EQ(s.note(root.id), nullptr);

    // The whole-snapshot lookups agree with the single ones.
    const auto byParent = s.childrenByParent();
    // Both sides hold pointers, so equality means the same elements of this snapshot's list, in
    // the same order, and not merely concepts with equal fields. The note lookup below is compared
    // by address in the same way.
    EXPECT_EQ(byParent.at(root.id), s.children(root.id));
    EXPECT_EQ(s.notesByNode().at(s.nodes[3].id), s.note(s.nodes[3].id));
}

// ---- workspace and board documents ----------------------------------------------------------

TEST(ExportWorkspace, EveryBoardWithARootOnceNewestFirst) {
    ExportStore s;
    NodeInfo olderRoot = s.add("Older", nullptr, 0);
    s.add("Older child", &olderRoot, 1);
    s.board(olderRoot, 10);
    NodeInfo newerRoot = s.add("Newer", nullptr, 0);
    NodeInfo newerChild = s.add("Newer child", &newerRoot, 1);
    s.add("Newer grandchild", &newerChild, 2);
    const KnowledgeGraphInfo newer = s.board(newerRoot, 30);
    // A second record of the newer board, as a damaged store can hold.
    s.raw("INSERT INTO KnowledgeGraph SELECT * FROM KnowledgeGraph WHERE id = '" + newer.id.toString() + "'");

    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const WorkspaceExport doc = WorkspaceJSON::decode(s.exporter.exportWorkspace(
        [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }));

    EXPECT_EQ(s.traces.front(), "🔀 [EXPORT] 3 graph records → 2 unique");
    ASSERT_EQ(doc.maps.size(), 2u);
    EXPECT_EQ(doc.maps[0].root.title, "Newer");
    EXPECT_EQ(doc.maps[1].root.title, "Older");
    // Two boards, and 3 + 2 concepts with the roots counted; counting the doubled record would
    // give 3 and 8.
    EXPECT_EQ(doc.metadata, (ExportMetadata{2, 3 + 2}));
    EXPECT_EQ(doc.version, "1.0");
    EXPECT_EQ(doc.exportedAt, wholeSeconds(s.clock->now()));
    EXPECT_EQ(doc.appVersion, ExportService::appVersion());
    // Progress is reported after each board and counts the unique ones: (1, 2), then (2, 2), with
    // no opening call at zero.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));
}

TEST(ExportWorkspace, NothingToWriteOrABrokenBoardEndsTheExport) {
    struct Case {
        const char* name;
        std::function<void(ExportStore&)> build;
        ExportError::Kind error;
    };
    // A board that names no root is skipped, so a store of such boards counts as empty. A board
    // whose root cannot be found is an error instead.
    const std::vector<Case> cases = {
        {"empty store", [](ExportStore&) {}, ExportError::Kind::emptyWorkspace},
        {"only rootless boards",
         [](ExportStore& s) {
             for (int i = 0; i < 2; ++i) {
                 KnowledgeGraphInfo g = KnowledgeGraphInfo::makeNew(Uuid::random(), "Empty", s.start);
                 g.rootNodeId.reset();
                 s.graphs->createGraph(g);
             }
         },
         ExportError::Kind::emptyWorkspace},
        {"a root that names no concept",
         [](ExportStore& s) {
             // This board changed later, so it comes first in the newest-first order. The dangling
             // board behind it still ends the whole export, and no document with just the first
             // board is returned.
             s.board(s.add("Fine", nullptr, 0), 20);
             s.graphs->createGraph(KnowledgeGraphInfo::makeNew(Uuid::random(), "Dangling", s.start));
         },
         ExportError::Kind::missingRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportStore s;
        c.build(s);
        auto error = errorOf<ExportError>([&] { s.exporter.exportWorkspace(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.error);
    }

    // A rootless board among others is left out.
    ExportStore s;
    KnowledgeGraphInfo rootless = KnowledgeGraphInfo::makeNew(Uuid::random(), "Empty", s.start);
    rootless.rootNodeId.reset();
    s.graphs->createGraph(rootless);
    s.board(s.add("Kept", nullptr, 0));
    const WorkspaceExport doc = WorkspaceJSON::decode(s.exporter.exportWorkspace());
    ASSERT_EQ(doc.maps.size(), 1u);
    EXPECT_EQ(doc.maps[0].root.title, "Kept");
    // The same board that the workspace export leaves out is an error when it is asked for by
    // itself.
    EXPECT_EQ(errorOf<ExportError>([&] { s.exporter.exportBoardJSON(rootless.id); }),
              ExportError::missingRoot(rootless.id));
}

TEST(ExportWorkspace, ABoardComesBackFromItsDocumentFieldByField) {
    ExportStore s;
    const KnowledgeGraphInfo board = richBoard(s, "Photosynthesis");
    // Read at whole extent, as board documents are; the default extent stops at 2,000 concepts. It
    // is taken before the import adds a second board to the store.
    const MapSnapshot original = s.exporter.fetchMap(board.id, std::nullopt, ExportService::Extent::whole);

    const std::string bytes = s.exporter.exportBoardJSON(board.id);
    const WorkspaceExport doc = WorkspaceJSON::decode(bytes);
    EXPECT_EQ(doc.metadata, (ExportMetadata{1, 4}));
    EXPECT_EQ(doc.maps[0].nodes[0].links, std::vector<ConceptLink>{});  // written even when empty
    EXPECT_EQ(doc.maps[0].nodes[0].content, "");                        // empty, not absent
    EXPECT_EQ(doc.maps[0].nodes[1].content, std::nullopt);

    // The import goes into the store that still holds the original. The copy gets fresh
    // identifiers and stands beside it, which lets both be read through the same exporter.
    const ImportResult result = s.service.importWorkspace(bytes);
    ASSERT_EQ(result.importedGraphIds.size(), 1u);
    const MapSnapshot copy =
        s.exporter.fetchMap(result.importedGraphIds[0], std::nullopt, ExportService::Extent::whole);
    expectCarried(original, copy);
}

TEST(ExportWorkspace, AWorkspaceOfThreeBoardsComesBackFieldByField) {
    ExportStore s;
    // Change times fall from 30 to 10, so this list is already in newest-first order. Document,
    // import result and originals then line up by index in the loop below.
    const std::vector<KnowledgeGraphInfo> boards = {richBoard(s, "Третья", 30), richBoard(s, "Second", 20),
                                                    richBoard(s, "第一", 10)};
    std::vector<MapSnapshot> originals;
    for (const auto& b : boards)
        originals.push_back(s.exporter.fetchMap(b.id, std::nullopt, ExportService::Extent::whole));

    const std::string bytes = s.exporter.exportWorkspace();
    // Three boards of four concepts each, roots included.
    EXPECT_EQ(WorkspaceJSON::decode(bytes).metadata, (ExportMetadata{3, 12}));
    const ImportResult result = s.service.importWorkspace(bytes);
    ASSERT_EQ(result.importedGraphIds.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(boards[i].title);
        expectCarried(originals[i], s.exporter.fetchMap(result.importedGraphIds[i], std::nullopt,
                                                        ExportService::Extent::whole));
    }
}

TEST(ExportWorkspace, TwoExportsOfOneBoardDifferOnlyInTimeAndNoteIds) {
    ExportStore s;
    const KnowledgeGraphInfo board = richBoard(s, "Same");
    WorkspaceExport first = WorkspaceJSON::decode(s.exporter.exportBoardJSON(board.id));
    s.clock->advance(90s);
    WorkspaceExport second = WorkspaceJSON::decode(s.exporter.exportBoardJSON(board.id));

    EXPECT_EQ(second.exportedAt - first.exportedAt, 90s);
    ASSERT_EQ(first.maps[0].notes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Note identifiers are made anew for each export, so they are first shown to differ and
        // then overwritten with the first document's. With the export time evened out too, the
        // final comparison covers whatever else the documents hold.
        EXPECT_NE(first.maps[0].notes[i].id, second.maps[0].notes[i].id);
        second.maps[0].notes[i].id = first.maps[0].notes[i].id;
    }
    second.exportedAt = first.exportedAt;
    EXPECT_EQ(first, second);
}

// The fallback is tested through appVersionFrom, since appVersion can give just the value of the
// running build.
TEST(ExportWorkspace, TheAppVersionIsTheBuildsOrZero) {
    EXPECT_FALSE(ExportService::appVersion().empty());
    EXPECT_NE(ExportService::appVersion(), "0");  // this build has a version
    EXPECT_EQ(ExportService::appVersionFrom(""), "0");
    EXPECT_EQ(ExportService::appVersionFrom("2.4.1"), "2.4.1");
}

// Backups and board documents must give back every concept; the rendered exports and the
// course stop at 2,000.
TEST(ExportWorkspace, DocumentsCarryTheWholeSubtreeRenderedExportsTheFirst2000) {
    ExportStore s;
    constexpr int kConcepts = 2500;
    std::vector<NodeInfo> all;
    all.reserve(kConcepts);
    for (int i = 0; i < kConcepts; ++i) {
        // Six children per concept: C1 to C6 hang under C0, C7 under C1, and C2499 under C416
        // (2498 / 6). Parent numbers never fall as i grows, so the order of making is also the
        // breadth-first order.
        const NodeInfo* parent = i ? &all[static_cast<std::size_t>((i - 1) / 6)] : nullptr;
        NodeInfo n = NodeInfo::makeNew("C" + std::to_string(i),
                                       parent ? std::optional<Uuid>(parent->id) : std::nullopt,
                                       parent ? parent->depth + 1 : 0, s.start + std::chrono::seconds(i));
        all.push_back(std::move(n));
    }
    s.nodes->bulkCreateNodes(all);
    const KnowledgeGraphInfo board = s.board(all.front());

    const WorkspaceExport boardDoc = WorkspaceJSON::decode(s.exporter.exportBoardJSON(board.id));
    EXPECT_EQ(boardDoc.metadata.totalNodes, kConcepts);
    // One less than the total, because the root is held apart from the list.
    ASSERT_EQ(boardDoc.maps[0].nodes.size(), static_cast<std::size_t>(kConcepts - 1));
    EXPECT_EQ(boardDoc.maps[0].nodes.back().title, "C2499");
    EXPECT_EQ(WorkspaceJSON::decode(s.exporter.exportWorkspace()).metadata.totalNodes, kConcepts);

    const MapSnapshot capped = s.exporter.fetchMap(board.id);
    // The limit counts the root and falls inside a level: C1555 to C2499 all have depth 5, and
    // C1999 is the last one kept.
    ASSERT_EQ(capped.nodes.size(), 2000u);
    EXPECT_EQ(capped.nodes.front().id, all.front().id);
    EXPECT_EQ(capped.nodes.back().title, "C1999");  // made in depth order, so the first 2,000 made

    const std::string markdown = s.exporter.exportMarkdown(board.id);
    // These concepts have no content, so the outline is 2,000 headings with a blank line between
    // neighbours: 2,000 line ends plus 1,999 blank lines make 3,999.
    EXPECT_EQ(std::count(markdown.begin(), markdown.end(), '\n'), 2 * 2000 - 1);
    // Matches the last mark of a heading at whatever level, and the line end keeps a longer number
    // from matching.
    EXPECT_NE(markdown.find("# C1999\n"), std::string::npos);
    EXPECT_EQ(markdown.find("# C2000\n"), std::string::npos);
    EXPECT_EQ(s.exporter.includedCourseNodes(board.id).size(), 2000u);
    EXPECT_EQ(WorkspaceJSON::decode(s.exporter.exportCourseJSON(board.id, true)).metadata.totalNodes, 2000);
}

// ---- bad input ------------------------------------------------------------------------------

TEST(ExportWorkspace, HostileTextsGiveADocumentAndAnOutline) {
    ExportStore s;
    // The NUL is appended as a character because a string built from a literal ends at the first
    // NUL inside it. The text also mixes both kinds of line end, quotes and a backslash.
    const std::string nasty =
        std::string("# not a heading\nsecond line\r\n") + '\0' + " after NUL \"quoted\" \\ /";
    const std::string big(100 * 1024, 'x');
    NodeInfo root = s.add(nasty, nullptr, 0, [&](NodeInfo& n) { n.content = big; });
    NodeInfo child = s.add("## child", &root, 1, [&](NodeInfo& n) { n.content = big + "\n> quote"; });
    s.notes->upsert(child.id, nasty);
    s.say(child, ChatRole::user, nasty, 2);
    const KnowledgeGraphInfo board = s.board(root);

    const WorkspaceExport doc = WorkspaceJSON::decode(s.exporter.exportBoardJSON(board.id));
    EXPECT_EQ(doc.maps[0].root.title, nasty);
    EXPECT_EQ(doc.maps[0].root.content, big);
    EXPECT_EQ(doc.maps[0].notes[0].content, nasty);
    EXPECT_EQ(doc.maps[0].chatMessages[0].content, nasty);

    const std::string markdown = s.exporter.exportMarkdown(board.id);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Titles go in unescaped: the child's own marks follow the heading's, giving "## ## child".
    EXPECT_EQ(markdown.rfind("# " + nasty + "\n\n" + big + "\n\n## ## child\n\n", 0), 0u);
    // The quoted text gets a marker on each of its lines, so the second line does not fall out of
    // the quote, and its carriage return is kept.
    EXPECT_NE(markdown.find("> " + std::string("# not a heading") + "\n> second line\r\n"),
              std::string::npos);
    EXPECT_EQ(s.traces.back().find('\n'), std::string::npos);  // the title stays on the trace's one line
    // Searches for the character itself; passed as a string literal it would be an empty text,
    // which is found in any string.
    EXPECT_EQ(s.traces.back().find('\0'), std::string::npos);
}

TEST(ExportWorkspace, ParentLinksThatLoopEndEveryWalk) {
    ExportStore s;
    NodeInfo root = s.add("Root", nullptr, 0);
    NodeInfo a = s.add("A", &root, 1);
    NodeInfo b = s.add("B", &a, 2);
    NodeInfo c = s.add("C", &b, 3);
    NodeInfo x = s.add("X", &root, 4);
    NodeInfo y = s.add("Y", &x, 5);
    const KnowledgeGraphInfo board = s.board(root);
    // The root's parent is its own grandchild C; X and Y are each other's parents.
    s.raw("UPDATE Node SET parentId = '" + c.id.toString() + "' WHERE id = '" + root.id.toString() + "'");
    s.raw("UPDATE Node SET parentId = '" + y.id.toString() + "' WHERE id = '" + x.id.toString() + "'");

    // The walk goes Root, A, B, C and meets Root again as a child of C; it has to recognise a
    // concept already visited or it would not end.
    const WorkspaceExport doc = WorkspaceJSON::decode(s.exporter.exportBoardJSON(board.id));
    EXPECT_EQ(doc.maps[0].root.parentId, c.id);
    EXPECT_EQ(doc.maps[0].nodes.size(), 3u);  // A, B, C: X and Y hang on each other only
    EXPECT_EQ(s.exporter.exportMarkdown(board.id), "# Root\n\n## A\n\n### B\n\n#### C\n");
    // Starting at B, the loop leads on through C to Root and A. Heading levels follow stored depth
    // relative to the start: B is 1 and C is 2, while Root and A would fall to -1 and 0 and are
    // held at 1.
    EXPECT_EQ(s.exporter.exportMarkdown(board.id, b.id), "# B\n\n## C\n\n# Root\n\n# A\n");
    EXPECT_EQ(titlesOf(s.exporter.includedCourseNodes(board.id)),
              (std::vector<std::string>{"Root", "A", "B", "C"}));

    // The document still names C as the root's parent, and the import must finish despite that
    // loop: the root and its three descendants make four.
    const ImportResult back = s.service.importWorkspace(s.exporter.exportBoardJSON(board.id));
    EXPECT_EQ(back.nodesImported, 4);
}

}  // namespace
