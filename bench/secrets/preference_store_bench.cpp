// The preference database reads and rewrites its whole file on every call: how long one read
// and one write take with a realistic number of keys and a stored settings document.
#include <benchmark/benchmark.h>

#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "support/temp_home.h"

namespace {

using namespace kelvra;

void fill(UserDefaults& defaults, int keys) {
    UserDefaultsPreferenceStore store(defaults);
    for (int i = 0; i < keys; ++i)
        store.setString("pref.key." + std::to_string(i), "value " + std::to_string(i));
    AppSettingsStore::save(AppSettings{}, defaults);
}

void BM_PreferenceRead(benchmark::State& state) {
    test::TempDir dir;
    UserDefaults defaults(dir / "preferences.json");
    fill(defaults, static_cast<int>(state.range(0)));
    UserDefaultsPreferenceStore store(defaults);
    for (auto _ : state) benchmark::DoNotOptimize(store.string("pref.key.3"));
}
BENCHMARK(BM_PreferenceRead)->Arg(10)->Arg(100);

void BM_PreferenceWrite(benchmark::State& state) {
    test::TempDir dir;
    UserDefaults defaults(dir / "preferences.json");
    fill(defaults, static_cast<int>(state.range(0)));
    UserDefaultsPreferenceStore store(defaults);
    int i = 0;
    for (auto _ : state) store.setString("pref.key.3", std::to_string(++i));
}
BENCHMARK(BM_PreferenceWrite)->Arg(10)->Arg(100);

void BM_AppSettingsLoad(benchmark::State& state) {
    test::TempDir dir;
    UserDefaults defaults(dir / "preferences.json");
    fill(defaults, 10);
    for (auto _ : state) benchmark::DoNotOptimize(AppSettingsStore::load(defaults));
}
BENCHMARK(BM_AppSettingsLoad);

}  // namespace

BENCHMARK_MAIN();
