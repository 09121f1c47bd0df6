// Publishing a board as a course: preparing the sheet, the price and tag rules, the publish run
// with its media uploads and cancellation, and the diagnostic lines.

#include <sys/stat.h>

#include <clocale>
#include <locale>
#include <regex>

#include <QLocale>

#include <set>
#include "data/backend/publish_endpoints.h"
#include "domain/prompts/prompt_builder.h"
#include "publishing/publishing_fixture.h"
#include "shared/json.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra::test {
namespace {

using State = CoursePublishingModel::PublishingState;
const std::string kPayoutMessage =
    "Connect your Stripe account first (Account \u2192 Payouts on kelvra.example), then try again.";

// GoogleTest creates a new object for each test, so server, store and media folders aren't shared
// between tests. Table tests go further and build a separate PublishFixture per row.
class PublishingTest : public ::testing::Test, public PublishFixture {};

// ---- opening the sheet

TEST_F(PublishingTest, OpeningResetsFirstThenFillsCountsCategoriesHandleAndDrafts) {
    // Both children get text but just Light gets a narration, which is enough for the course to
    // list both formats.
    const Uuid board = addCourse("Photosynthesis", {"Light", "Chlorophyll"}, [](NodeInfo& n) {
        if (n.title == "Light") n.audioNarrationURL = "https://cdn.example/light.m4a";
        n.content = "Some text";
    });
    // Leftovers of an earlier opening and the user's switches.
    model->setPublishPrice("9");
    model->setPublishTags("old");
    model->setPublishOverride(false);
    model->setPublishIncludeMedia(false);
    // Replies are handed out in the order the drafts ask: overview, category, tags. The stray
    // spaces, quotes and newlines check that each draft is cleaned before it reaches the listing.
    provider->reply("  An overview.\n");
    provider->reply("\"Science\"\n");
    provider->reply("biology, plants");

    // 99 can't be mistaken for the expected zero, so the check fails if the signal doesn't fire.
    std::size_t requestsWhenShown = 99;
    State shown;
    // Copies the state at the moment the sheet appears. Looking after openAndWait() would show the
    // filled listing and hide whether the reset came first.
    QObject::connect(&status, &ExportStatusModel::showPublishSheetChanged, [&] {
        requestsWhenShown = backend.requestCount();
        shown = state();
    });
    openAndWait(board, "teachers");

    // The sheet is raised before any request goes out, so a slow server doesn't delay it; the old
    // price and tags must be gone by then.
    EXPECT_EQ(requestsWhenShown, 0u);
    EXPECT_EQ(shown.publishPrice, "");
    EXPECT_EQ(shown.publishTags, "");
    EXPECT_EQ(shown.publishCategory, "Other");
    EXPECT_TRUE(status.showPublishSheet());

    const State& s = state();
    // The two switches set to false above survive opening, unlike the price and tags.
    EXPECT_FALSE(s.publishOverride);
    EXPECT_FALSE(s.publishIncludeMedia);
    EXPECT_EQ(s.publishShopHandle, "ada_teaches");
    EXPECT_TRUE(s.publishHandleLocked);
    EXPECT_EQ(s.existingCategories,
              (std::vector<std::string>{"Science", "Languages", "Mathematics", "History", "Technology"}));
    // The root counts as a concept too: one root and two children make 3.
    EXPECT_EQ(s.publishIncludedCount, 3);
    EXPECT_EQ(s.publishTotalCount, 3);
    EXPECT_EQ(s.publishFormats, (std::vector<std::string>{"audio", "text"}));
    EXPECT_EQ(s.publishTitle, "Photosynthesis");
    EXPECT_EQ(s.publishOverview, "An overview.");
    EXPECT_EQ(s.publishCategory, "Science");
    EXPECT_EQ(s.publishTags, "biology, plants");
    EXPECT_FALSE(s.generating);
    EXPECT_FALSE(s.publishError);

    // The three drafts, one after another, from the builder's requests.
    const std::vector<std::string> titles{"Photosynthesis", "Light", "Chlorophyll"};
    // The category request carries the categories fetched from the server, so that fetch has to
    // end before the second draft begins. Comparing the whole list also checks the order and that
    // no further draft was made.
    EXPECT_EQ(provider->requests(),
              (std::vector<AIRequest>{PromptBuilder::buildCourseOverview(titles, "teachers", ""),
                                      PromptBuilder::buildCourseCategory(titles, s.existingCategories, ""),
                                      PromptBuilder::buildCourseTags(titles, "")}));
    // One draft at a time; overlapping drafts could take each other's queued replies.
    EXPECT_EQ(provider->mostAtOnce(), 1);
    const auto opened = log->find("[publish] publish sheet opened");
    ASSERT_TRUE(opened);
    // The log writes the board id in upper case, so the expected text is converted before
    // comparing.
    EXPECT_EQ(opened->details, "board=" + text::uppercased(board.toString()) +
                                   " audience=teachers \u2014 drafting overview/category/tags");
}

// The main window asks through the export status it shows: the listing is reset and prepared
// for that board before the sheet is raised, as when the model is asked directly.
TEST_F(PublishingTest, TheStatusRequestPreparesTheListingOfThatBoard) {
    const Uuid board = addCourse("Optics", {"Lenses"});
    backend.setConnectStatus(true, true);
    hasProvider = false;
    model->setPublishPrice("9");
    // Starts empty, so the comparison below fails if the sheet is not raised at all.
    std::optional<Uuid> boardWhenShown;
    QObject::connect(&status, &ExportStatusModel::showPublishSheetChanged,
                     [&] { boardWhenShown = state().publishGraphId; });
    QSignalSpy prepared(model.get(), &CoursePublishingModel::publishPrepared);
    status.openPublishSheet(board, "");
    // Checked before the event loop gets a turn, so the reset and the raising of the sheet must
    // both happen inside openPublishSheet(). Counts and title need the server and come after the
    // wait.
    EXPECT_EQ(boardWhenShown, board);
    EXPECT_TRUE(status.showPublishSheet());
    EXPECT_EQ(state().publishPrice, "");
    ASSERT_TRUE(prepared.wait(10000));
    EXPECT_EQ(state().publishIncludedCount, 2);
    EXPECT_EQ(state().publishTitle, "Optics");
}

TEST_F(PublishingTest, PayoutAccountNotReadyGivesTheMessageAndNoDrafts) {
    // Each arrange step breaks one thing in an otherwise ready fixture, so the row's name tells
    // which condition blocked the drafts.
    struct Row {
        const char* name;
        std::function<void(PublishFixture&)> arrange;
    };
    const std::vector<Row> rows{
        {"no status",
         [](PublishFixture& f) {
             f.backend.script("GET", "/api/stripe/connect/status", Answer::serverErrorPage());
         }},
        {"charges off", [](PublishFixture& f) { f.backend.setConnectStatus(true, false); }},
        {"charges absent", [](PublishFixture& f) { f.backend.setConnectStatus(true, std::nullopt); }},
        {"signed out", [](PublishFixture& f) { f.client->clearTokens(); }},
        {"network",
         [](PublishFixture& f) {
             // The body would say that charges are enabled, but the connection closes before it is
             // complete. A cut-off answer has to count as not ready.
             f.backend.script("GET", "/api/stripe/connect/status",
                              Answer::closedMidBody(200, "{\"chargesEnabled\":true}", 5));
         }},
    };
    for (const auto& row : rows) {
        PublishFixture f;
        const Uuid board = f.addCourse("Optics", {"Lenses"});
        row.arrange(f);
        f.openAndWait(board);
        EXPECT_EQ(f.state().publishError, kPayoutMessage) << row.name;
        EXPECT_FALSE(f.state().generating) << row.name;
        EXPECT_TRUE(f.provider->requests().empty()) << row.name;
        // The categories aren't requested either, so the payout check must come ahead of that
        // fetch. The sheet stays open to show the message.
        EXPECT_TRUE(f.backend.requests("GET", "/api/courses/categories").empty()) << row.name;
        EXPECT_TRUE(f.status.showPublishSheet()) << row.name;
    }
}

TEST_F(PublishingTest, NoHandleFailedCategoriesAndUnreadableBoard) {
    // This account is given no handle, which should leave the shop handle empty and open to
    // editing instead of locked.
    FakeAccount newcomer;
    newcomer.email = "new@example.com";
    newcomer.password = "pw";
    backend.addAccount(newcomer);
    const TokenPair pair = backend.issueTokens("new@example.com");
    client->setActiveAccount(std::string("new@example.com"));
    client->setTokens(pair.access, pair.refresh);
    // Three failures are combined here: no handle, no categories and no board. Opening must still
    // finish and signal that it is prepared.
    backend.script("GET", "/api/courses/categories", Answer::serverErrorPage());

    openAndWait(Uuid::random());  // no such board
    const State& s = state();
    EXPECT_EQ(s.publishShopHandle, "");
    EXPECT_FALSE(s.publishHandleLocked);
    EXPECT_TRUE(s.existingCategories.empty());
    EXPECT_EQ(s.publishIncludedCount, 0);
    EXPECT_EQ(s.publishTotalCount, 0);
    EXPECT_TRUE(s.publishFormats.empty());
    EXPECT_EQ(s.publishTitle, "");
    // Without the course's concepts nothing is drafted, and the sheet says why.
    EXPECT_TRUE(provider->requests().empty());
    EXPECT_FALSE(s.generating);
    ASSERT_TRUE(s.publishError);
    // Only the start of the message is compared; the whole text is printed if it differs.
    EXPECT_TRUE(s.publishError->starts_with("Couldn't read which concepts go into the course"))
        << *s.publishError;
    EXPECT_EQ(s.publishCategory, "Other");
    EXPECT_TRUE(log->find("Loading map for export failed"));
}

TEST_F(PublishingTest, MissingProviderOrKeyStopsBeforeDraftsWithCountsFilled) {
    const std::string noProvider =
        "Configure an AI provider to draft the course description, or type it manually below.";
    const std::string noKey =
        "No AI key set \u2014 the course description can't be drafted. Add an OpenAI key in Settings \u2192 "
        "AI "
        "Provider, or type the description manually below.";
    // The key is invalid in both rounds. With the provider missing as well, the expected message
    // is the one about the provider, so its presence has to be checked before its key.
    for (bool missing : {true, false}) {
        PublishFixture f;
        f.hasProvider = !missing;
        f.provider->keyValid = false;  // the system model's answer
        const Uuid board = f.addCourse("Optics", {"Lenses"});
        f.openAndWait(board);
        EXPECT_EQ(f.state().publishError, missing ? noProvider : noKey);
        EXPECT_FALSE(f.state().generating);
        EXPECT_EQ(f.state().publishTitle, "Optics");
        // The board was read before the check stopped the drafts, so the user can go on by hand
        // with title and counts in place.
        EXPECT_EQ(f.state().publishIncludedCount, 2);
        EXPECT_TRUE(f.provider->requests().empty());
    }
}

TEST_F(PublishingTest, ExcludedConceptsLeaveTheCountsFormatsAndDrafts) {
    const struct {
        const char* included;  // the one child left in the course; none: every child excluded
        std::vector<std::string> titles;
    } rows[] = {
        {"Lenses", {"Optics", "Lenses"}},
        {nullptr, {"Optics"}},
    };
    for (const auto& row : rows) {
        PublishFixture f;
        const Uuid board = f.addCourse("Optics", {"Lenses", "Prisms", "Mirrors"}, [&](NodeInfo& n) {
            // The null test comes first because a std::string must not be compared with a null
            // pointer. In the second row it makes the flag false for each child; the root isn't
            // passed to this function and stays included.
            n.includeInCourse = row.included && n.title == row.included;
            if (n.title == "Prisms") n.videoTutorialURL = "https://cdn.example/p.mp4";
        });
        f.openAndWait(board);
        // With Lenses kept, 2 of 4 concepts are included; with no child kept, 1 of 4. The total
        // still counts excluded concepts.
        EXPECT_EQ(f.state().publishIncludedCount, static_cast<int>(row.titles.size()));
        EXPECT_EQ(f.state().publishTotalCount, 4);
        EXPECT_TRUE(f.state().publishFormats.empty());  // the video belongs to an excluded concept
        // The first request is the overview draft, and its titles must leave out the excluded
        // concepts.
        EXPECT_EQ(f.provider->requests().front(), PromptBuilder::buildCourseOverview(row.titles, "", ""));
    }
}

TEST_F(PublishingTest, ReopeningClearsTheListingButKeepsTheSwitches) {
    const Uuid board = addCourse("Optics");
    openAndWait(board);
    model->setPublishPrice("12");
    model->setPublishTags("x");
    model->setPublishIncludeMedia(false);
    // Created before publishing, because the poster work follows the run and its signal could
    // otherwise be missed.
    QSignalSpy poster(model.get(), &CoursePublishingModel::posterFinished);
    ASSERT_TRUE(publishAndWait());
    ASSERT_TRUE(state().publishSuccess);
    // Waiting for the poster to end matters: a poster task still running could change the state
    // after the sheet is reopened and blur what the reset did.
    ASSERT_TRUE(poster.wait(10000));
    openAndWait(board);
    EXPECT_EQ(state().publishPrice, "");
    EXPECT_FALSE(state().publishSuccess);
    EXPECT_FALSE(state().publishCourseId);
    EXPECT_EQ(state().posterState, CoursePublishingModel::PosterState{});
    EXPECT_FALSE(state().publishIncludeMedia);
}

// Whitespace is trimmed first, then quote marks at both ends, and an empty result becomes nullopt.
// A quoted Science followed by a newline thus loses the newline, then its quotes. The marks
// needn't match: in the Physics row the leading single and the trailing double quote go, while the
// inner ones stay.
TEST(PublishingRules, DraftCleaning) {
    // 1,048,576 characters, to show that a long reply is cleaned without being cut.
    const std::string big(1 << 20, 'a');
    const struct {
        std::string reply;
        std::optional<std::string> cleaned;
    } rows[] = {
        {"\"Science\"\n", "Science"},
        {"  \"''\"  ", std::nullopt},
        {"", std::nullopt},
        {"'Physics' and \"more\"", "Physics' and \"more"},
        {"He said \"hi\" twice.", "He said \"hi\" twice."},
        {"\n\t  overview text \n", "overview text"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\"" + big + "\"", big},
    };
    // Rows are labelled by reply length, because printing the large one as a label would swamp the
    // output.
    for (const auto& row : rows)
        EXPECT_EQ(PublishCourseUseCase::cleanDraft(row.reply), row.cleaned) << row.reply.size();
}

TEST(PublishingRules, FormatsInFixedOrder) {
    // Empty content and absent content are different inputs here, but neither counts as text.
    auto node = [](bool video, bool audio, std::optional<std::string> content) {
        NodeInfo n = NodeInfo::makeNew("n", std::nullopt, 0, Clock::now());
        if (video) n.videoTutorialURL = "v";
        if (audio) n.audioNarrationURL = "a";
        n.content = std::move(content);
        return n;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(PublishCourseUseCase::detectFormats({}), V{});
    EXPECT_EQ(PublishCourseUseCase::detectFormats({node(false, false, "")}), V{});
    EXPECT_EQ(PublishCourseUseCase::detectFormats({node(false, true, "t")}), (V{"audio", "text"}));
    // The concepts come as text, video, audio, and the result must still be video, audio, text:
    // the order is fixed and does not follow the board.
    EXPECT_EQ(PublishCourseUseCase::detectFormats(
                  {node(false, false, "t"), node(true, false, {}), node(false, true, {})}),
              (V{"video", "audio", "text"}));
}

// ---- price and tags

// A facet with a decimal comma, as a German process locale has.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    // Grouping isn't overridden and the base's is empty, so this separator isn't written into
    // numbers; the decimal comma is what changes output.
    char do_thousands_sep() const override { return '.'; }
};

// Rounding comes before the range check, so 0.999 becomes 99.9, then 100 cents, and passes, while
// 50.009 becomes 5001 and is refused. Rounding also matters for 4.35, which times 100 is slightly
// under 435 in a double and would give 434 if truncated. The whole text must be a finite number:
// spaces, a currency sign or a comma refuse it.
TEST(PublishingRules, PriceRoundsToTheNearestCentThenChecksTheRange) {
    const struct {
        const char* text;
        std::optional<std::int64_t> cents;
    } table[] = {
        {"1", 100},
        {"50", 5000},
        {"1.00", 100},
        {"19.99", 1999},
        {"4.35", 435},
        {"9.95", 995},
        {"1e1", 1000},
        {"0.999", 100},
        {"50.004", 5000},
        {"50.009", std::nullopt},
        {"0.99", std::nullopt},
        {"50.01", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"$5", std::nullopt},
        {"5,00", std::nullopt},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"1e-400", std::nullopt},
        {"-5", std::nullopt},
        {"\t5", std::nullopt},
    };
    // Runs the whole table, so the same expectations can be repeated under another locale.
    auto check = [&] {
        for (const auto& row : table)
            EXPECT_EQ(CoursePublishingModel::acceptedPriceCents(row.text), row.cents) << row.text;
    };
    check();
    // The same under a German process locale.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // Qt keeps a default locale of its own, apart from the C++ one, so both are switched. Even
    // then 5,00 must stay refused and 19.99 must still give 1999.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    check();
    // Both locales are process-wide, so leaving them changed would reach later tests in the same
    // program.
    std::locale::global(before);
    QLocale::setDefault(QLocale::c());
}

