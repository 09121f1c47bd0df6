/*
 * Passes replies as raw text through ResponseValidator and checks either the cleaned result or the
 * kind of GenerationError thrown. The helpers splice JSON text together, so a table row can also
 * hold text that is not JSON at all. Echoed markers are refused even if the text does not parse; a
 * parsed reply is checked for its explanation, titles, child count and duplicates, with
 * GenerationMode deciding whether at least two children are required. Later tests cover the link
 * filter, the host allowlist and the JSON form of GeneratedChild.
 */
#include <gtest/gtest.h>

#include "domain/entities/generation_error.h"
#include "domain/generation/response_validator.h"
#include "shared/json_read.h"

using namespace kelvra;

namespace {

std::string children(std::initializer_list<const char*> titles) {
    Json a = Json::array();
    for (const char* t : titles) a.push_back(Json{{"title", t}});
    return json::dumpCompact(a);
}

// Both arguments go in as raw text without escaping: childrenJson must be a complete JSON value
// and extra must bring its own leading comma. The fixed explanation starts at offset 17 and is 24
// characters long; RefusalTable overwrites exactly that span to get an explanation of escaped line
// breaks, so a change to this literal must be matched there.
std::string reply(const std::string& childrenJson, const std::string& extra = "") {
    return R"({"explanation": "Cells are units of life.", "children": )" + childrenJson + extra + "}";
}

// The numbered titles, Child 0 to Child n-1, never collide, so the duplicate rule stays out of the
// way when the child limit is tested.
std::string manyChildren(int n) {
    Json a = Json::array();
    for (int i = 0; i < n; ++i) a.push_back(Json{{"title", "Child " + std::to_string(i)}});
    return json::dumpCompact(a);
}

// Runs with links not asked for, which is why the refused link without a url in RefusalTable shows
// that links are decoded even when unwanted.
std::optional<GenerationError> errorOf(const std::string& text, GenerationMode mode) {
    try {
        ResponseValidator::validate(text, mode, false);
    } catch (const GenerationError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace

// Stripping keeps what lies between the first fence and its closing line, without the info string,
// and trims it. If the closing line is missing, the content runs to the end. A fence with nothing
// inside returns the whole trimmed input, backticks included, so a caller can still receive
// fences.
TEST(ResponseValidator, StripCodeFencesTable) {
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    } cases[] = {
        {"no fence: trimmed only", "  \n{\"a\": 1}\n\n", "{\"a\": 1}"},
        {"fence with info string and preamble", "Here you go:\n```json\n{\"a\": 1}\n```\nThanks",
         "{\"a\": 1}"},
        {"indented fences", "  ```  \n  {}\n   ```", "{}"},
        {"no closing fence", "```json\n{\"a\": 1}\n", "{\"a\": 1}"},
        {"empty fence gives the whole trimmed text", "\n```json\n```\n", "```json\n```"},
        {"only the first fence counts", "```\nfirst\n```\n```\nsecond\n```", "first"},
        {"CRLF lines", "```json\r\n{\"a\": 1}\r\n```\r\n", "{\"a\": 1}"},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ResponseValidator::stripCodeFences(c.in), c.out);
    }
}

// Some rows break two rules at once to pin which check wins: a marker in text that does not parse
// gives suspiciousOutput, and a single blank child title in root mode gives emptyTitle, not
// tooFewChildren. Reordering the checks in the validator would change the reported kind.
TEST(ResponseValidator, RefusalTable) {
    using K = GenerationError::Kind;
    struct Case {
        const char* label;
        std::string text;
        GenerationMode mode;
        K kind;
        // An empty string means no exact comparison; for malformedResponse the loop then asks for
        // the parse-failure prefix instead.
        std::string details = "";
        std::int64_t count = 0;
        // Expected duplicates are in lower case, sorted, and listed once per title: Cells, CELLS,
        // atoms, Atoms yields atoms, cells although Cells came first.
        std::vector<std::string> titles = {};
    } cases[] = {
        {"marker upper case", reply(children({"A", "B"}), R"(, "note": "USER_INPUT_START")"),
         GenerationMode::root, K::suspiciousOutput, "Response echoed isolation markers"},
        {"marker mixed case beats a parse failure", "User_Input_End oops", GenerationMode::expansion,
         K::suspiciousOutput, "Response echoed isolation markers"},
        {"invalid UTF-8", std::string("{\"explanation\": \"caf\xC3\"}"), GenerationMode::expansion,
         K::malformedResponse, "Response is not UTF-8"},
        {"not JSON", "The cell is small.", GenerationMode::expansion, K::malformedResponse},
        {"nested 75,000 levels deep",
         R"({"explanation": "x", "children": )" + std::string(75000, '[') + std::string(75000, ']') + "}",
         GenerationMode::expansion, K::malformedResponse},
        {"a JSON array", R"([{"explanation": "x"}])", GenerationMode::expansion, K::malformedResponse},
        {"explanation of the wrong type", R"({"explanation": 42})", GenerationMode::expansion,
         K::malformedResponse},
        {"children of the wrong type", R"({"explanation": "x", "children": {"title": "A"}})",
         GenerationMode::expansion, K::malformedResponse},
        {"child without a title", R"({"explanation": "x", "children": [{"previewHint": "h"}]})",
         GenerationMode::expansion, K::malformedResponse},
        {"child title null", R"({"explanation": "x", "children": [{"title": null}]})",
         GenerationMode::expansion, K::malformedResponse},
        {"link without url, even when links are not asked for",
         R"({"explanation": "x", "links": [{"title": "t"}]})", GenerationMode::expansion,
         K::malformedResponse},
        {"NaN is not JSON", R"({"explanation": "x", "score": NaN})", GenerationMode::expansion,
         K::malformedResponse},
        {"explanation absent", R"({"children": []})", GenerationMode::expansion, K::malformedResponse,
         "Empty explanation"},
        {"explanation of line breaks", reply(children({"A", "B"})).replace(17, 24, "\\n\\n \\t"),
         GenerationMode::root, K::malformedResponse, "Empty explanation"},
        {"quote without title", reply(children({"A", "B"})), GenerationMode::quote, K::emptyTitle},
        {"quote with blank title", reply(children({"A", "B"}), R"(, "title": "  ")"), GenerationMode::quote,
         K::emptyTitle},
        {"blank child title", reply(children({"A", " \n"})), GenerationMode::expansion, K::emptyTitle},
        {"blank child title before too few", reply(children({" "})), GenerationMode::root, K::emptyTitle},
        {"root with one child", reply(children({"A"})), GenerationMode::root, K::tooFewChildren, "", 1},
        {"root without children", R"({"explanation": "x"})", GenerationMode::root, K::tooFewChildren, "", 0},
        {"quote with one child", reply(children({"A"}), R"(, "title": "T")"), GenerationMode::quote,
         K::tooFewChildren, "", 1},
        {"duplicates ignoring case",
         reply(children({"Cells", "CELLS", "atoms", "Atoms", "b"})),
         GenerationMode::root,
         K::duplicateTitles,
         "",
         0,
         {"atoms", "cells"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto e = errorOf(c.text, c.mode);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind(), c.kind) << e->description();
        if (!c.details.empty()) {
            EXPECT_EQ(e->details(), c.details);
        }
        if (c.kind == K::malformedResponse && c.details.empty()) {
            EXPECT_EQ(e->details().rfind("JSON parse failed: ", 0), 0u) << e->details();
        }
        if (c.kind == K::tooFewChildren) {
            EXPECT_EQ(e->count(), c.count);
        }
        if (c.kind == K::duplicateTitles) {
            EXPECT_EQ(e->titles(), c.titles);
        }
    }
}

TEST(ResponseValidator, AcceptsFencedReplyWithPreamble) {
    std::string text =
        "Sure! Here is the JSON:\n```json\n"
        R"({"title": "Ignored", "explanation": "  Cells are units.\n", "icon": " leaf ",
            "children": [{"title": " Membrane ", "previewHint": "   ", "icon": "circle"},
                         {"title": "Nucleus", "previewHint": " Holds DNA "}]})"
        "\n```\nHope this helps.";
    auto g = ResponseValidator::validate(text, GenerationMode::root, false);
    EXPECT_FALSE(g.title.has_value()) << "the title of a root reply never reaches the result";
    EXPECT_EQ(g.explanation, "Cells are units.");
    EXPECT_EQ(g.icon, std::optional<std::string>("leaf"));
    ASSERT_EQ(g.children.size(), 2u);
    EXPECT_EQ(g.children[0].title, "Membrane");
    // Optional texts are trimmed first and dropped if nothing is left, so three spaces become an
    // absent hint, not an empty one.
    EXPECT_FALSE(g.children[0].previewHint.has_value());
    EXPECT_EQ(g.children[0].icon, std::optional<std::string>("circle"));
    EXPECT_EQ(g.children[1].previewHint, std::optional<std::string>("Holds DNA"));
    EXPECT_FALSE(g.children[1].icon.has_value());
    EXPECT_NE(g.children[0].id, g.children[1].id);
    EXPECT_TRUE(g.warnings.empty());
    EXPECT_TRUE(g.links.empty());
}

