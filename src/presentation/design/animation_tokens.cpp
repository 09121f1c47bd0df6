/*
 * Defines the named animations and translates them into a Qt duration and easing curve. Each token
 * is a static built on its first request and returned by reference, so its address stays valid
 * while the program runs. Springs are approximated with easing curves: under-damped ones overshoot
 * and get a longer run to do it in.
 */
#include "presentation/design/animation_tokens.h"

#include <cmath>

namespace kelvra {
namespace {

Animation timing(Animation::Curve curve, double seconds) {
    Animation s;
    s.curve = curve;
    s.duration = seconds;
    return s;
}

Animation spring(double response, double damping) {
    Animation s;
    s.curve = Animation::Curve::spring;
    s.duration = response;
    s.dampingFraction = damping;
    return s;
}

}  // namespace

int Animation::durationMs() const {
    double seconds = duration;
    // A response of 0.3 s with damping 0.825 runs for 480 ms; with damping 1 it would run for 300
    // ms.
    if (curve == Curve::spring && dampingFraction < 1) seconds *= 1.6;
    // Rounded, since cutting off a product that lands just under a whole number would lose a
    // millisecond.
    return static_cast<int>(std::lround(seconds * 1000));
}

QEasingCurve Animation::easingCurve() const {
    switch (curve) {
        case Curve::easeIn:
            return QEasingCurve(QEasingCurve::InQuad);
        case Curve::easeOut:
            return QEasingCurve(QEasingCurve::OutQuad);
        case Curve::easeInOut:
            return QEasingCurve(QEasingCurve::InOutQuad);
        case Curve::spring: {
            // With damping of 1 or more there is no overshoot, only a slowing towards the end.
            if (dampingFraction >= 1) return QEasingCurve(QEasingCurve::OutCubic);
            // OutBack runs past the end value and returns. Damping 0.825 gives an overshoot
            // setting of 0.175 * 4 = 0.7, and 0.85 gives 0.6.
            QEasingCurve c(QEasingCurve::OutBack);
            // Less damping, more overshoot: 0.825 gives a gentle settle.
            c.setOvershoot(static_cast<qreal>((1.0 - dampingFraction) * 4.0));
            return c;
        }
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return QEasingCurve(QEasingCurve::Linear);
}

const Animation& AnimationTokens::nodeSelected() {
    static const Animation s = spring(0.3, 0.825);
    return s;
}
const Animation& AnimationTokens::edgeDraw() {
    static const Animation s = timing(Animation::Curve::easeOut, 0.3);
    return s;
}
const Animation& AnimationTokens::panelOpen() {
    static const Animation s = spring(0.35, 0.85);
    return s;
}
const Animation& AnimationTokens::panelClose() {
    static const Animation s = timing(Animation::Curve::easeInOut, 0.2);
    return s;
}
const Animation& AnimationTokens::tabSwitch() {
    static const Animation s = timing(Animation::Curve::easeInOut, 0.15);
    return s;
}
const Animation& AnimationTokens::tabIndicator() {
    static const Animation s = spring(0.3, 0.825);
    return s;
}
const Animation& AnimationTokens::sidebarHover() {
    static const Animation s = timing(Animation::Curve::easeIn, 0.1);
    return s;
}
const Animation& AnimationTokens::loadingPulse() {
    // The lambda adds the flags that timing() does not set. durationMs() and easingCurve() do not
    // reflect them: 1500 ms is one pass, and code that wants the repeat must read the flags
    // itself.
    static const Animation s = [] {
        Animation a = timing(Animation::Curve::easeInOut, 1.5);
        a.repeatsForever = true;
        a.autoreverses = true;
        return a;
    }();
    return s;
}
const Animation& AnimationTokens::buttonPress() {
    static const Animation s = timing(Animation::Curve::easeOut, 0.1);
    return s;
}

std::optional<Animation> AnimationTokens::unlessReduceMotion(const Animation& token, bool reduceMotion) {
    if (reduceMotion) return std::nullopt;
    return token;
}

}  // namespace kelvra