TEST(PublishingRules, TagsSplitAtCommasTrimmedOfSpacesAndTabs) {
    using V = std::vector<std::string>;
    // The pieces are biology, plants, an empty one, one of blanks and a tab, and light. After
    // trimming, the two empty ones are dropped and three remain, in their order.
    EXPECT_EQ(CoursePublishingModel::splitTags(" biology , plants,, \t ,light"),
              (V{"biology", "plants", "light"}));
    EXPECT_EQ(CoursePublishingModel::splitTags(""), V{});
    // Duplicates are kept; splitting doesn't merge them.
    EXPECT_EQ(CoursePublishingModel::splitTags("a,a"), (V{"a", "a"}));
    // A newline neither separates tags nor is removed from inside one.
    EXPECT_EQ(CoursePublishingModel::splitTags("line\nbreak , x"), (V{"line\nbreak", "x"}));
}

TEST(PublishingRules, LogFiguresIgnoreTheProcessLocale) {
    // The locale takes ownership of the facet, so nothing deletes it here. global() returns the
    // locale it replaces, which is put back at the end.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // 1250 ms is exactly 1.25 s, a tie at one decimal place; the expected text is 1.2 with a
    // point, not 1.3 or 1,2.
    EXPECT_EQ(PublishCourseUseCase::seconds(std::chrono::milliseconds(1250)), "1.2");
    EXPECT_EQ(PublishCourseUseCase::seconds(std::chrono::seconds(0)), "0.0");
    // Whole units of 1024 bytes, with the remainder dropped: 1023 gives 0, and 1572864 / 1024
    // gives 1536, written without a group separator.
    EXPECT_EQ(PublishCourseUseCase::kilobytes(1023), "0");
    EXPECT_EQ(PublishCourseUseCase::kilobytes(1572864), "1536");
    std::locale::global(before);
}

