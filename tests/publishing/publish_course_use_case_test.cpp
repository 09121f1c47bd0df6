// Preparing a listing over fake ports: the steps in order on the main path, and the three
// failures that each end with a text for the user.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/repositories/ai_provider.h"
#include "domain/repositories/course_publishing.h"
#include "domain/repositories/course_source.h"
#include "domain/usecases/publish_course_use_case.h"

namespace kelvra::test {
namespace {

// Answers each call with a fixed value, so a test has nothing to script on the publishing side.
// The handle "ada" and the category "Science" come back as the first two lines of the recorded
// events; the listener has no callback for the payout status, so that answer leaves no line.
class FakePublishing final : public CoursePublishing {
public:
    std::optional<ConnectStatus> payoutStatus(std::stop_token) override { return ConnectStatus{true, true}; }
    std::optional<std::string> shopHandle(std::stop_token) override { return "ada"; }
    std::vector<std::string> courseCategories(std::stop_token) override { return {"Science"}; }
    std::string baseAddress() const override { return "https://kelvra.example"; }
    std::string uploadCourseMedia(std::string_view, std::string_view, std::stop_token) override {
        return "/m";
    }
    PublishResult publishCourse(const CourseListing&, std::string_view, const PublishProgress&,
                                std::stop_token) noexcept override {
        return {};
    }
    std::optional<std::string> attachCoursePoster(const std::string&, const std::string&, const std::string&,
                                                  const std::string&, const std::optional<std::string>&,
                                                  std::stop_token) override {
        return std::nullopt;
    }
};

class FakeCourses final : public CourseSource {
public:
    bool flagsReadable = true;
    std::vector<NodeInfo> nodes;
    // Keeps answering while the flags are unreadable, which is why the first failure case expects
    // a count of 0/2 and not 0/0.
    std::vector<NodeInfo> boardConcepts(const Uuid&) const override { return nodes; }
    std::vector<NodeInfo> includedConcepts(const Uuid&) const override {
        if (!flagsReadable) throw std::runtime_error("database is locked");
        // Just the first concept counts as included, so two nodes give "1/2" and the title of the
        // first. `front()` needs a non-empty list, which the constructor of PrepareCase provides.
        return {nodes.front()};
    }
    std::string courseDocument(const Uuid&, bool, const MediaResolver&) const override { return "{}"; }
    std::string videoStyle(const std::optional<Uuid>&) const override { return ""; }
};

// Replies with the request's own prompt kind; throws for the kinds named in `failing`.
class FakeProvider final : public AIProvider {
public:
    bool keyCheckThrows = false;
    std::vector<std::string> failing;  // "overview", "category", "tags"
    // Counts calls to `generate`, including those that throw, and doubles as the index of the next
    // draft's kind.
    int requests = 0;
    std::string providerId() const override { return "fake"; }
    std::string displayName() const override { return "Fake"; }
    AIResponse generate(const AIRequest& request, std::stop_token) override {
        const char* kinds[] = {"overview", "category", "tags"};
        // The kind comes from the order of the calls, not from the request: first overview, then
        // category, then tags. There are three kinds, so one provider can serve one `prepare()` at
        // most. The count goes up before the throw below, so after a failed overview the next call
        // still counts as the category.
        const std::string kind = kinds[requests++];
        for (const auto& f : failing)
            if (f == kind) throw std::runtime_error("provider failed");
        AIResponse response;
        // The draft is wrapped in spaces and quotes on purpose. The tests expect ` "tags draft" `
        // to arrive as `tags draft`, so they also check that the use case trims both.
        response.text = " \"" + kind + " draft\" ";
        (void)request;
        return response;
    }
    bool validateAPIKey() override {
        if (keyCheckThrows) throw std::runtime_error("network down");
        return true;
    }
    std::vector<AIModel> availableModels() const override { return {}; }
    void stream(const AIRequest&, const AIStreamHandler&, std::stop_token) override {}
};

// Holds the fakes by shared pointer, so a test can set their failures before `prepare()` and read
// the request count after it.
struct PrepareCase {
    std::shared_ptr<FakeCourses> courses = std::make_shared<FakeCourses>();
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::vector<std::string> events;

