/*
 * Checks the line diff between two versions of a text. Small tables fix the exact output,
 * including which of several equally short diffs is chosen. A long generated pair is checked by
 * properties instead: both texts can be rebuilt from the result, and no alignment could keep more
 * lines. Ids are random, so expected output is compared through plain(), which drops them.
 */
#include <gtest/gtest.h>

#include <set>

#include "domain/usecases/version_comparison.h"
#include "shared/task.h"

namespace kelvra {
namespace {

using Lines = std::vector<std::pair<DiffLineType, std::string>>;

Lines plain(const std::vector<DiffLine>& lines) {
    Lines out;
    for (const auto& l : lines) out.emplace_back(l.type, l.text);
    return out;
}

constexpr auto S = DiffLineType::same;
constexpr auto A = DiffLineType::added;
constexpr auto R = DiffLineType::removed;

TEST(VersionDifferTest, LinesInReadingOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> oldText;
        std::optional<std::string> newText;
        Lines expected;
    };
    // Absent and empty texts have no lines; others split at each line feed, so "\n" gives two
    // empty lines and a trailing feed adds one. Where alignments tie, the removal comes first:
    // "a\nb" to "b\na" could keep either line, and the expected result removes "a" and keeps "b".
    const std::vector<Case> cases = {
        {"both absent", std::nullopt, std::nullopt, {}},
        {"both empty", "", "", {}},
        {"all added", std::nullopt, "a\nb", {{A, "a"}, {A, "b"}}},
        {"all removed", "a\nb", "", {{R, "a"}, {R, "b"}}},
        {"changed last line", "a\nb", "a\nc", {{S, "a"}, {R, "b"}, {A, "c"}}},
        {"removed before added", "x", "y", {{R, "x"}, {A, "y"}}},
        {"swapped", "a\nb", "b\na", {{R, "a"}, {S, "b"}, {A, "a"}}},
        {"trailing line feed", "a\nb", "a\nb\n", {{S, "a"}, {S, "b"}, {A, ""}}},
        {"identical",
         "one\ntwo\n\nthree",
         "one\ntwo\n\nthree",
         {{S, "one"}, {S, "two"}, {S, ""}, {S, "three"}}},
        {"a single line feed is two empty lines", "\n", std::nullopt, {{R, ""}, {R, ""}}},
        {"case and spaces count",
         "Line\nend ",
         "line\nend",
         {{R, "Line"}, {R, "end "}, {A, "line"}, {A, "end"}}},
        {"carriage returns stay in the line", "a\r\nb", "a\nb", {{R, "a\r"}, {A, "a"}, {S, "b"}}},
        {"repeated line, shared head and tail", "x\nx\nk", "x\nk", {{R, "x"}, {S, "x"}, {S, "k"}}},
        {"middle change", "h\n1\n2\nt", "h\n3\nt", {{S, "h"}, {R, "1"}, {R, "2"}, {A, "3"}, {S, "t"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plain(VersionDiffer::diff(c.oldText, c.newText)), c.expected);
    }
}

TEST(VersionDifferTest, EveryLineGetsItsOwnId) {
    const auto first = VersionDiffer::diff("a\nb\nc", "a\nc\nd");
    const auto second = VersionDiffer::diff("a\nb\nc", "a\nc\nd");
    std::set<Uuid> ids;
    for (const auto& l : first) ids.insert(l.id);
    for (const auto& l : second) ids.insert(l.id);
    // Each diff has 4 lines (a same, b removed, c same, d added), so 8 distinct ids are expected
    // across both runs.
    EXPECT_EQ(ids.size(), first.size() + second.size());
    EXPECT_EQ(plain(first), plain(second));
    EXPECT_NE(first, second);
}

// Long texts: the result is a valid alignment of both texts (old lines in order among same and
// removed, new lines among same and added) and the number of same lines is the longest common
// subsequence, checked against a plain quadratic table.
TEST(VersionDifferTest, LongTextsGiveAnOptimalAlignment) {
    std::string oldText, newText;
    std::vector<std::string> a, b;
    std::uint32_t seed = 7;
    // The comma expression advances the seed, then yields 0 to 5. The fixed seed repeats the same
    // texts on every run, and unsigned overflow wraps by definition. With six different lines at
    // most, repeats and ties abound.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 6; };
    for (int i = 0; i < 400; ++i) a.push_back("line " + std::to_string(next()));
    for (int i = 0; i < 350; ++i) b.push_back("line " + std::to_string(next()));
    // The feed goes between lines, not after the last, where it would add an empty line missing
    // from a.
    for (std::size_t i = 0; i < a.size(); ++i) oldText += (i ? "\n" : "") + a[i];
    for (std::size_t i = 0; i < b.size(); ++i) newText += (i ? "\n" : "") + b[i];

    const auto lines = VersionDiffer::diff(oldText, newText);
    std::vector<std::string> seenOld, seenNew;
    std::size_t same = 0;
    for (const auto& l : lines) {
        // A same line belongs to both texts, so it is collected on both sides.
        if (l.type != DiffLineType::added) seenOld.push_back(l.text);
        if (l.type != DiffLineType::removed) seenNew.push_back(l.text);
        same += l.type == DiffLineType::same;
    }
    EXPECT_EQ(seenOld, a);
    EXPECT_EQ(seenNew, b);
    // L[i][j] is the longest common subsequence of the first i old and first j new lines; row and
    // column 0 stay 0 for an empty prefix. A match extends the diagonal, otherwise the better
    // neighbour carries over, and the last cell holds the answer.
    std::vector<std::vector<int>> L(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            L[i][j] = a[i - 1] == b[j - 1] ? L[i - 1][j - 1] + 1 : std::max(L[i - 1][j], L[i][j - 1]);
    EXPECT_EQ(same, static_cast<std::size_t>(L[a.size()][b.size()]));
}

TEST(VersionDifferTest, StopsWhenCancelled) {
    std::stop_source stop;
    // Stopping before the call makes the outcome independent of timing: even a tiny diff must
    // throw, not return a result.
    stop.request_stop();
    EXPECT_THROW(VersionDiffer::diff("a\nb", "b\nc", stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace kelvra
