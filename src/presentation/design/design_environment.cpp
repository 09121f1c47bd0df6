#include "presentation/design/design_environment.h"

#include <QGuiApplication>
#include <QPalette>
#include <cstdlib>
#include <string>

namespace kelvra {

DesignEnvironment& DesignEnvironment::instance() {
    static DesignEnvironment* environment = new DesignEnvironment();
    return *environment;
}

DesignEnvironment::DesignEnvironment() {
    // KELVRA_APPEARANCE=dark or =light forces the appearance (tests, sessions).
    const char* forced = std::getenv("KELVRA_APPEARANCE");
    if (forced && *forced) {
        dark_ = std::string(forced) == "dark";
    } else if (qGuiApp) {
        dark_ = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    }
    connect(&AccessibilitySettings::instance(), &AccessibilitySettings::changed, this,
            &DesignEnvironment::changed);
}

void DesignEnvironment::setDarkAppearance(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit changed();
}

}  // namespace kelvra
