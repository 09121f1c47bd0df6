// The wire conventions every backend endpoint shares: errors and their texts, dates, the error
// body, strict JSON reading, URLs and the configured address.

#include <gtest/gtest.h>

#include <cstdlib>

#include "data/backend/backend_config.h"
#include "data/backend/backend_date.h"
#include "data/backend/backend_json.h"
#include "data/backend/backend_url.h"
#include "domain/entities/backend_error.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {
namespace {

// The table pins the texts an error offers. A text from the server is shown as it stands and an
// empty one gives way to a fixed sentence: server(404, "No such course") shows "No such course",
// server(500, "") shows "Something went wrong. Try again." The description names the case instead
// and quotes the raw text, with inner quotation marks escaped.
TEST(BackendErrorTest, UserMessagesTextFormsAndEquality) {
    struct Case {
        BackendError error;
        std::string userMessage;
        std::string description;
    };
    const Case cases[] = {
        {BackendError::rateLimited(""), "Too many attempts. Please wait a moment and try again.",
         R"(rateLimited(""))"},
        {BackendError::rateLimited("Slow \"down\""), "Slow \"down\"", R"(rateLimited("Slow \"down\""))"},
        {BackendError::server(500, ""), "Something went wrong. Try again.",
         R"(server(status: 500, message: ""))"},
        {BackendError::server(404, "No such course"), "No such course",
         R"(server(status: 404, message: "No such course"))"},
        {BackendError::network(), "Couldn't reach the server. Check your connection and try again.",
         "network"},
        {BackendError::invalidRequest(), "That request wasn't valid. Please check your input.",
         "invalidRequest"},
        {BackendError::unauthenticated(), "Your session has expired. Please log in again.",
         "unauthenticated"},
        {BackendError::notVerified(), "Please confirm your email before logging in.", "notVerified"},
        {BackendError::alreadyRegistered(), "An account with this email already exists.",
         "alreadyRegistered"},
        {BackendError::decoding(), "The server returned an unexpected response. Try again.", "decoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.userMessage(), c.userMessage);
        EXPECT_STREQ(c.error.what(), c.userMessage.c_str());
        EXPECT_EQ(c.error.description(), c.description);
    }
    // Equality takes in the case, the status and the text. Two errors with the same empty text
    // still differ by case, as rateLimited("") and server(429, "") do.
    EXPECT_EQ(BackendError::server(500, "x"), BackendError::server(500, "x"));
    EXPECT_NE(BackendError::server(500, "x"), BackendError::server(502, "x"));
    EXPECT_NE(BackendError::server(500, "x"), BackendError::server(500, "y"));
    EXPECT_NE(BackendError::rateLimited(""), BackendError::server(429, ""));
    EXPECT_NE(BackendError::network(), BackendError::decoding());

    // A huge server text is kept whole but shown and described as one clipped line.
    std::string huge;
    while (huge.size() < (5u << 20)) huge += "eeee\n";
    // The text is 5 MiB of five-byte lines, and both cases that carry a text go through the same
    // checks, so neither can skip the clipping.
    for (const BackendError& big : {BackendError::server(500, huge), BackendError::rateLimited(huge)}) {
        SCOPED_TRACE(big.caseName());
        EXPECT_EQ(big.message(), huge);
        const std::string& line = big.boundedMessage();
        // The limit counts graphemes, not bytes, and includes the closing ellipsis, which is one
        // grapheme but three bytes in UTF-8.
        EXPECT_EQ(text::graphemeCount(line), BackendError::kUserTextLimit);
        EXPECT_TRUE(line.starts_with("eeee eeee "));
        EXPECT_TRUE(line.ends_with("\u2026"));
        EXPECT_EQ(big.userMessage(), line);
        // Twice the clipped line leaves room for the case name, status and quotes, yet fails at
        // once if the whole text gets into the description.
        EXPECT_LT(big.description().size(), 2 * line.size());
        EXPECT_EQ(big.description().find('\n'), std::string::npos);
    }
}

TEST(BackendDateTest, InternetDateTimesWithOrWithoutFraction) {
    using std::chrono::milliseconds;
    const TimePoint noon = fromUnixSeconds(1772366400.0);  // 2026-03-01T12:00:00Z
    struct Case {
        const char* text;
        std::optional<TimePoint> expected;
    };
    // An offset is subtracted to reach UTC: 14:00+02:00 is noon, and so is 06:30-05:30. Fractions
    // are kept down to the nanosecond. The form is held to exactly: capital T and Z, a colon in
    // the offset, a digit after the dot, a real calendar day and nothing after the zone.
    const Case cases[] = {
        {"2026-03-01T12:00:00Z", noon},
        {"2026-03-01T12:00:00.123Z", noon + milliseconds(123)},
        {"2026-03-01T12:00:00.5Z", noon + milliseconds(500)},
        {"2026-03-01T12:00:00.123456789Z", noon + std::chrono::nanoseconds(123456789)},
        {"2026-03-01T14:00:00+02:00", noon},
        {"2026-03-01T06:30:00.250-05:30", noon + milliseconds(250)},
        {"2024-02-29T00:00:00Z", fromUnixSeconds(1709164800.0)},
        {"2026-03-01", std::nullopt},
        {"2026-03-01T12:00:00", std::nullopt},
        {"2026-03-01 12:00:00Z", std::nullopt},
        {"2026-03-01t12:00:00z", std::nullopt},
        {"2026-03-01T12:00:00+0200", std::nullopt},
        {"2026-03-01T12:00:00+24:00", std::nullopt},
        {"2026-03-01T12:00:00.Z", std::nullopt},
        {"2026-02-30T12:00:00Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T12:00:00Z ", std::nullopt},
        {"", std::nullopt},
        {"1772366400", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},  // past the clock's range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.expected) {
            EXPECT_EQ(BackendDate::parse(c.text), *c.expected);
        } else {
            try {
                BackendDate::parse(c.text);
                // Reached only when parse() returned. Without it a wrongly accepted text would
                // pass unnoticed, since the comparison sits in the catch block.
                ADD_FAILURE() << "parsed";
            } catch (const BackendError& e) {
                EXPECT_EQ(e, BackendError::decoding());
            }
        }
    }
}

