/*
 * Checks how skills are read from Markdown files, kept in memory and searched. Most library tests
 * write files into a temporary folder with write and skillText, point SkillLibrary at it and
 * compare names or counts. Skill::parse decides whether a text is a skill at all; the library
 * reads the folder at its first real use and keeps the result until setDirectory is called, so
 * tests that add files later depend on the order of their calls.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "data/services/ai/library_skill_search.h"
#include "data/services/ai/skill_library.h"
#include "fakes.h"
#include "shared/files.h"
#include "shared/text.h"
#include "support/temp_home.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Binary mode lets CRLF and invalid UTF-8 bytes reach the disk unchanged. The temporary stream
// closes at the end of the statement, so the content is written out before a scan reads it.
void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// An empty description leaves its line out. extra is put before the closing marker as it stands,
// so it must end in its own line break; otherwise the marker would join its last line and the text
// would be no skill.
std::string skillText(const std::string& name, const std::string& description = "",
                      const std::string& extra = "", const std::string& body = "Body") {
    std::string s = "---\nname: " + name + "\n";
    if (!description.empty()) s += "description: " + description + "\n";
    s += extra;
    s += "---\n" + body + "\n";
    return s;
}

std::vector<std::string> names(const std::vector<Skill>& skills) {
    std::vector<std::string> out;
    for (const auto& s : skills) out.push_back(s.name);
    return out;
}

}  // namespace

// A header without a usable name gives nullopt, whereas a missing description becomes an empty
// text. An empty provider list is stored as nullopt, the same as no providers line. Once the
// header is closed, a further --- line belongs to the body.
TEST(SkillParse, FileFormatTable) {
    using Providers = std::optional<std::vector<std::string>>;
    struct Case {
        const char* label;
        // The row with NUL bytes passes the length 4 because a string built from the bare literal
        // would end at the first NUL and merely repeat the empty-file case.
        std::string text;
        std::optional<Skill> expected;
    } cases[] = {
        {"plain", "---\nname: Drill\ndescription: Short drills\n---\nAsk questions.\n",
         Skill{"Drill", "Short drills", std::nullopt, "Ask questions."}},
        {"opening marker with trailing space and tab", "--- \t\nname: A\n  ---  \nbody",
         Skill{"A", "", std::nullopt, "body"}},
        {"no closing marker", "---\nname: A\nbody\n", std::nullopt},
        {"no opening marker", "name: A\n---\nbody\n", std::nullopt},
        {"CRLF line ends make one long line", "---\r\nname: A\r\n---\r\nbody\r\n", std::nullopt},
        {"double-quoted name", "---\nname: \"Socratic Drill\"\n---\n",
         Skill{"Socratic Drill", "", std::nullopt, ""}},
        {"single quotes and inner spaces", "---\nname:  ' Quoted '  \n---\n",
         Skill{"Quoted", "", std::nullopt, ""}},
        {"indented key line is ignored", "---\n name: Indented\n---\n", std::nullopt},
        {"key case matters", "---\nName: A\n---\n", std::nullopt},
        {"later line replaces earlier", "---\nname: First\nname: Second\n---\n",
         Skill{"Second", "", std::nullopt, ""}},
        {"empty name is no skill", "---\nname: \"\"\ndescription: d\n---\nbody", std::nullopt},
        {"providers in brackets", "---\nname: A\nproviders: [openai, apple-pcc ]\n---\n",
         Skill{"A", "", Providers{{"openai", "apple-pcc"}}, ""}},
        {"providers without brackets, empty items dropped", "---\nname: A\nproviders: openai,,\n---\n",
         Skill{"A", "", Providers{{"openai"}}, ""}},
        {"empty provider list means every provider", "---\nname: A\nproviders: []\n---\n",
         Skill{"A", "", std::nullopt, ""}},
        {"quotes around single items stay", "---\nname: A\nproviders: [\"openai\", 'x']\n---\n",
         Skill{"A", "", Providers{{"\"openai\"", "'x'"}}, ""}},
        {"body keeps inner lines, trimmed at both ends", "---\nname: A\n---\n\n  line 1\n\n---\nline 2  \n\n",
         Skill{"A", "", std::nullopt, "line 1\n\n---\nline 2"}},
        {"NUL bytes and no front matter", std::string("\0\0\x01\x02", 4), std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto got = Skill::parse(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST(SkillLibrary, FolderWalkSkipsHiddenEntriesAndNonSkills) {
    test::TempDir dir;
    write(dir / "notes.MD", skillText("Upper Case Extension"));
    write(dir / "nested/deeper/inner.md", skillText("Nested"));
    write(dir / ".hidden.md", skillText("Hidden File"));
    write(dir / ".private/inside.md", skillText("Inside Hidden Folder"));
    write(dir / "readme.txt", skillText("Not Markdown"));
    write(dir / "crlf.md", "---\r\nname: CRLF\r\n---\r\nbody\r\n");
    // Twenty is the literal's full length. The header has both markers and a name line, so what
    // rules the file out is the bytes in the name, which are not UTF-8.
    write(dir / "binary.md", std::string("---\nname: Bin\xff\xfe\n---\n", 20));
    write(dir / "plain.markdown", skillText("Wrong Extension"));
    fs::create_directories(dir / "folder.md");

    auto skills = SkillLibrary::scan(dir.path());
    auto got = names(skills);
    // std::filesystem leaves the walk order open, so the names are sorted before the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Nested", "Upper Case Extension"}));

    SkillLibrary library(dir.path());
    EXPECT_EQ(library.count(), 2);
}

// Of a huge skill file only the first mebibyte is read; a character the cut splits is left out.
TEST(SkillLibrary, AHugeSkillFileIsReadOnlyAsFarAsAPromptCouldUse) {
    test::TempDir dir;
    std::string body;
    body.reserve(3 << 20);
    while (body.size() < (3u << 20)) body += "\xC3\xA9";
    // The header takes 34 bytes and the x one more, so the two-byte characters start at odd
    // offsets. A cut after 1,048,576 bytes then falls between the two bytes of a character, which
    // is the split this test needs; without the x it would fall between characters.
    write(dir / "huge.md", "---\nname: Huge\ndescription: d\n---\nx" + body);
    auto skills = SkillLibrary::scan(dir.path());
    ASSERT_EQ(names(skills), std::vector<std::string>{"Huge"});
    EXPECT_LE(skills[0].body.size(), SkillLibrary::kMaxSkillFileBytes);
    // The header's 34 bytes and the one dropped byte leave the body 35 below the limit, within the
    // 64 allowed.
    EXPECT_GT(skills[0].body.size(), SkillLibrary::kMaxSkillFileBytes - 64);
    EXPECT_TRUE(text::isValidUtf8(skills[0].body));
}

TEST(SkillLibrary, MissingFolderAndNoFolderGiveNoSkills) {
    test::TempDir dir;
    SkillLibrary none(std::nullopt);
    EXPECT_EQ(none.count(), 0);
    SkillLibrary missing(dir / "does-not-exist");
    EXPECT_EQ(missing.count(), 0);
    EXPECT_TRUE(missing.skills("anything", std::nullopt, 10).empty());
    write(dir / "file.md", skillText("A File"));
    SkillLibrary notAFolder(dir / "file.md");
    EXPECT_EQ(notAFolder.count(), 0);
}

TEST(SkillLibrary, ReadingStopsAt500Skills) {
    test::TempDir dir;
    for (int i = 0; i < 600; ++i)
        write(dir / ("s" + std::to_string(i) + ".md"), skillText("Skill " + std::to_string(i)));
    SkillLibrary library(dir.path());
    // Which 500 of the 600 are read depends on the walk order, so the test counts them and does
    // not name them.
    EXPECT_EQ(library.count(), 500);
}

TEST(SkillLibrary, CacheHoldsUntilTheFolderChanges) {
    test::TempDir first, second;
    write(first / "a.md", skillText("Alpha"));
    write(second / "b.md", skillText("Beta"));
    write(second / "c.md", skillText("Gamma"));
    SkillLibrary library(first.path());
    EXPECT_EQ(library.count(), 1);
    write(first / "late.md", skillText("Late"));
    EXPECT_EQ(library.count(), 1) << "files added after the first read are not seen";
    library.setDirectory(second.path());
    EXPECT_EQ(library.count(), 2);
    // Returning to the first folder gives Alpha and Late, so a change discards the old list and no
    // list is kept per folder.
    library.setDirectory(first.path());
    EXPECT_EQ(library.count(), 2) << "re-read on the next call after a change";
    library.setDirectory(std::nullopt);
    EXPECT_EQ(library.count(), 0);
}

TEST(SkillLibrary, SearchScoresAndOrder) {
    test::TempDir dir;
    write(dir / "sub/1.md", skillText("Pop Quiz"));
    write(dir / "2.md", skillText("Reader", "turns any quiz into a game"));
    write(dir / "3.md", skillText("Quiz Coach"));
    write(dir / "4.md", skillText("Quizzes", "makes quizzes"));
    write(dir / "5.md", skillText("Unrelated", "nothing to see"));
    SkillLibrary library(dir.path());
    // A hit in the name outranks one in the description alone, and a name that starts with the
    // query outranks one that has it further in. Quizzes leads Quiz Coach, its description
    // matching as well.
    EXPECT_EQ(names(library.skills("quiz", std::nullopt, 10)),
              (std::vector<std::string>{"Quizzes", "Quiz Coach", "Pop Quiz", "Reader"}));
    // The query is trimmed and compared without case, and the limit cuts after ranking, so the
    // best two remain.
    EXPECT_EQ(names(library.skills("  QUIZ\t", std::nullopt, 2)),
              (std::vector<std::string>{"Quizzes", "Quiz Coach"}));
    EXPECT_TRUE(library.skills("quiz", std::nullopt, 0).empty());
}

TEST(SkillLibrary, EqualScoresKeepScanOrder) {
    test::TempDir dir;
    for (int i = 0; i < 8; ++i)
        write(dir / ("f" + std::to_string(i) + ".md"), skillText("Drill " + std::to_string(i)));
    SkillLibrary library(dir.path());
    auto scanOrder = names(SkillLibrary::scan(dir.path()));
    EXPECT_EQ(names(library.skills("drill", std::nullopt, 10)), scanOrder);
}

TEST(SkillLibrary, ShortQueriesReturnNothingWithoutReading) {
    test::TempDir dir;
    write(dir / "a.md", skillText("Ab", "a b"));
    SkillLibrary library(dir.path());
    // The last entry is two bytes but one character, so the minimum of two is counted in
    // characters after trimming.
    for (const char* q : {"", "a", "   ", " a \t", "\xC3\xA9"}) {
        SCOPED_TRACE(q);
        EXPECT_TRUE(library.skills(q, std::nullopt, 10).empty());
    }
    // A decomposed "é" (e + combining accent) is one character as well.
    EXPECT_TRUE(library.skills("e\xCC\x81", std::nullopt, 10).empty());
    // Nothing was read so far: a file added now is still seen by the first real search.
    write(dir / "b.md", skillText("Abacus"));
    // Two hits, Ab and Abacus, prove that the short queries left no cached list; had they read the
    // folder, b.md would be missing.
    EXPECT_EQ(library.skills("ab", std::nullopt, 10).size(), 2u);
    EXPECT_EQ(names(library.skills("ab ", std::nullopt, 1)).size(), 1u);
}

TEST(SkillLibrary, ProviderFilter) {
    test::TempDir dir;
    write(dir / "a.md", skillText("Only OpenAI", "", "providers: [openai]\n"));
    write(dir / "b.md", skillText("Everyone", "", "providers: []\n"));
    write(dir / "c.md", skillText("Only System", "", "providers: apple-pcc\n"));
    SkillLibrary library(dir.path());
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(names(library.skills("on", std::string("openai"), 10))),
              (std::vector<std::string>{"Everyone", "Only OpenAI"}));
    // All three names contain the query, Everyone in its middle, so the filter alone decides. With
    // no provider given, restricted skills are left out rather than let through.
    EXPECT_EQ(names(library.skills("on", std::nullopt, 10)), (std::vector<std::string>{"Everyone"}));
    EXPECT_EQ(names(library.skills("on", std::string("OpenAI"), 10)), (std::vector<std::string>{"Everyone"}))
        << "provider ids compare exactly";
    EXPECT_EQ(library.count(), 3) << "count does not filter by provider";
}

// The pickers' search: the provider in use is asked at each search, and at most ten skills come.
TEST(SkillLibrary, PickerSearchAsksForTheProviderAtEachSearchAndKeepsTen) {
    test::TempDir dir;
    write(dir / "a.md", skillText("Only OpenAI", "", "providers: [openai]\n"));
    for (int i = 0; i < 12; ++i)
        write(dir / ("s" + std::to_string(i) + ".md"), skillText("Onboarding " + std::to_string(i)));
    std::optional<std::string> provider;
    // The lambda refers to the local provider, so the assignment further down is seen by the next
    // search. provider must outlive search, hence its earlier declaration.
    LibrarySkillSearch search(std::make_shared<SkillLibrary>(dir.path()), [&provider] { return provider; });
    const auto first = search.skills("only");
    EXPECT_TRUE(first.empty());
    provider = "openai";
    EXPECT_EQ(names(search.skills("only")), std::vector<std::string>{"Only OpenAI"});
    // Thirteen skills match, the twelve numbered ones and Only OpenAI, so the result shows the
    // limit of ten at work.
    EXPECT_EQ(search.skills("on").size(), LibrarySkillSearch::kDefaultLimit);
    EXPECT_TRUE(search.skills("o").empty());
}

TEST(SkillLibrary, DefaultFolderLivesUnderTheDataHome) {
    test::ScopedXdgHome home;
    auto dir = SkillLibrary::defaultDirectory();
    EXPECT_EQ(dir, home.dataHome() / "Solvarine" / "Skills");
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST(SkillLibrary, SkillsSwitchReadsThePreference) {
    auto prefs = std::make_shared<test::MemoryPreferences>();
    auto enabled = SkillLibrary::skillsSwitch(prefs);
    EXPECT_FALSE(enabled());
    // The function was made once, before these values were stored, so the changing answers show
    // that it reads the preference at each call. Of the values tried, just the exact text 1
    // switches skills on.
    for (auto [stored, expected] :
         {std::pair{"1", true}, {"true", false}, {"0", false}, {" 1", false}, {"", false}}) {
        prefs->values["skills.enabled"] = stored;
        EXPECT_EQ(enabled(), expected) << stored;
    }
    // Without a preference store the returned function can still be called and answers false.
    EXPECT_FALSE(SkillLibrary::skillsSwitch(nullptr)());
}
