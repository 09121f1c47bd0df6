/*
 * Paints an input's background and border from the current theme, and repaints when the design or
 * the focus flag changes. The flag comes from setFocused(), since the class watches no focus
 * events itself.
 */
#include "presentation/views/components/input_frame.h"

#include <QPainter>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

InputFrame::InputFrame(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
    followDesignEnvironment(design_, this, [this] { update(); });
}

void InputFrame::setFocused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    update();
}

void InputFrame::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Focused, the border is 2 wide in the accent colour; otherwise 1 in the default one.
    paintFramedRoundedRect(p, QRectF(rect()), kRadius, t.inputBackground,
                           focused_ ? t.accentBlue : t.borderDefault, focused_ ? 2 : 1);
}

}  // namespace kelvra
