#pragma once

#include <QObject>
#include <optional>

namespace kelvra {

class PreferenceStore;

// What the desktop itself asks for (its portal's text scaling, animations and contrast); nothing
// where it states no preference.
struct DesktopAccessibility {
    std::optional<double> textScale;
    std::optional<bool> reduceMotion;
    std::optional<bool> increaseContrast;
    friend bool operator==(const DesktopAccessibility&, const DesktopAccessibility&) = default;
};

// The one source of the accessibility settings every view reads: reduce motion, increased
// contrast, reduce transparency and the application text scale. Values come from the application
// settings ("accessibility.reduceMotion", "accessibility.increaseContrast",
// "accessibility.reduceTransparency" as "1"/"0", "accessibility.textScale" as a decimal) and can
// be forced by the environment for tests and sessions: KELVRA_REDUCE_MOTION=1,
// KELVRA_INCREASE_CONTRAST=1, KELVRA_REDUCE_TRANSPARENCY=1, KELVRA_TEXT_SCALE=1.2. Under both
// lie the desktop's own choices: a value neither stored nor forced is the desktop's, else the
// default.
// The run's design environment owns the one instance views read. Lives on the GUI thread.
class AccessibilitySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(bool increaseContrast READ increaseContrast WRITE setIncreaseContrast NOTIFY changed)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY changed)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed)

public:
    static constexpr double kMinTextScale = 0.5;
    static constexpr double kMaxTextScale = 3.0;

    // Reads the stored values from `store` (nullptr: defaults), then the environment overrides.
    explicit AccessibilitySettings(PreferenceStore* store = nullptr, QObject* parent = nullptr);

    bool reduceMotion() const { return reduceMotion_; }
    bool increaseContrast() const { return increaseContrast_; }
    // Translucent backdrops become plain colours.
    bool reduceTransparency() const { return reduceTransparency_; }
    double textScale() const { return textScale_; }

    // Setters store the value in the bound settings (when any) and notify only on a change.
    // A value forced by the environment stays in force.
    void setReduceMotion(bool on);
    void setIncreaseContrast(bool on);
    void setReduceTransparency(bool on);
    void setTextScale(double scale);

    // Reads the stored values from `store` (nullptr: defaults), then the environment overrides.
    void bindStore(PreferenceStore* store);
    // The desktop's choices, beneath the stored and the forced values.
    void setDesktopPreferences(const DesktopAccessibility& desktop);
    const DesktopAccessibility& desktopPreferences() const { return desktop_; }

signals:
    void changed();

private:
    void reload();

    PreferenceStore* store_ = nullptr;
    DesktopAccessibility desktop_;
    bool reduceMotion_ = false;
    bool increaseContrast_ = false;
    bool reduceTransparency_ = false;
    double textScale_ = 1.0;
};

}  // namespace kelvra