// Reading the message of a failed answer must not fail itself. Whatever is not a well-formed
// object with a string under "error" gives "", be it HTML, null, bad UTF-8 or 75000 nested
// brackets, and BackendError then shows its fixed sentence for that.
TEST(BackendJsonTest, ErrorMessageOfAFailedAnswer) {
    struct Case {
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {R"({"error":"Course not found"})", "Course not found"},
        {R"({"error":"Nope","code":7,"details":{"x":[1]}})", "Nope"},
        {R"({"error":""})", ""},
        {"", ""},
        {"null", ""},
        {R"({"error":null})", ""},
        {R"({"message":"other members only"})", ""},
        {R"({"error":42})", ""},
        {R"(["error"])", ""},
        {"<html><body>Bad gateway</body></html>", ""},
        {"{\"error\":\"\xff\"}", ""},
        {std::string(75000, '[') + std::string(75000, ']'), ""},
        {R"({"error":"Trailing")", ""},
    };
    for (const auto& c : cases) {
        // Cut to 60 bytes because the nested row is 150000 bytes long and would flood a failure
        // report.
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(BackendJSON::errorMessage(c.body), c.message);
    }
}

// The strict readers every endpoint decodes its answer with.
TEST(BackendJsonTest, StrictReadingOfAnswers) {
    const SortedJson answer = BackendJSON::decode(
        R"({"id":"c1","count":5,"half":4.5,"text5":"5","whole":5.0,"price":799,"rating":4,"gone":null,)"
        R"("at":"2026-03-01T12:00:00Z","bad":"yesterday","num":3})");
    // Numbers are judged by value, not spelling: 5 and 5.0 both read as the integer 5, while 4.5
    // is refused rather than rounded. Text is never turned into a number, so "5" fails too.
    EXPECT_EQ(json::required<std::int64_t>(answer, "count"), 5);
    EXPECT_EQ(json::required<std::int64_t>(answer, "whole"), 5);
    EXPECT_THROW(json::required<std::int64_t>(answer, "half"), JsonDecodeError);
    EXPECT_THROW(json::required<std::int64_t>(answer, "text5"), JsonDecodeError);
    EXPECT_DOUBLE_EQ(json::required<double>(answer, "rating"), 4.0);  // an integer reads as a double
    EXPECT_THROW(json::required<std::string>(answer, "price"), JsonDecodeError);
    // A required member fails alike when null or absent. The optional reader below turns both into
    // nullopt but still throws on a value of the wrong type, so a malformed answer is not taken
    // for a missing one.
    EXPECT_THROW(json::required<std::string>(answer, "gone"), JsonDecodeError);
    EXPECT_THROW(json::required<std::string>(answer, "missing"), JsonDecodeError);
    EXPECT_EQ(json::optionalStrict<std::string>(answer, "gone"), std::nullopt);
    EXPECT_EQ(json::optionalStrict<std::string>(answer, "missing"), std::nullopt);
    EXPECT_THROW(json::optionalStrict<std::string>(answer, "count"), JsonDecodeError);

    EXPECT_EQ(BackendJSON::requiredDate(answer, "at"), fromUnixSeconds(1772366400.0));
    EXPECT_EQ(BackendJSON::optionalDate(answer, "gone"), std::nullopt);
    EXPECT_THROW(BackendJSON::requiredDate(answer, "bad"), BackendError);     // not a date: decoding
    EXPECT_THROW(BackendJSON::requiredDate(answer, "num"), JsonDecodeError);  // not a string: the decoder's
    EXPECT_THROW(BackendJSON::requiredDate(answer, "missing"), JsonDecodeError);

    // The last text is well-formed JSON whose string alone fills kMaxAnswerBytes. Its two brackets
    // and two quotes put it four bytes over, so only the size limit can refuse it.
    for (const std::string& bad : {std::string("{\"a\":1"), std::string("\xff"), std::string("1 2"),
                                   std::string(75000, '[') + std::string(75000, ']'),
                                   "[\"" + std::string(BackendJSON::kMaxAnswerBytes, 'x') + "\"]"}) {
        EXPECT_THROW(BackendJSON::decode(bad), JsonDecodeError);
    }
    // Members go out in the order added, compact, never failing on bad UTF-8.
    Json body = Json::object();
    // Alphabetical order would put "body" first, so the expected text tells insertion order from
    // sorted order.
    body["rating"] = 5;
    body["body"] = "Great \"course\"/é";
    EXPECT_EQ(BackendJSON::encode(body), R"({"rating":5,"body":"Great \"course\"/é"})");
}

