#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/ai_records.h"
#include "domain/entities/app_settings.h"
#include "domain/entities/media_generation.h"
#include "domain/entities/provider_descriptor.h"
#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class AIProviderChoice;
class APIKeyRowModel;
class SettingsManager;

// The status line under the provider choice.
struct ProviderStatusNote {
    std::string text;
    bool ready = false;  // drawn in the success colour; else in the warning colour

    friend bool operator==(const ProviderStatusNote&, const ProviderStatusNote&) = default;
};

// The AI provider tab of the settings: the registered providers with their key state, the
// active provider and its status, the text model of a key-based provider, one key row per
// provider that needs the user's key, and the media settings of the global record. Every edit
// takes effect at once: the provider through the provider manager (which stores it), everything
// else by assigning the whole settings record to the settings manager (which saves it).
//
// The provider list is read on the pool (reading a key from the keyring blocks) by refresh(),
// which the view runs each time the tab is shown and which every key row runs after a save or
// removal; a newer refresh supersedes an older one still under way. GUI thread only; the
// provider choice must be changed on the GUI thread while a model exists.
class AIProviderSettingsModel : public QObject {
    Q_OBJECT
public:
    // The OpenAI platform's page where a user makes an API key.
    static constexpr const char* kAPIKeysPage = "https://platform.openai.com/settings/organization/api-keys";
    static constexpr const char* kReadyText = "Ready — API key stored.";
    static constexpr const char* kAddKeyText = "Add an API key below to use this provider.";
    // The platform's own system model does not exist on this computer.
    static constexpr const char* kSystemModelText =
        "Not available on this computer (requires Apple Intelligence).";

    struct Services {
        SettingsManager* settings = nullptr;
        // Lists the providers; its key store (never null) holds their keys.
        AIProviderChoice* providers = nullptr;
        std::vector<ProviderModel> videoModels;   // the video provider's models, default first
        std::vector<ProviderModel> speechModels;  // the narration provider's models, default first
        QThreadPool* pool = nullptr;              // none: the global pool
    };

    // Both managers must outlive the model.
    explicit AIProviderSettingsModel(Services services, QObject* parent = nullptr);
    ~AIProviderSettingsModel() override;

    // -- providers
    // True until the first refresh has delivered its list.
    bool isLoading() const { return loading_; }
    // The providers in display order, as the last refresh found them.
    const std::vector<ProviderDescriptor>& providers() const { return providers_; }
    // Reads every provider's key state again and replaces the list. Returns at once.
    void refresh();

    // The active provider's id as the choice shows it: "apple-ondevice", "apple-pcc" or the
    // custom provider's id.
    std::string activeProviderValue() const;
    // Makes the provider with that id the active one (stored at once). Touches nothing else.
    void chooseProvider(const std::string& id);
    // The status line of the active provider; none while loading or when no listed provider has
    // the active id.
    std::optional<ProviderStatusNote> activeProviderNote() const;

    // -- text model: shown only while the active provider is a registered custom provider
    bool showsTextModels() const;
    // The active custom provider's models (empty when the section is not shown).
    std::vector<AIModel> textModels() const;

    // -- key rows, one per listed provider that needs the user's key, in list order
    std::vector<APIKeyRowModel*> keyRows() const;

    // -- the global settings record
    const AppSettings& settings() const;
    // Assigns a copy of the record changed by `edit` (saved by the settings manager).
    void editSettings(const std::function<void(AppSettings&)>& edit);

    const std::vector<ProviderModel>& videoModels() const { return services_.videoModels; }
    const std::vector<ProviderModel>& speechModels() const { return services_.speechModels; }
    // The note of the first model with that id; none for no id, an unlisted id or a model
    // without a note.
    static std::optional<std::string> modelNote(const std::vector<ProviderModel>& models,
                                                const std::optional<std::string>& id);

signals:
    // The provider list was replaced (key rows may have come or gone).
    void providersChanged();
    void activeProviderChanged();
    void settingsChanged();

private:
    void setProviders(std::vector<ProviderDescriptor> providers);

    Services services_;
    std::size_t tierListener_ = 0;
    bool loading_ = true;
    std::vector<ProviderDescriptor> providers_;
    std::map<std::string, APIKeyRowModel*> rows_;  // children, by provider id
    TaskSlot refresh_;
};

}  // namespace kelvra
