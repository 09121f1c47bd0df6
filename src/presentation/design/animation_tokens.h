#pragma once

#include <QEasingCurve>
#include <optional>

namespace kelvra {

// One named animation: a timing curve, or a spring given by response and damping fraction.
struct AnimationSpec {
    enum class Curve { easeIn, easeOut, easeInOut, spring };

    Curve curve = Curve::easeInOut;
    double duration = 0;         // seconds; for a spring, its response
    double dampingFraction = 1;  // springs only
    double blendDuration = 0;    // springs only
    bool repeatsForever = false;
    bool autoreverses = false;

    // How long a Qt animation of this token runs, in milliseconds. A spring settles in about
    // its response; an under-damped one is given a little more time for its overshoot.
    int durationMs() const;
    // The Qt easing curve that draws this token.
    QEasingCurve easingCurve() const;

    friend bool operator==(const AnimationSpec&, const AnimationSpec&) = default;
};

// The recurring animations of the application. The tokens do not look at reduce motion:
// readers pass `AnimationTokens::unlessReduceMotion(token)` and animate only when it is set.
struct AnimationTokens {
    static const AnimationSpec& nodeSelected();
    static const AnimationSpec& edgeDraw();
    static const AnimationSpec& panelOpen();
    static const AnimationSpec& panelClose();
    static const AnimationSpec& tabSwitch();
    static const AnimationSpec& tabIndicator();
    static const AnimationSpec& sidebarHover();
    static const AnimationSpec& loadingPulse();
    static const AnimationSpec& buttonPress();

    // The token, or nothing while the reduce-motion setting is on.
    static std::optional<AnimationSpec> unlessReduceMotion(const AnimationSpec& token);
    static std::optional<AnimationSpec> unlessReduceMotion(const AnimationSpec& token, bool reduceMotion);
};

}  // namespace kelvra
