#pragma once
// The settings window's selected tab. Outlives the window, so the window reopens on the tab last
// chosen in this run; every launch starts on `general`.

#include <QObject>
#include <array>
#include <optional>
#include <string_view>

namespace kelvra {

enum class SettingsTab { general, aiProvider, graph, performance, cost, shortcuts, reviewer, privacy };
inline constexpr std::array<SettingsTab, 8> kAllSettingsTabs{
    SettingsTab::general, SettingsTab::aiProvider, SettingsTab::graph,     SettingsTab::performance,
    SettingsTab::cost,    SettingsTab::shortcuts,  SettingsTab::reviewer, SettingsTab::privacy};
const char* settingsTabName(SettingsTab tab);
// Nothing for a text that names no tab.
std::optional<SettingsTab> settingsTabFromName(std::string_view name);

class SettingsRouter : public QObject {
    Q_OBJECT
public:
    explicit SettingsRouter(QObject* parent = nullptr) : QObject(parent) {}
    SettingsTab selectedTab() const { return selectedTab_; }
    // Notifies only on a change.
    void setSelectedTab(SettingsTab tab);

signals:
    void selectedTabChanged();

private:
    SettingsTab selectedTab_ = SettingsTab::general;
};

}  // namespace kelvra
