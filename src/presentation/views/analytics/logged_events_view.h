#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "shared/date_time.h"

class QHBoxLayout;
class QListView;
class QStackedWidget;

namespace kelvra {

class Confirmations;
class DesignEnvironment;
class FileDialogs;
class LoggedEventDelegate;
class LoggedEventModel;
class LoggedEventsViewModel;
class ThemedLabel;

// The logged events window ("logged-events", "Logged Events"): exactly what the local usage-event
// log holds. A toolbar with the count and Refresh, Export… and Reset; a strip of counts by kind;
// then every event, newest first, with its relative time and metadata, or an empty state.
// Everything goes through the run's one view model: the window asks it to load each time it is
// shown, on Refresh and after a reset, and shows the list it holds.
class LoggedEventsView : public QWidget {
    Q_OBJECT
public:
    LoggedEventsView(const DesignEnvironment& design, LoggedEventsViewModel& model, FileDialogs& fileDialogs,
                     Confirmations& confirmations, QWidget* parent = nullptr);
    ~LoggedEventsView() override;

    // "0 events", "1 event", "2 events".
    static QString countText(std::size_t count);

    // The clock relative times are written against (tests pin it).
    void setNow(std::function<TimePoint()> now);
    LoggedEventModel& eventModel() const { return *events_; }

    void load();
    void exportEvents();
    void requestReset();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QWidget* root);
    void showRecords();
    void rebuildSummary();
    void saveExport(const std::string& json);

    const DesignEnvironment& design_;
    LoggedEventsViewModel& model_;
    FileDialogs& fileDialogs_;
    Confirmations& confirmations_;

    ThemedLabel* count_ = nullptr;
    QWidget* summary_ = nullptr;
    QHBoxLayout* chips_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* focusListWhenFilled_ = nullptr;  // Refresh, while it holds the opening focus
    LoggedEventModel* events_ = nullptr;
    LoggedEventDelegate* delegate_ = nullptr;
};

}  // namespace kelvra