// ---- the run

TEST_F(PublishingTest, RefusedPriceBlocksTheRunWithItsMessage) {
    const Uuid board = addCourse("Optics");
    for (const char* price : {"0.99", "50.01", "", "$5", "5,00", " 5"}) {
        // Opening the sheet again clears the previous round's error, so each price has to produce
        // the message itself.
        prepareListing(board, price);
        model->startPublish();
        // Checked straight after the call, without waiting: the price is judged inside
        // startPublish(), before any work goes to the pool.
        EXPECT_EQ(state().publishError, "Set a price between $1.00 and $50.00.") << price;
        EXPECT_FALSE(state().publishBusy) << price;
    }
    const auto blocked = log->find("[publish] publish blocked: price out of range");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->level, LogLevel::warning);
    // find() returns the earliest record, so this is the first price in the list, logged as typed.
    EXPECT_EQ(blocked->details, "0.99");
    EXPECT_TRUE(backend.requests("POST", "/api/courses").empty());
}

TEST_F(PublishingTest, ListingIsSentWithRoundedCentsSplitTagsAndTheLogLines) {
    const Uuid board = addCourse("Optics", {"Lenses"});
    prepareListing(board, "19.99");
    // The surrounding spaces and the newline have to be gone from the handle that is sent.
    model->setPublishShopHandle("  ada_teaches \n");
    model->setPublishIncludeMedia(false);
    ASSERT_TRUE(publishAndWait());

    const auto sent = backend.requests("POST", "/api/courses");
    ASSERT_EQ(sent.size(), 1u);
    const Json doc = json::parse(sent[0].body).value_or(Json());
    // 19.99 has to arrive as the integer 1999, not as a fraction.
    EXPECT_EQ(doc["priceCents"], 1999);
    EXPECT_EQ(doc["tags"], Json({"biology", "plants"}));
    EXPECT_EQ(doc["title"], "Light and Life");
    EXPECT_EQ(doc["sourceBoardUUID"], text::uppercased(board.toString()));
    EXPECT_EQ(doc["authorHandle"], "ada_teaches");
    // Neither this test nor the fixture touches that switch, so true is its default.
    EXPECT_EQ(doc["override"], true);

    EXPECT_EQ(state().publishSuccess,
              "Submitted for review! You'll get an email once it's approved \u2014 then it goes live on the "
              "Market.");
    EXPECT_FALSE(state().publishBusy);
    EXPECT_FALSE(state().publishProgress);
    EXPECT_EQ(state().publishProgressLabel, "");

    // These four must appear once each and in this order. The loop below filters out other
    // messages, so unrelated lines between them don't matter.
    const std::vector<std::string> wanted{"[publish] serialize started", "[publish] serialize finished",
                                          "[publish] publish POST /api/courses",
                                          "[publish] publish response"};
    std::vector<std::string> seen;
    for (const auto& m : log->messages())
        if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) seen.push_back(m);
    EXPECT_EQ(seen, wanted);
    // Two of two: the root and Lenses, neither of them excluded.
    EXPECT_EQ(log->find("[publish] serialize started")->details, "includeMedia=false concepts=2/2");
    // Sizes and times are matched by shape instead of value, since the document's length isn't
    // what is tested. regex_match must cover the whole text, so extra words would fail it.
    EXPECT_TRUE(std::regex_match(*log->find("[publish] serialize finished")->details,
                                 std::regex(R"(\d+ KB in \d+\.\d+s)")));
    EXPECT_TRUE(std::regex_match(*log->find("[publish] publish POST /api/courses")->details,
                                 std::regex(R"(\d+ KB override=true price=1999c)")));
    EXPECT_TRUE(std::regex_match(
        *log->find("[publish] publish response")->details,
        std::regex(R"(courseId=\S+ status=pending_review updated=false message=none total \d+\.\ds)")));
}

