/*
 * Converts settings tabs to names and back, and keeps the selected tab.
 */
#include "presentation/viewmodels/navigation/settings_router.h"

namespace kelvra {

namespace {
// The order must match SettingsTab and kAllSettingsTabs: "graph" at index 2 is found by the enum's
// value and leads back to SettingsTab::graph.
constexpr std::array<const char*, 8> kNames{"general", "aiProvider", "graph",    "performance",
                                            "cost",    "shortcuts",  "reviewer", "privacy"};
}  // namespace

const char* settingsTabName(SettingsTab tab) { return kNames.at(static_cast<std::size_t>(tab)); }

std::optional<SettingsTab> settingsTabFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) return kAllSettingsTabs[i];
    }
    return std::nullopt;
}

void SettingsRouter::setSelectedTab(SettingsTab tab) {
    if (tab == selectedTab_) return;
    selectedTab_ = tab;
    emit selectedTabChanged();
}

}  // namespace kelvra
