/*
 * Fills its whole rectangle with the theme's input background, rounded by the radius given at
 * construction.
 */
#include "presentation/views/components/rounded_card.h"

#include <QPainter>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

RoundedCard::RoundedCard(const DesignEnvironment& design, const QString& objectName, qreal radius,
                         QWidget* parent)
    : QWidget(parent), design_(design), radius_(radius) {
    setObjectName(objectName);
    // No colour is stored: paintEvent() reads the theme afresh, so update() suffices. `design` is
    // kept by reference and must outlive the card.
    followDesignEnvironment(design_, this, [this] { update(); });
}

void RoundedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(design_.theme().inputBackground);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace kelvra
