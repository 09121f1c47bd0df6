/*
 * Checks the plain records of the domain: their starting values, equality, JSON form, and the
 * scoring and ranking built on them. The JSON tests mostly follow one path: build a record, write
 * it, compare the key order, read it back and compare it with the first. They then damage a copy
 * of the JSON, one fault at a time, and expect a JsonDecodeError. Optional fields get special
 * care, since an absent value, a null and an empty text are not treated alike. The last tests
 * cover quiz scores, match types and the order of search results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "domain/entities/chat_message.h"
#include "domain/entities/concept_link.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/entities/node_version_info.h"
#include "domain/entities/note_record.h"
#include "domain/entities/quiz.h"
#include "domain/entities/search_result.h"
#include "json_keys.h"
#include "shared/json_read.h"

using namespace kelvra;

namespace {

using kelvra::test::keysOf;
using kelvra::test::parsed;

// One fixed time for all records. It is a whole number of seconds, so a comparison after a JSON
// round trip does not hang on a fraction.
const TimePoint kT0 = fromReferenceSeconds(790000000.0);

}  // namespace

TEST(NodeInfo, NewNodeValues) {
    NodeInfo n = NodeInfo::makeNew("Photosynthesis", Uuid::random(), 4, kT0);
    EXPECT_FALSE(n.id.isNil());
    EXPECT_EQ(n.depth, 4);
    EXPECT_EQ(n.state, NodeState::preview);
    EXPECT_FALSE(n.generationLevel);
    EXPECT_TRUE(n.includeInCourse);
    EXPECT_EQ(n.videoStatus, MediaStatus::none);
    EXPECT_EQ(n.audioStatus, MediaStatus::none);
    EXPECT_FALSE(n.wantVideo || n.wantAudio || n.isLocked);
    EXPECT_EQ(n.createdAt, kT0);
    EXPECT_EQ(n.updatedAt, kT0);
    // The same title, depth and time still give two nodes with different ids.
    EXPECT_NE(NodeInfo::makeNew("a", std::nullopt, 0, kT0).id,
              NodeInfo::makeNew("a", std::nullopt, 0, kT0).id);
}

TEST(NodeInfo, EqualityCoversEveryField) {
    NodeInfo a = NodeInfo::makeNew("A", std::nullopt, 0, kT0);
    a.links = {{"https://a.example", std::nullopt, std::nullopt}, {"https://b.example", "B", std::nullopt}};
    NodeInfo b = a;
    // From here b is reset to a before each change, so every inequality below is caused by a
    // single field.
    EXPECT_EQ(a, b);
    b.videoStatus = MediaStatus::ready;
    EXPECT_NE(a, b);
    b = a;
    // The same links in another order make a different node.
    std::reverse(b.links.begin(), b.links.end());
    EXPECT_NE(a, b);
    b = a;
    b.lastUnlockedAt = kT0;
    EXPECT_NE(a, b);
    b = a;
    // Options present with their default values are not the same as no options.
    b.videoComposeOptions = VideoComposeOptions{};
    EXPECT_NE(a, b);
    a.videoComposeOptions = VideoComposeOptions{};
    EXPECT_EQ(a, b);
}

TEST(KnowledgeGraphInfo, JsonForm) {
    // Has neither a root node nor a board configuration, and has the purchase flag set: the two
    // absent fields and the flag must all be missing from the keys below.
    KnowledgeGraphInfo g{*Uuid::parse("11111111-2222-4333-8444-555555555555"),
                         std::nullopt,
                         "Biology",
                         kT0,
                         kT0 + std::chrono::seconds(5),
                         std::nullopt,
                         true};
    Json j = g.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "title", "createdAt", "updatedAt"}));
    EXPECT_EQ(j["id"], "11111111-2222-4333-8444-555555555555");

    KnowledgeGraphInfo back = KnowledgeGraphInfo::fromJson(j);
    EXPECT_FALSE(back.isPurchasedCourse);
    // The flag is not written, so it comes back false. Setting it by hand lets one comparison show
    // that everything else survived.
    back.isPurchasedCourse = true;
    EXPECT_EQ(back, g);

    // With both optional fields filled, their keys take fixed places: rootNodeId right after id,
    // boardConfig at the end.
    g.rootNodeId = Uuid::random();
    g.boardConfig = BoardConfig::usingGlobals();
    g.boardConfig->audienceAge = AudienceAge::teens;
    Json full = g.toJson();
    EXPECT_EQ(keysOf(full), (std::vector<std::string>{"id", "rootNodeId", "title", "createdAt", "updatedAt",
                                                      "boardConfig"}));
    // Even when the input carries the flag, decoding ignores it and leaves it false.
    full["isPurchasedCourse"] = true;
    KnowledgeGraphInfo decoded = KnowledgeGraphInfo::fromJson(full);
    EXPECT_FALSE(decoded.isPurchasedCourse);
    g.isPurchasedCourse = false;
    EXPECT_EQ(decoded, g);
}

TEST(KnowledgeGraphInfo, DecodingFailures) {
    Json ok = KnowledgeGraphInfo{Uuid::random(), std::nullopt, "T", kT0, kT0, std::nullopt, false}.toJson();
    // Each round starts from an intact copy, so exactly one required key is missing.
    for (const char* key : {"id", "title", "createdAt", "updatedAt"}) {
        Json j = ok;
        j.erase(key);
        EXPECT_THROW(KnowledgeGraphInfo::fromJson(j), JsonDecodeError) << key;
    }
    // Keys that are present but hold a wrong value. This covers the optional ones too: rootNodeId
    // may be left out, but once given it must be a valid id.
    struct Case {
        const char* key;
        Json value;
    } bad[] = {{"id", "not-a-uuid"},
               {"rootNodeId", 5},
               {"title", 3},
               {"createdAt", "2026-01-01"},
               {"boardConfig", Json::object({{"audienceAge", "x"}})}};
    for (const auto& c : bad) {
        Json j = ok;
        j[c.key] = c.value;
        EXPECT_THROW(KnowledgeGraphInfo::fromJson(j), JsonDecodeError) << c.key;
    }
}

TEST(ViewportState, JsonAndEquality) {
    // Has no id, as its first field is empty, so the id key is left out of the JSON.
    ViewportState v{std::nullopt, Uuid::random(), 10.5, -3, 420};
    Json j = v.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"graphId", "offsetX", "offsetY", "detailPanelWidth"}));
    EXPECT_EQ(ViewportState::fromJson(j), v);
    ViewportState stored = v;
    stored.id = Uuid::random();
    EXPECT_NE(stored, v);
    // Once the id is set, it is written ahead of the other keys.
    EXPECT_EQ(keysOf(stored.toJson()).front(), "id");
    EXPECT_EQ(ViewportState::fromJson(stored.toJson()), stored);
    j.erase("offsetY");
    EXPECT_THROW(ViewportState::fromJson(j), JsonDecodeError);
}

TEST(ChatMessage, JsonRoundTripAndStrictDecoding) {
    ChatMessage m{Uuid::random(),          Uuid::random(), ChatRole::assistant, "Hello", kT0,
                  {"socratic", "examples"}};
    Json j = m.toJson();
    EXPECT_EQ(keysOf(j),
              (std::vector<std::string>{"id", "nodeId", "role", "content", "createdAt", "skillNames"}));
    EXPECT_EQ(j["role"], "assistant");
    // Goes through actual text and the parser, not just the value in memory, so escaping and
    // number formatting are covered as well.
    EXPECT_EQ(ChatMessage::fromJson(parsed(json::dumpCompact(j))), m);

    ChatMessage swapped = m;
    // The order of the skill names is part of the message's identity.
    std::swap(swapped.skillNames[0], swapped.skillNames[1]);
    EXPECT_NE(swapped, m);

    for (const char* key : {"id", "nodeId", "role", "content", "createdAt", "skillNames"}) {
        Json k = j;
        k.erase(key);
        EXPECT_THROW(ChatMessage::fromJson(k), JsonDecodeError) << key;
    }
    Json badRole = j;
    // Role names are matched exactly; a capital letter is enough to fail.
    badRole["role"] = "Assistant";
    EXPECT_THROW(ChatMessage::fromJson(badRole), JsonDecodeError);
    Json badSkills = j;
    // The value is an array as required, but its element is a number and not text.
    badSkills["skillNames"] = Json::array({1});
    EXPECT_THROW(ChatMessage::fromJson(badSkills), JsonDecodeError);
}

TEST(ConceptLink, JsonForm) {
    ConceptLink bare{"https://example.com/a?b=c#d", std::nullopt, std::nullopt};
    // Absent optional fields are left out altogether, not written as null.
    EXPECT_EQ(json::dumpCompact(bare.toJson()), R"({"url":"https://example.com/a?b=c#d"})");
    ConceptLink full{"https://www.youtube.com/watch?v=x", "Intro", "YouTube"};
    EXPECT_EQ(keysOf(full.toJson()), (std::vector<std::string>{"url", "title", "platform"}));
    EXPECT_EQ(ConceptLink::fromJson(full.toJson()), full);
    // When reading, a null title counts as absent, although writing never produces one.
    EXPECT_EQ(ConceptLink::fromJson(parsed(R"({"url":"https://x.org","title":null})")),
              (ConceptLink{"https://x.org", std::nullopt, std::nullopt}));

    auto list = ConceptLink::listFromJson(ConceptLink::listToJson({bare, full}));
    EXPECT_EQ(list, (std::vector<ConceptLink>{bare, full}));
}

TEST(ConceptLink, InvalidAddressesFail) {
    // Covers, in turn, a missing, null, non-text and empty address, text that is no address, a
    // space in the host, a missing scheme, a broken percent escape, and a line break that appears
    // once the JSON escape is decoded. The last two have a title of the wrong type and a bare
    // string in place of an object.
    const char* bad[] = {
        R"({})",
        R"({"url":null})",
        R"({"url":42})",
        R"({"url":""})",
        R"({"url":"not a url"})",
        R"({"url":"https://exa mple.com"})",
        R"({"url":"example.com/page"})",
        R"({"url":"https://x.org/%zz"})",
        R"({"url":"https://x.org/\n"})",
        R"({"url":"https://x.org","title":7})",
        R"("https://x.org")",
    };
    for (const char* text : bad) EXPECT_THROW(ConceptLink::fromJson(parsed(text)), JsonDecodeError) << text;
    // One bad entry fails the whole list; the good link before it is not returned.
    EXPECT_THROW(ConceptLink::listFromJson(parsed(R"([{"url":"https://ok.org"},{"url":"bad url"}])")),
                 JsonDecodeError);
    // A single link object is not accepted as a list of one.
    EXPECT_THROW(ConceptLink::listFromJson(parsed(R"({"url":"https://ok.org"})")), JsonDecodeError);
    // An address needs a scheme but not the two slashes of a web address.
    EXPECT_TRUE(isValidUrlText("mailto:someone@example.com"));
    // Bytes outside ASCII are accepted as they are, without percent escapes.
    EXPECT_TRUE(isValidUrlText("https://de.wikipedia.org/wiki/K\xC3\xA4se"));
}

TEST(ConceptLink, AbsentIsNotEmpty) {
    ConceptLink absent{"https://x.org", std::nullopt, std::nullopt};
    ConceptLink empty{"https://x.org", "", std::nullopt};
    EXPECT_NE(absent, empty);
    // Unequal values may share a hash by the rules of std::hash, but this hash is expected to tell
    // an absent title from an empty one.
    EXPECT_NE(std::hash<ConceptLink>{}(absent), std::hash<ConceptLink>{}(empty));
    ConceptLink titleOnly{"https://x.org", "P", std::nullopt};
    ConceptLink platformOnly{"https://x.org", std::nullopt, "P"};
    // The same text in a different field must change the hash too, so the position of a field has
    // to enter into it.
    EXPECT_NE(std::hash<ConceptLink>{}(titleOnly), std::hash<ConceptLink>{}(platformOnly));
    // Three entries go in, one of them twice, so two remain.
    std::unordered_set<ConceptLink> set{absent, empty, absent};
    EXPECT_EQ(set.size(), 2u);
}

TEST(NodeVersionAndNote, Equality) {
    NodeVersionInfo v{Uuid::random(), Uuid::random(),         1,     "T",
                      std::nullopt,   ChangeReason::userEdit, false, kT0};
    NodeVersionInfo pinned = v;
    pinned.isPinned = true;
    EXPECT_NE(v, pinned);
    NoteRecord a{Uuid::random(), "note", kT0};
    NoteRecord b = a;
    // The smallest step tested: one millisecond's difference already makes two notes unequal.
    b.updatedAt += std::chrono::milliseconds(1);
    EXPECT_NE(a, b);
}

namespace {

// The right answer to question i is i % 4, so five questions expect 0, 1, 2, 3, 0. The attempt is
// passed separately and may be shorter or longer than the quiz, which the score table makes use
// of.
QuizSet quizOf(int questions, std::vector<std::optional<std::int64_t>> attempt) {
    QuizSet q;
    q.nodeId = Uuid::random();
    for (int i = 0; i < questions; ++i) q.questions.push_back({"Q", {"a", "b", "c", "d"}, i % 4, "because"});
    q.promptVersion = "v1";
    q.attempt = std::move(attempt);
    q.createdAt = q.updatedAt = kT0;
    return q;
}

}  // namespace

TEST(QuizScore, ComputeAndBadgeTable) {
    using A = std::vector<std::optional<std::int64_t>>;
    const auto none = std::nullopt;
    struct Case {
        const char* name;
        // Answers are matched to questions by position. Five questions with answers 0, 0 give one
        // right and one wrong, as the second expects 1. Missing answers count as open and surplus
        // ones are ignored. A choice outside the options, such as 9 or -1, counts as wrong.
        QuizSet quiz;
        // In the order right, wrong, total; open questions are the total less the other two.
        QuizScore score;
        // No badge until something is answered, then answered/total while questions are open, so 2
        // of 5 gives "2/5". Once all are answered it shows the number right, followed by the
        // number wrong if there are any. The literals are split after a hex escape because a digit
        // following it directly would be read as part of the escape.
        std::optional<std::string> badge;
    } cases[] = {
        {"no questions", quizOf(0, A{0, 1, 2}), {0, 0, 0}, std::nullopt},
        {"no answers", quizOf(5, A{none, none, none, none, none}), {0, 0, 5}, std::nullopt},
        {"empty attempt", quizOf(5, A{}), {0, 0, 5}, std::nullopt},
        {"two answered", quizOf(5, A{0, 0, none, none, none}), {1, 1, 5}, "2/5"},
        {"all right",
         quizOf(5, A{0, 1, 2, 3, 0}),
         {5, 0, 5},
         "\xE2\x9C\x93"
         "5"},
        {"three right two wrong",
         quizOf(5, A{0, 1, 2, 0, 1}),
         {3, 2, 5},
         "\xE2\x9C\x93"
         "3\xC2\xB7\xE2\x9C\x97"
         "2"},
        {"short attempt", quizOf(5, A{0, 1, 2}), {3, 0, 5}, "3/5"},
        {"long attempt",
         quizOf(5, A{0, 1, 2, 3, 0, 9, 9}),
         {5, 0, 5},
         "\xE2\x9C\x93"
         "5"},
        {"out of range choice",
         quizOf(1, A{9}),
         {0, 1, 1},
         "\xE2\x9C\x93"
         "0\xC2\xB7\xE2\x9C\x97"
         "1"},
        {"negative choice",
         quizOf(2, A{-1, 1}),
         {1, 1, 2},
         "\xE2\x9C\x93"
         "1\xC2\xB7\xE2\x9C\x97"
         "1"},
    };
    for (const auto& c : cases) {
        QuizScore s = QuizScore::compute(c.quiz);
        EXPECT_EQ(s, c.score) << c.name;
        EXPECT_EQ(s.badge(), c.badge) << c.name;
    }
}

TEST(Quiz, JsonRoundTripAndStrictDecoding) {
    // One question answered and one left open, so both kinds of entry pass through the JSON.
    QuizSet q = quizOf(2, {1, std::nullopt});
    Json j = q.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"nodeId", "questions", "promptVersion", "attempt",
                                                   "createdAt", "updatedAt"}));
    EXPECT_EQ(keysOf(j["questions"][0]),
              (std::vector<std::string>{"stem", "options", "correctIndex", "explanation"}));
    // An open question is written as null and not dropped, or later answers would move to the
    // wrong question.
    EXPECT_TRUE(j["attempt"][1].is_null());
    EXPECT_EQ(QuizSet::fromJson(parsed(json::dumpCompact(j))), q);

    // The attempt is required as well: a quiz nobody has answered must still carry the key.
    for (const char* key : {"nodeId", "questions", "promptVersion", "attempt", "createdAt", "updatedAt"}) {
        Json k = j;
        k.erase(key);
        EXPECT_THROW(QuizSet::fromJson(k), JsonDecodeError) << key;
    }
    Json badAttempt = j;
    // Text is not converted to a number, even when it looks like one.
    badAttempt["attempt"] = Json::array({"1"});
    EXPECT_THROW(QuizSet::fromJson(badAttempt), JsonDecodeError);
    Json badQuestion = j;
    // A fault inside a nested question fails the whole quiz.
    badQuestion["questions"][0].erase("explanation");
    EXPECT_THROW(QuizSet::fromJson(badQuestion), JsonDecodeError);
    Json badIndex = j;
    badIndex["questions"][0]["correctIndex"] = "0";
    EXPECT_THROW(QuizSet::fromJson(badIndex), JsonDecodeError);
}

TEST(SearchMatchType, OrderAndCoding) {
    // Listed out of order on purpose; sorting must put the exact title first and a match in the
    // content last.
    std::vector<SearchMatchType> types = {SearchMatchType::contentContains, SearchMatchType::exactTitle,
                                          SearchMatchType::titleContains};
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types,
              (std::vector<SearchMatchType>{SearchMatchType::exactTitle, SearchMatchType::titleContains,
                                            SearchMatchType::contentContains}));
    // A match type is written as an object whose single key is its name and whose value is an
    // empty object.
    EXPECT_EQ(json::dumpCompact(matchTypeToJson(SearchMatchType::titleContains)), R"({"titleContains":{}})");
    for (auto t : allCases<SearchMatchType>()) EXPECT_EQ(matchTypeFromJson(matchTypeToJson(t)), t);
    // Unknown keys are not counted, so one known key beside a strange one still decodes.
    EXPECT_EQ(matchTypeFromJson(parsed(R"({"exactTitle":{},"somethingElse":1})")),
              SearchMatchType::exactTitle);
}

TEST(SearchMatchType, InvalidKeyCountsFailWithTheExactText) {
    // The known keys found here number 0, 2, 0 and 0. Names are matched with their case, so
    // "ExactTitle" is not known.
    const char* bad[] = {R"({})", R"({"exactTitle":{},"titleContains":{}})", R"({"ExactTitle":{}})",
                         R"({"nothing":{}})"};
    for (const char* text : bad) {
        try {
            matchTypeFromJson(parsed(text));
            // Reached only if decoding did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << text;
        }
    }
    // A bare string is not an object, so it fails as well; only the error type is checked here.
    EXPECT_THROW(matchTypeFromJson(parsed(R"("exactTitle")")), JsonDecodeError);
}

TEST(SearchResult, JsonRoundTrip) {
    SearchResult r{Uuid::random(), "Cell", "Biology > Cell", Uuid::random(),
                   SearchMatchType::contentContains};
    Json j = r.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "title", "breadcrumb", "graphId", "matchType"}));
    EXPECT_EQ(SearchResult::fromJson(parsed(json::dumpCompact(j))), r);
    j.erase("breadcrumb");
    EXPECT_THROW(SearchResult::fromJson(j), JsonDecodeError);
}

TEST(SearchResult, SortByRankOrdersByMatchTypeThenTitleIgnoringCase) {
    const Uuid g = Uuid::random();
    // Every hit gets an id of its own, so hits with the same title can still be told apart after
    // sorting.
    auto hit = [&](const char* title, SearchMatchType type) {
        return SearchResult{Uuid::random(), title, title, g, type};
    };
    std::vector<SearchResult> hits = {
        hit("zeta", SearchMatchType::contentContains), hit("beta", SearchMatchType::titleContains),
        hit("Gamma", SearchMatchType::exactTitle),     hit("Alpha", SearchMatchType::titleContains),
        hit("alpha", SearchMatchType::titleContains),  hit("ALPHA", SearchMatchType::titleContains),
    };
    // Copied before the sort, since sortByRank rearranges the list in place and the indexes then
    // mean other hits.
    const SearchResult firstAlpha = hits[3], secondAlpha = hits[4], thirdAlpha = hits[5];
    sortByRank(hits);
    std::vector<std::string> titles;
    for (const auto& h : hits) titles.push_back(h.title);
    // Gamma leads because its match type ranks first, though its title comes after beta. Among the
    // title matches the three spellings of alpha tie and precede beta, and zeta comes last as a
    // content match.
    EXPECT_EQ(titles, (std::vector<std::string>{"Gamma", "Alpha", "alpha", "ALPHA", "beta", "zeta"}));
    // Titles equal but for case keep their earlier order.
    EXPECT_EQ(hits[1], firstAlpha);
    // Compares whole results including their random ids, so a swap between tied hits would be
    // noticed.
    EXPECT_EQ(hits[2], secondAlpha);
    EXPECT_EQ(hits[3], thirdAlpha);
}
