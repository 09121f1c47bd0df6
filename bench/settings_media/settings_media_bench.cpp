// The AI Provider tab saves the whole settings record at every keystroke of the custom video
// prompt: how long one save takes, and the longest keystroke of 200 typed into the field (each
// one saving the record and bringing the tab up to date) — typing stays smooth under 16 ms.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QThreadPool>
#include <algorithm>

#include "data/networking/curl_transport.h"
#include "data/services/ai/ai_provider_manager.h"
#include "data/services/ai/ai_provider_registry.h"
#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/stored_app_settings.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "domain/media/openai_media_models.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/settings/ai_provider_settings_model.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/views/settings/ai_provider_settings_view.h"
#include "support/in_memory_key_store.h"
#include "support/qt_bench_main.h"
#include "support/temp_home.h"

namespace {

using namespace kelvra;

// A settings record as a user who set everything has it, with a long custom prompt.
AppSettings fullRecord() {
    AppSettings s;
    s.videoCompose.style = VideoStyle::custom;
    s.videoCompose.customPrompt = std::string(2000, 'p');
    s.selectedVideoModelId = "sora-2-pro";
    s.selectedAudioModelId = "tts-1-hd";
    s.audioSpeed = 1.25;
    return s;
}

// One save of the whole record (encoded, written to a temporary file, synced and renamed over the
// preference file), beside 100 other preference keys.
void BM_SettingsSave(benchmark::State& state) {
    test::TempDir dir;
    UserDefaults defaults(dir / "preferences.json");
    UserDefaultsPreferenceStore store(defaults);
    for (int i = 0; i < 100; ++i)
        store.setString("pref.key." + std::to_string(i), "value " + std::to_string(i));
    AppSettings record = fullRecord();
    int i = 0;
    for (auto _ : state) {
        record.videoCompose.customPrompt.back() = static_cast<char>('a' + (++i % 26));
        AppSettingsStore::save(record, defaults);
    }
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// 200 keystrokes into the custom prompt of the shown tab; reports the longest one.
void BM_CustomPromptKeystrokes(benchmark::State& state) {
    test::TempDir dir;
    UserDefaults defaults(dir / "preferences.json");
    auto preferences = std::make_shared<UserDefaultsPreferenceStore>(defaults);
    for (int i = 0; i < 100; ++i)
        preferences->setString("pref.key." + std::to_string(i), "v" + std::to_string(i));
    SettingsManager settings(preferences, std::make_shared<StoredAppSettings>(defaults));
    settings.setSettings(fullRecord());
    auto keys = std::make_shared<test::InMemoryKeyStore>();
    AIProviderManager providers(AIProviderRegistry::makeDefault(keys, std::make_shared<CurlTransport>()),
                                keys, preferences);
    QThreadPool pool;
    AIProviderSettingsModel model({.settings = &settings,
                                   .providers = &providers,
                                   .videoModels = openai_media::videoModels(),
                                   .speechModels = openai_media::speechModels(),
                                   .pool = &pool});
    DesignEnvironment design;
    AIProviderSettingsView view(design, model, [](const QUrl&) {});
    view.resize(680, 600);
    view.show();
    if (!QTest::qWaitFor([&] { return !model.isLoading(); }))
        state.SkipWithError("the provider list never came");
    auto* prompt = view.findChild<QPlainTextEdit*>(QStringLiteral("setting-video-custom-prompt"));
    prompt->setFocus();
    prompt->moveCursor(QTextCursor::End);

    double longestMs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        for (int k = 0; k < 200; ++k) {
            clock.start();
            QTest::keyClick(prompt, static_cast<char>('a' + k % 26));
            QCoreApplication::processEvents();
            longestMs = std::max(longestMs, static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        prompt->setPlainText(QString::fromStdString(fullRecord().videoCompose.customPrompt));
    }
    state.counters["longest_keystroke_ms"] = longestMs;
    pool.waitForDone();
}
BENCHMARK(BM_CustomPromptKeystrokes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN();
