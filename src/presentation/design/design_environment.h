#pragma once

#include <QObject>

#include "presentation/design/accessibility_settings.h"

namespace kelvra {

// What the design system's looks depend on: the light or dark appearance and the accessibility
// settings. Themed widgets re-read colours and fonts when `changed` fires.
class DesignEnvironment : public QObject {
    Q_OBJECT
public:
    static DesignEnvironment& instance();

    bool darkAppearance() const { return dark_; }
    // Switches between the light and the dark palette (the settings' appearance choice).
    void setDarkAppearance(bool dark);

    AccessibilitySettings& accessibility() const { return AccessibilitySettings::instance(); }

signals:
    void changed();

private:
    DesignEnvironment();
    bool dark_ = false;
};

}  // namespace kelvra
