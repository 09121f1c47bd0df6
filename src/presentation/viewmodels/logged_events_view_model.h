#pragma once

// The state behind the logged events window: the events of the local usage-event log on show
// (newest first), their counts by type, and whether a load is under way. The store work runs on
// the task pool; results come back on the GUI thread, and a newer load replaces an older one
// still under way. One model lives for the whole run, so the last list shows again at once
// when the window reopens. Lives on the GUI thread.

#include <QMetaType>
#include <QObject>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "domain/entities/analytics_record.h"
#include "presentation/tasks/task_slot.h"

namespace kelvra {

class UsageEventLog;

class LoggedEventsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<kelvra::AnalyticsRecord> records READ records NOTIFY recordsChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)

public:
    // One event type and how many events of it the list holds.
    using TypeCount = std::pair<std::string, std::size_t>;

    // Reads nothing yet: the list starts empty. Without a service every list is empty and
    // nothing is exported.
    explicit LoggedEventsViewModel(std::shared_ptr<UsageEventLog> service, QObject* parent = nullptr);
    ~LoggedEventsViewModel() override;

    const std::vector<AnalyticsRecord>& records() const { return records_; }
    // One entry per distinct type of records(): larger counts first, equal counts by type.
    const std::vector<TypeCount>& typeCounts() const { return typeCounts_; }
    bool isLoading() const { return loading_; }

    // Fetches every event; the list changes when the events differ.
    void load();
    // Deletes every event, then fetches the list again. A failed delete still fetches: events
    // that were not deleted keep showing.
    void reset();
    // Takes the JSON of every event (the service's export); exportReady carries it. Nothing
    // when the JSON cannot be written.
    void exportEvents();

    static std::vector<TypeCount> countsByType(const std::vector<AnalyticsRecord>& records);

signals:
    // Emitted only when the new value differs from the old one.
    void recordsChanged();
    void loadingChanged();
    void exportReady(const std::string& json);

private:
    void fetch(std::function<std::vector<AnalyticsRecord>(std::stop_token)> work);
    void setRecords(std::vector<AnalyticsRecord> records);
    void setLoading(bool loading);

    std::shared_ptr<UsageEventLog> service_;
    std::vector<AnalyticsRecord> records_;
    std::vector<TypeCount> typeCounts_;
    bool loading_ = false;
    TaskSlot list_;       // loads and resets: the list of events
    TaskSlot exporting_;  // the export's JSON
};

}  // namespace kelvra

Q_DECLARE_METATYPE(kelvra::AnalyticsRecord)
Q_DECLARE_METATYPE(std::vector<kelvra::AnalyticsRecord>)
