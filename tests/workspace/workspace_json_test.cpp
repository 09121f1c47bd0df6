/*
 * Fixes the JSON form of a workspace document from both sides: exact bytes when writing, and which
 * texts are accepted or refused when reading. There are two writers, one for the whole document
 * and one fed a map at a time, and two readers split the same way; the tests hold each pair to the
 * same result. Writing is checked against a golden file and literal texts, and most reading cases
 * are small edits of that golden file. A change to the format therefore shows up here as a byte
 * difference, or as a case that changes sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "data/services/workspace/import_service.h"
#include "data/services/workspace/workspace_export_schema.h"
#include "data/services/workspace/workspace_json.h"
#include "domain/entities/import_error.h"
#include "shared/json_read.h"
#include "workspace_fixtures.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// Turns a throw into a value that can be compared, with nothing meaning that no ImportError came.
// Other exception types are not caught, so they fail the test instead of passing for a refusal.
std::optional<ImportError> importErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ImportError& e) {
        return e;
    }
    return std::nullopt;
}

// The document with every time cut to whole seconds, as a reader sees it after writing.
// The document as the map-by-map reader gives it, its text handed over `piece` bytes at a time.
WorkspaceExport readMapByMap(const std::string& text, std::size_t piece) {
    // How much of the text has been handed over; the source lambda moves it on between calls.
    std::size_t at = 0;
    WorkspaceExport doc;
    // The head comes back only after the last map. In a document with sorted keys, `metadata` and
    // `version` stand behind `maps`, so the head cannot be complete any earlier.
    const WorkspaceJSON::Head head = WorkspaceJSON::decodeStreamed(
        [&](char* buffer, std::size_t capacity) {
            // The smallest of the reader's room, the chosen piece and what is left. A text of 20
            // bytes in pieces of 7 is given as 7, 7, 6 and then 0, and 0 marks the end. A `piece`
            // of zero would end the text before it began, so it must be positive.
            const std::size_t n = std::min({capacity, piece, text.size() - at});
            std::copy_n(text.data() + at, n, buffer);
            at += n;
            return n;
        },
        [&](ExportedMap&& map) { doc.maps.push_back(std::move(map)); });
    doc.version = head.version;
    doc.exportedAt = head.exportedAt;
    doc.appVersion = head.appVersion;
    doc.metadata = head.metadata;
    return doc;
}

// Works on its own copy and changes nothing but times, so every other member must still match
// exactly. A time added to the document later needs a cut here too, or comparisons with fractional
// times will fail.
WorkspaceExport asRead(WorkspaceExport doc) {
    doc.exportedAt = wholeSeconds(doc.exportedAt);
    auto cut = [](ExportedNode& n) {
        n.createdAt = wholeSeconds(n.createdAt);
        n.updatedAt = wholeSeconds(n.updatedAt);
    };
    for (auto& map : doc.maps) {
        cut(map.root);
        for (auto& n : map.nodes) cut(n);
        for (auto& m : map.chatMessages) m.createdAt = wholeSeconds(m.createdAt);
        for (auto& n : map.notes) n.updatedAt = wholeSeconds(n.updatedAt);
    }
    return doc;
}

// A node with every optional member set, two links among them.
ExportedNode fullNode() {
    ExportedNode n = plainNode(kChildId, kRootId, "Calvin cycle", "flagged");
    n.content = "Carbon fixation";
    n.previewHint = "Sugar from CO\xE2\x82\x82";
    // Replaces the depth of 1 that `plainNode` gives to any concept with a parent.
    n.depth = 2;
    n.generationLevel = "advanced";
    n.icon = "arrow.triangle.2.circlepath";
    // The second link has a URL alone, so a link's optional members are covered both present and
    // absent.
    n.links =
        std::vector<ConceptLink>{{"https://en.example.org/wiki/Calvin_cycle", "Calvin cycle", "Wiki"},
                                 {"https://video.example.com/watch?v=1&t=2", std::nullopt, std::nullopt}};
    n.videoTutorialURL = "file:///home/ada/.local/share/media/video/calvin.mp4";
    n.audioNarrationURL = "https://cdn.example.com/narration/calvin.mp3";
    return n;
}

// Puts the node under a plain root as the only entry of `nodes`, so after decoding a test finds it
// at `maps[0].nodes[0]`.
std::string encodeNode(const ExportedNode& node) {
    ExportedMap map{plainNode(kRootId, std::nullopt, "Root"), {node}, {}, {}};
    return WorkspaceJSON::encode(WorkspaceExport::make({map}, utc("2025-01-01T00:00:00Z"), "1.0"));
}

}  // namespace

// ---- writing ------------------------------------------------------------------------------

TEST(WorkspaceJson, WorkedExampleEncodesToTheGoldenFileAndReadsBack) {
    const WorkspaceExport doc = photosynthesisDocument();
    // One map and two concepts: the root counts as well as its child.
    EXPECT_EQ(doc.metadata, (ExportMetadata{1, 2}));
    const std::string bytes = WorkspaceJSON::encode(doc);
    const std::string golden = readFile(goldenPath("photosynthesis_workspace.json"));
    // `readFile` gives an empty string for a file it cannot open, so this stops the test here,
    // before a missing golden file looks like a difference in bytes.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(bytes, golden);
    // The sample carries fractions that the text cannot hold, such as an export time of
    // 10:15:00.750 that reads back as 10:15:00, so the expected side is cut first.
    EXPECT_EQ(WorkspaceJSON::decode(golden), asRead(doc));
}

TEST(WorkspaceJson, EveryOptionalMemberRoundTripsPresentAndAbsent) {
    ExportedNode full = fullNode();
    WorkspaceExport doc = WorkspaceExport::make({{plainNode(kRootId, std::nullopt, "Root"), {full}, {}, {}}},
                                                utc("2025-01-01T00:00:00Z"), "2.3.1");
    // Compared without `asRead`, because every time in this document is already a whole second.
    EXPECT_EQ(WorkspaceJSON::decode(WorkspaceJSON::encode(doc)), doc);

    // Every key of a concept and of a link, in byte order.
    const std::string text = encodeNode(full);
    // The indentation belongs to the expectation: eight spaces is where an entry of `nodes` stands
    // in the complete document. The second link shows that an absent title and platform leave no
    // key behind.
    const std::string expected = R"(        {
          "audioNarrationURL" : "https://cdn.example.com/narration/calvin.mp3",
          "content" : "Carbon fixation",
          "createdAt" : "2025-01-01T00:00:00Z",
          "depth" : 2,
          "generationLevel" : "advanced",
          "icon" : "arrow.triangle.2.circlepath",
          "id" : "A1B2C3D4-0002-4000-8000-000000000002",
          "links" : [
            {
              "platform" : "Wiki",
              "title" : "Calvin cycle",
              "url" : "https://en.example.org/wiki/Calvin_cycle"
            },
            {
              "url" : "https://video.example.com/watch?v=1&t=2"
            }
          ],
          "parentId" : "A1B2C3D4-0001-4000-8000-000000000001",
          "previewHint" : "Sugar from CO₂",
          "state" : "flagged",
          "title" : "Calvin cycle",
          "updatedAt" : "2025-01-01T00:00:00Z",
          "videoTutorialURL" : "file:///home/ada/.local/share/media/video/calvin.mp4"
        })";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    // No parent is given, so `parentId` is among the absent members. The root also comes from
    // `plainNode`, so none of the keys searched for below may appear anywhere in the text.
    ExportedNode bare = plainNode(kChildId, std::nullopt, "Bare");
    doc.maps[0].nodes = {bare};
    const std::string bareText = WorkspaceJSON::encode(doc);
    // An absent member is left out and not written as null; no title or other text in this
    // document contains the word, so a plain search will do.
    EXPECT_EQ(bareText.find("null"), std::string::npos);
    for (const char* key : {"content", "previewHint", "generationLevel", "icon", "links", "parentId",
                            "videoTutorialURL", "audioNarrationURL"}) {
        EXPECT_EQ(bareText.find("\"" + std::string(key) + "\""), std::string::npos) << key;
    }
    EXPECT_EQ(WorkspaceJSON::decode(bareText), doc);

    // The writer's own mapping always carries the links, as [] when there are none.
    NodeInfo plain;
    EXPECT_EQ(ExportedNode::from(plain).links, std::vector<ConceptLink>{});
}

// The document written a map at a time, through pieces of the sink, is byte for byte the one
// written whole: for a workspace of Unicode, every escape, broken UTF-8, every optional member
// present and absent, a board of its root alone, and for no boards at all.
TEST(WorkspaceJson, TheDocumentWrittenMapByMapIsTheDocumentWrittenWhole) {
    const ExportedMap photosynthesis = photosynthesisDocument().maps.at(0);

    // Holds the quote, the backslash and the control characters that have a short escape of their
    // own.
    ExportedNode escapes = plainNode(kTurnId, kRootId, "say \"hi\" \\ a\nb\tc\rd\be\ff", "expanded");
    // The NUL is added as a string of length one, because a literal turned into a std::string ends
    // at its first NUL. The space after \xC3 matters as well: a hex escape takes every hex digit
    // that follows, and "caf" consists of hex digits.
    escapes.content = std::string("x\x01y\x1F NUL") + std::string(1, '\0') +
                      " ok\xFF\xC3 caf\xC3\xA9 \xF0\x9F\x8C\xBF / \xE2\x80\xA8";
    // Present but empty, for the hint and for the links below; both must be written, unlike the
    // absent members of a plain node.
    escapes.previewHint = "";
    escapes.links = std::vector<ConceptLink>{};
    ExportedMap varied{
        fullNode(), {escapes, plainNode(kNoteId, kChildId, "\xE5\x85\x89\xE5\x90\x88\xE6\x88\x90")}, {}, {}};
    // `fullNode` comes with a parent, which the root of a map does not have.
    varied.root.parentId.reset();
    // A role is kept as text in the document, so the second message can carry one that is no known
    // role and must still be written as it stands.
    varied.chatMessages = {
        {kTurnId, kChildId, "assistant", "Line one\nline \"two\"", utc("2025-06-01T00:00:01Z")},
        {kNoteId, kChildId, "shouting", "", utc("2025-06-01T00:00:02Z")}};
    varied.notes = {{kChildId, kChildId, "\xF0\x9F\x93\x9D note", utc("2025-06-01T00:00:03Z")},
                    {kRootId, kTurnId, "second", utc("2025-06-01T00:00:04Z")}};
    const ExportedMap rootAlone{plainNode(kRootId, std::nullopt, "Empty board"), {}, {}, {}};

    // Three maps, one map and none, which covers the separators between maps and the empty list.
    const std::vector<std::vector<ExportedMap>> documents = {
        {photosynthesis, varied, rootAlone}, {rootAlone}, {}};
    for (const auto& maps : documents) {
        const WorkspaceExport whole =
            WorkspaceExport::make(maps, utc("2025-05-04T10:15:00.750Z"), "2.3 \"beta\"");
        std::string streamed;
        int pieces = 0;
        // The writer learns the time and the app version at the start but is told no totals. It
        // has to count maps and concepts as they pass, and can write the metadata only at the end.
        WorkspaceJSON::StreamWriter writer(
            [&](std::string_view piece) {
                streamed.append(piece);
                ++pieces;
            },
            whole.exportedAt, whole.appVersion);
        for (const ExportedMap& map : maps) writer.map(map);
        // Until this call the text lacks its end and is not yet valid JSON.
        writer.finish();
        EXPECT_EQ(streamed, WorkspaceJSON::encode(whole)) << maps.size() << " maps";
        // For the three documents that makes 5, 3 and 2 pieces. A map that reached the sink in
        // several parts would break the count even if the bytes were right.
        EXPECT_EQ(pieces, static_cast<int>(maps.size()) + 2) << "the head, each map, the end";
        EXPECT_EQ(writer.mapCount(), static_cast<std::int64_t>(maps.size()));
    }
}

// Each title is encoded inside a node, looked up in its written form and read back. `written` is
// the raw text between the quotes, so one backslash in the document is two in the C++ source.
TEST(WorkspaceJson, TextsAreWrittenRawWithOnlyTheNecessaryEscapes) {
    struct Case {
        const char* name;
        std::string title;
        std::string written;  // between the quotes
        std::string readBack;
    };
    // `readBack` differs from `title` in one row only: \xFF and \xC3 are not valid UTF-8 there,
    // and each becomes one replacement character, the bytes EF BF BD. Rows with an explicit length
    // build their string by count, which the one with an embedded NUL needs to keep its last
    // character.
    const Case cases[] = {
        {"solidus stays plain", "https://a.example/b/c", "https://a.example/b/c", "https://a.example/b/c"},
        {"quote and backslash", "say \"hi\" \\ bye", "say \\\"hi\\\" \\\\ bye", "say \"hi\" \\ bye"},
        {"named control escapes", "a\nb\tc\rd\be\ff", "a\\nb\\tc\\rd\\be\\ff", "a\nb\tc\rd\be\ff"},
        {"other controls as \\u00XX", std::string("x\x01y\x1F", 4), "x\\u0001y\\u001f",
         std::string("x\x01y\x1F", 4)},
        {"characters beyond ASCII raw", "caf\xC3\xA9 \xF0\x9F\x8C\xBF \xE2\x80\xA8",
         "caf\xC3\xA9 \xF0\x9F\x8C\xBF \xE2\x80\xA8", "caf\xC3\xA9 \xF0\x9F\x8C\xBF \xE2\x80\xA8"},
        {"broken UTF-8 replaced", "ok\xFF\xC3", "ok\xEF\xBF\xBD\xEF\xBF\xBD", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"NUL kept", std::string("a\0b", 3), "a\\u0000b", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        ExportedNode n = plainNode(kChildId, kRootId, c.title);
        const std::string text = encodeNode(n);
        // The key and both quotes are part of the search, so a longer or partly escaped title does
        // not match by accident. The root's title is "Root" and cannot be taken for any row.
        EXPECT_NE(text.find("\"title\" : \"" + c.written + "\""), std::string::npos) << c.name << "\n"
                                                                                     << text;
        WorkspaceExport back = WorkspaceJSON::decode(text);
        EXPECT_EQ(back.maps.at(0).nodes.at(0).title, c.readBack) << c.name;
    }
}

TEST(WorkspaceJson, DatesAreWholeSecondsInTheWrittenFormOnly) {
    EXPECT_EQ(WorkspaceJSON::formatDate(utc("2025-03-14T09:26:53.999Z")), "2025-03-14T09:26:53Z");
    // Half a second before 1970 is -0.5 s. Rounding down gives -1 s and the second 23:59:59;
    // cutting towards zero would give midnight of the next day.
    EXPECT_EQ(WorkspaceJSON::formatDate(utc("1969-12-31T23:59:59.500Z")), "1969-12-31T23:59:59Z");
    struct Case {
        const char* text;
        bool reads;
    };
    // One form of twenty characters reads: upper-case T and Z, with no fraction and no offset. The
    // day and the hour must exist, so 30 February and 24:00 are refused. 1678 and 2261 are the
    // first and the last full year that a signed 64-bit count of nanoseconds from 1970 can reach.
    const Case cases[] = {
        {"2025-03-14T09:26:53Z", true},
        {"1678-01-01T00:00:00Z", true},
        {"2261-12-31T23:59:59Z", true},
        {"2025-03-14T09:26:53.5Z", false},
        {"2025-03-14T09:26:53+00:00", false},
        {"2025-03-14T09:26:53z", false},
        {"2025-03-14t09:26:53Z", false},
        {"2025-03-14 09:26:53Z", false},
        {"2025-02-30T09:26:53Z", false},
        {"2025-03-14T24:00:00Z", false},
        {"0001-01-01T00:00:00Z", false},  // outside what the clock holds
        {"9999-12-31T23:59:59Z", false},
        {"yesterday", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceJSON::parseDate(c.text).has_value(), c.reads) << c.text;
    }
    // The table asks only whether a text reads, so this checks that the right moment comes out.
    EXPECT_EQ(WorkspaceJSON::parseDate("2025-03-14T09:26:53Z"), utc("2025-03-14T09:26:53Z"));
}

// ---- versions -----------------------------------------------------------------------------

TEST(WorkspaceJson, VersionTextsParseAndAreAcceptedUpToOnePointZero) {
    using Pair = std::optional<std::pair<std::int64_t, std::int64_t>>;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string version;
        Pair parsed;
        bool accepted;
    };
    // The text is split at dots, pieces that are empty or not a signed 64-bit integer are dropped,
    // and exactly two must remain. "1.x.0" thus gives 1 and 0, " 1.0" keeps only the 0 and fails,
    // and "1.0.0" has one too many. The pair is then compared major first: 1.-7 lies below 1.0 and
    // is accepted, while 1.10 has minor ten and is refused.
    const Case cases[] = {
        {"1.0", std::pair{1, 0}, true},
        {"1.00", std::pair{1, 0}, true},
        {"0.9", std::pair{0, 9}, true},
        {"0.0", std::pair{0, 0}, true},
        {"1.1", std::pair{1, 1}, false},
        {"2.0", std::pair{2, 0}, false},
        {"1.10", std::pair{1, 10}, false},
        {"1", std::nullopt, false},
        {"1.0.0", std::nullopt, false},
        {"", std::nullopt, false},
        {"1..0", std::pair{1, 0}, true},
        {".1.0", std::pair{1, 0}, true},
        {"1.0.", std::pair{1, 0}, true},
        {"..1...0..", std::pair{1, 0}, true},
        {"1.x.0", std::pair{1, 0}, true},
        {" 1.0", std::nullopt, false},
        {"v1.0", std::nullopt, false},
        {"1.0 ", std::nullopt, false},
        {"-1.5", std::pair{-1, 5}, true},
        {"+1.+0", std::pair{1, 0}, true},
        {"+1.+1", std::pair{1, 1}, false},
        {"1.-7", std::pair{1, -7}, true},
        {"+-1.0", std::nullopt, false},
        {"+.0", std::nullopt, false},
        {"-.0", std::nullopt, false},
        {"0x1.0", std::nullopt, false},
        {"1e0.0", std::nullopt, false},
        {"\xD9\xA1.\xD9\xA0", std::nullopt, false},  // Arabic-Indic digits are not decimal digits here
        {"9223372036854775807.0", std::pair{kMax, 0}, false},
        {"9223372036854775808.0", std::nullopt, false},  // beyond 64 bits: the piece is dropped
        {"1.99999999999999999999", std::nullopt, false},
        {"-9223372036854775808.3", std::pair{kMin, 3}, true},
        {"000001.000", std::pair{1, 0}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceExportSchema::parse(c.version), c.parsed) << '"' << c.version << '"';
        auto error = importErrorOf([&] { ImportService::validateVersion(c.version); });
        if (c.accepted) {
            EXPECT_FALSE(error) << '"' << c.version << '"';
        } else {
            // A text that does not parse gets the same error as a version that is too new, with
            // the text exactly as it was given.
            EXPECT_EQ(error, ImportError::newerVersion(c.version, "1.0")) << '"' << c.version << '"';
        }
    }
}

// ---- reading ------------------------------------------------------------------------------

TEST(WorkspaceJson, ReaderIsStrictAboutShapeAndLenientAboutWhatIsNotDeclared) {
    const std::string golden = readFile(goldenPath("photosynthesis_workspace.json"));
    ASSERT_FALSE(golden.empty());
    using Edit = std::function<void(SortedJson&)>;
    // Both helpers return a reference into the document they are handed, so an assignment through
    // them edits that document and not a copy.
    auto root = [](SortedJson& d) -> SortedJson& { return d["maps"][0]["root"]; };
    auto child = [](SortedJson& d) -> SortedJson& { return d["maps"][0]["nodes"][0]; };
    struct Case {
        const char* name;
        Edit edit;
        bool reads;
    };
    // The refused edits come first, then the accepted ones. The unchanged row shows that the
    // golden text itself reads, so a refusal further down is due to its edit alone.
    const Case cases[] = {
        {"unchanged", [](SortedJson&) {}, true},
        {"a map without notes", [](SortedJson& d) { d["maps"][0].erase("notes"); }, false},
        {"a map without chatMessages", [](SortedJson& d) { d["maps"][0].erase("chatMessages"); }, false},
        {"a map without nodes", [](SortedJson& d) { d["maps"][0].erase("nodes"); }, false},
        {"a map without root", [](SortedJson& d) { d["maps"][0].erase("root"); }, false},
        {"a null required title", [&](SortedJson& d) { root(d)["title"] = nullptr; }, false},
        {"a null root", [](SortedJson& d) { d["maps"][0]["root"] = nullptr; }, false},
        {"a missing version", [](SortedJson& d) { d.erase("version"); }, false},
        {"a missing exportedAt", [](SortedJson& d) { d.erase("exportedAt"); }, false},
        {"a missing appVersion", [](SortedJson& d) { d.erase("appVersion"); }, false},
        {"a missing metadata", [](SortedJson& d) { d.erase("metadata"); }, false},
        {"a metadata count as text", [](SortedJson& d) { d["metadata"]["totalNodes"] = "2"; }, false},
        {"id \"123\"", [&](SortedJson& d) { child(d)["id"] = "123"; }, false},
        {"a parentId that is no UUID", [&](SortedJson& d) { child(d)["parentId"] = "root"; }, false},
        {"a note id that is no UUID", [](SortedJson& d) { d["maps"][0]["notes"][0]["id"] = ""; }, false},
        {"a date with a fraction", [&](SortedJson& d) { root(d)["createdAt"] = "2025-05-01T08:00:00.5Z"; },
         false},
        {"date \"yesterday\"", [](SortedJson& d) { d["exportedAt"] = "yesterday"; }, false},
        {"a date as a number", [&](SortedJson& d) { root(d)["updatedAt"] = 767777400; }, false},
        {"link url \"\"",
         [&](SortedJson& d) {
             root(d)["links"] = {{{"url", ""}}};
         },
         false},
        {"link url \"a b\"",
         [&](SortedJson& d) {
             root(d)["links"] = {{{"url", "a b"}}};
         },
         false},
        {"a link without url",
         [&](SortedJson& d) {
             root(d)["links"] = {{{"title", "t"}}};
         },
         false},
        {"depth as text", [&](SortedJson& d) { root(d)["depth"] = "0"; }, false},
        {"depth with a fraction", [&](SortedJson& d) { root(d)["depth"] = 0.5; }, false},
        {"depth beyond 64 bits", [&](SortedJson& d) { root(d)["depth"] = 18446744073709551615ull; }, false},
        {"state as a number", [&](SortedJson& d) { root(d)["state"] = 3; }, false},
        {"an optional member of the wrong type", [&](SortedJson& d) { root(d)["content"] = 5; }, false},
        {"links as an object", [&](SortedJson& d) { root(d)["links"] = SortedJson::object(); }, false},
        {"maps as an object", [](SortedJson& d) { d["maps"] = SortedJson::object(); }, false},
        {"a map that is an array", [](SortedJson& d) { d["maps"][0] = SortedJson::array(); }, false},
        {"version as a number", [](SortedJson& d) { d["version"] = 1.0; }, false},
        {"a role as a number", [](SortedJson& d) { d["maps"][0]["chatMessages"][0]["role"] = 1; }, false},
        {"lower-case ids",
         [&](SortedJson& d) {
             // Lower-case identifiers read as the same values as upper-case ones; the comparison
             // with `kRootId` after the loop confirms it for the root.
             root(d)["id"] = "a1b2c3d4-0001-4000-8000-000000000001";
             child(d)["parentId"] = "a1b2c3d4-0001-4000-8000-000000000001";
         },
         true},
        {"maps: []", [](SortedJson& d) { d["maps"] = SortedJson::array(); }, true},
        {"optional members null",
         [&](SortedJson& d) {
             // Null counts as absent for an optional member, whereas a null title or root is
             // refused above.
             root(d)["content"] = nullptr;
             root(d)["links"] = nullptr;
             child(d)["parentId"] = nullptr;
         },
         true},
        {"links absent", [&](SortedJson& d) { root(d).erase("links"); }, true},
        {"undeclared keys anywhere",
         [&](SortedJson& d) {
             d["extra"] = {{"x", nullptr}};
             root(d)["skillNames"] = {"a"};
             d["maps"][0]["title"] = 7;
             d["metadata"]["more"] = true;
         },
         true},
        {"counts and versions that disagree",
         [](SortedJson& d) {
             // The totals are read but not checked against the maps, so even a negative count
             // passes.
             d["metadata"] = {{"totalMaps", -4}, {"totalNodes", 1000}};
             d["appVersion"] = "";
         },
         true},
        {"integral depth written as 2.0", [&](SortedJson& d) { child(d)["depth"] = 2.0; }, true},
        {"a link with a custom scheme",
         [&](SortedJson& d) {
             root(d)["links"] = {{{"url", "mailto:ada@example.org"}}};
         },
         true},
    };
    const SortedJson base = *json::parseBoundedJson(golden);
    for (const auto& c : cases) {
        // Every row edits its own copy, so no edit carries over to the next.
        SortedJson doc = base;
        c.edit(doc);
        const std::string text = doc.dump(2);
        auto error = importErrorOf([&] { WorkspaceJSON::decode(text); });
        if (c.reads) {
            EXPECT_FALSE(error) << c.name;
        } else {
            // Whatever is wrong with the shape, the error is the same one and does not name the
            // member at fault.
            EXPECT_EQ(error, ImportError::malformed()) << c.name;
        }
        // The reader that hands on one map at a time reads exactly as the whole-document one.
        EXPECT_EQ(importErrorOf([&] { readMapByMap(text, 7); }), error) << c.name << ", map by map";
        // Pieces of seven bytes split keys, numbers and strings across calls; an identifier of 36
        // characters reaches over at least six pieces. The documents are compared only when both
        // readers succeed, since a refused text yields none.
        if (!error) {
            EXPECT_EQ(readMapByMap(text, 7), WorkspaceJSON::decode(text)) << c.name << ", map by map";
        }
    }

    // What the lenient rows read as.
    SortedJson lower = base;
    lower["maps"][0]["root"]["id"] = "a1b2c3d4-0001-4000-8000-000000000001";
    EXPECT_EQ(WorkspaceJSON::decode(lower.dump()).maps[0].root.id, kRootId);
    SortedJson noLinks = base;
    noLinks["maps"][0]["root"].erase("links");
    // A missing list stays nothing and does not turn into an empty one, so the two remain distinct
    // after reading.
    EXPECT_EQ(WorkspaceJSON::decode(noLinks.dump()).maps[0].root.links, std::nullopt);
    SortedJson empty = base;
    empty["maps"] = SortedJson::array();
    EXPECT_TRUE(WorkspaceJSON::decode(empty.dump()).maps.empty());
}

// Each map is handed on as soon as its text is read, before the text of the next one is asked
// for: a document is never held whole. Nesting is bounded as for the whole-document reader.
TEST(WorkspaceJson, TheMapByMapReaderHandsOnEachMapBeforeReadingTheNext) {
    std::vector<ExportedMap> maps;
    for (int i = 0; i < 4; ++i) {
        ExportedMap map;
        map.root = fullNode();
        // All four maps start from the same node, so each gets an identifier of its own.
        map.root.id = Uuid::random();
        // Every map is filled with its own letter, a to d, so its text can be found again in the
        // encoded document.
        map.root.content = std::string(200'000, static_cast<char>('a' + i));  // far beyond one piece
        maps.push_back(std::move(map));
    }
    const std::string text = WorkspaceJSON::encode(WorkspaceExport::make(maps, Clock::now(), "1"));
    std::size_t given = 0;
    std::vector<std::size_t> givenAtMap;
    WorkspaceJSON::decodeStreamed(
        [&](char* buffer, std::size_t capacity) {
            // Fills all the room the reader offers, so `given` shows how far it has chosen to read
            // ahead.
            const std::size_t n = std::min(capacity, text.size() - given);
            std::copy_n(text.data() + given, n, buffer);
            given += n;
            return n;
        },
        [&](ExportedMap&& map) {
            // The number of entries so far is the index of the current map, because the push comes
            // after the check. This tests the order of the maps as well as their content.
            EXPECT_EQ(map.root.content, maps[givenAtMap.size()].root.content);
            givenAtMap.push_back(given);
        });
    // Stops here on a wrong count, since the loop below indexes `givenAtMap` by map.
    ASSERT_EQ(givenAtMap.size(), maps.size());
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // The text up to the end of map i, and at most one piece of the reader's beyond it.
        const std::size_t endOfMap = text.find(std::string(200'000, static_cast<char>('a' + i))) + 200'000;
        // The slack of 65,536 also has to hold the few members written after the content. It is
        // far less than the 200,000 letters of the next map, so a reader that fetched one map too
        // many would go over it.
        EXPECT_LE(givenAtMap[i], endOfMap + 65536) << "map " << i;
    }

    // Builds an otherwise valid document without maps and inserts one undeclared member right
    // after the opening brace; depth 3 gives "extra":[[[]]] and a comma. The reader ignores such a
    // key, but its nesting still counts.
    auto nested = [](std::size_t depth) {
        SortedJson doc =
            *json::parseBoundedJson(WorkspaceJSON::encode(WorkspaceExport::make({}, Clock::now(), "1")));
        std::string text = doc.dump();
        text.insert(1, "\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + ",");
        return text;
    };
    // The document's own object counts as one level.
    EXPECT_FALSE(importErrorOf([&] { readMapByMap(nested(WorkspaceJSON::kMaxNesting - 1), 4096); }));
    // With the document's own object this makes one level more than `kMaxNesting`, while the call
    // above lands exactly on the limit and reads. Both readers must refuse at the same depth.
    EXPECT_EQ(importErrorOf([&] { readMapByMap(nested(WorkspaceJSON::kMaxNesting), 4096); }),
              ImportError::malformed());
    EXPECT_EQ(importErrorOf([&] { WorkspaceJSON::decode(nested(WorkspaceJSON::kMaxNesting)); }),
              ImportError::malformed());
}
