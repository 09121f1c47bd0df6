#include "presentation/design/application_look.h"

#include <QApplication>
#include <QProxyStyle>
#include <QToolTip>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {

namespace {

// The platform's style with the design's own chevrons on the buttons that show the menus and tool
// buttons a bar has no room for. The platform's icons for them are image files whose reading
// loads every image format plugin of the system: some ten milliseconds of the start, spent the
// moment the main window's menu bar is made.
class ApplicationStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) {
            const QPalette& palette = widget ? widget->palette() : QApplication::palette();
            return SymbolIcon::icon(icon == SP_ToolBarHorizontalExtensionButton
                                        ? QStringLiteral("chevron.right")
                                        : QStringLiteral("chevron.down"),
                                    palette.color(QPalette::ButtonText));
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

}  // namespace

void followDesignInApplication(const DesignEnvironment& design) {
    if (!qApp) return;
    if (!dynamic_cast<ApplicationStyle*>(QApplication::style())) QApplication::setStyle(new ApplicationStyle);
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
