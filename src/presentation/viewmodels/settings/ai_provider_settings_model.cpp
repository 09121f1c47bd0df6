/*
 * Keeps the provider list and its key rows in step with what the provider choice reports, and
 * passes edits of the settings on to the settings manager. refresh() has the list read in a task
 * and hands it to setProviders(), which stores it, reuses or replaces the rows and only then
 * signals. The active provider is not stored here: each question about it asks the provider choice
 * again, and a listener registered there leads to activeProviderChanged().
 */
#include "presentation/viewmodels/settings/ai_provider_settings_model.h"

#include <QMetaObject>

#include "domain/repositories/ai_provider.h"
#include "domain/repositories/ai_provider_choice.h"
#include "presentation/viewmodels/settings/api_key_row_model.h"
#include "presentation/viewmodels/shell/settings_manager.h"

namespace kelvra {
namespace {

// A text shorter than the prefix is simply unequal, since compare() cuts the range to the text's
// length: "app" does not start with "apple".
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

AIProviderSettingsModel::AIProviderSettingsModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), refresh_(services_.pool) {
    connect(services_.settings, &SettingsManager::settingsChanged, this,
            &AIProviderSettingsModel::settingsChanged);
    // AutoConnection emits at once when the listener is called on the model's own thread and
    // queues the signal otherwise.
    tierListener_ = services_.providers->onActiveTierChanged([this](const AIProviderTier&) {
        QMetaObject::invokeMethod(
            this, [this] { emit activeProviderChanged(); }, Qt::AutoConnection);
    });
}

// The listener holds a plain pointer to this model, so it must be removed before the model goes;
// the provider choice must still be alive here.
AIProviderSettingsModel::~AIProviderSettingsModel() {
    services_.providers->removeActiveTierListener(tierListener_);
}

void AIProviderSettingsModel::refresh() {
    // descriptorReader() is called here and only the reader it returns runs in the task, so the
    // work does not touch the model.
    refresh_.start(
        this, [read = services_.providers->descriptorReader()](std::stop_token) { return read(); },
        [this](TaskResult<std::vector<ProviderDescriptor>> result) {
            // descriptors() never throws; a superseded refresh is never delivered.
            if (!result.ok()) return;
            setProviders(std::move(result).value());
        });
}

// Rows are matched by provider id. With rows a and b and a new list of b and c, both needing a
// key, b's row moves to kept, c gets a new one, and a is what remains in rows_ after the loop.
void AIProviderSettingsModel::setProviders(std::vector<ProviderDescriptor> providers) {
    loading_ = false;
    providers_ = std::move(providers);
    std::map<std::string, APIKeyRowModel*> kept;
    for (const auto& descriptor : providers_) {
        if (!descriptor.requiresAPIKey) continue;
        auto it = rows_.find(descriptor.id);
        if (it != rows_.end()) {
            // The same row stays, with what it shows of its last save.
            it->second->setDescriptor(descriptor);
            kept.emplace(descriptor.id, it->second);
            rows_.erase(it);
        } else {
            kept.emplace(descriptor.id, new APIKeyRowModel(
                                            descriptor, services_.providers->keyStore(),
                                            [this] { refresh(); }, services_.pool, this));
        }
    }
    // Deletion waits for the event loop, so row pointers handed out by keyRows() are not freed in
    // the middle of this call, before providersChanged() tells the view to fetch new ones.
    for (auto& [id, gone] : rows_) gone->deleteLater();
    rows_ = std::move(kept);
    emit providersChanged();
}

std::string AIProviderSettingsModel::activeProviderValue() const {
    return services_.providers->activeTier().storedText();
}

// No signal is emitted here; activeProviderChanged() comes through the tier listener, so a change
// made elsewhere is announced the same way.
void AIProviderSettingsModel::chooseProvider(const std::string& id) {
    services_.providers->setActiveTier(AIProviderTier::fromStoredText(id));
}

std::optional<ProviderStatusNote> AIProviderSettingsModel::activeProviderNote() const {
    if (providers_.empty()) return std::nullopt;
    const std::string active = activeProviderValue();
    for (const auto& descriptor : providers_) {
        if (descriptor.id != active) continue;
        // Tested before the key state, because a provider that needs no key would otherwise read
        // as ready.
        if (startsWith(descriptor.id, "apple")) return ProviderStatusNote{kSystemModelText, false};
        const bool ready = !descriptor.requiresAPIKey || descriptor.hasConfiguredKey;
        return ProviderStatusNote{ready ? kReadyText : kAddKeyText, ready};
    }
    return std::nullopt;
}

bool AIProviderSettingsModel::showsTextModels() const {
    const AIProviderTier tier = services_.providers->activeTier();
    return tier.kind() == AIProviderTier::Kind::custom &&
           services_.providers->registeredProvider(tier.providerId()) != nullptr;
}

std::vector<AIModel> AIProviderSettingsModel::textModels() const {
    // This check has to come first: it establishes that the active tier is custom and its provider
    // registered, so the pointer used below is not null.
    if (!showsTextModels()) return {};
    return services_.providers->registeredProvider(services_.providers->activeTier().providerId())
        ->availableModels();
}

// Walks providers_ and not the map, which is sorted by id, to give the rows in list order.
// Providers without a row are passed over.
std::vector<APIKeyRowModel*> AIProviderSettingsModel::keyRows() const {
    std::vector<APIKeyRowModel*> out;
    for (const auto& descriptor : providers_) {
        auto it = rows_.find(descriptor.id);
        if (it != rows_.end()) out.push_back(it->second);
    }
    return out;
}

const AppSettings& AIProviderSettingsModel::settings() const {
    return services_.settings->settings();
}

// The edit works on a copy, so the manager receives all its changes in one assignment, and an edit
// that throws changes nothing.
void AIProviderSettingsModel::editSettings(const std::function<void(AppSettings&)>& edit) {
    AppSettings changed = services_.settings->settings();
    edit(changed);
    services_.settings->setSettings(changed);
}

std::optional<std::string> AIProviderSettingsModel::modelNote(const std::vector<ProviderModel>& models,
                                                              const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    for (const auto& model : models) {
        if (model.id == *id) return model.note;
    }
    return std::nullopt;
}

}  // namespace kelvra
