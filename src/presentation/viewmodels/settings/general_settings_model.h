#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "domain/entities/app_settings.h"
#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class UsageEventLog;
class FolderChooser;
class SettingsManager;
class SkillCatalog;
class SkillsFolder;

// What the General tab works with; everything must outlive the model.
struct GeneralSettingsServices {
    SettingsManager* settings = nullptr;
    std::shared_ptr<SkillsFolder> skillsLocation;
    std::shared_ptr<SkillCatalog> skillLibrary;
    std::shared_ptr<UsageEventLog> analytics;
    // Deletes the store and the preferences and quits; none: nothing happens.
    std::function<void()> resetAllData;
    QThreadPool* pool = nullptr;  // none: the global pool
};

// The General tab's state beyond the settings record: the skills folder shown, the number of
// stored usage events and whether an export or a deletion of them is running. The record and the
// appearance are read and written straight through the settings manager. GUI thread only; the
// usage-event work runs on the pool.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultFolderText = "Default (app folder)";
    static constexpr const char* kExportFileName = "Solvarine_Analytics.json";

    explicit GeneralSettingsModel(GeneralSettingsServices services, QObject* parent = nullptr);
    ~GeneralSettingsModel() override;

    SettingsManager& settings() const { return *services_.settings; }
    // Writes one field: a copy of the record with `change` applied goes back to the manager.
    void update(const std::function<void(AppSettings&)>& change);

    // The note under the style picker.
    static QString styleNote(AIResponseStyle style);

    // Runs each time the tab is shown: counts the usage events on the pool, then shows the
    // skills folder.
    void load();

    int analyticsCount() const { return analyticsCount_; }
    bool analyticsBusy() const { return analyticsBusy_; }
    // Whether the export and reset buttons accept a press.
    bool analyticsActionsEnabled() const { return !analyticsBusy_ && analyticsCount_ > 0; }
    QString skillsPath() const { return skillsPath_; }
    bool hasCustomSkillsFolder() const;

    // Asks for a folder; a chosen one becomes the library's folder (its cached skills
    // forgotten). A cancel changes nothing.
    void chooseSkillsFolder(FolderChooser& chooser);
    // Forgets the chosen folder and makes the default one the library's.
    void resetSkillsFolder();

    // Exports the usage events on the pool, asks `askPath` (on the GUI thread) where to save them
    // and writes the file atomically on the pool. No bytes, a cancel or a failed write end the
    // export quietly; busy until it ends.
    void exportAnalytics(std::function<std::optional<std::filesystem::path>()> askPath);
    // Deletes the usage events on the pool (a failure is dropped) and counts them again.
    void resetAnalytics();

    void resetAllData();

signals:
    // The count, the busy state or the skills folder changed.
    void stateChanged();

private:
    void setBusy(bool busy);
    void showSkillsFolder();

    GeneralSettingsServices services_;
    int analyticsCount_ = 0;
    bool analyticsBusy_ = false;
    QString skillsPath_;
    TaskSlot count_;
    TaskSlot analyticsWork_;
};

}  // namespace kelvra
