/*
 * Drives a view model that lists logged analytics events, through a real AnalyticsService over an
 * in-memory repository. Loading, resetting and exporting return before their results arrive, so
 * the tests call test::settle() before they read the outcome. The signal spies count emissions,
 * which tells a list that changed from one that was merely read again.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "data/services/diagnostics/analytics_service.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "support/memory_event_repository.h"
#include "support/task_waits.h"

namespace kelvra {
namespace {

// Keeps the order of the records, so one comparison checks both which events are listed and how
// they are sorted.
std::vector<std::string> typesOf(const std::vector<AnalyticsRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.eventType);
    return out;
}

// Members are built in the order declared: the service needs the repository, the model needs the
// service, and the spies connect to a finished model. They are destroyed in reverse, so no spy
// outlives the model.
struct EventsFixture {
    std::shared_ptr<test::MemoryEventRepository> repository = std::make_shared<test::MemoryEventRepository>();
    std::shared_ptr<AnalyticsService> service = std::make_shared<AnalyticsService>(repository);
    LoggedEventsViewModel model{service};
    QSignalSpy recordsSpy{&model, &LoggedEventsViewModel::recordsChanged};
    QSignalSpy loadingSpy{&model, &LoggedEventsViewModel::loadingChanged};
    QSignalSpy exportSpy{&model, &LoggedEventsViewModel::exportReady};
};

TEST(LoggedEventsViewModel, LoadsOffTheGuiThreadNewestFirstWithCountsByType) {
    EventsFixture f;
    // nodeExpanded is logged first, fourth and fifth, so the newest-first list must end with it
    // and its count must be 3.
    for (auto e : {AnalyticsService::Event::nodeExpanded, AnalyticsService::Event::login,
                   AnalyticsService::Event::appLaunched, AnalyticsService::Event::nodeExpanded,
                   AnalyticsService::Event::nodeExpanded, AnalyticsService::Event::chatMessage})
        f.service->log(e);
    EXPECT_TRUE(f.model.records().empty());  // reads nothing until asked

    f.model.load();
    EXPECT_TRUE(f.model.isLoading());
    EXPECT_TRUE(f.model.records().empty());  // the result comes back later, queued
    test::settle();
    EXPECT_FALSE(f.model.isLoading());
    // Loading turned on and then off: two changes for one load.
    EXPECT_EQ(f.loadingSpy.count(), 2);
    EXPECT_EQ(f.recordsSpy.count(), 1);
    EXPECT_EQ(typesOf(f.model.records()),
              (std::vector<std::string>{"chat_message", "node_expanded", "node_expanded", "app_launched",
                                        "login", "node_expanded"}));
    // The larger count first whatever its name; equal counts in ascending order of name.
    using TC = LoggedEventsViewModel::TypeCount;
    EXPECT_EQ(
        f.model.typeCounts(),
        (std::vector<TC>{{"node_expanded", 3}, {"app_launched", 1}, {"chat_message", 1}, {"login", 1}}));

    // The same events again: no change announced. A new one: announced.
    f.model.load();
    test::settle();
    EXPECT_EQ(f.recordsSpy.count(), 1);
    f.service->log(AnalyticsService::Event::logout);
    f.model.load();
    test::settle();
    EXPECT_EQ(f.recordsSpy.count(), 2);
    EXPECT_EQ(f.model.records().front().eventType, "logout");
    // QObject::property() gives an invalid value for an undeclared name, so this proves that
    // records is a declared property.
    EXPECT_TRUE(f.model.property("records").isValid());
}

TEST(LoggedEventsViewModel, ResetDeletesThenLoadsAndAFailedResetStillLoads) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "reset fails" : "reset succeeds");
        EventsFixture f;
        f.service->log(AnalyticsService::Event::login);
        f.model.load();
        test::settle();
        f.repository->failReset = fails;
        f.service->log(AnalyticsService::Event::logout);  // logged after the list was loaded
        f.model.reset();
        test::settle();
        // After a failed reset both rows remain. "logout" was logged after the first load, so
        // seeing it here proves that the list was read again and not just left as it was.
        const std::vector<std::string> expected =
            fails ? std::vector<std::string>{"logout", "login"} : std::vector<std::string>{};
        EXPECT_EQ(typesOf(f.model.records()), expected);
        EXPECT_EQ(f.repository->rows.empty(), !fails);
        EXPECT_FALSE(f.model.isLoading());
    }
}

// A reset asked for while a load is still under way wins: the load's older list never shows.
TEST(LoggedEventsViewModel, TheLatestRequestWins) {
    EventsFixture f;
    f.service->log(AnalyticsService::Event::login);
    f.service->log(AnalyticsService::Event::logout);
    f.model.load();
    // Called with no settle() in between, so the load has not delivered its result yet.
    f.model.reset();
    test::settle();
    EXPECT_TRUE(f.model.records().empty());
    EXPECT_EQ(f.recordsSpy.count(), 0);  // the two events were never on show
    EXPECT_FALSE(f.model.isLoading());
}

TEST(LoggedEventsViewModel, ExportCarriesTheServicesJson) {
    EventsFixture f;
    f.service->log(AnalyticsService::Event::exportPDF, {{"pages", "3"}});
    f.model.exportEvents();
    EXPECT_EQ(f.exportSpy.count(), 0);
    test::settle();
    // Stops here if nothing was emitted, as the next line reads the first emission.
    ASSERT_EQ(f.exportSpy.count(), 1);
    EXPECT_EQ(f.exportSpy.at(0).at(0).value<std::string>(), *f.service->exportJSON());

    // Without a service: nothing to show, nothing to export.
    LoggedEventsViewModel none(nullptr);
    QSignalSpy noneExport(&none, &LoggedEventsViewModel::exportReady);
    // Each request must end quietly: no export signal, and no loading state left on.
    none.load();
    none.reset();
    none.exportEvents();
    test::settle();
    EXPECT_TRUE(none.records().empty());
    EXPECT_EQ(noneExport.count(), 0);
    EXPECT_FALSE(none.isLoading());
}

}  // namespace
}  // namespace kelvra
