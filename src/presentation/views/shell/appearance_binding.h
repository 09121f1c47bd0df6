#pragma once

namespace kelvra {

class AppearanceResolver;
class DesignEnvironment;
class SystemAppearance;

// Makes `design` show the resolver's appearance now and on every change, so every themed view
// follows the settings' choice (and the desktop's, under `system`) live. Does nothing while
// KELVRA_APPEARANCE fixes the appearance. The connection ends with either object.
void bindAppearance(DesignEnvironment& design, const AppearanceResolver& resolver);

// Hands the desktop's text scaling, reduced motion and contrast to `design`'s accessibility
// settings, now and on every change; the application's stored settings and the environment's
// overrides stay above them. The connection ends with either object.
void bindDesktopAccessibility(DesignEnvironment& design, const SystemAppearance& desktop);

}  // namespace kelvra
