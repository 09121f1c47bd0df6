/*
 * Backs the General tab: edits the settings record, shows the skills folder and runs the
 * usage-event jobs. Calls to the event log happen on the pool, while the result callbacks update
 * analyticsCount_ and analyticsBusy_ on the GUI thread and emit stateChanged(). Counting has its
 * own task slot; export and deletion share another, guarded by the busy flag so that one does not
 * start during the other. The methods allow for a null log, folder or library.
 */
#include "presentation/viewmodels/settings/general_settings_model.h"

#include "domain/repositories/skill_catalog.h"
#include "domain/repositories/skills_folder.h"
#include "domain/repositories/usage_event_log.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "shared/files.h"

namespace kelvra {

GeneralSettingsModel::GeneralSettingsModel(GeneralSettingsServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      count_(services_.pool),
      analyticsWork_(services_.pool) {}

GeneralSettingsModel::~GeneralSettingsModel() = default;

// `change` edits a local copy, so the manager gets the finished record in one call. It must not be
// empty: calling an empty function throws.
void GeneralSettingsModel::update(const std::function<void(AppSettings&)>& change) {
    AppSettings record = services_.settings->settings();
    change(record);
    services_.settings->setSettings(record);
}

QString GeneralSettingsModel::styleNote(AIResponseStyle style) {
    switch (style) {
        case AIResponseStyle::shortInformative:
            return QStringLiteral(
                "Tight professional expert summary \u2014 information-dense, no fluff or preamble.");
        case AIResponseStyle::longDetailed:
            return QStringLiteral(
                "Comprehensive deep-dive \u2014 6+ paragraphs with subheadings; nuances, edge cases, "
                "misconceptions.");
        case AIResponseStyle::manyExamples:
            return QStringLiteral(
                "Bullet-list examples + code snippets and function signatures for technical topics.");
        case AIResponseStyle::explainSimply:
            return QStringLiteral(
                "Like explaining to a complete beginner \u2014 tiny words, one everyday analogy, every term "
                "defined.");
        case AIResponseStyle::deepProfessional:
            return QStringLiteral(
                "Rigorous, authoritative expert analysis \u2014 precise terminology, first principles, no "
                "hand-holding.");
    }
    return {};
}

void GeneralSettingsModel::load() {
    count_.start(
        this,
        [analytics = services_.analytics](std::stop_token) { return analytics ? analytics->count() : 0; },
        [this](TaskResult<std::size_t> result) {
            // A failed count shows as 0, which also turns the export and reset buttons off.
            analyticsCount_ = result.ok() ? static_cast<int>(result.value()) : 0;
            // Emits stateChanged(), which announces the new count too.
            showSkillsFolder();
        });
}

bool GeneralSettingsModel::hasCustomSkillsFolder() const {
    return services_.skillsLocation && services_.skillsLocation->hasCustomFolder();
}

void GeneralSettingsModel::showSkillsFolder() {
    const auto folder = services_.skillsLocation ? services_.skillsLocation->resolvedFolder() : std::nullopt;
    skillsPath_ = folder ? QString::fromStdString(folder->string()) : QString::fromLatin1(kDefaultFolderText);
    emit stateChanged();
}

void GeneralSettingsModel::chooseSkillsFolder(FolderChooser& chooser) {
    if (!services_.skillsLocation) return;
    const auto folder = services_.skillsLocation->chooseFolder(chooser);
    if (!folder) return;
    // The library is switched before the signal, so listeners that read it find the new folder in
    // use.
    if (services_.skillLibrary) services_.skillLibrary->setDirectory(*folder);
    showSkillsFolder();
}

void GeneralSettingsModel::resetSkillsFolder() {
    if (!services_.skillsLocation) return;
    // Must precede resolvedFolder() below, which is to answer with the default folder.
    services_.skillsLocation->resetToDefault();
    if (services_.skillLibrary)
        services_.skillLibrary->setDirectory(services_.skillsLocation->resolvedFolder());
    showSkillsFolder();
}

void GeneralSettingsModel::setBusy(bool busy) {
    if (analyticsBusy_ == busy) return;
    analyticsBusy_ = busy;
    emit stateChanged();
}

void GeneralSettingsModel::exportAnalytics(std::function<std::optional<std::filesystem::path>()> askPath) {
    // A second start on the shared slot would supersede the running job's delivery, so presses
    // during a job are ignored.
    if (analyticsBusy_) return;
    setBusy(true);
    analyticsWork_.start(
        this,
        [analytics = services_.analytics](std::stop_token) {
            return analytics ? analytics->exportJSON() : std::optional<std::string>();
        },
        [this, askPath = std::move(askPath)](TaskResult<std::optional<std::string>> result) {
            // Both early returns lower the flag, as the write's callback does; a path that missed
            // it would leave export and reset refused from then on.
            if (!result.ok() || !result.value()) return setBusy(false);
            // Asked only once there are bytes to save; the flag stays up while the user decides.
            const auto path = askPath ? askPath() : std::nullopt;
            if (!path) return setBusy(false);
            analyticsWork_.start(
                this,
                [bytes = std::move(*result.value()), file = *path](std::stop_token) {
                    files::writeAtomically(file, bytes, 0600);
                },
                // A failed write is dropped, as the export's other failures are.
                [this](TaskResult<void>) { setBusy(false); });
        });
}

void GeneralSettingsModel::resetAnalytics() {
    if (analyticsBusy_) return;
    setBusy(true);
    analyticsWork_.start(
        this,
        [analytics = services_.analytics](std::stop_token) -> std::size_t {
            if (!analytics) return 0;
            try {
                analytics->reset();
            } catch (...) {
                // A failed deletion is not reported: the count read next shows what is still stored.
            }
            // Counted even after a failed deletion: with 40 events stored and none deleted, the
            // tab shows 40 again. If counting itself throws, the old number stays.
            return analytics->count();
        },
        [this](TaskResult<std::size_t> result) {
            if (result.ok()) analyticsCount_ = static_cast<int>(result.value());
            // Set directly rather than through setBusy(), so that count and flag go out in one
            // signal.
            analyticsBusy_ = false;
            emit stateChanged();
        });
}

void GeneralSettingsModel::resetAllData() {
    if (services_.resetAllData) services_.resetAllData();
}

}  // namespace kelvra