TEST(ResponseValidator, ModeRules) {
    auto expansion = ResponseValidator::validate(R"({"explanation": "x"})", GenerationMode::expansion, false);
    EXPECT_TRUE(expansion.children.empty()) << "expansion accepts no children";

    auto quote = ResponseValidator::validate(reply(children({"A", "B"}), R"(, "title": " Quoted idea ")"),
                                             GenerationMode::quote, false);
    EXPECT_EQ(quote.title, std::optional<std::string>("Quoted idea"));

    // "cells" and "cells " differ before trimming: no duplicate.
    auto spaced = ResponseValidator::validate(reply(children({"Cells", "cells ", "Atoms"})),
                                              GenerationMode::root, false);
    ASSERT_EQ(spaced.children.size(), 3u);
    EXPECT_EQ(spaced.children[1].title, "cells");
}

TEST(ResponseValidator, ChildLimit) {
    auto twenty = ResponseValidator::validate(reply(manyChildren(20)), GenerationMode::root, false);
    EXPECT_EQ(twenty.children.size(), 20u);
    EXPECT_TRUE(twenty.warnings.empty());

    // Surplus children are cut, not refused: of 25 the first 20 stay, so the last is Child 19, and
    // one warning records both numbers.
    auto many = ResponseValidator::validate(reply(manyChildren(25)), GenerationMode::expansion, false);
    ASSERT_EQ(many.children.size(), 20u);
    EXPECT_EQ(many.children.back().title, "Child 19");
    ASSERT_EQ(many.warnings.size(), 1u);
    EXPECT_EQ(many.warnings[0], ValidationWarning::truncatedChildren(25, 20));

    // Duplicates beyond the 20th child still refuse the reply.
    Json a = json::parse(manyChildren(22)).value();
    // Index 21 is the 22nd child, beyond the cut at 20, and its title equals Child 0 when case is
    // ignored. The refusal shows that duplicates are sought in the full list before it is
    // shortened; the other order would let this one pass unnoticed.
    a[21]["title"] = "child 0";
    auto e = errorOf(reply(json::dumpCompact(a)), GenerationMode::expansion);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind(), GenerationError::Kind::duplicateTitles);
}