TEST_F(PublishingTest, OutcomeTableAndThePosterFlowStart) {
    // success and error are exclusive in each row, with {} for the one that must stay empty.
    // course says whether the server created or updated a course, and so whether the poster work
    // should start. In the fourth row the answer has no status, which is treated as live.
    const struct {
        const char* name;
        Answer answer;
        std::optional<std::string> success, error;
        bool course;
    } rows[] = {
        {"review new",
         Answer::json(200, R"({"course":{"id":"c1","status":"pending_review"},"updated":false})"),
         "Submitted for review! You'll get an email once it's approved \u2014 then it goes live on the "
         "Market.",
         {},
         true},
        {"review again",
         Answer::json(200, R"({"course":{"id":"c1","status":"pending_review"},"updated":true})"),
         "Resubmitted for review. You'll get an email once it's approved.",
         {},
         true},
        {"live new",
         Answer::json(200, R"({"course":{"id":"c1","status":"published"},"updated":false})"),
         "Published! It's now live on the Market.",
         {},
         true},
        {"live again",
         Answer::json(200, R"({"course":{"id":"c1"},"updated":true})"),
         "Course updated on the Market.",
         {},
         true},
        {"refused",
         Answer::error(400, "<b>Title</b> already taken"),
         {},
         "<b>Title</b> already taken",
         false},
    };
    for (const auto& row : rows) {
        PublishFixture f;
        const Uuid board = f.addCourse("Optics");
        f.prepareListing(board);
        f.model->setPublishIncludeMedia(false);
        f.backend.script("POST", "/api/courses", row.answer);
        // The attach request is scripted too, so the poster can end as ready with a known address.
        f.backend.script("POST", "/api/courses/{id}/poster-attach",
                         Answer::json(200, R"({"url":"/posters/c1.png"})"));
        QSignalSpy poster(f.model.get(), &CoursePublishingModel::posterFinished);
        ASSERT_TRUE(f.publishAndWait()) << row.name;
        EXPECT_EQ(f.state().publishSuccess, row.success) << row.name;
        // The server's refusal is kept word for word in the state, markup included.
        EXPECT_EQ(f.state().publishError, row.error) << row.name;
        if (row.course) {
            EXPECT_EQ(f.state().publishCourseId, "c1") << row.name;
            // The poster is waited for separately, because publishFinished doesn't cover it.
            ASSERT_TRUE(poster.wait(10000)) << row.name;
            EXPECT_EQ(f.state().posterState,
                      (CoursePublishingModel::PosterState{CoursePublishingModel::PosterState::Kind::ready,
                                                          "/posters/c1.png"}))
                << row.name;
        } else {
            // Without a course id there is nothing to attach a poster to, so its state keeps the
            // default.
            EXPECT_FALSE(f.state().publishCourseId) << row.name;
            EXPECT_EQ(f.state().posterState, CoursePublishingModel::PosterState{}) << row.name;
        }
    }
}

