/*
 * Checks how analytics events are named, stripped of private metadata, stored, counted, exported
 * and reset, against an event store in memory. log() sanitizes the metadata and hands the event to
 * the repository; fetchAll(), count() and exportJSON() read back from there, with lists newest
 * first. The repository's fail flags make single operations fail, which shows that reset() lets
 * the error out while logging and reading swallow it. A null repository behaves like an empty
 * store.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "data/services/diagnostics/analytics_service.h"
#include "shared/json_read.h"
#include "support/memory_event_repository.h"

using namespace kelvra;

namespace {

// The store in memory, its clock at 2026-03-14 12:00:00.750 UTC.
std::shared_ptr<test::MemoryEventRepository> memoryRepository() {
    auto repo = std::make_shared<test::MemoryEventRepository>();
    // The three quarters of a second matter to the export test: rounding would turn 12:00:00.750
    // into 12:00:01, while cutting the fraction leaves 12:00:00.
    repo->clock = *parseIso8601("2026-03-14T12:00:00.750Z");
    return repo;
}

}  // namespace

TEST(AnalyticsService, EventNames) {
    const char* expected[] = {"app_launched", "graph_created",    "node_expanded", "node_deleted",
                              "chat_message", "export_workspace", "export_pdf",    "login",
                              "logout",       "memory_eviction"};
    // Names are matched by position, so the list above must follow the order allCases gives, and a
    // new event needs its name at the same place.
    const auto events = allCases<AnalyticsService::Event>();
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(AnalyticsService::eventName(events[i]), expected[i]);
}

TEST(AnalyticsService, SanitizeDropsSensitiveKeysAndCutsValues) {
    // A forbidden word counts anywhere inside a key: monkey goes like apiKey, and noteCount goes
    // although count alone stays. Keys that stay keep their spelling, so level and LEVEL remain
    // two entries.
    std::map<std::string, std::string> in{
        {"Title", "t"},
        {"apiKey", "k"},
        {"monkey", "m"},
        {"level", "p2"},
        {"LEVEL", "P3"},
        {"noteCount", "3"},
        {"userName", "u"},
        {"authorId", "a"},
        {"PHONE_no", "1"},
        {"count", std::string(300, 'x')},
        {"graphs", "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467"},
    };
    auto out = AnalyticsService::sanitize(in);
    EXPECT_EQ(
        out,
        (std::map<std::string, std::string>{
            {"level", "p2"}, {"LEVEL", "P3"}, {"count", std::string(120, 'x')}, {"graphs", in["graphs"]}}));
    // User-perceived characters, not bytes: an accented letter or an emoji family is one.
    std::string accented;
    for (int i = 0; i < 130; ++i) accented += "e\u0301";
    std::string family;
    for (int i = 0; i < 125; ++i) family += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Both values are over the limit of 120, by ten and by five. The accented letter takes 3 bytes
    // and the family 18, so 360 and 2,160 bytes must be left; counting bytes or code points would
    // leave less.
    auto cut = AnalyticsService::sanitize({{"a", accented}, {"b", family}});
    EXPECT_EQ(cut["a"], accented.substr(0, 120 * std::string("e\u0301").size()));
    EXPECT_EQ(cut["b"],
              family.substr(0, 120 * std::string("\U0001F468\u200D\U0001F469\u200D\U0001F467").size()));
    EXPECT_TRUE(AnalyticsService::sanitize({}).empty());

    // A kept value is scrubbed of credentials.
    auto scrubbed = AnalyticsService::sanitize(
        {{"error", "HTTP 401: Bearer abcdefghijklmnop"}, {"url", "https://h/x?token=sk-AbCdEfGhIjKlMnOpQr"}});
    EXPECT_EQ(scrubbed["error"], "HTTP 401: [REDACTED]");
    EXPECT_EQ(scrubbed["url"], "https://h/x?token=[REDACTED]");
}

TEST(AnalyticsService, LogsListsCountsAndResets) {
    auto repo = memoryRepository();
    AnalyticsService service(repo);
    service.log(AnalyticsService::Event::appLaunched);
    service.log(AnalyticsService::Event::memoryEviction, {{"level", "p2"}, {"title", "secret board"}});
    auto all = service.fetchAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].eventType, "memory_eviction");
    EXPECT_EQ(all[0].metadata, (std::map<std::string, std::string>{{"level", "p2"}}));
    EXPECT_EQ(all[1].eventType, "app_launched");
    EXPECT_TRUE(all[1].metadata.empty());
    EXPECT_EQ(service.count(), 2u);

    service.reset();
    EXPECT_TRUE(service.fetchAll().empty());
    EXPECT_EQ(service.count(), 0u);
    service.log(AnalyticsService::Event::login);
    EXPECT_EQ(service.count(), 1u);
}

TEST(AnalyticsService, ExportJsonNewestFirstWithSortedKeysAndWholeSeconds) {
    auto repo = memoryRepository();
    AnalyticsService service(repo);
    EXPECT_EQ(service.exportJSON(), "[]");
    service.log(AnalyticsService::Event::exportPDF);
    service.log(AnalyticsService::Event::memoryEviction, {{"level", "p1"}, {"b", "2"}});
    // Compared as exact text, which fixes the two-space indent, the alphabetical keys at both
    // levels and the empty object for an event without metadata.
    const std::string expected = R"([
  {
    "eventType": "memory_eviction",
    "metadata": {
      "b": "2",
      "level": "p1"
    },
    "timestamp": "2026-03-14T12:00:01Z"
  },
  {
    "eventType": "export_pdf",
    "metadata": {},
    "timestamp": "2026-03-14T12:00:00Z"
  }
])";
    EXPECT_EQ(service.exportJSON(), expected);
    auto parsed = json::parse(*service.exportJSON());
    ASSERT_TRUE(parsed && parsed->is_array());
    for (const auto& object : *parsed) {
        EXPECT_EQ(object.size(), 3u);
        EXPECT_FALSE(object.contains("id"));
    }
}

TEST(AnalyticsService, FailuresAndMissingRepository) {
    auto repo = memoryRepository();
    AnalyticsService service(repo);
    service.log(AnalyticsService::Event::login);
    // Reading still works at this point, so count() below sees the one login, without the dropped
    // logout.
    repo->failRecord = repo->failReset = true;
    EXPECT_NO_THROW(service.log(AnalyticsService::Event::logout));  // dropped silently
    EXPECT_THROW(service.reset(), std::runtime_error);              // reaches the caller unchanged
    EXPECT_EQ(service.count(), 1u);
    repo->failFetch = true;
    // A failed fetch looks the same to callers as an empty store, although a login was recorded.
    EXPECT_TRUE(service.fetchAll().empty());
    EXPECT_EQ(service.count(), 0u);
    EXPECT_EQ(service.exportJSON(), "[]");

    AnalyticsService none(nullptr);
    EXPECT_NO_THROW(none.log(AnalyticsService::Event::appLaunched, {{"level", "p1"}}));
    EXPECT_TRUE(none.fetchAll().empty());
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(none.exportJSON(), "[]");
    EXPECT_NO_THROW(none.reset());
}
