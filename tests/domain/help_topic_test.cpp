/*
 * Checks the built-in help topics and the search over them. The topics are built once from made-up
 * addresses and shared by the tests, which only read them. The content tests compare ids, titles,
 * icons and sizes with a table and then scan the joined texts for wrong or missing words. The
 * search tests begin with how a query is split into terms, go on to which topics those terms find,
 * and end with rules that must hold for random and very long queries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domain/utilities/help_content.h"
#include "domain/utilities/help_topic.h"

using namespace kelvra;

namespace {

// The host also occurs inside the tool server address, so a count of the host includes that
// mention; the mail and assistant domains are distinct from it.
const HelpAddresses kAddresses{.websiteHost = "site.test",
                               .supportAddress = "help@mail.test",
                               .toolServerAddress = "https://site.test/mcp",
                               .assistantDomain = "assistant.test"};

const std::vector<HelpTopic>& topics() {
    // A function-local static is built on the first call and lives until the program ends, so the
    // returned reference stays valid for each test.
    static const auto all = HelpContent::topics(kAddresses);
    return all;
}

std::vector<std::string> ids(const std::vector<HelpTopic>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.id);
    return out;
}

// Collects the title, paragraphs and bullets but not the id or icon, the same parts that the query
// table below shows to be searchable.
std::vector<std::string> texts(const HelpTopic& t) {
    std::vector<std::string> all{t.title};
    all.insert(all.end(), t.paragraphs.begin(), t.paragraphs.end());
    all.insert(all.end(), t.bullets.begin(), t.bullets.end());
    return all;
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(HelpContent, TheEighteenTopicsInOrder) {
    struct Row {
        const char* id;
        const char* title;
        const char* icon;
        std::size_t paragraphs;
        std::size_t bullets;
    };
    // The rows are in display order. Only the number of paragraphs and bullets is pinned, so
    // wording may change here without touching the table.
    const std::vector<Row> expected{
        {"boards", "Creating Boards", "square.stack.3d.up", 2, 4},
        {"concepts", "Expanding Concepts", "arrow.triangle.branch", 2, 5},
        {"chat", "Chat & AI Responses", "bubble.left.and.bubble.right", 2, 2},
        {"quiz-notes", "Quiz & Notes", "checkmark.circle", 2, 0},
        {"media", "Video Generation", "video.fill", 2, 2},
        {"books", "Knowledge Books & Teach Me", "books.vertical", 2, 0},
        {"search", "Search", "magnifyingglass", 1, 0},
        {"config", "Board Config & Skills", "slider.horizontal.3", 2, 2},
        {"providers", "AI Providers & Keys", "cpu", 2, 3},
        {"market", "Buying Courses", "cart", 2, 2},
        {"selling", "Publishing & Selling", "briefcase", 2, 0},
        {"consultants", "Consultant Reviews", "seal.checkmark", 2, 2},
        {"community", "Community & Messages", "person.2", 2, 3},
        {"mcp", "MCP: Let Your AI Find Courses", "sparkles", 2, 2},
        {"account", "Account", "person.crop.circle", 1, 1},
        {"data", "Export, Import & Backups", "arrow.up.arrow.down.square", 2, 4},
        {"getting-help", "Getting Help", "lifepreserver", 2, 3},
        {"shortcuts", "Keyboard Shortcuts", "keyboard", 1, 8},
    };
    // The loop indexes both lists by the same i, so a difference in length has to stop the test
    // first.
    ASSERT_EQ(topics().size(), expected.size());
    std::size_t paragraphs = 0, bullets = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const HelpTopic& t = topics()[i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(t.id, expected[i].id);
        EXPECT_EQ(t.title, expected[i].title);
        EXPECT_EQ(t.icon, expected[i].icon);
        EXPECT_EQ(t.paragraphs.size(), expected[i].paragraphs);
        EXPECT_EQ(t.bullets.size(), expected[i].bullets);
        paragraphs += t.paragraphs.size();
        bullets += t.bullets.size();
    }
    // The totals follow from the table: 15 topics with two paragraphs and 3 with one make 33.
    // Changing a row's counts means changing these sums too.
    EXPECT_EQ(paragraphs, 33u);
    EXPECT_EQ(bullets, 43u);
}

TEST(HelpContent, AddressesFilledAndPlatformWordsUsed) {
    std::string all;
    for (const auto& t : topics())
        for (const auto& s : texts(t)) {
            // The newline keeps a match from running across two texts, and it lets the tool server
            // check below demand that the address ends its text.
            all += s + "\n";
            // A gap where an address belongs shows as a doubled or dangling space.
            EXPECT_EQ(s.find("  "), std::string::npos) << s;
            // back() needs a non-empty string, so this line relies on no title, paragraph or
            // bullet being empty.
            EXPECT_NE(s.back(), ' ') << s;
            EXPECT_EQ(s.find(" ."), std::string::npos) << s;
        }
    EXPECT_EQ(occurrences(all, "site.test"), 12u);  // eleven mentions of the host, one in the tool server
    EXPECT_EQ(occurrences(all, "Email: help@mail.test."), 1u);
    EXPECT_EQ(occurrences(all, "Server URL: https://site.test/mcp\n"), 1u);
    EXPECT_EQ(occurrences(all, ", assistant.test, "), 1u);
    // The first three are the Command, Shift and Delete key symbols. The match is a case-sensitive
    // substring search, so a word that merely begins with "Mac" would fail as well.
    for (const char* word : {"\u2318", "\u21E7", "\u232B", "Mac", "Apple", "Keychain", "Touch ID"})
        EXPECT_EQ(all.find(word), std::string::npos) << word;
    for (const char* keys : {"(Ctrl+N)", "Ctrl+Shift+R", "Ctrl+Backspace \u2014 Delete",
                             "Ctrl+1\u2026Ctrl+8 \u2014", "Ctrl+F searches"})
        EXPECT_NE(all.find(keys), std::string::npos) << keys;
}

// Folding makes variants of a word meet: the precomposed É and an e followed by U+0301 both end as
// a plain e, and U+0130 lowers to an i plus a dot mark that is then removed. A lone combining mark
// leaves nothing, so it yields no term. The NUL row passes a length of 3 because a string built
// from a bare literal would stop at the NUL.
TEST(HelpTopicSearch, TermsAreFoldedLowerCasedAndSplitAtAnyWhiteSpace) {
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> terms;
    } cases[] = {
        {"empty", "", {}},
        {"white space only", " \t\n\u2003\u00A0", {}},
        {"every white space splits", " a\tb\nc\u2003d\u00A0e\u2028f ", {"a", "b", "c", "d", "e", "f"}},
        {"order and duplicates kept", "b a b", {"b", "a", "b"}},
        {"full-width forms", "\uFF33\uFF54\uFF52\uFF49\uFF50\uFF45", {"stripe"}},
        {"half-width katakana", "\uFF76", {"\u30AB"}},
        {"accents", "VID\u00C9O vide\u0301o", {"video", "video"}},
        {"curly apostrophe", "What\u2019s", {"what's"}},
        {"full lower-case mapping", "STRASSE \u0130", {"strasse", "i"}},
        {"combining mark alone", "\u0301", {}},
        {"NUL kept as a character", std::string("a\0b", 3), {std::string("a\0b", 3)}},
        {"invalid UTF-8 becomes the replacement character", "x\xff", {"x\uFFFD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(HelpTopic::searchTerms(c.query), c.terms) << c.name;
}

TEST(HelpTopicSearch, QueriesFindTheirTopics) {
    // A query that yields no terms, such as blanks or a lone accent, returns the full list, so the
    // table needs all ids as an expected value.
    const std::vector<std::string> all = ids(topics());
    struct Case {
        const char* query;
        // Expected ids stand in topic order, since filter keeps the order it is given. "Ctrl+N"
        // finds two topics but "(ctrl+n)" only one, because the brackets are part of the term and
        // must be present in the text.
        std::vector<std::string> ids;
    } cases[] = {
        {"", all},
        {"   ", all},
        {"Ctrl+N", {"boards", "shortcuts"}},
        {"stripe", {"market", "selling"}},
        {"STRIPE", {"market", "selling"}},
        {"\uFF33\uFF54\uFF52\uFF49\uFF50\uFF45", {"market", "selling"}},
        {"what\u2019s", {"consultants"}},
        {"version", {"concepts"}},
        {"cpu", {}},  // symbol names are not searched
        {"lifepreserver", {}},
        {"quiz-notes", {}},  // nor identifiers
        {"zzz", {}},
        {"  zzz  ", {}},
        {"ctrl+backspace", {"shortcuts"}},
        {"(ctrl+n)", {"boards"}},  // punctuation is literal
        {"70%", {"selling"}},
        {".*", {}},
        {"' OR 1=1 --", {}},
        {"\u0645\u0631\u062D\u0628\u0627", {}},
        {"\u0301", all},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(HelpTopic::filter(topics(), c.query)), c.ids) << c.query;

    EXPECT_EQ(HelpTopic::filter(topics(), "vid\u00E9o"), HelpTopic::filter(topics(), "video"));
    // Without this line the comparison above could pass with two empty results.
    EXPECT_FALSE(HelpTopic::filter(topics(), "video").empty());
    EXPECT_EQ(HelpTopic::filter(topics(), "chat ai"), HelpTopic::filter(topics(), "ai chat"));
}

TEST(HelpTopicSearch, PropertiesOverRandomQueries) {
    // Words drawn from the topics themselves, so most queries find something.
    std::vector<std::string> words;
    // front() needs at least one paragraph in each topic, which the table of topics above
    // guarantees.
    for (const auto& t : topics())
        for (const auto& term : HelpTopic::searchTerms(t.title + " " + t.paragraphs.front()))
            words.push_back(term);
    // The fixed seed gives the same generator sequence on each run, so a failing round can be
    // repeated with the same standard library.
    std::mt19937 random(20261215);
    auto pick = [&] {
        return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)];
    };
    const std::vector<std::string> order = ids(topics());
    for (int round = 0; round < 300; ++round) {
        // The number of terms cycles through 1, 2 and 3 with the round, giving 100 rounds of each.
        // The same word may be picked twice.
        std::vector<std::string> terms(1 + round % 3);
        for (auto& term : terms) term = pick();
        // The trailing blank is harmless because splitting drops empty terms.
        auto join = [](const std::vector<std::string>& ts) {
            std::string q;
            for (const auto& t : ts) q += t + " ";
            return q;
        };
        const auto found = HelpTopic::filter(topics(), join(terms));
        // The given order is kept.
        const auto foundIds = ids(found);
        EXPECT_TRUE(std::includes(order.begin(), order.end(), foundIds.begin(), foundIds.end(),
                                  [&](const std::string& a, const std::string& b) {
                                      // Ids are ranked by their place in the topic list, not
                                      // alphabetically. std::includes needs both ranges sorted by
                                      // this comparison, so what it confirms is that the found ids
                                      // are a subset in topic order.
                                      return std::find(order.begin(), order.end(), a) <
                                             std::find(order.begin(), order.end(), b);
                                  }))
            << join(terms);
        // Term order does not matter.
        auto shuffled = terms;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_EQ(HelpTopic::filter(topics(), join(shuffled)), found) << join(terms);
        // Another term never adds a topic.
        auto more = terms;
        more.push_back(pick());
        // A topic must contain each term of the query, so the longer query can only keep or lose
        // topics; the check is one of subset, not of a smaller count.
        for (const auto& id : ids(HelpTopic::filter(topics(), join(more))))
            EXPECT_NE(std::find(foundIds.begin(), foundIds.end(), id), foundIds.end()) << join(more);
    }
}

TEST(HelpTopicSearch, EmptyListAndHugeQueries) {
    EXPECT_TRUE(HelpTopic::filter({}, "").empty());
    EXPECT_TRUE(HelpTopic::filter({}, "chat").empty());

    // This is a single term with no white space, longer than any passage it could match, so it
    // tests size and not splitting.
    const std::string tenKilobytes(10 * 1024, 'a');
    EXPECT_TRUE(HelpTopic::filter(topics(), tenKilobytes).empty());
    std::string thousandTerms;
    for (int i = 0; i < 1000; ++i) thousandTerms += "the ";
    // Repeated terms are not merged: a thousand copies of one word stay a thousand terms.
    EXPECT_EQ(HelpTopic::searchTerms(thousandTerms).size(), 1000u);
    EXPECT_FALSE(HelpTopic::filter(topics(), thousandTerms).empty());
    // One unmatched term at the very end must empty the result, which shows that the list of terms
    // is not cut off at some limit.
    thousandTerms += "zzz";
    EXPECT_TRUE(HelpTopic::filter(topics(), thousandTerms).empty());
}
