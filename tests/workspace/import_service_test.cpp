/*
 * Runs ImportService on workspace documents and compares its results, its errors and the rows it
 * leaves in the store. The helpers below build small maps with random ids; these are imported as a
 * document value, as encoded text or as a source read in pieces, and the repositories are then
 * read back. Because ids change on import, stored concepts are found by title. The fixture's call
 * log tells whether the store was reached at all, while its row count tells whether a failed
 * import was undone. No store is shared between tests, and table-driven tests that store anything
 * build a new one for each case.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <stop_token>

#include "domain/entities/import_error.h"
#include "import_store_fixture.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"
#include "support/temp_home.h"

using namespace kelvra;
using namespace kelvra::test;
using namespace std::chrono_literals;

namespace {

// Goes through encoded JSON so that a test can produce documents the typed WorkspaceExport cannot
// express, such as a map with a member missing. The parse result is dereferenced unchecked, so
// `doc` must encode to JSON that parseBoundedJson accepts.
std::string edited(const WorkspaceExport& doc, const std::function<void(SortedJson&)>& edit) {
    SortedJson json = *json::parseBoundedJson(WorkspaceJSON::encode(doc));
    edit(json);
    return json.dump();
}

// The root gets a new random id on each call, so several maps made with one title still differ in
// their ids.
ExportedMap oneConceptMap(std::string title) {
    return {plainNode(Uuid::random(), std::nullopt, std::move(title)), {}, {}, {}};
}

// Two concepts, a chat turn and a note.
ExportedMap smallMap(const std::string& title) {
    ExportedMap map = oneConceptMap(title);
    ExportedNode child = plainNode(Uuid::random(), map.root.id, title + " child");
    map.chatMessages = {{Uuid::random(), map.root.id, "user", "Q", utc("2025-01-02T00:00:00Z")}};
    // The note hangs from the child and the chat turn from the root, so an import has to translate
    // both concept ids to store the two correctly.
    map.notes = {{Uuid::random(), child.id, "N", utc("2025-01-02T00:00:00Z")}};
    map.nodes = {child};
    return map;
}

std::map<std::string, NodeInfo> byTitle(const std::vector<NodeInfo>& nodes) {
    // emplace keeps the first concept of a title and drops later ones. Callers therefore compare
    // the map's size with the expected count, which also shows that no title occurred twice.
    std::map<std::string, NodeInfo> out;
    for (const auto& n : nodes) out.emplace(n.title, n);
    return out;
}

// Whether every walk from a stored concept towards its ancestors ends at a concept without a
// parent.
bool everyAncestorWalkEnds(NodeRepository& nodes) {
    const std::vector<NodeInfo> all = nodes.fetchAllNodes();
    std::unordered_map<Uuid, std::optional<Uuid>> parentOf;
    for (const auto& n : all) parentOf.emplace(n.id, n.parentId);
    for (const auto& n : all) {
        std::optional<Uuid> at = n.id;
        std::size_t steps = 0;
        // A parent id that is not among the stored concepts also ends the walk, so the function
        // detects loops and not missing parents.
        while (at && parentOf.contains(*at)) {
            at = parentOf[*at];
            // A walk without a loop visits each concept at most once, so it takes no more steps
            // than there are concepts. With two concepts that name each other as parent, the third
            // step exceeds 2 and the loop is reported instead of running forever.
            if (++steps > all.size()) return false;
        }
    }
    return true;
}

}  // namespace

// ---- storing --------------------------------------------------------------------------------

TEST(ImportService, OneFileImportedTwiceGivesTwoIndependentBoards) {
    ImportStore store;
    const std::string bytes = readFile(goldenPath("photosynthesis_workspace.json"));
    const ImportResult first = store.service.importWorkspace(bytes);
    // The order matters: existing titles are read after the unit of work has begun, and the board
    // is created before its concepts, turns and notes. The log is compared before the second
    // import, which would add its own calls.
    EXPECT_EQ(store.calls,
              (std::vector<std::string>{"perform", "fetchAllGraphs", "createGraph", "bulkCreateNodes",
                                        "bulkCreateMessages", "upsertNotes"}));
    // Moves the clock so that the two boards can be told apart by their times, 09:00 and 10:00.
    store.clock->advance(1h);
    const ImportResult second = store.service.importWorkspace(bytes);

    ASSERT_EQ(first.importedGraphIds.size(), 1u);
    ASSERT_EQ(second.importedGraphIds.size(), 1u);
    // The new ids cannot be known beforehand, so each result's own ids are put into the expected
    // value and the comparison really tests the four counts.
    EXPECT_EQ(first, (ImportResult{1, 2, 1, 1, first.importedGraphIds}));
    EXPECT_EQ(second, (ImportResult{1, 2, 1, 1, second.importedGraphIds}));
    EXPECT_NE(first.importedGraphIds, second.importedGraphIds);

    struct Copy {
        Uuid graphId;
        std::string boardTitle;
        TimePoint importedAt;
    };
    // Lives outside the loop so that the ids of both copies are collected together: three per
    // copy, six in the end, all different.
    std::set<Uuid> seenIds;
    for (const Copy& copy :
         {Copy{first.importedGraphIds[0], "Photosynthesis", utc("2026-02-01T09:00:00Z")},
          Copy{second.importedGraphIds[0], "Photosynthesis (Imported)", utc("2026-02-01T10:00:00Z")}}) {
        SCOPED_TRACE(copy.boardTitle);
        auto board = store.graphs->fetchGraph(copy.graphId);
        // An assertion that ends the test, because the board and its root id are dereferenced
        // below.
        ASSERT_TRUE(board && board->rootNodeId);
        EXPECT_EQ(board->title, copy.boardTitle);
        // The board is dated by the clock at import, unlike its concepts and turns, which keep the
        // times written in the document.
        EXPECT_EQ(board->createdAt, copy.importedAt);
        EXPECT_EQ(board->updatedAt, copy.importedAt);
        EXPECT_EQ(board->boardConfig, std::nullopt);
        EXPECT_FALSE(board->isPurchasedCourse);

        auto nodes = byTitle(store.nodes->fetchNodes(*board->rootNodeId, 0, 100));
        ASSERT_EQ(nodes.size(), 2u);
        const NodeInfo& root = nodes.at("Photosynthesis");  // the root keeps the document's title
        const NodeInfo& child = nodes.at("Light reactions");
        EXPECT_EQ(root.id, *board->rootNodeId);
        EXPECT_NE(board->id, root.id);
        for (const Uuid& id : {board->id, root.id, child.id}) {
            // insert reports false for an id already in the set, so this fails on a repeat within
            // one copy as well as between the two.
            EXPECT_TRUE(seenIds.insert(id).second);
            // The ids of the document itself must not reach the store, otherwise a second import
            // of the same file would collide with the first.
            EXPECT_NE(id, kRootId);
            EXPECT_NE(id, kChildId);
        }
        EXPECT_EQ(root.parentId, std::nullopt);
        EXPECT_EQ(root.content, "Plants turn **light** into sugar. See https://example.org/photosynthesis");
        EXPECT_EQ(root.state, NodeState::expanded);
        EXPECT_EQ(root.generationLevel, ExpansionLevel::beginner);
        EXPECT_EQ(root.iconName, "leaf.fill");
        EXPECT_EQ(root.createdAt, utc("2025-05-01T08:00:00Z"));
        EXPECT_EQ(root.updatedAt, utc("2025-05-02T09:30:00Z"));
        EXPECT_TRUE(root.includeInCourse);
        EXPECT_EQ(child.parentId, root.id);
        EXPECT_EQ(child.depth, 1);
        EXPECT_EQ(child.state, NodeState::preview);

        auto turns = store.chats->fetchMessages(root.id);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_NE(turns[0].id, kTurnId);
        EXPECT_EQ(turns[0].role, ChatRole::user);
        EXPECT_EQ(turns[0].content, "Why are leaves green?");
        EXPECT_EQ(turns[0].createdAt, utc("2025-05-03T12:00:00Z"));
        EXPECT_TRUE(turns[0].skillNames.empty());
        EXPECT_EQ(store.notes->fetchNote(child.id), "Ask about \"photolysis\" / ATP\nthen the Calvin cycle");
    }
    // Two concepts from each import: the second added rows and replaced none.
    EXPECT_EQ(store.rows("Node"), 4);
}

TEST(ImportService, BoardTitlesTakeTheSuffixOnceWhenTakenIgnoringCase) {
    // `existing` titles are stored as boards first, `mapTitles` become the maps of one document,
    // and `boardTitles` lists the board title expected for each map in the same order.
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::vector<std::string> mapTitles;
        std::vector<std::string> boardTitles;
    };
    // A title counts as taken by stored boards and by earlier maps of the same document. With
    // three maps called T, the first keeps T, and the second and third both become "T (Imported)",
    // because the suffix is added once and the result is not compared again. An empty title
    // follows the same rule, and letter case is ignored for É and é too.
    const Case cases[] = {
        {"free", {"Biology"}, {"Photosynthesis"}, {"Photosynthesis"}},
        {"taken in another case", {"photosynthesis"}, {"Photosynthesis"}, {"Photosynthesis (Imported)"}},
        {"three maps of one title", {}, {"T", "T", "T"}, {"T", "T (Imported)", "T (Imported)"}},
        {"an empty title, taken", {""}, {"", "x"}, {" (Imported)", "x"}},
        {"an empty title, free", {}, {""}, {""}},
        {"the suffixed title is not checked again", {"A", "a (imported)"}, {"A"}, {"A (Imported)"}},
        {"case beyond ASCII", {"\xC3\x89T\xC3\x89"}, {"\xC3\xA9t\xC3\xA9"}, {"\xC3\xA9t\xC3\xA9 (Imported)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportStore store;
        for (const auto& title : c.existing) {
            // The board's root id names no stored concept; for this test only the title has to
            // exist.
            store.graphs->createGraph(KnowledgeGraphInfo::makeNew(Uuid::random(), title, store.clock->now()));
        }
        std::vector<ExportedMap> maps;
        for (const auto& title : c.mapTitles) maps.push_back(oneConceptMap(title));
        const ImportResult result = store.import(documentOf(maps));
        ASSERT_EQ(result.importedGraphIds.size(), c.boardTitles.size());
        for (std::size_t i = 0; i < c.boardTitles.size(); ++i) {
            auto board = store.graphs->fetchGraph(result.importedGraphIds[i]);
            ASSERT_TRUE(board);
            EXPECT_EQ(board->title, c.boardTitles[i]);
            // The suffix goes to the board alone; the root concept keeps the title of its map, so
            // the two can differ after an import.
            EXPECT_EQ(store.nodes->fetch(*board->rootNodeId)->title, c.mapTitles[i]);
        }
    }
}

TEST(ImportService, TurnsAndNotesOutsideTheMapAreSkippedButCounted) {
    ImportStore store;
    ExportedMap map = oneConceptMap("Root");
    const Uuid elsewhere = Uuid::random();
    ExportedNode child = plainNode(Uuid::random(), map.root.id, "Child");
    ExportedNode orphan = plainNode(Uuid::random(), elsewhere, "Orphan");  // its parent is in no map
    map.nodes = {child, orphan};
    const TimePoint t = utc("2025-03-01T00:00:00Z");
    // Only "user" and "system" keep a role of their own besides "assistant". "moderator", the
    // empty role and the capitalised "User" are stored as assistant turns, so role names are
    // matched with their exact case.
    map.chatMessages = {
        {Uuid::random(), map.root.id, "user", "u", t},     {Uuid::random(), child.id, "moderator", "m", t},
        {Uuid::random(), map.root.id, "", "empty", t},     {Uuid::random(), child.id, "system", "s", t},
        {Uuid::random(), elsewhere, "user", "skipped", t}, {Uuid::random(), map.root.id, "assistant", "a", t},
        {Uuid::random(), orphan.id, "User", "orphan's", t}};
    // Two notes for the child: a concept holds one note, and the later one in the document
    // replaces the earlier.
    map.notes = {{Uuid::random(), child.id, "first", t},
                 {Uuid::random(), elsewhere, "skipped", t},
                 {Uuid::random(), child.id, "second", t},
                 {Uuid::random(), orphan.id, "orphan note", t}};
    const ImportResult result = store.import(documentOf({map}));
    // The counts describe the document and not the rows written: 3 concepts including the root, 7
    // turns although one belongs to no concept of the map, and 4 notes although 2 rows remain.
    EXPECT_EQ(result.nodesImported, 3);
    EXPECT_EQ(result.messagesImported, 7);
    EXPECT_EQ(result.notesImported, 4);

    auto board = store.graphs->fetchGraph(result.importedGraphIds.at(0));
    auto reachable = byTitle(store.nodes->fetchNodes(*board->rootNodeId, 0, 100));
    EXPECT_EQ(reachable.size(), 3u);  // the orphan hangs from the root: the board shows it
    auto all = byTitle(store.nodes->fetchAllNodes());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at("Orphan").parentId, all.at("Root").id);
    EXPECT_EQ(all.at("Orphan").depth, 1);

    // All turns carry the same time, so the order expected below, which is that of the document
    // across three concepts, cannot come from the timestamps.
    std::vector<std::pair<std::string, ChatRole>> turns;
    for (const auto& m : store.chats->fetchMessages(
             std::vector<Uuid>{all.at("Root").id, all.at("Child").id, all.at("Orphan").id})) {
        turns.emplace_back(m.content, m.role);
    }
    EXPECT_EQ(turns, (std::vector<std::pair<std::string, ChatRole>>{{"u", ChatRole::user},
                                                                    {"m", ChatRole::assistant},
                                                                    {"empty", ChatRole::assistant},
                                                                    {"s", ChatRole::system},
                                                                    {"a", ChatRole::assistant},
                                                                    {"orphan's", ChatRole::assistant}}));
    // Of four notes one is skipped because its concept is unknown and one is overwritten by
    // "second", which leaves one row for the child and one for the orphan.
    EXPECT_EQ(store.rows("Note"), 2);
    EXPECT_EQ(store.notes->fetchNote(all.at("Child").id), "second");
    EXPECT_EQ(store.notes->fetchNote(all.at("Orphan").id), "orphan note");
}

// remap is called directly, without a store, so these cases show the conversion of a single
// concept before the import adjusts parents and depths across the map.
TEST(ImportService, RemapReadsEachMemberByItsRule) {
    const Uuid parentDoc = Uuid::random(), parentNew = Uuid::random();
    // Maps ids in the document to ids in the store; remap looks the parent up here.
    const std::unordered_map<Uuid, Uuid> idMap{{parentDoc, parentNew}};
    // One folder is written without a closing slash and one with it, and both forms must accept
    // the files beneath them.
    const std::vector<std::filesystem::path> mediaFolders{"/home/ada/.local/share/media/video",
                                                          "/home/ada/.local/share/media/audio/"};
    // Starts from a plain concept whose parent is in the map, applies one edit and returns the
    // remapped concept, so each case differs from the default in the edited members alone.
    auto remapped = [&](const std::function<void(ExportedNode&)>& edit) {
        ExportedNode n = plainNode(Uuid::random(), parentDoc, "N");
        edit(n);
        return ImportService::remap(n, Uuid::random(), idMap, mediaFolders);
    };

    struct StateCase {
        const char* state;
        std::optional<std::string> content;
        NodeState expected;
    };
    // A known state is kept whatever the content. An unknown one is replaced according to whether
    // content is present: an empty string counts as present and gives expanded, absent content
    // gives preview. "Preview" with a capital is unknown, and with the content "x" it becomes
    // expanded.
    const StateCase states[] = {
        {"preview", "x", NodeState::preview},
        {"expanded", std::nullopt, NodeState::expanded},
        {"generating", std::nullopt, NodeState::generating},
        {"flagged", "x", NodeState::flagged},
        {"unknown", "", NodeState::expanded},
        {"unknown", std::nullopt, NodeState::preview},
        {"Preview", "x", NodeState::expanded},
        {"", std::nullopt, NodeState::preview},
    };
    for (const auto& c : states) {
        NodeInfo n = remapped([&](ExportedNode& e) {
            e.state = c.state;
            e.content = c.content;
        });
        EXPECT_EQ(n.state, c.expected) << '"' << c.state << '"' << (c.content ? " with content" : "");
        EXPECT_EQ(n.content, c.content);
    }

    struct LevelCase {
        std::optional<std::string> level;
        std::optional<ExpansionLevel> expected;
    };
    // An unknown level becomes none instead of falling back to a default, and letter case counts
    // here too.
    const LevelCase levels[] = {{"beginner", ExpansionLevel::beginner},
                                {"advanced", ExpansionLevel::advanced},
                                {"expert", std::nullopt},
                                {"Beginner", std::nullopt},
                                {std::nullopt, std::nullopt}};
    for (const auto& c : levels) {
        EXPECT_EQ(remapped([&](ExportedNode& e) { e.generationLevel = c.level; }).generationLevel, c.expected)
            << c.level.value_or("(absent)");
    }

    struct MediaCase {
        const char* address;
        bool kept;
    };
    // A file address must lie beneath one of the media folders. Four steps of ".." from
    // media/video lead to /home/ada, so the address ending in .ssh/id_ed25519 is dropped, and
    // "%2E%2E" counts as ".." as well. The folder itself is not a file beneath it, and "videos"
    // shows that a shared beginning of the name is not enough. The host may be empty or localhost.
    // Web addresses are accepted for http and https, in either letter case, but not with a raw
    // space.
    const MediaCase media[] = {
        {"file:///home/ada/.local/share/media/video/a.mp4", true},
        {"file://localhost/home/ada/.local/share/media/audio/n%20a.mp3", true},
        {"file:///home/ada/.local/share/media/video/../../../../.ssh/id_ed25519", false},
        {"file:///home/ada/.local/share/media/video/%2E%2E/%2E%2E/secret", false},
        {"file:///home/ada/.local/share/media/video", false},
        {"file:///home/ada/.local/share/media/videos/a.mp4", false},
        {"file:///etc/passwd", false},
        {"file://elsewhere/home/ada/.local/share/media/video/a.mp4", false},
        {"file:media/video/a.mp4", false},
        {"https://cdn.example.com/a.mp3", true},
        {"http://127.0.0.1:8080/a.mp4", true},
        {"HTTPS://CDN.EXAMPLE.COM/A", true},
        {"javascript:alert(1)", false},
        {"data:video/mp4;base64,AAAA", false},
        {"ftp://example.com/a.mp4", false},
        {"smb://host/share/a.mp4", false},
        {"/home/ada/a.mp4", false},
        {"https://example.com/a b.mp4", false},
        {"file:", false},
        {"", false},
    };
    for (const auto& c : media) {
        // The same address goes into both members, so a file in the video folder is also accepted
        // as narration and the other way round: the folders form one common list.
        NodeInfo n = remapped([&](ExportedNode& e) {
            e.videoTutorialURL = c.address;
            e.audioNarrationURL = c.address;
        });
        // A kept address is stored exactly as written: "n%20a.mp3" stays percent-encoded and
        // "HTTPS" stays in capitals.
        const std::optional<std::string> expected =
            c.kept ? std::optional<std::string>(c.address) : std::nullopt;
        // The status follows from the address, since the document's media is ready once its
        // address is kept; a dropped address must not leave a concept that claims ready media.
        const MediaStatus status = c.kept ? MediaStatus::ready : MediaStatus::none;
        EXPECT_EQ(n.videoTutorialURL, expected) << c.address;
        EXPECT_EQ(n.audioNarrationURL, expected) << c.address;
        EXPECT_EQ(n.videoStatus, status) << c.address;
        EXPECT_EQ(n.audioStatus, status) << c.address;
    }

    // The parent is mapped when it is a concept of the map, none otherwise.
    EXPECT_EQ(remapped([](ExportedNode&) {}).parentId, parentNew);
    // remap gives none for a parent it cannot find. Hanging such a concept from the root happens
    // later in the import, as the tests that store whole maps show.
    EXPECT_EQ(remapped([](ExportedNode& e) { e.parentId = Uuid::random(); }).parentId, std::nullopt);
    EXPECT_EQ(remapped([](ExportedNode& e) { e.parentId.reset(); }).parentId, std::nullopt);

    // Everything the format does not carry starts afresh; what it carries is taken as written.
    const Uuid newId = Uuid::random();
    ExportedNode e = plainNode(Uuid::random(), parentDoc, "Title");
    e.depth = 7;
    e.icon = "leaf";
    e.previewHint = "hint";
    e.createdAt = utc("2024-01-01T00:00:00Z");
    e.updatedAt = utc("2024-02-01T00:00:00Z");
    // The whole NodeInfo is compared below, so members not set here must come out of remap with
    // their default values. A new member that remap fills in has to be added to this list.
    NodeInfo expected;
    expected.id = newId;
    expected.parentId = parentNew;
    expected.title = "Title";
    expected.previewHint = "hint";
    expected.state = NodeState::preview;
    // An import still replaces this value, because depths are counted anew once the parents of the
    // whole map are settled.
    expected.depth = 7;  // not recomputed
    expected.iconName = "leaf";
    expected.includeInCourse = true;
    expected.createdAt = e.createdAt;
    expected.updatedAt = e.updatedAt;
    EXPECT_EQ(ImportService::remap(e, newId, idMap), expected);  // absent links read as none

    // Links pass the rule of links a model proposes.
    const ConceptLink wiki{"https://en.wikipedia.org/wiki/Leaf", "Leaf", "Wikipedia"};
    // The rule is stricter than for media: the https address at example.com was good enough in
    // form there, yet is dropped here. The repeat differs only in the letter case of scheme and
    // host, so it counts as the same address, and the entry listed first survives with its title
    // and source.
    e.links = std::vector<ConceptLink>{
        {"mailto:ada@example.org", "Ada", std::nullopt},
        {"javascript:alert(1)", std::nullopt, std::nullopt},
        {"data:text/html,<b>x</b>", std::nullopt, std::nullopt},
        {"file:///etc/passwd", std::nullopt, std::nullopt},
        {"http://169.254.169.254/latest/meta-data/", std::nullopt, std::nullopt},
        {"https://example.com/a", std::nullopt, std::nullopt},
        wiki,
        {"HTTPS://EN.WIKIPEDIA.ORG/wiki/Leaf", std::nullopt, std::nullopt},  // a repeat
        {"https://github.com/" + std::string(5000, 'a'), std::nullopt, std::nullopt},
    };
    EXPECT_EQ(ImportService::remap(e, newId, idMap).links, std::vector<ConceptLink>{wiki});
}

TEST(ImportService, DepthsAreCountedFromTheRootWhateverTheDocumentSays) {
    // The extreme values make sure that no arithmetic is done on the written depth: adding one to
    // the largest 64-bit value, or taking one from the smallest, would overflow.
    const std::int64_t written[] = {std::numeric_limits<std::int64_t>::min(), -1, 0, 7,
                                    std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t depth : written) {
        SCOPED_TRACE(depth);
        ImportStore store;
        ExportedMap map = oneConceptMap("R");
        map.root.depth = depth;
        ExportedNode a = plainNode(Uuid::random(), map.root.id, "A");
        ExportedNode b = plainNode(Uuid::random(), a.id, "B");
        ExportedNode lost = plainNode(Uuid::random(), Uuid::random(), "Lost");
        // A child of a concept whose own parent is missing: Lost is hung from the root at depth 1,
        // which puts Under at depth 2.
        ExportedNode under = plainNode(Uuid::random(), lost.id, "Under");
        for (ExportedNode* n : {&a, &b, &lost, &under}) n->depth = depth;
        // With Under before Lost and B before A, a single pass in document order would meet
        // children whose parent has no depth yet.
        map.nodes = {under, b, a, lost};  // children before their parents
        store.import(documentOf({map}));
        const auto all = byTitle(store.nodes->fetchAllNodes());
        EXPECT_EQ(all.at("R").depth, 0);
        EXPECT_EQ(all.at("A").depth, 1);
        EXPECT_EQ(all.at("B").depth, 2);
        EXPECT_EQ(all.at("Lost").depth, 1);
        EXPECT_EQ(all.at("Under").depth, 2);
    }
}

TEST(ImportService, TextsAreCutToTheirBounds) {
    ImportStore store;
    // Two-byte characters, and a letter with a combining mark, so a cut by bytes alone would
    // split a character.
    const std::string longTitle = std::string(1, 'x') + [] {
        // The same text serves as title, hint and icon, so it has to be longer than the bound of
        // each.
        std::string t;
        while (t.size() < 3 * ImportService::Bounds::title) t += "\u00E9e\u0301";
        return t;
    }();
    // Ten bytes over the bound is enough to force a cut, and it keeps the document small beside
    // the bound itself.
    const std::string longText(ImportService::Bounds::longText + 10, 'c');
    ExportedMap map = oneConceptMap(longTitle);
    map.root.content = longText;
    map.root.previewHint = longTitle;
    map.root.icon = longTitle;
    map.chatMessages = {{Uuid::random(), map.root.id, "user", longText, utc("2025-01-02T00:00:00Z")}};
    map.notes = {{Uuid::random(), map.root.id, longText, utc("2025-01-02T00:00:00Z")}};
    const ImportResult result = store.import(documentOf({map}));

    const NodeInfo root = store.nodes->fetchAllNodes().at(0);
    // Checks that `kept` is the beginning of `whole` with nothing appended, such as an ellipsis,
    // and that it ends on a whole character.
    const auto cutOf = [](const std::string& kept, const std::string& whole, std::size_t bound) {
        EXPECT_LE(kept.size(), bound);
        // A character here takes 3 bytes at most, so an exact cut loses no more than 2. The margin
        // allows 7 and still catches a cut that removes far too much.
        EXPECT_GT(kept.size(), bound - 8);
        EXPECT_TRUE(text::isValidUtf8(kept));
        EXPECT_EQ(whole.compare(0, kept.size(), kept), 0);
        // Never ends between a letter and its mark.
        EXPECT_TRUE(text::isGraphemeBoundary(whole, kept.size()));
    };
    cutOf(root.title, longTitle, ImportService::Bounds::title);
    // The board's title is cut as well as the root's, although both come from the same member of
    // the document.
    cutOf(store.graphs->fetchGraph(result.importedGraphIds.at(0))->title, longTitle,
          ImportService::Bounds::title);
    cutOf(*root.previewHint, longTitle, ImportService::Bounds::shortText);
    cutOf(*root.iconName, longTitle, ImportService::Bounds::icon);
    cutOf(*root.content, longText, ImportService::Bounds::longText);
    cutOf(store.chats->fetchMessages(std::vector<Uuid>{root.id}).at(0).content, longText,
          ImportService::Bounds::longText);
    cutOf(*store.notes->fetchNote(root.id), longText, ImportService::Bounds::longText);
}

// ---- refusing -------------------------------------------------------------------------------

TEST(ImportService, RefusedDocumentsNeverTouchTheStore) {
    const WorkspaceExport good = documentOf({smallMap("A")});
    ExportedMap repeated = smallMap("B");
    // Reuses the id of the child that smallMap made, which leaves two concepts of one map with the
    // same id.
    repeated.nodes.push_back(plainNode(repeated.nodes[0].id, repeated.root.id, "again"));
    ExportedMap rootRepeated = smallMap("C");
    // The root is held apart from the list of concepts, so a check for repeated ids has to include
    // it explicitly.
    rootRepeated.nodes.push_back(plainNode(rootRepeated.root.id, std::nullopt, "root again"));
    // Removes a member that the decoder requires, which turns a good document into one of the
    // wrong shape.
    auto noNotes = [](SortedJson& d) { d["maps"][0].erase("notes"); };

    struct Case {
        const char* name;
        std::string bytes;
        ImportError error;
    };
    // The shape is judged before the version: version "2.0" alone would be reported as newer, but
    // with the notes missing the document is malformed. A version without a minor part, "1", is
    // reported like a newer one. The last case puts the fault in the second map, so storing map by
    // map while checking would already have written the first.
    const Case cases[] = {
        {"not JSON", "{\"version\": ", ImportError::malformed()},
        {"a map without notes", edited(good, noNotes), ImportError::malformed()},
        {"a newer version", edited(good, [](SortedJson& d) { d["version"] = "1.1"; }),
         ImportError::newerVersion("1.1", "1.0")},
        {"an unparsable version", edited(good, [](SortedJson& d) { d["version"] = "1"; }),
         ImportError::newerVersion("1", "1.0")},
        {"a newer version in a shape this build cannot read",
         edited(good,
                [&](SortedJson& d) {
                    d["version"] = "2.0";
                    noNotes(d);
                }),
         ImportError::malformed()},
        {"a concept id repeated in a map", WorkspaceJSON::encode(documentOf({repeated})),
         ImportError::malformed()},
        {"the root's id repeated among the concepts", WorkspaceJSON::encode(documentOf({rootRepeated})),
         ImportError::malformed()},
        {"a good map before a map with a repeated id",
         WorkspaceJSON::encode(documentOf({smallMap("D"), repeated})), ImportError::malformed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportStore store;
        EXPECT_EQ(errorOf<ImportError>([&] { store.service.importWorkspace(c.bytes); }), c.error);
        // An empty log means that not even a unit of work was begun, so the refusal does not rely
        // on a rollback.
        EXPECT_TRUE(store.calls.empty());
        EXPECT_EQ(store.allRows(), 0);
    }

    ImportStore store;
    // A document without maps is valid: it yields a result of zeros and also leaves the store
    // alone.
    EXPECT_EQ(store.import(documentOf({})), ImportResult{});
    EXPECT_TRUE(store.calls.empty());
}

// ---- faults mended --------------------------------------------------------------------------

TEST(ImportService, AStorageFailureLeavesNoBoardOfTheImportBehind) {
    const WorkspaceExport doc = documentOf({smallMap("First"), smallMap("Second")});
    struct Case {
        const char* failOn;
        int atCall;
    };
    // `atCall` counts calls of the named operation. The second createGraph comes after the whole
    // first board has been written, so the failure has to undo a finished board and not just the
    // one in progress.
    const Case cases[] = {{"fetchAllGraphs", 1},  {"createGraph", 1},        {"createGraph", 2},
                          {"bulkCreateNodes", 2}, {"bulkCreateMessages", 1}, {"upsertNotes", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.failOn) + " #" + std::to_string(c.atCall));
        ImportStore store;
        // Rows that existed before the import distinguish undoing it from emptying the store.
        NodeInfo kept = NodeInfo::makeNew("Kept", std::nullopt, 0, store.clock->now());
        store.nodes->create(kept);
        store.graphs->createGraph(KnowledgeGraphInfo::makeNew(kept.id, "Kept", store.clock->now()));
        store.notes->upsert(kept.id, "kept note");
        const std::int64_t before = store.allRows();

        // Armed only after the rows above are in place, so that the fault hits the import.
        store.failOn = c.failOn;
        store.failAtCall = c.atCall;
        auto error = errorOf<RepositoryError>([&] { store.import(doc); });
        EXPECT_EQ(error, RepositoryError::persistenceError("disk full"));  // passed on unchanged
        EXPECT_EQ(store.allRows(), before);
        EXPECT_EQ(store.graphs->fetchAllGraphs().size(), 1u);

        store.failOn.clear();
        // Importing the same document again also shows that the failed unit of work was closed:
        // both boards are stored in a new one.
        EXPECT_EQ(store.import(doc).importedGraphIds.size(), 2u);  // the store is usable afterwards
    }
}

// A document read piece by piece from its source: checked whole before the store is touched, then
// stored board by board; a stop between boards, a source that fails or a file that changes
// between the readings leave the store as it was.
TEST(ImportService, ADocumentReadPieceByPieceIsCheckedFirstAndStopsBetweenBoards) {
    const std::string text = WorkspaceJSON::encode(documentOf({smallMap("First"), smallMap("Second")}));
    const std::string other = WorkspaceJSON::encode(documentOf({smallMap("Other")}));
    // Readings of `texts` in turn (the last one again once they run out), 5 bytes at a time.
    auto readings = [](std::vector<std::string> texts) {
        return [texts, n = std::size_t{0}]() mutable {
            return WorkspaceImporter::Source([t = texts[std::min(n++, texts.size() - 1)],
                                              at = std::size_t{0}](char* b, std::size_t capacity) mutable {
                // Small pieces split words, numbers and escapes between reads. At the end of the
                // text the last term is 0, and a return of 0 tells the reader that nothing is
                // left.
                const std::size_t k = std::min({capacity, std::size_t{5}, t.size() - at});
                std::copy_n(t.data() + at, k, b);
                at += k;
                return k;
            });
        };
    };
    {
        ImportStore store;
        const ImportResult result = store.service.importWorkspace(readings({text}), {});
        EXPECT_EQ(result.mapsImported, 2);
        EXPECT_EQ(store.graphs->fetchAllGraphs().size(), 2u);
    }
    {
        SCOPED_TRACE("a stop after the first board");
        ImportStore store;
        std::stop_source stop;
        // The stop is requested while the first board is being created, and the import notices it
        // before it is finished with both boards.
        store.hook = [&](const std::string& op) {
            if (op == "createGraph") stop.request_stop();
        };
        // A separate service, in which only the graph repository reports to the hook. Its SQLite
        // unit of work has to undo the first board when the cancellation passes through it.
        ImportService service{std::make_shared<SpyGraphs>(store.graphs, store.hook), store.nodes, store.chats,
                              store.notes, std::make_shared<SqliteUnitOfWork>(store.controller)};
        EXPECT_THROW(service.importWorkspace(readings({text}), stop.get_token()), CancellationError);
        EXPECT_EQ(store.allRows(), 0);
    }
    {
        SCOPED_TRACE("a stop while the document is checked");
        ImportStore store;
        std::stop_source stop;
        // The stop is already requested when the import starts, so it ends during the check and
        // the store is never called.
        stop.request_stop();
        EXPECT_THROW(store.service.importWorkspace(readings({text}), stop.get_token()), CancellationError);
        EXPECT_TRUE(store.calls.empty());
    }
    {
        SCOPED_TRACE("a source that fails midway through the second reading");
        ImportStore store;
        int opened = 0;
        auto failing = [&] {
            auto source = readings({text})();
            // `second` is fixed when the source is opened: the first opening, for the check, makes
            // `opened` 1 and reads to the end, while the next makes it 2 and is the one that
            // fails.
            return WorkspaceImporter::Source([source, &text, second = ++opened == 2, read = std::size_t{0}](
                                                 char* b, std::size_t c) mutable {
                // Failing past the middle means that the check has succeeded and storing is under
                // way. The source's own exception reaches the caller and is not turned into an
                // ImportError.
                if (second && read > text.size() / 2) throw std::runtime_error("unplugged");
                const std::size_t k = source(b, c);
                read += k;
                return k;
            });
        };
        EXPECT_THROW(store.service.importWorkspace(failing, {}), std::runtime_error);
        EXPECT_EQ(store.allRows(), 0);
    }
    // A file that changed between the readings is refused, also when it still holds as many maps
    // of the same version: what would be stored is not what was checked.
    const std::string sameShape = WorkspaceJSON::encode(documentOf({smallMap("First"), smallMap("Second")}));
    for (const auto& [name, second] :
         {std::pair{"fewer maps", other}, std::pair{"as many maps", sameShape}}) {
        SCOPED_TRACE(std::string("a file that changed between the readings: ") + name);
        ImportStore store;
        EXPECT_EQ(errorOf<ImportError>([&] {
                      // The first text passes the check and the second is delivered for storing,
                      // so the difference is found inside the unit of work and the rows must be
                      // rolled back.
                      store.service.importWorkspace(readings({text, second}), {});
                  }),
                  ImportError::malformed());
        EXPECT_EQ(store.allRows(), 0);
    }
}

// A document file replaced by another between the check and the storing (as a backup rotated or a
// file saved again meanwhile) stores nothing; one left alone is stored whole.
TEST(ImportService, AFileSwappedBetweenTheReadingsStoresNothing) {
    const std::string text = WorkspaceJSON::encode(documentOf({smallMap("First"), smallMap("Second")}));
    // Equal in titles and number of maps, different in ids, so comparing counts would not reveal
    // the swap.
    const std::string swapped = WorkspaceJSON::encode(documentOf({smallMap("First"), smallMap("Second")}));
    // The run without a swap is the control: it shows that the refusal comes from the changed file
    // and not from reading a document through a path.
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "left alone");
        TempDir dir;
        const std::filesystem::path file = dir / "workspace.json";
        files::writeAtomically(file, text);
        ImportStore store;
        // The unit of store work begins between the two readings.
        const StoreCallHook swapping = [&](const std::string& op) {
            if (swap && op == "perform") files::writeAtomically(file, swapped);
        };
        // Wrapping the unit of work gives the test a moment to act at "perform", after the check
        // and before the second reading.
        ImportService service{
            store.graphs, store.nodes, store.chats, store.notes,
            std::make_shared<SpyUnit>(std::make_shared<SqliteUnitOfWork>(store.controller), swapping)};
        const auto open = files::documentReadings(file, WorkspaceJSON::kMaxDocumentBytes);
        if (swap) {
            EXPECT_EQ(errorOf<ImportError>([&] { service.importWorkspace(open, {}); }),
                      ImportError::malformed());
            EXPECT_EQ(store.allRows(), 0);
        } else {
            EXPECT_EQ(service.importWorkspace(open, {}).mapsImported, 2);
            EXPECT_EQ(store.graphs->fetchAllGraphs().size(), 2u);
        }
    }
}

TEST(ImportService, ParentLinksThatLoopAreCut) {
    ImportStore store;
    // The root's parent is its own child; A, B and C form a ring; S is its own parent; D hangs
    // below the ring.
    const Uuid r = Uuid::random(), k = Uuid::random(), a = Uuid::random(), b = Uuid::random(),
               c = Uuid::random(), s = Uuid::random(), d = Uuid::random();
    // The arguments of plainNode are id, parent and title. R and K name each other, A leads to C,
    // C to B and B back to A.
    ExportedMap map{plainNode(r, k, "R"),
                    {plainNode(k, r, "K"), plainNode(a, c, "A"), plainNode(b, a, "B"), plainNode(c, b, "C"),
                     plainNode(s, s, "S"), plainNode(d, a, "D")},
                    {},
                    {}};
    const ImportResult result = store.import(documentOf({map}));
    EXPECT_EQ(result.nodesImported, 7);
    EXPECT_TRUE(everyAncestorWalkEnds(*store.nodes));

    auto all = byTitle(store.nodes->fetchAllNodes());
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all.at("R").parentId, std::nullopt);
    EXPECT_EQ(all.at("K").parentId, all.at("R").id);
    EXPECT_EQ(all.at("A").parentId, all.at("C").id);
    EXPECT_EQ(all.at("C").parentId, all.at("B").id);
    // Following parents from A, the first of the ring in the document, gives A, C, B and then A
    // again, so the link of B is the one replaced. A and C keep their parents, which saves as much
    // of the written structure as possible.
    EXPECT_EQ(all.at("B").parentId, all.at("R").id);  // the link that closed the ring, now to the root
    EXPECT_EQ(all.at("S").parentId, all.at("R").id);
    EXPECT_EQ(all.at("D").parentId, all.at("A").id);
    // Depths follow the mended links: B hangs from the root at 1, which puts C at 2, A at 3 and D,
    // below A, at 4. S loses its link to itself and becomes a child of the root at 1.
    const std::map<std::string, std::int64_t> depths{{"R", 0}, {"K", 1}, {"B", 1}, {"C", 2},
                                                     {"A", 3}, {"D", 4}, {"S", 1}};
    for (const auto& [title, depth] : depths) EXPECT_EQ(all.at(title).depth, depth) << title;

    // The whole map is one board.
    auto board = store.graphs->fetchGraph(result.importedGraphIds.at(0));
    // Read from the root down, so a concept left detached would be missing here even though it has
    // a row.
    EXPECT_EQ(byTitle(store.nodes->fetchNodes(*board->rootNodeId, 0, 100)).size(), 7u);
}

// ---- outside text ----------------------------------------------------------------------------

TEST(ImportService, BadInputIsMalformedOrImportedNeverACrashOrAHang) {
    const std::string golden = readFile(goldenPath("photosynthesis_workspace.json"));
    ASSERT_FALSE(golden.empty());
    const SortedJson base = *json::parseBoundedJson(golden);
    // Edits a copy, so the cases do not build on one another.
    auto withRoot = [&](const std::function<void(SortedJson&)>& edit) {
        SortedJson doc = base;
        edit(doc["maps"][0]["root"]);
        return doc.dump();
    };

    std::string random(10 * 1024 * 1024, '\0');
    // A fixed seed keeps the bytes the same from run to run, so a failure can be repeated.
    std::mt19937 generator(43);
    for (auto& ch : random) ch = static_cast<char>(generator() & 0xFF);
    // The brackets are balanced, which leaves the depth as the only thing wrong with this text. A
    // parser that recursed without a bound could exhaust the stack on it.
    std::string deep = "{\"maps\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    std::string invalidUtf8 = golden;
    // Replaces the five bytes of "Light" by five others, so only the encoding breaks and the JSON
    // around it stays intact. The bytes FF and FE never occur in UTF-8.
    invalidUtf8.replace(invalidUtf8.find("Light reactions"), 5, "Li\xFF\xFEt");
    const std::string longTitle(1024 * 1024, 't');
    // The arrays are parsed on their own first and the result is dereferenced, so `depth` itself
    // must be within the parser's bound.
    auto nested = [](std::size_t depth) {
        return *json::parseBoundedJson(std::string(depth, '[') + std::string(depth, ']'));
    };

    struct Case {
        const char* name;
        std::string bytes;
        bool imports;
    };
    // Undeclared members are ignored but still count towards nesting. The edited root already lies
    // four levels deep (document, maps, map, root), so 200 more arrays make 204 and pass, while
    // 256 are accepted alone but make 260 in place and are refused. An overlong title is no reason
    // to refuse, as texts are cut on import.
    const Case cases[] = {
        {"0 bytes", "", false},
        {"truncated", golden.substr(0, golden.size() / 2), false},
        {"10 MB of random bytes", std::move(random), false},
        {"100,000-deep nesting", std::move(deep), false},
        {"deep nesting inside the bound, in an undeclared member",
         withRoot([&](SortedJson& r) { r["extra"] = nested(200); }), true},
        {"nesting past the bound, in an undeclared member",
         withRoot([&](SortedJson& r) { r["extra"] = nested(256); }), false},
        {"a 100,000-member object", withRoot([](SortedJson& r) {
             for (int i = 0; i < 100000; ++i) r["k" + std::to_string(i)] = i;
         }),
         true},
        {"invalid UTF-8", std::move(invalidUtf8), false},
        {"a 1 MB title", withRoot([&](SortedJson& r) { r["title"] = longTitle; }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportStore store;
        if (c.imports) {
            // One map is imported in each accepted case: the unusual member or title does not cost
            // the document its board.
            EXPECT_EQ(store.service.importWorkspace(c.bytes).mapsImported, 1);
        } else {
            EXPECT_EQ(errorOf<ImportError>([&] { store.service.importWorkspace(c.bytes); }),
                      ImportError::malformed());
            EXPECT_EQ(store.allRows(), 0);
        }
    }

    // Text over the size bound is refused unread: the pages of this mapping are never touched.
    const std::size_t size = WorkspaceJSON::kMaxDocumentBytes + 1;
    // An anonymous mapping without reserved swap takes address space but no memory for pages that
    // are not touched, so the test can offer an oversized text without allocating it.
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ImportStore store;
    // The error is kept in a variable because the view points into the mapping, which may be
    // released only after the import has returned.
    auto error = errorOf<ImportError>(
        [&] { store.service.importWorkspace(std::string_view(static_cast<const char*>(pages), size)); });
    ::munmap(pages, size);
    EXPECT_EQ(error, ImportError::malformed());
    EXPECT_TRUE(store.calls.empty());
}
