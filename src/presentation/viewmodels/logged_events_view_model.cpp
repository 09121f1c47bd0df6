/*
 * Runs the event log's work through two task slots, one shared by loads and resets and one for the
 * export, so an export and a list fetch do not replace each other. load() and reset() differ only
 * in the job they hand to fetch(), which raises the loading flag, starts the job and passes a good
 * result on to setRecords().
 */
#include "presentation/viewmodels/logged_events_view_model.h"

#include <algorithm>
#include <map>
#include <optional>

#include "domain/repositories/usage_event_log.h"

namespace kelvra {

LoggedEventsViewModel::LoggedEventsViewModel(std::shared_ptr<UsageEventLog> service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {}

LoggedEventsViewModel::~LoggedEventsViewModel() = default;

void LoggedEventsViewModel::load() {
    // The job captures its own reference to the service and not `this`, so the work on the pool
    // never reads the model's fields.
    fetch([service = service_](std::stop_token) {
        return service ? service->fetchAll() : std::vector<AnalyticsRecord>{};
    });
}

void LoggedEventsViewModel::reset() {
    fetch([service = service_](std::stop_token) {
        if (!service) return std::vector<AnalyticsRecord>{};
        try {
            service->reset();
        } catch (...) {  // the list is fetched either way: events that were not deleted still show
        }
        return service->fetchAll();
    });
}

void LoggedEventsViewModel::fetch(std::function<std::vector<AnalyticsRecord>(std::stop_token)> work) {
    setLoading(true);
    list_.start(this, std::move(work), [this](TaskResult<std::vector<AnalyticsRecord>> result) {
        setLoading(false);
        // fetchAll never throws (a failure reads as no events); anything else is a fault: keep
        // the list on show.
        if (result.ok()) setRecords(std::move(result).value());
    });
}

void LoggedEventsViewModel::exportEvents() {
    exporting_.start(
        this,
        [service = service_](std::stop_token) {
            return service ? service->exportJSON() : std::optional<std::string>{};
        },
        [this](TaskResult<std::optional<std::string>> result) {
            if (result.ok() && result.value()) emit exportReady(*result.value());
        });
}

std::vector<LoggedEventsViewModel::TypeCount> LoggedEventsViewModel::countsByType(
    const std::vector<AnalyticsRecord>& records) {
    std::map<std::string, std::size_t> counts;
    // For the types b, a, b, c the map holds a:1, b:2, c:1, and the sort gives b:2, a:1, c:1.
    for (const AnalyticsRecord& r : records) ++counts[r.eventType];
    std::vector<TypeCount> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;  // the map gave ascending types; the stable sort keeps them within a count
}

void LoggedEventsViewModel::setRecords(std::vector<AnalyticsRecord> records) {
    if (records == records_) return;
    records_ = std::move(records);
    // The counts are rebuilt before the signal, so a slot that reads typeCounts() finds them
    // matching records(). Equal records returned earlier, as their counts still hold.
    typeCounts_ = countsByType(records_);
    emit recordsChanged();
}

void LoggedEventsViewModel::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    emit loadingChanged();
}

}  // namespace kelvra
