#include "presentation/design/application_look.h"

#include <QApplication>
#include <QToolTip>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {

void followDesignInApplication(const DesignEnvironment& design) {
    if (!qApp) return;
    auto apply = [&design] {
        const SVTheme& t = design.theme();
        const QPalette palette = themePalette(t, t.solvarineBackground, QApplication::palette());
        QApplication::setPalette(palette);
        QToolTip::setPalette(palette);
        QFont font = design.font(TypographyToken::body);
        QApplication::setFont(font);
        QToolTip::setFont(design.font(TypographyToken::caption));
    };
    apply();
    QObject::connect(&design, &DesignEnvironment::changed, qApp, apply);
}

}  // namespace kelvra
