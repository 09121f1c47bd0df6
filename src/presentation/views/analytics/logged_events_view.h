#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "domain/repositories/analytics_event_repository.h"
#include "shared/date_time.h"

class QHBoxLayout;
class QListView;
class QStackedWidget;

namespace kelvra {

class AnalyticsService;
class Confirmations;
class DesignEnvironment;
class FileDialogs;
class LoggedEventDelegate;
class LoggedEventModel;
class ThemedLabel;

// The logged events window ("logged-events", "Logged Events"): exactly what the local usage-event
// log holds. A toolbar with the count and Refresh, Export… and Reset; a strip of counts by kind;
// then every event, newest first, with its relative time and metadata, or an empty state. The
// window keeps its own copy of the list and loads it each time it is shown, on Refresh and after
// a reset.
class LoggedEventsView : public QWidget {
    Q_OBJECT
public:
    LoggedEventsView(const DesignEnvironment& design, std::shared_ptr<AnalyticsService> service,
                     FileDialogs& fileDialogs, Confirmations& confirmations, QWidget* parent = nullptr);
    ~LoggedEventsView() override;

    // "0 events", "1 event", "2 events".
    static QString countText(std::size_t count);
    // One (type, count) per distinct type: larger counts first, equal counts by type.
    static std::vector<std::pair<std::string, std::size_t>> countsByType(
        const std::vector<AnalyticsRecord>& records);

    // The clock relative times are written against (tests pin it).
    void setNow(std::function<TimePoint()> now);
    LoggedEventModel& eventModel() const { return *events_; }

    void load();
    void exportEvents();
    void requestReset();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildToolbar(QWidget* root);
    void rebuildSummary();

    const DesignEnvironment& design_;
    std::shared_ptr<AnalyticsService> service_;
    FileDialogs& fileDialogs_;
    Confirmations& confirmations_;

    ThemedLabel* count_ = nullptr;
    QWidget* summary_ = nullptr;
    QHBoxLayout* chips_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QListView* list_ = nullptr;
    LoggedEventModel* events_ = nullptr;
    LoggedEventDelegate* delegate_ = nullptr;
};

}  // namespace kelvra
