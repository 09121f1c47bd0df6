/*
 * Checks three helpers against tables of input and expected output: relative times, normalized
 * titles and map size warnings. The time tests depend on ICU's default locale and time zone, which
 * are shared by the whole process, so each sets both before it formats a date. A new test that
 * formats dates has to do the same and not rely on whichever test ran before it.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "domain/utilities/graph_health.h"
#include "domain/utilities/relative_time.h"
#include "domain/utilities/title_normalization.h"

using namespace kelvra;

// Units round down, so 119999 ms is still "1m ago". From seven days (604800000 ms) the text
// becomes the date of the event itself, not of the present. A date one hour in the future reads
// "just now".
TEST(RelativeTime, Boundaries) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    // adoptDefault takes ownership of the zone, so it must not be deleted here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    const TimePoint date = *parseIso8601("2026-03-01T12:00:00Z");
    using ms = std::chrono::milliseconds;
    // The LL suffix in the last row is needed: 86400000 * 400 is about 34.6 billion, too large for
    // a 32-bit int.
    struct Case {
        ms ago;
        const char* text;
    } cases[] = {
        {ms(-3600000), "just now"},     {ms(0), "just now"},
        {ms(59900), "just now"},        {ms(60000), "1m ago"},
        {ms(119999), "1m ago"},         {ms(3599000), "59m ago"},
        {ms(3600000), "1h ago"},        {ms(86399000), "23h ago"},
        {ms(86400000), "1d ago"},       {ms(604799000), "6d ago"},
        {ms(604800000), "Mar 1, 2026"}, {ms(86400000LL * 400), "Mar 1, 2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relativeTimeText(date, date + c.ago), c.text) << c.ago.count();
    }
}

// Negative ages read "just now", so an age that overflowed on so old a date would show that text
// instead of the date.
TEST(RelativeTime, DistantPastIsADateNotJustNow) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    EXPECT_EQ(relativeTimeText(kDistantPast, *parseIso8601("2026-03-01T12:00:00Z")), "Jan 1, 1");
}

// Thirty days is past the seven-day limit, so the date form is used, here in German order.
TEST(RelativeTime, MediumDateFollowsTheLocale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getGermany(), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    const TimePoint date = *parseIso8601("2026-03-01T12:00:00Z");
    EXPECT_EQ(relativeTimeText(date, date + std::chrono::hours(24 * 30)), "01.03.2026");
}

TEST(TitleNormalization, Table) {
    // Several literals are split after a hex escape because the next letter, such as B, C or e, is
    // itself a hex digit and would be read into the escape.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Cell Biology\t\n", "cell biology"},
        {"Cell\tBiology", "cell biology"},
        {"cell   \t  biology", "cell biology"},
        {"Cell\xC2\xA0"
         "Biology",
         "cell biology"},  // no-break space
        {"Cell\xE2\x80\xA8"
         "Biology",
         "cell biology"},                                 // line separator
        {"Cell\xE2\x80\xA9\r\nBiology", "cell biology"},  // paragraph separator, CR LF
        {"\xE3\x80\x80"
         "Cell\xE3\x80\x80",
         "cell"},  // ideographic spaces at the ends
        {"\xC2\x85\x0B\x0C"
         "Cell\xC2\x85",
         "cell"},  // NEL, VT, FF trimmed at the ends
        {"Cell\x0B"
         "Biology",
         "cell\x0B"
         "biology"},  // VT inside is no "\s" character
        {"Cell-Biology", "cell-biology"},
        {" \t\n\xC2\xA0 ", ""},
        {"", ""},
        {"\xC3\x84PFEL", "\xC3\xA4pfel"},
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // locale-independent lower-casing
        {"CAFE\xCC\x81", "caf\xC3\xA9"},          // composed: e + combining acute is one letter
        {"Cre\xCC\x80me  Bru\xCC\x82le\xCC\x81"
         "e",
         "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizedTitle(c.in), c.out) << c.in;
    EXPECT_EQ(normalizedTitle("  PHOTO  Synthesis "), normalizedTitle("photo synthesis"));
    // Only whitespace is unified; a hyphen keeps two titles distinct.
    EXPECT_NE(normalizedTitle("photo-synthesis"), normalizedTitle("photo synthesis"));
}

// Warnings start at 1501 and turn critical at 1801. The remaining count is 2000 minus the size,
// held at zero: 1801 leaves 199, and 2500 leaves 0, not -500.
TEST(GraphHealth, Thresholds) {
    const std::string large1501 =
        "This map is getting large (1501 concepts). Consider focusing on key areas.";
    const std::string large1800 =
        "This map is getting large (1800 concepts). Consider focusing on key areas.";
    auto critical = [](int r) {
        return "Approaching the map size limit \xE2\x80\x94 " + std::to_string(r) + " concepts remaining.";
    };
    struct Case {
        std::int64_t n;
        std::optional<GraphHealthWarning> warning;
    } cases[] = {
        {-5, std::nullopt},
        {0, std::nullopt},
        {1500, std::nullopt},
        {1501, GraphHealthWarning{large1501, false}},
        {1800, GraphHealthWarning{large1800, false}},
        {1801, GraphHealthWarning{critical(199), true}},
        {1999, GraphHealthWarning{critical(1), true}},
        {2000, GraphHealthWarning{critical(0), true}},
        {2500, GraphHealthWarning{critical(0), true}},
    };
    for (const auto& c : cases) EXPECT_EQ(GraphHealth::check(c.n), c.warning) << c.n;
}
