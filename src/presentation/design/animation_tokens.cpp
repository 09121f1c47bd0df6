#include "presentation/design/animation_tokens.h"

#include <cmath>

#include "presentation/design/design_environment.h"

namespace kelvra {
namespace {

AnimationSpec timing(AnimationSpec::Curve curve, double seconds) {
    AnimationSpec s;
    s.curve = curve;
    s.duration = seconds;
    return s;
}

AnimationSpec spring(double response, double damping) {
    AnimationSpec s;
    s.curve = AnimationSpec::Curve::spring;
    s.duration = response;
    s.dampingFraction = damping;
    return s;
}

}  // namespace

int AnimationSpec::durationMs() const {
    double seconds = duration;
    if (curve == Curve::spring && dampingFraction < 1) seconds *= 1.6;
    return static_cast<int>(std::lround(seconds * 1000));
}

QEasingCurve AnimationSpec::easingCurve() const {
    switch (curve) {
        case Curve::easeIn: return QEasingCurve(QEasingCurve::InQuad);
        case Curve::easeOut: return QEasingCurve(QEasingCurve::OutQuad);
        case Curve::easeInOut: return QEasingCurve(QEasingCurve::InOutQuad);
        case Curve::spring: {
            if (dampingFraction >= 1) return QEasingCurve(QEasingCurve::OutCubic);
            QEasingCurve c(QEasingCurve::OutBack);
            // Less damping, more overshoot: 0.825 gives a gentle settle.
            c.setOvershoot(static_cast<qreal>((1.0 - dampingFraction) * 4.0));
            return c;
        }
    }
    return QEasingCurve(QEasingCurve::Linear);
}

const AnimationSpec& AnimationTokens::nodeSelected() {
    static const AnimationSpec s = spring(0.3, 0.825);
    return s;
}
const AnimationSpec& AnimationTokens::edgeDraw() {
    static const AnimationSpec s = timing(AnimationSpec::Curve::easeOut, 0.3);
    return s;
}
const AnimationSpec& AnimationTokens::panelOpen() {
    static const AnimationSpec s = spring(0.35, 0.85);
    return s;
}
const AnimationSpec& AnimationTokens::panelClose() {
    static const AnimationSpec s = timing(AnimationSpec::Curve::easeInOut, 0.2);
    return s;
}
const AnimationSpec& AnimationTokens::tabSwitch() {
    static const AnimationSpec s = timing(AnimationSpec::Curve::easeInOut, 0.15);
    return s;
}
const AnimationSpec& AnimationTokens::tabIndicator() {
    static const AnimationSpec s = spring(0.3, 0.825);
    return s;
}
const AnimationSpec& AnimationTokens::sidebarHover() {
    static const AnimationSpec s = timing(AnimationSpec::Curve::easeIn, 0.1);
    return s;
}
const AnimationSpec& AnimationTokens::loadingPulse() {
    static const AnimationSpec s = [] {
        AnimationSpec a = timing(AnimationSpec::Curve::easeInOut, 1.5);
        a.repeatsForever = true;
        a.autoreverses = true;
        return a;
    }();
    return s;
}
const AnimationSpec& AnimationTokens::buttonPress() {
    static const AnimationSpec s = timing(AnimationSpec::Curve::easeOut, 0.1);
    return s;
}

std::optional<AnimationSpec> AnimationTokens::unlessReduceMotion(const AnimationSpec& token, bool reduceMotion) {
    if (reduceMotion) return std::nullopt;
    return token;
}

std::optional<AnimationSpec> AnimationTokens::unlessReduceMotion(const AnimationSpec& token) {
    return unlessReduceMotion(token, AccessibilitySettings::instance().reduceMotion());
}

}  // namespace kelvra