    PrepareCase() {
        // "Optics" must come first: the fake includes the front node alone, and the expected title
        // is taken from it.
        courses->nodes = {NodeInfo::makeNew("Optics", std::nullopt, 0, Clock::now()),
                          NodeInfo::makeNew("Lenses", std::nullopt, 1, Clock::now())};
    }

    // Runs the use case once and returns what the listener heard, one line per callback in the
    // order of the calls. The log is read as soon as the use case returns, so every callback must
    // have run by then. A second call on the same case would add to the old log.
    std::vector<std::string> prepare() {
        const PublishCourseUseCase useCase(PublishCourseUseCase::Dependencies{
            .publishing = std::make_shared<FakePublishing>(),
            .courses = courses,
            .providerResolver = [p = provider] { return std::shared_ptr<AIProvider>(p); },
            .logger = nullptr,
            .mediaFolders = {},
            .clock = nullptr,
        });
        // A missing value is logged as "none", which sets a draft that failed apart from one that
        // was written.
        auto text = [](const std::optional<std::string>& v) { return v.value_or("none"); };
        const PublishCourseUseCase::PrepareListener listener{
            .handle = [&](std::optional<std::string> h) { events.push_back("handle " + text(h)); },
            .categories = [&](std::vector<std::string> c) { events.push_back("categories " + c.at(0)); },
            .counts =
                [&](int included, int total, std::vector<std::string>, std::optional<std::string> title) {
                    // Gives for example "counts 1/2 Optics": included, total, title. The list of
                    // strings passed between them is left out of the line.
                    events.push_back("counts " + std::to_string(included) + "/" + std::to_string(total) +
                                     " " + text(title));
                },
            .overview = [&](std::optional<std::string> v) { events.push_back("overview " + text(v)); },
            .category = [&](std::optional<std::string> v) { events.push_back("category " + text(v)); },
            .tags = [&](std::optional<std::string> v) { events.push_back("tags " + text(v)); },
            .failed = [&](std::string message) { events.push_back("failed " + message); },
        };
        useCase.prepare(Uuid::random(), "", "kelvra.example", listener, {});
        return events;
    }
};

using Lines = std::vector<std::string>;

TEST(PublishCourseUseCase, PreparesTheListingStepByStep) {
    PrepareCase c;
    // The whole log is compared, so a step out of order, a repeated step or an extra "failed" line
    // breaks the test.
    EXPECT_EQ(c.prepare(), (Lines{"handle ada", "categories Science", "counts 1/2 Optics",
                                  "overview overview draft", "category category draft", "tags tags draft"}));
}

TEST(PublishCourseUseCase, EachFailureEndsWithATextForTheUser) {
    {  // the course's flags cannot be read: nothing counted as going, nothing drafted
        PrepareCase c;
        c.courses->flagsReadable = false;
        // The counts still arrive, with nothing included and no title, before the message. The
        // text of the exception stands in brackets inside the message.
        EXPECT_EQ(c.prepare(), (Lines{"handle ada", "categories Science", "counts 0/2 none",
                                      "failed Couldn't read which concepts go into the course (database is "
                                      "locked) \u2014 close this sheet and open it again."}));
        EXPECT_EQ(c.provider->requests, 0);
    }
    {  // the key check fails: its error, not "no key"
        PrepareCase c;
        c.provider->keyCheckThrows = true;
        const Lines events = c.prepare();
        // Looks at the last line alone, since the message must close the log; the count below
        // shows that no draft was asked for.
        EXPECT_EQ(events.back(),
                  "failed Couldn't check the AI key (network down) \u2014 try again, or type the course "
                  "description manually below.");
        EXPECT_EQ(c.provider->requests, 0);
    }
    {  // failed drafts stay empty and are named; the others are written
        PrepareCase c;
        c.provider->failing = {"overview", "tags"};
        // One failed draft does not stop the next: the category is written between two failures.
        // Both failed fields are named in a single message after the last draft, and the reason
        // they share is given once.
        EXPECT_EQ(c.prepare(),
                  (Lines{"handle ada", "categories Science", "counts 1/2 Optics", "overview none",
                         "category category draft", "tags none",
                         "failed Couldn't draft the overview and tags (provider failed) \u2014 fill them in "
                         "below."}));
    }
}

}  // namespace
}  // namespace kelvra::test
