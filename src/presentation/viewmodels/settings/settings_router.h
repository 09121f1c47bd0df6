#pragma once

#include <QObject>

#include "domain/entities/enum_names.h"

namespace kelvra {

// The tabs of the settings window, in the order the window shows them.
enum class SettingsTab { general, aiProvider, graph, performance, cost, shortcuts, reviewer, privacy };

// Holds the settings window's selected tab for the whole run: the window reads it when it opens
// and writes the tab the user picks, so a reopened window shows the tab last chosen. It is never
// stored; each run starts on General. Any holder may select a tab (the window follows). GUI
// thread only.
class SettingsRouter : public QObject {
    Q_OBJECT
public:
    explicit SettingsRouter(QObject* parent = nullptr) : QObject(parent) {}

    SettingsTab selectedTab() const { return selected_; }
    // Tells `selectedTabChanged` only when the tab differs from the selected one.
    void setSelectedTab(SettingsTab tab);

signals:
    void selectedTabChanged(kelvra::SettingsTab tab);

private:
    SettingsTab selected_ = SettingsTab::general;
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::SettingsTab, "general", "aiProvider", "graph", "performance", "cost", "shortcuts",
                  "reviewer", "privacy");
