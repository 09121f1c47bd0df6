/*
 * Joins the appearance and the accessibility settings into the palette, fonts and animations the
 * widgets ask for. Nothing is cached here, so a listener that reads again on the changed signal
 * gets the new look, whichever of the two sources caused it.
 */
#include "presentation/design/design_environment.h"

#include <QGuiApplication>
#include <QPalette>
#include <cstdlib>
#include <string>

#include "presentation/design/sv_theme.h"

namespace kelvra {

DesignEnvironment::DesignEnvironment(PreferenceStore* store, QObject* parent)
    : QObject(parent), accessibility_(store) {
    // KELVRA_APPEARANCE=dark or =light forces the appearance (tests, sessions).
    const char* forced = std::getenv("KELVRA_APPEARANCE");
    // An empty variable counts as unset.
    if (forced && *forced) {
        forced_ = true;
        // Any other non-empty value means light, and the appearance still counts as forced.
        dark_ = std::string(forced) == "dark";
    } else if (qGuiApp) {
        // Lightness runs from 0 to 255, and the darker half counts as dark; without a GUI
        // application the appearance stays light.
        dark_ = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    }
    connect(&accessibility_, &AccessibilitySettings::changed, this, &DesignEnvironment::changed);
}

void DesignEnvironment::setDarkAppearance(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit changed();
}

const SVTheme& DesignEnvironment::theme() const {
    return SVTheme::palette(dark_, accessibility_.increaseContrast());
}

QFont DesignEnvironment::font(TypographyToken token) const {
    return Typography::font(token, accessibility_.textScale());
}

std::optional<Animation> DesignEnvironment::animation(const Animation& token) const {
    return AnimationTokens::unlessReduceMotion(token, accessibility_.reduceMotion());
}

}  // namespace kelvra