// ---- media

struct MediaCase : PublishingTest {
    // The course document the backend received.
    Json sentBoard() {
        const auto sent = backend.requests("POST", "/api/courses");
        // EXPECT instead of ASSERT, because ASSERT needs a function that returns void. The next
        // line therefore has to handle an empty list itself.
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? Json() : json::parse(sent[0].body).value_or(Json())["payload"];
    }
    // The concept of that document with this title.
    Json nodeTitled(const Json& boardDoc, const std::string& title) {
        for (const auto& map : boardDoc["maps"])
            for (const auto& node : map["nodes"])
                if (node["title"] == title) return node;
        // Reports the missing concept but goes on and returns a null document. Without this
        // failure, a check that a link is absent would pass for a concept that wasn't sent at all.
        ADD_FAILURE() << "no concept " << title;
        return Json();
    }
};

TEST_F(MediaCase, LocalVideoGoesUpInChunksAndARemoteNarrationStays) {
    // One full chunk and 1000 bytes more, which must make exactly two requests.
    const std::string bytes(PublishEndpoints::kMediaChunkBytes + 1000, 'v');
    const auto video = writeFile(videos / "lens.mp4", bytes);
    const Uuid board = addCourse("Optics", {"Lenses"}, [&](NodeInfo& n) {
        n.videoTutorialURL = "file://" + video.string();
        n.audioNarrationURL = "https://cdn.example/lens.m4a";
    });
    prepareListing(board);
    // The server answers with a path alone; the course must carry it joined to the server's base
    // address, as checked below.
    backend.script("POST", "/api/course-media/assemble", Answer::json(200, R"({"url":"/media/lens.mp4"})"));
    ASSERT_TRUE(publishAndWait());

    const auto chunks = backend.requests("POST", "/api/course-media/chunk");
    ASSERT_EQ(chunks.size(), 2u);
    // Joining the bodies in the order received gives back the file, which proves both the split
    // and the order.
    EXPECT_EQ(chunks[0].body + chunks[1].body, bytes);
    const auto assemble = backend.requests("POST", "/api/course-media/assemble");
    ASSERT_EQ(assemble.size(), 1u);
    EXPECT_EQ(assemble[0].queryValue("ext"), "mp4");
    const Json node = nodeTitled(sentBoard(), "Lenses");
    EXPECT_EQ(node["videoTutorialURL"], backend.baseUrl() + "/media/lens.mp4");
    // A link that is already remote is passed on unchanged and causes no upload.
    EXPECT_EQ(node["audioNarrationURL"], "https://cdn.example/lens.m4a");
    const auto ok = log->find("[publish] media upload ok");
    ASSERT_TRUE(ok);
    // The duration is exact because this test doesn't advance the manual clock.
    EXPECT_EQ(ok->details, "node=Lenses video lens.mp4 -> " + backend.baseUrl() + "/media/lens.mp4 in 0.0s");
}

