/*
 * Feeds the resolver's appearance and the desktop's accessibility values into the design
 * environment, each by one copy now and a connection for later changes.
 */
#include "presentation/views/shell/appearance_binding.h"

#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/shell/appearance_resolver.h"
#include "presentation/viewmodels/shell/system_appearance.h"

namespace kelvra {

void bindAppearance(DesignEnvironment& design, const AppearanceResolver& resolver) {
    // Returning before the connect also keeps later resolver changes away from a forced
    // appearance.
    if (design.appearanceForced()) return;
    design.setDarkAppearance(resolver.darkAppearance());
    QObject::connect(&resolver, &AppearanceResolver::darkAppearanceChanged, &design,
                     &DesignEnvironment::setDarkAppearance);
}

void bindDesktopAccessibility(DesignEnvironment& design, const SystemAppearance& desktop) {
    auto take = [&design, &desktop] {
        design.accessibility().setDesktopPreferences(
            {desktop.textScale(), desktop.reducedMotion(), desktop.increasedContrast()});
    };
    take();
    // With `design` as context object, the lambda's reference to it cannot outlive it.
    QObject::connect(&desktop, &SystemAppearance::accessibilityChanged, &design, take);
}

}  // namespace kelvra
