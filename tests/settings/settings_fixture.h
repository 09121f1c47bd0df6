/*
 * Builds the objects a settings test needs over the preference file and an exchangeable key store,
 * and adds small helpers that find widgets, wait for loading and read combo boxes. The service
 * bundles hold pointers into one SettingsRun, and the window also gets a callback that appends to
 * its list of opened addresses. A run must therefore outlive the windows and models made from it.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <memory>
#include <vector>

#include "data/networking/curl_transport.h"
#include "data/services/ai/ai_provider_manager.h"
#include "data/services/secrets/stored_app_settings.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "domain/media/openai_media_models.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/settings/ai_provider_settings_model.h"
#include "presentation/viewmodels/settings/api_key_row_model.h"
#include "presentation/viewmodels/settings/settings_router.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/views/settings/ai_provider_settings_view.h"
#include "presentation/views/settings/api_key_row.h"
#include "presentation/views/settings/settings_view.h"
#include "support/in_memory_key_store.h"
#include "support/task_waits.h"

namespace kelvra::test {

// One run of the application as far as the settings window sees it: the real preference file
// of the test's home, the settings manager, the default provider registry over `keys`, the
// run's settings router and a pool of its own for key store work.
class SettingsRun {
public:
    // The parameter hides the member of the same name and is empty after the move, so the later
    // initializers read this->keys. This works because keys and preferences are declared before
    // providers, and members are initialised in declaration order.
    explicit SettingsRun(std::shared_ptr<APIKeyStore> keys = std::make_shared<InMemoryKeyStore>())
        : keys(std::move(keys)),
          providers(AIProviderRegistry::makeDefault(this->keys, std::make_shared<CurlTransport>()),
                    this->keys, preferences) {}

    // The pool is declared first and so destroyed last. Work still queued could otherwise touch
    // members that are already gone.
    ~SettingsRun() { settle(pool); }

    SettingsWindowServices services() {
        return {.router = &router,
                .settings = &settings,
                .providers = &providers,
                .videoModels = openai_media::videoModels(),
                .speechModels = openai_media::speechModels(),
                .openUrl = [this](const QUrl& url) { opened.push_back(url); },
                .pool = &pool};
    }
    AIProviderSettingsModel::Services modelServices() {
        return {.settings = &settings,
                .providers = &providers,
                .videoModels = openai_media::videoModels(),
                .speechModels = openai_media::speechModels(),
                .pool = &pool};
    }
    // A settings window, shown.
    std::unique_ptr<SettingsView> openWindow(DesignEnvironment& design) {
        // The caller owns the window and has to drop it before this run.
        auto window = std::make_unique<SettingsView>(design, services());
        window->show();
        return window;
    }

    TaskPool pool;
    UserDefaults defaults = UserDefaults::standard();
    std::shared_ptr<UserDefaultsPreferenceStore> preferences =
        std::make_shared<UserDefaultsPreferenceStore>(defaults);
    SettingsManager settings{preferences, std::make_shared<StoredAppSettings>(defaults)};
    std::shared_ptr<APIKeyStore> keys;
    AIProviderManager providers;
    SettingsRouter router;
    std::vector<QUrl> opened;
};

template <class T = QWidget>
T* part(QWidget* root, const QString& name) {
    // Searches the whole subtree by object name and gives null when no descendant of type T has
    // that name.
    return root->findChild<T*>(name);
}

// Waits until the AI provider tab has a provider list.
inline bool waitLoaded(const AIProviderSettingsModel& model) {
    // Runs the event loop while it waits and returns false on a time-out, so callers should assert
    // the result.
    return QTest::qWaitFor([&] { return !model.isLoading(); });
}

inline QStringList itemTexts(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

}  // namespace kelvra::test