TEST_F(MediaCase, UploadExtensionFollowsTheFileName) {
    // video picks both the folder and the field that holds the link. Upper case doesn't matter,
    // MOV and m4v go up as mp4, wav as m4a, and a picture in the video field keeps png.
    const struct {
        const char* file;
        bool video;
        const char* ext;
    } rows[] = {{"a.MOV", true, "mp4"},  {"b.PNG", true, "png"},  {"c.m4a", false, "m4a"},
                {"d.mp3", false, "mp3"}, {"e.wav", false, "m4a"}, {"f.m4v", true, "mp4"}};
    std::vector<std::string> titles;
    for (const auto& row : rows) writeFile((row.video ? videos : audio) / row.file, "bytes");
    // The board helper shapes children in list order, so a running index pairs each child with its
    // row.
    std::size_t i = 0;
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.file);
    const Uuid board = addCourse("Optics", names, [&](NodeInfo& n) {
        const auto& row = rows[i++];
        (row.video ? n.videoTutorialURL : n.audioNarrationURL) =
            "file://" + ((row.video ? videos : audio) / row.file).string();
    });
    prepareListing(board);
    ASSERT_TRUE(publishAndWait());
    // Uploads run on workers and needn't arrive in table order. A multiset ignores order yet keeps
    // repeats: mp4 and m4a are each wanted twice, which a plain set would hide.
    std::multiset<std::string> exts, wanted;
    for (const auto& r : backend.requests("POST", "/api/course-media/assemble"))
        exts.insert(*r.queryValue("ext"));
    for (const auto& row : rows) wanted.insert(row.ext);
    EXPECT_EQ(exts, wanted);
}

