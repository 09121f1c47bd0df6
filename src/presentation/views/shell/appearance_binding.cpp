#include "presentation/views/shell/appearance_binding.h"

#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/shell/appearance_resolver.h"

namespace kelvra {

void bindAppearance(DesignEnvironment& design, const AppearanceResolver& resolver) {
    if (design.appearanceForced()) return;
    design.setDarkAppearance(resolver.darkAppearance());
    QObject::connect(&resolver, &AppearanceResolver::darkAppearanceChanged, &design,
                     &DesignEnvironment::setDarkAppearance);
}

}  // namespace kelvra