TEST(BackendUrlTest, BaseAddressesAndTheUrlsBuiltOnThem) {
    struct Case {
        const char* base;
        bool usable;
        const char* url;  // of "api/x" with the query q=a b
    };
    // Plain http is accepted only for the loopback hosts: 127.x.x.x, localhost and [::1]. The
    // whole host has to match, so 127.0.0.1.evil.example is refused despite its beginning.
    // Trailing slashes are dropped before the path is joined, a base path stays, and the scheme
    // matches in either case but is kept as written.
    const Case cases[] = {
        {"https://kelvra.example", true, "https://kelvra.example/api/x?q=a%20b"},
        {"https://kelvra.example/", true, "https://kelvra.example/api/x?q=a%20b"},
        {"https://kelvra.example/backend//", true, "https://kelvra.example/backend/api/x?q=a%20b"},
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080/api/x?q=a%20b"},
        {"http://127.1.2.3", true, "http://127.1.2.3/api/x?q=a%20b"},
        {"http://localhost:9", true, "http://localhost:9/api/x?q=a%20b"},
        {"http://[::1]:9", true, "http://[::1]:9/api/x?q=a%20b"},
        {"HTTPS://Kelvra.Example", true, "HTTPS://Kelvra.Example/api/x?q=a%20b"},
        {"http://kelvra.example", false, ""},
        {"http://127.0.0.1.evil.example", false, ""},
        {"http://localhost.evil.example", false, ""},
        {"http://[::2]", false, ""},
        {"ftp://127.0.0.1", false, ""},
        {"https://user:pw@kelvra.example", false, ""},
        {"https://kelvra.example?x=1", false, ""},
        {"https://kelvra.example#top", false, ""},
        {"kelvra.example", false, ""},
        {"https://", false, ""},
        {"", false, ""},
        {"https://kelvra example", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        BackendBaseURL base(c.base);
        const BackendBaseURL unchecked(base);  // copied before the address was first read
        EXPECT_EQ(base.usable(), c.usable);
        // Starts out with a usable address, so in the rows with an unusable base the assignment
        // has to replace the verdict along with the text.
        BackendBaseURL assigned("https://other.example");
        assigned = base;  // and after
        EXPECT_EQ(unchecked.usable(), c.usable);
        EXPECT_EQ(assigned.usable(), c.usable);
        EXPECT_EQ(assigned.text(), base.text());
        if (c.usable) {
            EXPECT_EQ(base.url("api/x", {{"q", "a b"}}), c.url);
        } else {
            // An unusable base throws instead of giving a URL, so no request can be formed from
            // it.
            EXPECT_THROW(base.url("api/x"), BackendError);
        }
    }
}

TEST(BackendUrlTest, SegmentAndQueryEncoding) {
    EXPECT_EQ(backend_url::encodePathSegment("a-._~!$&'()*+,;=:@z"), "a-._~!$&'()*+,;=:@z");
    // A slash inside an id becomes %2F and cannot open a new segment. The percent sign is escaped
    // as well, so text that looks encoded is encoded again: "%e" gives "%25e".
    EXPECT_EQ(backend_url::encodePathSegment("a/b?c#d%e f\"<>\\^`{|}"),
              "a%2Fb%3Fc%23d%25e%20f%22%3C%3E%5C%5E%60%7B%7C%7D");
    // The explicit length keeps the NUL, which would otherwise end the literal. Encoding works
    // byte by byte and so takes the invalid 0xFF too.
    EXPECT_EQ(backend_url::encodePathSegment(std::string("\xc3\xa9\x00\xff", 4)), "%C3%A9%00%FF");
    // Stricter than a path segment: & and = would split the query, and a bare + may be read as a
    // space, so all three are escaped.
    EXPECT_EQ(backend_url::encodeQueryComponent("a-._~ +&=/?#@!"), "a-._~%20%2B%26%3D%2F%3F%23%40%21");
    EXPECT_EQ(backend_url::encodeQuery({{"b", "2"}, {"a", ""}, {"a b", "c d"}}), "b=2&a=&a%20b=c%20d");
    EXPECT_EQ(backend_url::encodeQuery({}), "");
    // The constructor and then() split at slashes, while withId() keeps its argument as one
    // segment: "a/b" stays whole and "x/y" becomes two.
    EXPECT_EQ(BackendPath("api/users").withId("a/b").then("x/y").segments(),
              (std::vector<std::string>{"api", "users", "a/b", "x", "y"}));
}

TEST(BackendConfigTest, TheEnvironmentOverridesTheProductionAddress) {
    EXPECT_EQ(BackendConfig::productionURL().rfind("https://", 0), 0u);
    EXPECT_EQ(BackendConfig::productionURL().find('/', 8), std::string::npos);
    EXPECT_TRUE(BackendBaseURL(BackendConfig::productionURL()).usable());
    ::unsetenv("KELVRA_BACKEND_URL");
    EXPECT_EQ(BackendConfig::baseURL(), BackendConfig::productionURL());
    ::setenv("KELVRA_BACKEND_URL", "", 1);
    // An empty variable counts as unset.
    EXPECT_EQ(BackendConfig::baseURL(), BackendConfig::productionURL());
    ::setenv("KELVRA_BACKEND_URL", "http://127.0.0.1:4242", 1);
    // The variable is read on each call: a value cached by the earlier calls would still give the
    // production address here.
    EXPECT_EQ(BackendConfig::baseURL(), "http://127.0.0.1:4242");
}

}  // namespace
}  // namespace kelvra