TEST_F(MediaCase, LinksOutsideTheMediaFoldersAreNeverUploaded) {
    TempDir elsewhere;
    // The name has an accepted video extension, so its location is the sole reason to refuse it.
    const auto secret = writeFile(elsewhere.path() / "id_key.mp4", "PRIVATE KEY");
    // The link itself lies in the video folder, so the path has to be resolved before it is
    // compared with the folder.
    std::filesystem::create_symlink(secret, videos / "escape.mp4");
    // Opening a FIFO for reading normally blocks until something writes to it, so the file's type
    // has to be checked or the run would hang.
    ASSERT_EQ(::mkfifo((videos / "pipe.mp4").c_str(), 0600), 0);
    writeFile(videos / "notes.txt", "text");
    // Each concept is named after the rule it tests. /dev/zero has no end, so reading it whole
    // would not finish. In the dotdot row three steps up from media/video leave the temporary
    // folder, and the path then goes down to the outside file. The httpx and single-slash rows
    // show that starting with http isn't enough to count as remote.
    const std::vector<std::pair<std::string, std::string>> links{
        {"outside", "file://" + secret.string()},
        {"link escaping", "file://" + (videos / "escape.mp4").string()},
        {"fifo", "file://" + (videos / "pipe.mp4").string()},
        {"device", "file:///dev/zero"},
        {"wrong kind", "file://" + (videos / "notes.txt").string()},
        {"dotdot", "file://" + (videos / ".." / ".." / "..").string() + "/" +
                       elsewhere.path().filename().string() + "/id_key.mp4"},
        {"httpx", "httpx://cdn.example/a.mp4"},
        {"http one slash", "http:/cdn.example/a.mp4"},
        {"other scheme", "ftp://cdn.example/a.mp4"},
        {"missing", "file://" + (videos / "gone.mp4").string()},
    };
    std::vector<std::string> titles;
    for (const auto& [name, link] : links) titles.push_back(name);
    std::size_t i = 0;
    const Uuid board =
        addCourse("Optics", titles, [&](NodeInfo& n) { n.videoTutorialURL = links[i++].second; });
    prepareListing(board);
    ASSERT_TRUE(publishAndWait());

    EXPECT_TRUE(backend.requests("POST", "/api/course-media/chunk").empty());
    EXPECT_TRUE(backend.requests("POST", "/api/course-media/assemble").empty());
    const Json doc = sentBoard();
    // The link must be removed, not sent as it stands: a local path would be useless to buyers and
    // would reveal the seller's folders.
    for (const auto& [name, link] : links)
        EXPECT_FALSE(nodeTitled(doc, name).contains("videoTutorialURL")) << name;
    // One failure line per link, so a refused link isn't dropped silently; publishing itself still
    // succeeds.
    EXPECT_EQ(log->count("[publish] media upload FAILED"), links.size());
    EXPECT_TRUE(state().publishSuccess);
}

TEST_F(MediaCase, FailedUploadStripsItsLinkAndLogs) {
    writeFile(videos / "lens.mp4", "video");
    const Uuid board = addCourse("Optics", {"Lenses"}, [&](NodeInfo& n) {
        n.videoTutorialURL = "file://" + (videos / "lens.mp4").string();
    });
    prepareListing(board);
    // The file is acceptable here, so the failure comes from the server. The log line must carry
    // its status and message, and the listing goes out without the video.
    backend.script("POST", "/api/course-media/chunk", Answer::error(500, "disk full"));
    ASSERT_TRUE(publishAndWait());
    EXPECT_FALSE(nodeTitled(sentBoard(), "Lenses").contains("videoTutorialURL"));
    const auto failed = log->find("[publish] media upload FAILED");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->details,
              "node=Lenses video lens.mp4 -> nil (link stripped) \u2014 HTTP 500: disk full in 0.0s");
    EXPECT_TRUE(state().publishSuccess);
}

// ---- cancelling

TEST_F(PublishingTest, CancelDuringUploadsEndsTheRunBeforeTheListing) {
    writeFile(videos / "lens.mp4", "video");
    const Uuid board = addCourse("Optics", {"Lenses"}, [&](NodeInfo& n) {
        n.videoTutorialURL = "file://" + (videos / "lens.mp4").string();
    });
    prepareListing(board);
    // The server holds the request without answering, which keeps the upload in progress until the
    // test acts.
    backend.script("POST", "/api/course-media/chunk", Answer::stalled());
    QSignalSpy finished(model.get(), &CoursePublishingModel::publishFinished);
    model->startPublish();
    // Cancelling once the server holds the request makes sure the run is inside the upload, not
    // still ahead of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() >= 1; }, 10000));
    model->cancelPublish();
    // cancelPublish() updates the sheet at once, without waiting for the worker. The finish signal
    // comes later, when the run has really ended, and must leave this message alone.
    EXPECT_EQ(state().publishError, "Publishing cancelled.");
    EXPECT_FALSE(state().publishBusy);
    EXPECT_FALSE(state().publishProgress);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(backend.requests("POST", "/api/courses").empty());
    // One line, though the cancel passes through both the model and the interrupted upload.
    EXPECT_EQ(log->count("[publish] publish cancelled"), 1u);
    EXPECT_EQ(state().publishError, "Publishing cancelled.");
    backend.release();
}