TEST(ResponseValidator, LinksOnlyWhenAsked) {
    std::string text =
        reply(children({"A", "B"}), R"(, "links": [{"url": "https://en.wikipedia.org/wiki/Cell"}])");
    // The link's host is allowlisted and the same text yields the link in the next call, so the
    // empty list here comes from the flag and not from the filter.
    EXPECT_TRUE(ResponseValidator::validate(text, GenerationMode::root, false).links.empty());
    auto g = ResponseValidator::validate(text, GenerationMode::root, true);
    ASSERT_EQ(g.links.size(), 1u);
    EXPECT_EQ(g.links[0].url, "https://en.wikipedia.org/wiki/Cell");
}

TEST(ResponseValidator, SanitizeLinksTable) {
    std::vector<ParsedLink> in = {
        {"https://en.wikipedia.org/wiki/Cell", std::string("  Cell  "), std::string(" ")},
        {"ftp://github.com/x", {}, {}},
        {"https://example.com/page", {}, {}},
        {"not a url", {}, {}},
        {"HTTPS://EN.WIKIPEDIA.ORG/wiki/Cell?lang=x#top", {}, {}},
        {"https://notyoutube.com/watch", {}, {}},
        {"https://youtube.com.evil.net/watch", {}, {}},
        {"https://wikipedia.org@evil.net/x", {}, {}},
        {"https://evil.net\\@wikipedia.org/x", {}, {}},
        {"https://mozilla.org/x", {}, {}},
        {"javascript:alert(1)//wikipedia.org", {}, {}},
        {"https:///wiki/Cell", {}, {}},
        {"https://www.youtube.com/watch?v=1", {}, std::string("YouTube")},
        {"http://developer.mozilla.org:443/docs", {}, {}},
        {"https://en.wikipedia.org/wiki/Atom", {}, {}},
        {"https://arxiv.org/abs/1", {}, {}},
        {"https://stackoverflow.com/q/1", {}, {}},
        {"https://github.com/a/b", {}, {}},
    };
    // Kept links stay in input order and end at five: stackoverflow.com is an accepted host, yet
    // it would be sixth and is cut. The upper-case spelling of the first page adds no second
    // entry. Where a known name stands before an at sign, the host is what follows it, so the name
    // does not count. Port 443 does not stop developer.mozilla.org from matching.
    auto out = ResponseValidator::sanitizeLinks(in);
    std::vector<std::string> urls;
    for (const auto& l : out) urls.push_back(l.url);
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "https://en.wikipedia.org/wiki/Cell", "https://www.youtube.com/watch?v=1",
                        "http://developer.mozilla.org:443/docs", "https://en.wikipedia.org/wiki/Atom",
                        "https://arxiv.org/abs/1"}));
    EXPECT_EQ(out[0].title, std::optional<std::string>("Cell"));
    EXPECT_FALSE(out[0].platform.has_value());
    EXPECT_EQ(out[1].platform, std::optional<std::string>("YouTube"));
}

