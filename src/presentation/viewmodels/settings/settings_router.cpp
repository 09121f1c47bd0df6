/*
 * Switches the selected settings tab, storing it before the signal so slots read the new value.
 */
#include "presentation/viewmodels/settings/settings_router.h"

namespace kelvra {

void SettingsRouter::setSelectedTab(SettingsTab tab) {
    if (tab == selected_) return;
    selected_ = tab;
    emit selectedTabChanged(tab);
}

}  // namespace kelvra
