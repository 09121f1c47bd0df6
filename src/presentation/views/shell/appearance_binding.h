#pragma once

namespace kelvra {

class AppearanceResolver;
class DesignEnvironment;

// Makes `design` show the resolver's appearance now and on every change, so every themed view
// follows the settings' choice (and the desktop's, under `system`) live. Does nothing while
// KELVRA_APPEARANCE fixes the appearance. The connection ends with either object.
void bindAppearance(DesignEnvironment& design, const AppearanceResolver& resolver);

}  // namespace kelvra
