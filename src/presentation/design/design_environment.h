#pragma once

#include <QFont>
#include <QObject>
#include <optional>

#include "presentation/design/accessibility_settings.h"
#include "presentation/design/animation_tokens.h"
#include "presentation/design/typography.h"

namespace kelvra {

class PreferenceStore;
struct SVTheme;

// What the design system's looks depend on: the light or dark appearance and the accessibility
// settings. One object is made where the run starts (main, later the dependency container) and
// handed to every themed widget and view through its constructor; it must outlive them. Tests
// make their own. Themed widgets re-read colours and fonts when `changed` fires. Lives on the
// GUI thread.
class DesignEnvironment : public QObject {
    Q_OBJECT
public:
    // The appearance comes from KELVRA_APPEARANCE ("dark" or "light") when set, else from the
    // application palette; the accessibility settings from `store` (nullptr: defaults) and
    // their own environment overrides.
    explicit DesignEnvironment(PreferenceStore* store = nullptr, QObject* parent = nullptr);

    bool darkAppearance() const { return dark_; }
    // Whether KELVRA_APPEARANCE fixes the appearance for this run (the settings' choice then
    // does not apply).
    bool appearanceForced() const { return forced_; }
    // Switches between the light and the dark palette (the settings' appearance choice).
    void setDarkAppearance(bool dark);

    AccessibilitySettings& accessibility() { return accessibility_; }
    const AccessibilitySettings& accessibility() const { return accessibility_; }

    // The palette of the current appearance and contrast setting.
    const SVTheme& theme() const;
    // The token's font at the current text scale.
    QFont font(TypographyToken token) const;
    // The animation token, or nothing while reduce motion is on.
    std::optional<Animation> animation(const Animation& token) const;

signals:
    void changed();

private:
    AccessibilitySettings accessibility_;
    bool dark_ = false;
    bool forced_ = false;
};

}  // namespace kelvra
