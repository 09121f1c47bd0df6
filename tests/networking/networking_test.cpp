/*
 * Checks the helpers that sit beneath the HTTP providers, without a server: each table row goes
 * straight into a static Networking function or into a LineSplitter fed from memory. The
 * Networking tests pin down how a status code, a Retry-After header or a transport failure becomes
 * a GenerationError, and which text goes to the user and which to the log. The splitter tests cut
 * a body at awkward places and compare the lines that come out. A splitter keeps state between
 * calls, so the pieces of one body go through the same object in order, and finish must follow the
 * last piece.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/networking/http_transport.h"
#include "data/networking/line_splitter.h"
#include "data/networking/networking.h"

namespace kelvra {
namespace {

// The rows sit on both edges of the success range: 200 and 299 give no error, while 199 and 300
// already do. Within 4xx, 400, 404 and 422 count as a malformed response, whereas 402 and 418 fall
// through to unknown just as 500 and 503 do.
TEST(NetworkingTest, MakeErrorByStatus) {
    struct Case {
        int status;
        std::optional<GenerationError> expected;
    };
    // The line feeds show that the body is quoted verbatim after the status prefix. The results
    // for 401, 403 and 429 leave the body out.
    const std::string body = "a\nb\n";
    const std::vector<Case> cases = {
        {200, std::nullopt},
        {299, std::nullopt},
        {199, GenerationError::unknown("HTTP 199: a\nb\n")},
        {300, GenerationError::unknown("HTTP 300: a\nb\n")},
        {304, GenerationError::unknown("HTTP 304: a\nb\n")},
        {401, GenerationError::invalidAPIKey("OpenAI")},
        {403, GenerationError::invalidAPIKey("OpenAI")},
        {400, GenerationError::malformedResponse("HTTP 400: a\nb\n")},
        {404, GenerationError::malformedResponse("HTTP 404: a\nb\n")},
        {422, GenerationError::malformedResponse("HTTP 422: a\nb\n")},
        {402, GenerationError::unknown("HTTP 402: a\nb\n")},
        {418, GenerationError::unknown("HTTP 418: a\nb\n")},
        {500, GenerationError::unknown("HTTP 500: a\nb\n")},
        {503, GenerationError::unknown("HTTP 503: a\nb\n")},
        {429, GenerationError::rateLimited(std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(Networking::makeError(c.status, body, "OpenAI", std::nullopt), c.expected);
    }
}

TEST(NetworkingTest, RetryAfterIsReadAsAWholeDecimalNumber) {
    struct Case {
        const char* header;
        std::optional<double> seconds;
    };
    // An empty pair of braces as the second value means no number. The whole header has to be a
    // number: "5s" and " 5" are refused rather than read as 5. Signs, exponents and a bare leading
    // or trailing point are accepted, so "2.5E-1" gives 0.25, but inf, nan and hexadecimal are
    // not. A negative number is passed on as it stands.
    const std::vector<Case> cases = {
        {"0", 0.0},     {"20", 20.0},     {"2.5", 2.5},
        {"1.5", 1.5},   {"+3", 3.0},      {"-1", -1.0},
        {"1e2", 100.0}, {"2.5E-1", 0.25}, {".5", 0.5},
        {"5.", 5.0},    {" 5", {}},       {"5 ", {}},
        {"5s", {}},     {"", {}},         {"inf", {}},
        {"nan", {}},    {"0x10", {}},     {"1e", {}},
        {".", {}},      {"+", {}},        {"Wed, 21 Oct 2015 07:28:00 GMT", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(Networking::parseRetryAfter(c.header), c.seconds);
        // An unreadable header does not change the kind of error: the result is still rateLimited,
        // with no waiting time in it.
        EXPECT_EQ(Networking::makeError(429, "", "OpenAI", std::string(c.header)),
                  GenerationError::rateLimited(c.seconds));
    }
}

TEST(NetworkingTest, MapTransportError) {
    // A time-out has a kind of its own. The other client failures share networkError, which takes
    // the client's words first and the sentence for the user second.
    EXPECT_EQ(Networking::mapTransportError(HTTPClientError(HTTPClientError::Code::timedOut, "timed out")),
              GenerationError::timeout());
    EXPECT_EQ(Networking::mapTransportError(HTTPClientError(HTTPClientError::Code::cancelled, "cancelled")),
              GenerationError::networkError("cancelled", "The request was cancelled"));
    EXPECT_EQ(Networking::mapTransportError(
                  HTTPClientError(HTTPClientError::Code::cannotConnectToHost, "Failed to connect")),
              GenerationError::networkError("Failed to connect", "Could not connect to the server"));
    // An exception that is not an HTTPClientError becomes unknown with its what() text. One is
    // passed as an exception object and the next as an exception_ptr, so both ways of calling are
    // covered.
    EXPECT_EQ(Networking::mapTransportError(std::runtime_error("boom")), GenerationError::unknown("boom"));
    EXPECT_EQ(Networking::mapTransportError(std::make_exception_ptr(std::logic_error("bad"))),
              GenerationError::unknown("bad"));
}

// The user reads a plain sentence for each failure of the HTTP client; the client's own words
// stay in the description the log keeps.
TEST(NetworkingTest, TransportFailuresReadPlainlyAndKeepTheirDetailForTheLog) {
    using C = HTTPClientError::Code;
    struct Row {
        C code;
        const char* curlWords;
        const char* shown;
    };
    for (const Row& row : {
             Row{C::cannotConnectToHost,
                 "Failed to connect to 127.0.0.1 port 6599 after 0 ms: Connection refused",
                 "Network error: Could not connect to the server. Check your connection."},
             Row{C::networkConnectionLost, "transfer closed with outstanding read data remaining",
                 "Network error: The connection was lost before the reply was complete. Check your "
                 "connection."},
             Row{C::cannotFindHost, "Could not resolve host: api.example",
                 "Network error: The server could not be found. Check your connection."},
             Row{C::secureConnectionFailed, "SSL certificate problem: self-signed certificate",
                 "Network error: A secure connection to the server could not be made. Check your "
                 "connection."},
             Row{C::other, "Unsupported proxy syntax",
                 "Network error: The connection to the server failed. Check your connection."},
         }) {
        SCOPED_TRACE(row.curlWords);
        const GenerationError error = Networking::mapTransportError(HTTPClientError(row.code, row.curlWords));
        EXPECT_EQ(error.userMessage(), row.shown);
        // The description may hold more than the client's words, so their presence is checked and
        // not equality.
        EXPECT_NE(error.description().find(row.curlWords), std::string::npos) << error.description();
    }
}

// Runs one body through one splitter. Without the call to finish, a last line that has no
// terminator would be lost: "a\nb" would give "a" alone.
std::vector<std::string> split(const std::vector<std::string>& pieces) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    // The line arrives as a view, so it is copied into a string of its own. This handler returns
    // nothing, while the one in the stop test returns a StreamControl; feed and finish take both.
    auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& piece : pieces) splitter.feed(piece, collect);
    splitter.finish(collect);
    return lines;
}

TEST(LineSplitterTest, SplitsAtEveryTerminatorAcrossPieces) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        Lines lines;
    };
    // Blank lines are not handed on, which is why a body of terminators alone gives no lines. With
    // the pieces "a\r", "\nb\r" and "\n", the LF that opens a piece adds nothing to the line its
    // CR has already ended, so the result is a, b.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CR", {"a\rb\r"}, {"a", "b"}},
        {"CRLF with blank line", {"a\r\n\r\nb\r\n"}, {"a", "b"}},
        {"CRLF split across pieces", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"CR then CR is a blank line", {"a\r", "\rb"}, {"a", "b"}},
        {"line split mid-text", {"da", "ta: x", "y\n"}, {"data: xy"}},
        {"last line without terminator", {"a\nb"}, {"a", "b"}},
        {"LF CR is two terminators", {"a\n\rb"}, {"a", "b"}},
        {"only terminators", {"\r\n\n\r\r\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.pieces), c.lines);
    }

    // Byte by byte gives the same lines as all at once.
    std::string body = "x\r\n\r\ny\rz\n\nw";
    // Puts a piece boundary at every possible place, also between the CR and LF of one terminator.
    // Both sides should come to x, y, z, w.
    std::vector<std::string> bytes;
    for (char ch : body) bytes.emplace_back(1, ch);
    EXPECT_EQ(split(bytes), split({body}));
}

TEST(LineSplitterTest, InvalidUtf8IsReplaced) {
    // The byte FF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals are
    // broken before the b because a hex escape takes in every hex digit that follows it.
    EXPECT_EQ(split({"a\xff"
                     "b\n"}),
              std::vector<std::string>{"a\xEF\xBF\xBD"
                                       "b"});
    // A multi-byte character split across pieces stays whole.
    EXPECT_EQ(split({"\xC3", "\xA9\n"}), std::vector<std::string>{"\xC3\xA9"});
}

// A handler's stop ends the feeding: the rest of the piece is not handed on and feed says so.
TEST(LineSplitterTest, StopEndsTheFeeding) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto untilB = [&](std::string_view line) {
        lines.emplace_back(line);
        return line == "b" ? StreamControl::stop : StreamControl::proceed;
    };
    EXPECT_EQ(splitter.feed("a\nb\nc\n", untilB), StreamControl::stop);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
    // After a stop the splitter can be fed again. The unread "c" is gone rather than kept for
    // later: the next line is "d", as the final list shows.
    EXPECT_EQ(splitter.feed("d\n", untilB), StreamControl::proceed);
    EXPECT_EQ(splitter.finish(untilB), StreamControl::proceed);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "d"}));
}

}  // namespace
}  // namespace kelvra