TEST(ResponseValidator, AllowlistedHosts) {
    for (const char* host :
         {"youtube.com", "www.youtube.com", "youtu.be", "de.wikipedia.org", "vimeo.com", "www.loom.com",
          "old.reddit.com", "developer.mozilla.org", "arxiv.org", "stackoverflow.com", "gist.github.com"}) {
        EXPECT_TRUE(ResponseValidator::isAllowlistedHost(host)) << host;
    }
    // A match needs whole domain labels: notyoutube.com ends in youtube.com but has no dot before
    // it, and a known name followed by further labels fails too. mozilla.org fails although
    // developer.mozilla.org passes, so that subdomain is allowed without its parent.
    for (const char* host : {"notyoutube.com", "youtube.com.evil.net", "mozilla.org", "www.mozilla.org",
                             "wikipedia.org.example", "", "github.co"}) {
        EXPECT_FALSE(ResponseValidator::isAllowlistedHost(host)) << host;
    }
    // Adding or removing a single allowlist entry fails here even if the hosts above still give
    // the same answers.
    EXPECT_EQ(ResponseValidator::webLinkAllowlist().size(), 10u);
}

TEST(GeneratedChild, JsonRoundTrip) {
    GeneratedChild child{Uuid::random(), "Membrane", std::nullopt, std::string("circle")};
    Json j = child.toJson();
    // An absent hint leaves its key out instead of writing null, and fromJson must read the
    // missing key back as nullopt for the comparison below to hold.
    EXPECT_FALSE(j.contains("previewHint"));
    EXPECT_EQ(GeneratedChild::fromJson(j), child);
    EXPECT_THROW(GeneratedChild::fromJson(Json{{"title", "x"}}), JsonDecodeError);
}

// A reply with a 100,000-member object is read whole (in linear time: the members are not looked
// up one by one in an ordered list).
TEST(ResponseValidator, AWideReplyIsRead) {
    std::string text = R"({"explanation": "x", "children": [{"title": "A"}], "extra": {)";
    // Every member but the first gets a comma before it, giving k0 to k99999 with no trailing
    // comma, which JSON does not allow.
    for (int i = 0; i < 100000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    text += "}}";
    // Expansion mode is needed, as the reply has one child and root mode would refuse it with
    // tooFewChildren.
    const auto validated = ResponseValidator::validate(text, GenerationMode::expansion, false);
    EXPECT_EQ(validated.explanation, "x");
}
