/*
 * Pins down the behaviour of the shared helpers: identifiers, dates, JSON reading, text handling,
 * clocks and file access. Most tests run a table of inputs through one function, and a row without
 * a value, or marked false, stands for input that must be refused. The clock tests put threads to
 * sleep on a clock moved by hand and wait until they are asleep before they move it, unless the
 * wait itself is under test. The file tests work in temporary folders and also count what is left
 * in them, because a stray temporary file is a failure too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <set>
#include <thread>

#include "shared/date_time.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"
#include "shared/uuid.h"
#include "support/temp_home.h"

using namespace kelvra;
using namespace std::chrono_literals;

TEST(Uuid, RandomIsVersion4AndUpperCaseCanonical) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string s = Uuid::random().toString();
        // The fixed length makes the two index reads below valid.
        ASSERT_EQ(s.size(), 36u);
        // In the 8-4-4-4-12 layout index 14 is the first digit of the third group, which carries
        // the version. Index 19 starts the fourth group, whose top two bits are fixed to 10,
        // leaving 8, 9, A or B.
        EXPECT_EQ(s[14], '4');
        EXPECT_TRUE(std::string("89AB").find(s[19]) != std::string::npos) << s;
        EXPECT_EQ(s, text::uppercased(s));
        seen.insert(s);
    }
    // A version 4 identifier has 122 random bits, so a repeat among 200 points to a broken
    // generator and not to chance.
    EXPECT_EQ(seen.size(), 200u);
}

// Either letter case is read, but the output is always upper case. Missing hyphens, a missing
// digit, a letter outside the hexadecimal range and a leading space are refused, not repaired.
TEST(Uuid, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5G", false},
        {" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto id = Uuid::parse(c.text);
        EXPECT_EQ(id.has_value(), c.ok) << c.text;
        if (id) {
            EXPECT_EQ(id->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        }
    }
    EXPECT_TRUE(Uuid().isNil());
}

TEST(DateTime, ReferenceSecondsAndIsoRoundTrip) {
    EXPECT_EQ(formatIso8601(fromReferenceSeconds(0)), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(toReferenceSeconds(*parseIso8601("2001-01-01T00:01:00Z")), 60.0);
    // A quarter of a second is exact both in binary and in three decimals, so the round trip below
    // can demand equality.
    auto t = fromReferenceSeconds(812345678.25);
    EXPECT_EQ(formatIso8601(t, true), "2026-09-29T03:34:38.250Z");
    // Without the flag the fraction is dropped from the text.
    EXPECT_EQ(formatIso8601(t), "2026-09-29T03:34:38Z");
    EXPECT_EQ(*parseIso8601(formatIso8601(t, true)), t);
}

// The date of a record that has none is 1 January of year 1, before the clock's range: it formats,
// converts and parses as that date everywhere, and anything before the clock's range reads as it.
// The clock ends in April 2262: a later date is no date at all, never one that wrapped around.
TEST(DateTime, DatesPastTheClocksRangeAreRefused) {
    // The clock counts nanoseconds since 1970 in 64 bits, which sets the limit to the nanosecond.
    // The offset is applied before the limit: 01:47:16.854+02:00 on 12 April is 23:47:16.854 UTC
    // the day before and fits, while 23:47:16-00:01 is 23:48:16 UTC and does not.
    struct Row {
        const char* text;
        bool read;
    };
    const Row rows[] = {
        {"2262-04-11T23:47:16.854775807Z", true},  // the clock's last moment
        {"2262-04-11T23:47:16.854775808Z", false}, {"2262-04-11T23:47:17Z", false},
        {"2262-04-12T01:47:16.854+02:00", true},   {"2262-04-11T23:47:16-00:01", false},
        {"2300-01-01T00:00:00Z", false},           {"9999-12-31T23:59:59Z", false},
        {"9999-12-31T23:59:59.999+23:59", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Both parsers must draw the line at the same moment.
        for (auto parse : {parseIso8601, parseRfc3339}) {
            const auto t = parse(row.text);
            EXPECT_EQ(t.has_value(), row.read);
            if (t) {
                // An overflow would wrap to a date centuries earlier, which a mere check for a
                // value would let through.
                EXPECT_GT(*t, *parseIso8601("2262-01-01T00:00:00Z"));
            }
        }
    }
}

TEST(DateTime, DistantPastIsTheFirstDayOfYearOne) {
    EXPECT_EQ(formatIso8601(kDistantPast), "0001-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(kDistantPast, true), "0001-01-01T00:00:00.000Z");
    EXPECT_EQ(formatDayUtc(kDistantPast), "0001-01-01");
    // The local form must give the same day in every time zone. An ordinary conversion west of
    // Greenwich would move midnight back into the year before.
    EXPECT_EQ(formatDayLocal(kDistantPast), "0001-01-01");
    // From year 1 to 2001 there are 730485 days, and 730485 times 86400 seconds is 63113904000.
    EXPECT_DOUBLE_EQ(toReferenceSeconds(kDistantPast), -63113904000.0);
    EXPECT_EQ(fromReferenceSeconds(toReferenceSeconds(kDistantPast)), kDistantPast);
    EXPECT_EQ(parseIso8601("0001-01-01T00:00:00Z"), kDistantPast);
    // The year 1600 lies before the clock's first moment in 1677, so it collapses to the same
    // value.
    EXPECT_EQ(parseIso8601("1600-06-01T00:00:00Z"), kDistantPast);
    EXPECT_EQ(fromUnixSeconds(-1e12), kDistantPast);
    // Records without a date must sort before those with a real one.
    EXPECT_LT(kDistantPast, *parseIso8601("1700-01-01T00:00:00Z"));
    // Dates inside the clock's range, however early, stay themselves.
    const TimePoint early = *parseIso8601("1680-02-03T04:05:06Z");
    // The value in seconds is a whole number small enough for a double to hold exactly, so nothing
    // is lost on the way back.
    EXPECT_EQ(fromReferenceSeconds(toReferenceSeconds(early)), early);
    EXPECT_EQ(formatIso8601(early), "1680-02-03T04:05:06Z");
}

TEST(DateTime, ParseTable) {
    // The expected value is in seconds since the start of 2001. An offset is subtracted: midnight
    // at -0130 is 01:30 UTC, or 5400 seconds. The refused rows lack a zone, name a day that does
    // not exist, use a space for the T, carry trailing text or have a point without digits.
    struct Case {
        const char* text;
        std::optional<double> reference;
    } cases[] = {
        {"2001-01-01T00:00:00Z", 0.0},           {"2001-01-01T00:00:00.5Z", 0.5},
        {"2001-01-01T02:00:00+02:00", 0.0},      {"2001-01-01T00:00:00-0130", 5400.0},
        {"2001-01-01T00:00:00", std::nullopt},   {"2001-02-30T00:00:00Z", std::nullopt},
        {"2001-01-01 00:00:00Z", std::nullopt},  {"2001-01-01T00:00:00Zjunk", std::nullopt},
        {"2001-01-01T00:00:00.Z", std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = parseIso8601(c.text);
        // Stops before the expected value is read from an empty optional.
        ASSERT_EQ(t.has_value(), c.reference.has_value()) << c.text;
        if (t) {
            EXPECT_DOUBLE_EQ(toReferenceSeconds(*t), *c.reference) << c.text;
        }
    }
}

// Three kinds of reader differ in what they forgive. The required one throws on a missing, null or
// mistyped member, the strict optional one accepts null but throws on a wrong type, and the
// lenient one turns a wrong type into no value.
TEST(JsonRead, StrictAndLenientReaders) {
    Json doc = *json::parse(R"({"s":"x","n":3,"f":2.0,"g":2.5,"b":true,"nul":null,
        "id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","list":["a","b"],"bad":["a",1]})");
    EXPECT_EQ(json::required<std::string>(doc, "s"), "x");
    EXPECT_EQ(json::required<int>(doc, "n"), 3);
    // A float is read as an integer when it has no fraction, so 2.0 passes and 2.5 throws.
    EXPECT_EQ(json::required<int>(doc, "f"), 2);
    EXPECT_THROW(json::required<int>(doc, "g"), JsonDecodeError);
    EXPECT_THROW(json::required<bool>(doc, "n"), JsonDecodeError);
    EXPECT_THROW(json::required<std::string>(doc, "missing"), JsonDecodeError);
    EXPECT_THROW(json::required<std::string>(doc, "nul"), JsonDecodeError);
    EXPECT_EQ(json::optionalStrict<std::string>(doc, "nul"), std::nullopt);
    EXPECT_THROW(json::optionalStrict<std::string>(doc, "n"), JsonDecodeError);
    EXPECT_EQ(json::lenient<std::string>(doc, "n"), std::nullopt);
    EXPECT_EQ(json::lenientOr<bool>(doc, "s", false), false);
    EXPECT_EQ(json::required<Uuid>(doc, "id").toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(json::required<std::vector<std::string>>(doc, "list").size(), 2u);
    // One element of the wrong type spoils the whole list; the good elements are not returned
    // alone.
    EXPECT_EQ(json::lenient<std::vector<std::string>>(doc, "bad"), std::nullopt);
    EXPECT_FALSE(json::parse("{\"a\":").has_value());
    EXPECT_FALSE(json::parse("").has_value());
}

// The largest int64 has no exact double and rounds up to two to the 63rd, so a plain comparison
// with it would admit a value one too large. Converting such a double to the integer type is
// undefined behaviour, hence the refusal.
TEST(JsonRead, WholeFloatsConvertOnlyInsideTheIntegerRange) {
    struct Case {
        const char* name;
        double value;
        std::optional<std::int64_t> asInt64;
        std::optional<int> asInt;
    };
    const Case cases[] = {
        {"two to the 63rd is one past the largest int64", 9223372036854775808.0, std::nullopt, std::nullopt},
        {"minus two to the 63rd is the smallest int64", -9223372036854775808.0,
         std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {"two to the 31st is one past the largest int", 2147483648.0, 2147483648LL, std::nullopt},
        {"minus two to the 31st is the smallest int", -2147483648.0, -2147483648LL, -2147483647 - 1},
        {"a fraction is no integer", 1.5, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::as<std::int64_t>(Json(c.value)), c.asInt64) << c.name;
        EXPECT_EQ(json::as<int>(Json(c.value)), c.asInt) << c.name;
    }
    EXPECT_EQ(json::as<std::uint64_t>(Json(-1.0)), std::nullopt);
    // This is two to the 64th, one past the largest unsigned value.
    EXPECT_EQ(json::as<std::uint64_t>(Json(18446744073709551616.0)), std::nullopt);
}

TEST(JsonRead, BoundedParseRefusesDeepOrLongTextBeforeBuildingAValue) {
    // Builds opening brackets followed by as many closing ones, so nested(2) is "[[]]".
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // At 300 these pass the limit of 256, so a depth count that ignored strings would refuse the
    // quoted rows.
    const std::string manyBrackets(300, '[');
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    // The quote rows test where a string ends. After an escaped quote the brackets are still text,
    // but after an escaped backslash the next quote closes the string and the 300 brackets that
    // follow count as nesting.
    const Case cases[] = {
        {"nesting at the limit", nested(256), true},
        {"one level deeper", nested(257), false},
        {"a hundred thousand levels", nested(100000), false},
        {"unclosed deep nesting", manyBrackets + manyBrackets, false},
        {"brackets inside a string do not nest", "[\"" + manyBrackets + "\"]", true},
        {"an escaped quote does not end the string", "[\"\\\"" + manyBrackets + "\"]", true},
        {"an escaped backslash does", "[\"\\\\\"," + nested(300) + "]", false},
        {"invalid UTF-8 in a string", "[\"\xC3\x28\"]", false},
        {"text after the document", "{} {}", false},
        {"no text", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::parseBoundedJson(c.text).has_value(), c.parses) << c.name;
    }

    // Both limits are exact. Four levels in 10 bytes pass, one more space makes 11 bytes and
    // fails, and the last text fails on its fifth level although it has just 10 bytes.
    json::JsonLimits small{.maxDepth = 4, .maxBytes = 10};
    EXPECT_TRUE(json::parseBoundedJson("[[[[1]]]] ", small));
    EXPECT_FALSE(json::parseBoundedJson("[[[[1]]]]  ", small));  // 11 bytes
    EXPECT_FALSE(json::parseBoundedJson("[[[[[]]]]]", small));
}

// The everyday parse refuses nesting past the depth limit before building anything, reads wide
// objects whole with their members in order, and lets a repeated key's last value stand in the
// first one's place.
TEST(JsonRead, ParseRefusesDeepTextAndKeepsWideObjectsInOrder) {
    // Taken from the defaults, so the test follows if the limit changes.
    const std::size_t limit = json::JsonLimits{}.maxDepth;
    for (const std::size_t depth : {limit, limit + 1, std::size_t(75000)}) {
        SCOPED_TRACE(depth);
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        EXPECT_EQ(json::parse(text).has_value(), depth <= limit);
        // Objects must count as levels just as arrays do: depth 2 gives {"a":{"a":1}}.
        const std::string objects = [&] {
            std::string t;
            for (std::size_t i = 0; i < depth; ++i) t += "{\"a\":";
            return t + "1" + std::string(depth, '}');
        }();
        EXPECT_EQ(json::parse(objects).has_value(), depth <= limit);
    }
    std::string wide = "{";
    // The keys run downwards from k99999, so an object that sorted its members would begin with
    // another key and fail the check below.
    for (int i = 99999; i >= 0; --i)
        wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i ? "," : "}");
    const auto parsed = json::parse(wide);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 100000u);
    EXPECT_EQ(parsed->begin().key(), "k99999");
    EXPECT_EQ((*parsed)["k0"], 0);

    const auto repeated = json::parse(R"({"a":1,"b":[true,null,"s",-2,3.5],"a":{"c":[]}})");
    ASSERT_TRUE(repeated);
    // The second "a" replaces the value of the first but keeps its place before "b".
    EXPECT_EQ(json::dumpCompact(*repeated), R"({"a":{"c":[]},"b":[true,null,"s",-2,3.5]})");
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "1 2", "\"\xff\""})
        EXPECT_FALSE(json::parse(bad)) << bad;
}

// The bounded parse must give a document the same typed readers accept. The 100000 numbered
// members and the final "id" make 100001.
TEST(JsonRead, BoundedParseReadsWideObjectsIntoAMapTheReadersTake) {
    std::string text = "{";
    for (int i = 0; i < 100000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"id\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"}";
    auto doc = json::parseBoundedJson(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->size(), 100001u);
    EXPECT_EQ(json::required<int>(*doc, "k99999"), 99999);
    EXPECT_EQ(json::required<Uuid>(*doc, "id").toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(json::optionalStrict<std::string>(*doc, "absent"), std::nullopt);
    EXPECT_THROW(json::required<std::string>(*doc, "k1"), JsonDecodeError);
}

TEST(JsonRead, DumpKeepsOrderAndSurvivesInvalidUtf8) {
    // The keys are added out of alphabetical order, so keeping the order and sorting give
    // different texts.
    Json o = Json::object();
    o["z"] = 1;
    o["a"] = std::string("caf\xC3\xA9");
    EXPECT_EQ(json::dumpCompact(o), "{\"z\":1,\"a\":\"caf\xC3\xA9\"}");
    EXPECT_EQ(json::dumpCompact(json::sortedKeys(o)), "{\"a\":\"caf\xC3\xA9\",\"z\":1}");
    // By default the JSON library throws when it writes a string that is not valid UTF-8, so the
    // helper has to choose another way of handling it.
    o["bad"] = std::string("\xFF\xFE");
    EXPECT_NO_THROW(json::dumpCompact(o));
}

TEST(Text, GraphemesCaseAndSpaces) {
    EXPECT_EQ(text::graphemeCount("abc"), 3u);
    // A grapheme is what a reader sees as one character, however many code points or bytes it
    // takes.
    EXPECT_EQ(text::graphemeCount("e\xCC\x81"), 1u);  // e + combining acute
    EXPECT_EQ(text::graphemeCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u);  // ZWJ sequence
    EXPECT_EQ(text::graphemeCount("\r\n"), 1u);
    // Two characters here are four bytes: h, e and the two bytes of the accent. Cutting by code
    // points would lose the accent.
    EXPECT_EQ(text::graphemePrefix("he\xCC\x81llo", 2), "he\xCC\x81");
    EXPECT_EQ(text::graphemePrefix("ab", 5), "ab");
    EXPECT_TRUE(text::isGraphemeBoundary("a.b", 1));
    EXPECT_FALSE(text::isGraphemeBoundary(".\xCC\x81", 1));                         // full stop + accent
    // Offset 4 lies between two whole code points, yet the skin tone belongs to the thumb before
    // it, so this is no place to cut.
    EXPECT_FALSE(text::isGraphemeBoundary("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 4));  // thumb + skin tone
    EXPECT_TRUE(text::isGraphemeBoundary("ab", 0));
    EXPECT_TRUE(text::isGraphemeBoundary("ab", 2));
    EXPECT_EQ(text::lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(text::lowercased("I"), "i");  // locale-independent (no Turkish dotless i)
    // Trimming also removes the no-break space and the Unicode line separator, not just ASCII
    // white space.
    EXPECT_EQ(text::trimmed("\t\xC2\xA0 x y\xE2\x80\xA8\n"), "x y");
    EXPECT_EQ(text::trimmed(" \t "), "");
    EXPECT_EQ(text::trimmed(" \xFF x \xC3\n"), "\xEF\xBF\xBD x \xEF\xBF\xBD");  // bad bytes stay, replaced
    EXPECT_EQ(text::collapseSpaces("a \t\xE2\x80\xA8 b"), "a b");
    // The two notions of white space are kept apart: the vertical tab counts for the first and not
    // for the second.
    EXPECT_TRUE(text::isWhitespaceOrNewline(0x0B));
    EXPECT_FALSE(text::isRegexSpace(0x0B));
    // The composed letter and the letter with a combining accent differ in bytes but are the same
    // text.
    EXPECT_TRUE(text::canonicallyEqual("\xC3\xA9", "e\xCC\x81"));
    EXPECT_FALSE(text::isValidUtf8("\xC3"));
    EXPECT_EQ(text::sanitizeUtf8("a\xFF"), "a\xEF\xBF\xBD");
    // The emoji lies outside the basic plane and takes two UTF-16 units, which with the "a" makes
    // 3.
    EXPECT_EQ(text::utf16Length("a\xF0\x9F\x98\x80"), 3u);
}

// A one-line title: trimmed, capped at 120 user-perceived characters with the ellipsis counted.
TEST(Text, DisplayFormTrimsAndCapsByGraphemes) {
    const std::string ellipsis = "\u2026";
    const std::string accented = "e\xCC\x81";  // two code points, one character
    auto times = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Case {
        std::string input, expected;
    };
    // At 120 characters nothing is cut. At 121 only 119 are kept, so that the ellipsis makes it
    // 120 again. White space is trimmed first and uses up none of the limit.
    const std::vector<Case> cases = {
        {"  Photosynthesis \n", "Photosynthesis"},
        {" \t\n ", ""},
        {times("a", 120), times("a", 120)},
        {times("a", 121), times("a", 119) + ellipsis},
        {"  " + times("b", 130) + "\n", times("b", 119) + ellipsis},
        {times(accented, 120), times(accented, 120)},
        {times(accented, 121), times(accented, 119) + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(text::displayForm(c.input), c.expected) << c.input;
    EXPECT_EQ(text::graphemeCount(text::displayForm(times(accented, 200))), 120u);
}

TEST(Text, BoundedLineIsOneLineOfAtMostTheLimit) {
    const std::string ellipsis = "\u2026";
    const std::string accented = "e\xCC\x81";
    auto times = [](const std::string& piece, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Case {
        const char* name;
        std::string input, expected;
    };
    // Each row runs with a limit of 10. In "database is down" the first nine characters end in a
    // space, which is dropped before the ellipsis, so the result is shorter than the limit. The
    // row with 10000 spaces would fit as "a b" if the whole text were collapsed; the expected cut
    // shows that only a bounded head of the input is examined.
    const std::vector<Case> cases = {
        {"short text stays", "is down", "is down"},
        {"no space before the ellipsis", "database is down", "database\u2026"},
        {"line breaks, tabs and runs of spaces become one space",
         " a\r\n\tb  \n\nc\x0b\x07"
         "d \n",
         "a b c d"},
        {"only white space is empty", " \n\t ", ""},
        {"exactly the limit stays whole", times("a", 10), times("a", 10)},
        {"one more is cut with an ellipsis", times("a", 11), times("a", 9) + ellipsis},
        {"characters, not code points, count", times(accented, 11), times(accented, 9) + ellipsis},
        {"spaces collapse before counting", times("a ", 5), "a a a a a"},
        {"a long run of spaces past the head still says the text goes on",
         "a" + std::string(10000, ' ') + "b", "a" + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(text::boundedLine(c.input, 10), c.expected) << c.name;

    // Eight mebibytes of lines come out as one line of 300 characters.
    std::string huge;
    while (huge.size() < (8u << 20)) huge += "<p>Internal Server Error</p>\n";
    const std::string line = text::boundedLine(huge, 300);
    EXPECT_EQ(text::graphemeCount(line), 300u);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_TRUE(line.ends_with(ellipsis));
}

TEST(Text, AsciiLowerCaseAgreesWithTheFullMapping) {
    EXPECT_TRUE(text::isAscii("Plain ASCII text, 0-9 ~"));
    // The first byte outside ASCII sits early in a long text, so a check that looks at several
    // bytes at once must still notice it.
    EXPECT_FALSE(text::isAscii("Caf\xC3\xA9 au lait, long enough for a word"));
    // The bracket comes directly after Z in ASCII, so a range that is one too wide would change
    // it.
    EXPECT_EQ(text::lowercased("MiXeD Case 42 [Z]"), "mixed case 42 [z]");
    // Outside ASCII the full mapping applies: the dotted capital I lowers to i and a dot.
    EXPECT_EQ(text::lowercased("K\xC4\xB0LO"), "ki\xCC\x87lo");
}

TEST(ManualTimeSource, SleeperWakesOnlyWhenClockPassesDeadline) {
    ManualTimeSource clock;
    std::atomic<bool> woke{false};
    // Declared after the clock and the flag, so the thread is joined before either of them is
    // destroyed.
    std::jthread sleeper([&](std::stop_token) {
        clock.sleepFor(2s, {});
        woke = true;
    });
    // The sleeper must be registered before the clock moves. A sleep that began after the first
    // advance would have its deadline at 3s, and the join below would never return.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(1s);
    EXPECT_FALSE(woke.load());
    clock.advance(1s);
    // Joining first ensures that the flag has been set before it is read.
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock.requestedSleeps().size(), 1u);
}

// Waits asked for before the test looks are found where they are: the clock goes to the
// nearest deadline, wakes only its sleeper, and then to the next; with no one asleep it stays.
TEST(ManualTimeSource, AdvancesToTheNearestDeadlineOfTheSleepers) {
    ManualTimeSource clock;
    const MonotonicTime start = clock.monotonicNow();
    // Without a sleeper there is no deadline to go to, and the call says so by returning false.
    EXPECT_FALSE(clock.advanceToNextDeadline());
    std::atomic<bool> shortWoke{false}, longWoke{false};
    std::jthread shortSleeper([&] {
        clock.sleepFor(3s, {});
        shortWoke = true;
    });
    std::jthread longSleeper([&] {
        clock.sleepFor(5s, {});
        longWoke = true;
    });
    // Both threads must be asleep first, or the nearest deadline could be the 5s one. The 60s is a
    // limit in real time for a busy machine.
    ASSERT_TRUE(clock.waitForSleepers(2, 60s));

    ASSERT_TRUE(clock.advanceToNextDeadline());
    EXPECT_EQ(clock.monotonicNow() - start, 3s);
    // The wall clock starts at a fixed moment and moves together with the monotonic one.
    EXPECT_EQ(clock.now() - fromReferenceSeconds(800000000.0), 3s);
    shortSleeper.join();
    EXPECT_TRUE(shortWoke.load());
    EXPECT_FALSE(longWoke.load());

    ASSERT_TRUE(clock.advanceToNextDeadline(60s));
    // Deadlines count from when the sleep began, so this second step moves the clock by only 2s.
    EXPECT_EQ(clock.monotonicNow() - start, 5s);
    longSleeper.join();
    EXPECT_TRUE(longWoke.load());
    // Nobody sleeps any more, so the call gives up after its short limit and leaves the clock
    // alone.
    EXPECT_FALSE(clock.advanceToNextDeadline(10ms));
    EXPECT_EQ(clock.monotonicNow() - start, 5s);
}

// A sleeper that comes after the test started to wait is waited for, up to the limit.
TEST(ManualTimeSource, AdvanceToNextDeadlineWaitsForALaterSleeper) {
    ManualTimeSource clock;
    const MonotonicTime start = clock.monotonicNow();
    // There is deliberately no wait for the sleeper here: it may register before or after the next
    // call, and both orders must work.
    std::jthread sleeper([&] { clock.sleepFor(4s, {}); });
    ASSERT_TRUE(clock.advanceToNextDeadline(60s));
    sleeper.join();
    EXPECT_EQ(clock.monotonicNow() - start, 4s);
}

TEST(ManualTimeSource, StopTokenCancelsSleep) {
    ManualTimeSource clock;
    std::stop_source source;
    std::atomic<bool> cancelled{false};
    std::jthread sleeper([&] {
        try {
            clock.sleepFor(10s, source.get_token());
        } catch (const CancellationError&) {
            // The exception has to be caught inside the thread, since one that leaves a thread
            // function ends the whole program.
            cancelled = true;
        }
    });
    // Makes sure that the stop meets a sleep in progress. The clock is never advanced, so only the
    // stop can end it.
    ASSERT_TRUE(clock.waitForSleepers(1));
    source.request_stop();
    sleeper.join();
    EXPECT_TRUE(cancelled.load());
}

// The continuous clock reads the boot-time clock (which goes on while the computer sleeps, unlike
// the steady clock), waits on it, and a stop ends a long wait at once. A suspend cannot be made
// here: the reading is checked against the boot-time clock itself.
TEST(ContinuousTimeSource, ReadsAndWaitsOnTheBootTimeClock) {
    auto boottime = [] {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    ContinuousTimeSource& clock = ContinuousTimeSource::shared();
    // The reading is taken between two direct readings of the system clock and must lie between
    // them, which needs no tolerance.
    const auto before = boottime();
    const auto reading = clock.monotonicNow().time_since_epoch();
    const auto after = boottime();
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, after);

    const MonotonicTime start = clock.monotonicNow();
    clock.sleepFor(std::chrono::milliseconds(20), {});
    EXPECT_GE(clock.monotonicNow() - start, std::chrono::milliseconds(20));

    std::stop_source stop;
    // The stop may come before the sleep begins or during it, and the call must throw in either
    // case.
    std::jthread stopper([&] { stop.request_stop(); });
    const auto waitStart = std::chrono::steady_clock::now();
    EXPECT_THROW(clock.sleepFor(std::chrono::hours(1), stop.get_token()), CancellationError);
    // A bound of ten seconds is generous for a slow machine and still far below the hour asked
    // for.
    EXPECT_LT(std::chrono::steady_clock::now() - waitStart, std::chrono::seconds(10));
    // The token is already stopped here, so the sleep must not begin at all.
    EXPECT_THROW(clock.sleepFor(std::chrono::hours(1), stop.get_token()), CancellationError);
}

TEST(Files, AtomicWriteReplacesWholeAndPrivateFolderIsNarrowed) {
    test::TempDir dir;
    auto target = dir / "settings.json";
    files::writeAtomically(target, "one");
    files::writeAtomically(target, "two");
    EXPECT_EQ(files::readAll(target), "two");
    // Counts the entries of the folder: only the target may remain after two writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temp left

    auto priv = dir / "private";
    std::filesystem::create_directory(priv);
    // Opens the folder to everyone first, so that the mode 0700 below can only come from the call.
    std::filesystem::permissions(priv, std::filesystem::perms::all);
    files::ensurePrivateDirectory(priv);
    struct stat st {};
    ASSERT_EQ(::stat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::filesystem::create_directory_symlink(priv, dir / "link");
    // A link is refused even though it leads to a folder that is already private.
    EXPECT_THROW(files::ensurePrivateDirectory(dir / "link"), std::filesystem::filesystem_error);
    // A missing parent folder is an error and is not created along the way.
    EXPECT_THROW(files::writeAtomically(dir / "missing" / "x", "y"), std::filesystem::filesystem_error);

    EXPECT_TRUE(files::isOwnDirectory(priv));
    EXPECT_FALSE(files::isOwnDirectory(dir / "link")) << "a link to a folder is no folder of ours";
    EXPECT_FALSE(files::isOwnDirectory(target));
    EXPECT_FALSE(files::isOwnDirectory(dir / "missing"));
}

// Content handed over in pieces is written whole, however the pieces fall against the writer's
// buffer; a producer that fails, even after megabytes went out, leaves the target as it was and
// nothing beside it.
TEST(Files, AtomicWriteInPiecesIsWholeOrNothing) {
    test::TempDir dir;
    const auto target = dir / "backup.json";
    files::writeAtomically(target, "old");
    std::string expected;
    files::writeAtomicallyStreamed(target, [&](const files::ContentSink& sink) {
        for (std::size_t size : {std::size_t{1}, std::size_t{700000}, std::size_t{700000},
                                 std::size_t{3} << 20, std::size_t{5}}) {
            // The letter depends on how much was written before, giving a, b, d, f and t for the
            // five pieces, so a lost, repeated or swapped piece changes the content.
            const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
            sink(piece);
            expected += piece;
        }
    });
    // The five pieces add up to 4545734 bytes, and the explicit cap of 64 MiB leaves room for
    // them.
    EXPECT_EQ(files::readAll(target, std::size_t(64) << 20), expected);

    files::writeAtomically(target, "old");
    EXPECT_THROW(files::writeAtomicallyStreamed(target,
                                                [](const files::ContentSink& sink) {
                                                    // Three mebibytes go out before the failure, so the
                                                    // error meets a write well under way and not an
                                                    // untouched buffer.
                                                    sink(std::string(std::size_t(3) << 20, 'x'));
                                                    throw std::runtime_error("the store went away");
                                                }),
                 std::runtime_error);
    EXPECT_EQ(files::readAll(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
}

// A name of the longest length a file system allows is still written atomically: the temporary
// name beside it must not pass that length.
TEST(Files, AtomicWriteTakesTheLongestNameAFileMayHave) {
    test::TempDir dir;
    // Common Linux file systems allow 255 bytes for one name, so a temporary named by adding a
    // suffix to this one could not be created.
    const auto target = dir / std::string(255, 'n');
    files::writeAtomically(target, "whole");
    EXPECT_EQ(files::readAll(target), "whole");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Only regular files are read, and never past the caller's cap: a FIFO without a writer or a
// link to an endless device would otherwise hold the reader or fill the memory.
TEST(Files, ReadingTakesOnlyRegularFilesUpToTheCap) {
    test::TempDir dir;
    files::writeAtomically(dir / "ten", "0123456789");
    std::filesystem::create_symlink(dir / "ten", dir / "link-to-ten");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that simply
    // opened it would hang this test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    std::filesystem::create_directory(dir / "folder");
    // No value in the last field means the read is refused. A file over the cap gives nothing
    // rather than its first bytes.
    struct Row {
        const char* name;
        std::filesystem::path path;
        std::size_t cap;
        std::optional<std::string> whole;
    };
    const Row rows[] = {
        {"a file within the cap", dir / "ten", 10, "0123456789"},
        {"a file one byte over the cap", dir / "ten", 9, std::nullopt},
        {"a link to a file", dir / "link-to-ten", 100, "0123456789"},
        {"a FIFO nobody writes to", dir / "fifo", 100, std::nullopt},
        {"a link to an endless device", dir / "zero", std::size_t(1) << 31, std::nullopt},
        {"a device", "/dev/null", 100, std::nullopt},
        {"a folder", dir / "folder", 100, std::nullopt},
        {"nothing there", dir / "missing", 100, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(files::readAll(row.path, row.cap), row.whole);
        // The prefix is read under the same rule on file kinds but without the cap, so the file
        // that was refused at 9 bytes still has one. The comparison follows links, as the reader
        // does.
        const auto prefix = files::readPrefix(row.path, 4);
        EXPECT_EQ(prefix.has_value(), std::filesystem::is_regular_file(row.path));
    }
}

// A writer killed between making its temporary and renaming it leaves a hidden file behind; the
// next write into that folder removes those whose process is gone, and nothing else.
TEST(Files, AWriteRemovesTheTemporariesOfWritersThatAreGone) {
    test::TempDir dir;
    const pid_t gone = ::fork();
    // The child leaves at once through _exit, which skips the exit handlers and buffers it copied
    // from the test process.
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    // The child must be reaped. Until then its process number still exists, and its files would
    // look like those of a live writer.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string g = std::to_string(gone), self = std::to_string(::getpid());
    struct Row {
        std::string name;
        bool removed;
    };
    // A name is removed only if it starts with a dot, contains ".tmp-", names a process that is
    // gone and ends in a number. The rows that stay each break one of these conditions.
    const std::vector<Row> rows = {
        {".settings.json.tmp-" + g + "-123", true},
        {".4F1C.mp3.tmp-" + g + "-9", true},        // another file's, in the same folder
        {".board.json.tmp-" + self + "-7", false},  // a write of this process, under way
        {".board.json.tmp-1-7", false},             // a process that runs
        {"board.json.tmp-" + g + "-7", false},      // not hidden: not one of ours
        {".board.json.tmp-" + g + "-", false},
        {".board.json.tmp-" + g + "-x", false},
        {".board.json.part-" + g + "-7", false},
    };
    // These writes go through the same function and clear the folder as well, so a leftover may
    // vanish before the last write. The checks below look only at the final state.
    for (const Row& row : rows) files::writeAtomically(dir / row.name, "left");
    // The folder and the link carry names that would otherwise match, which shows that the kind of
    // entry is checked too.
    std::filesystem::create_directory(dir / (".folder.tmp-" + g + "-1"));
    std::filesystem::create_symlink(dir / rows[2].name, dir / (".link.tmp-" + g + "-1"));

    files::writeAtomically(dir / "settings.json", "new");
    for (const Row& row : rows) EXPECT_EQ(std::filesystem::exists(dir / row.name), !row.removed) << row.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / (".folder.tmp-" + g + "-1")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / (".link.tmp-" + g + "-1")));
    EXPECT_EQ(files::readAll(dir / "settings.json"), "new");
}

TEST(Files, XdgLocationsComeFromTheEnvironment) {
    // Must stay alive during the checks, since it provides the folders that the four locations are
    // compared with.
    test::ScopedXdgHome home;
    EXPECT_EQ(files::dataHome(), home.dataHome());
    EXPECT_EQ(files::configHome(), home.configHome());
    EXPECT_EQ(files::cacheHome(), home.cacheHome());
    EXPECT_EQ(files::tempDirectory(), home.tmp());
}