// Cancelled while the listing was on its way, the server may have it: the sheet says so in place
// of the bare "cancelled" (not a network error).
TEST_F(PublishingTest, CancelWhileTheListingIsSentSaysItMayAlreadyBeListed) {
    const Uuid board = addCourse("Optics");
    prepareListing(board);
    model->setPublishIncludeMedia(false);
    backend.script("POST", "/api/courses", Answer::stalled());
    QSignalSpy finished(model.get(), &CoursePublishingModel::publishFinished);
    model->startPublish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() >= 1; }, 10000));
    model->cancelPublish();
    // At first the plain text appears, because the sheet must react at once. The fuller message
    // replaces it when the run ends and reports that the listing had been on its way.
    EXPECT_EQ(state().publishError, "Publishing cancelled.");
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(state().publishError,
              "Publishing cancelled while the listing was being sent \u2014 it may already be on the Market. "
              "Publish again with \u201CUpdate existing listing\u201D on to replace it.");
    EXPECT_FALSE(state().publishSuccess);
    backend.release();
}

// The sheet closing during a run (Escape, its window) stops the run; when the listing was on its
// way, and so may be on the Market, the sheet comes back to say so; before the listing, it stays
// closed.
TEST_F(PublishingTest, ClosingTheSheetDuringARunStopsItAndSaysSoWhenTheListingMayBeOnTheMarket) {
    const Uuid board = addCourse("Optics");
    prepareListing(board);
    model->setPublishIncludeMedia(false);
    backend.script("POST", "/api/courses", Answer::stalled());
    // One spy serves both runs below; each wait() needs a new signal, so the first run's can't
    // satisfy the second wait.
    QSignalSpy finished(model.get(), &CoursePublishingModel::publishFinished);
    model->startPublish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() >= 1; }, 10000));
    ASSERT_TRUE(status.showPublishSheet());
    // Closing goes through the status object, not the model's cancel call, so this checks that the
    // model follows the sheet's visibility.
    status.setShowPublishSheet(false);
    EXPECT_FALSE(state().publishBusy) << "the run stops with the sheet";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(status.showPublishSheet()) << "the sheet comes back to say the listing may be listed";
    EXPECT_TRUE(state().publishError.value_or("").starts_with(
        "Publishing cancelled while the listing was being sent"));
    // Lets go of the held listing before the second run, which waits on the held count again.
    backend.release();

    // Closed while the media went up: nothing reached the Market, and the sheet stays closed.
    writeFile(videos / "lens.mp4", "video");
    const Uuid withMedia = addCourse("Lenses", {"Lens"}, [&](NodeInfo& n) {
        n.videoTutorialURL = "file://" + (videos / "lens.mp4").string();
    });
    prepareListing(withMedia);
    // The switch was turned off for the first run and survives reopening, so it has to be set back
    // for the upload to happen.
    model->setPublishIncludeMedia(true);
    backend.script("POST", "/api/course-media/chunk", Answer::stalled());
    model->startPublish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() >= 1; }, 10000));
    status.setShowPublishSheet(false);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(status.showPublishSheet());
    EXPECT_EQ(state().publishError, "Publishing cancelled.");
    // The server's record covers both runs, so a count of one means the second stopped before
    // sending its listing.
    EXPECT_EQ(backend.requests("POST", "/api/courses").size(), 1u) << "only the first run's listing";
    backend.release();
}

TEST_F(PublishingTest, ASecondRunAfterACancelKeepsItsBusyStateUntilItEnds) {
    const Uuid board = addCourse("Optics");
    prepareListing(board);
    model->setPublishIncludeMedia(false);
    // Stalled for two requests, one per run, so the second can't finish before the test has looked
    // at it.
    backend.script("POST", "/api/courses", Answer::stalled(), 2);
    QSignalSpy finished(model.get(), &CoursePublishingModel::publishFinished);
    model->startPublish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() >= 1; }, 10000));
    model->cancelPublish();
    model->startPublish();  // the second run
    // The first run ends (its transfer was stopped) while the second is still sending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, 10000));
    // The first run's late end must not touch the state that now belongs to the second: clearing
    // busy would allow a third run, and its cancel message would show in the wrong run.
    EXPECT_TRUE(state().publishBusy);
    EXPECT_FALSE(state().publishError);
    // Waits for both the second request and its hold, so that the release below answers the second
    // run and lets it succeed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return backend.requests("POST", "/api/courses").size() == 2 && backend.heldCount() >= 1; },
        10000));
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 2; }, 10000));
    EXPECT_FALSE(state().publishBusy);
    EXPECT_TRUE(state().publishSuccess);
}

}  // namespace
}  // namespace kelvra::test
