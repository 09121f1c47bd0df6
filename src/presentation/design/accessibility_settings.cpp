/*
 * Resolves four accessibility values from layered sources and signals when the outcome differs. A
 * full pass starts from the desktop's choices or the defaults, lets valid stored texts replace
 * them, then lets valid environment texts replace those. Construction, binding a store and new
 * desktop choices all run that pass, while the setters update one value directly. Text that cannot
 * be parsed counts as absent at every layer, so the value beneath it shows through.
 */
#include "presentation/design/accessibility_settings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "domain/repositories/preference_store.h"

namespace kelvra {
namespace {

constexpr const char* kReduceMotionKey = "accessibility.reduceMotion";
constexpr const char* kIncreaseContrastKey = "accessibility.increaseContrast";
constexpr const char* kReduceTransparencyKey = "accessibility.reduceTransparency";
constexpr const char* kTextScaleKey = "accessibility.textScale";

// A variable set to an empty text counts as unset.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Matching is exact and case-sensitive: "on" gives true, while "On" or "2" gives nothing, which
// differs from an explicit false.
std::optional<bool> parseFlag(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (*text == "1" || *text == "true" || *text == "yes" || *text == "on") return true;
    if (*text == "0" || *text == "false" || *text == "no" || *text == "off") return false;
    return std::nullopt;
}

std::optional<double> parseScale(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        std::size_t used = 0;
        double v = std::stod(*text, &used);
        // The whole text must be a number, so "1.2x" is refused (3 of 4 characters used). The
        // negated test refuses NaN as well as zero and negatives.
        if (used != text->size() || !(v > 0)) return std::nullopt;
        // Out-of-range numbers are limited, not refused: "5" becomes 3.0.
        return std::clamp(v, AccessibilitySettings::kMinTextScale, AccessibilitySettings::kMaxTextScale);
    } catch (...) {  // not a number: the setting keeps its default
        return std::nullopt;
    }
}

}  // namespace

AccessibilitySettings::AccessibilitySettings(PreferenceStore* store, QObject* parent)
    : QObject(parent), store_(store) {
    reload();
}

void AccessibilitySettings::bindStore(PreferenceStore* store) {
    store_ = store;
    reload();
}

void AccessibilitySettings::setDesktopPreferences(const DesktopAccessibility& desktop) {
    if (desktop == desktop_) return;
    desktop_ = desktop;
    reload();
}

void AccessibilitySettings::reload() {
    const bool oldMotion = reduceMotion_, oldContrast = increaseContrast_,
               oldTransparency = reduceTransparency_;
    const double oldScale = textScale_;
    reduceMotion_ = desktop_.reduceMotion.value_or(false);
    increaseContrast_ = desktop_.increaseContrast.value_or(false);
    // The desktop choices carry no transparency wish, so this one starts from its default.
    reduceTransparency_ = false;
    textScale_ = std::clamp(desktop_.textScale.value_or(1.0), kMinTextScale, kMaxTextScale);
    if (store_) {
        reduceMotion_ = parseFlag(store_->string(kReduceMotionKey)).value_or(reduceMotion_);
        increaseContrast_ = parseFlag(store_->string(kIncreaseContrastKey)).value_or(increaseContrast_);
        reduceTransparency_ = parseFlag(store_->string(kReduceTransparencyKey)).value_or(reduceTransparency_);
        textScale_ = parseScale(store_->string(kTextScaleKey)).value_or(textScale_);
    }
    if (auto v = parseFlag(env("KELVRA_REDUCE_MOTION"))) reduceMotion_ = *v;
    if (auto v = parseFlag(env("KELVRA_INCREASE_CONTRAST"))) increaseContrast_ = *v;
    if (auto v = parseFlag(env("KELVRA_REDUCE_TRANSPARENCY"))) reduceTransparency_ = *v;
    if (auto v = parseScale(env("KELVRA_TEXT_SCALE"))) textScale_ = *v;
    // Compared only after every layer is applied, so listeners get one signal per pass and none
    // for intermediate values.
    if (oldMotion != reduceMotion_ || oldContrast != increaseContrast_ ||
        oldTransparency != reduceTransparency_ || oldScale != textScale_)
        emit changed();
}

void AccessibilitySettings::setReduceMotion(bool on) {
    // Tests whether a flag was parsed, not its value: a forced "0" blocks the setter just as "1"
    // does, and nothing is stored.
    if (parseFlag(env("KELVRA_REDUCE_MOTION"))) return;
    // Stored even when the value in force is already equal, since that may come from the desktop;
    // once stored, it outranks later desktop changes.
    if (store_) store_->setString(kReduceMotionKey, on ? "1" : "0");
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit changed();
}

void AccessibilitySettings::setIncreaseContrast(bool on) {
    if (parseFlag(env("KELVRA_INCREASE_CONTRAST"))) return;
    if (store_) store_->setString(kIncreaseContrastKey, on ? "1" : "0");
    if (on == increaseContrast_) return;
    increaseContrast_ = on;
    emit changed();
}

void AccessibilitySettings::setReduceTransparency(bool on) {
    if (parseFlag(env("KELVRA_REDUCE_TRANSPARENCY"))) return;
    if (store_) store_->setString(kReduceTransparencyKey, on ? "1" : "0");
    if (on == reduceTransparency_) return;
    reduceTransparency_ = on;
    emit changed();
}

void AccessibilitySettings::setTextScale(double scale) {
    if (parseScale(env("KELVRA_TEXT_SCALE"))) return;
    // Limited before storing and comparing, so asking for 4.0 while at 3.0 stores 3.0 and signals
    // nothing.
    const double clamped = std::clamp(scale, kMinTextScale, kMaxTextScale);
    if (store_) store_->setString(kTextScaleKey, std::to_string(clamped));
    if (clamped == textScale_) return;
    textScale_ = clamped;
    emit changed();
}

}  // namespace kelvra
