/*
 * Shows one warning as a row of symbol, wrapping text and dismiss button. setWarning stores the
 * warning and refresh rebuilds the symbol and texts from it, while paintEvent picks the tint from
 * the same stored state. Dismissing only calls the callback given at construction; the banner does
 * not hide itself.
 */
#include "presentation/views/main_window/graph_health_banner.h"

#include <QHBoxLayout>
#include <QPainter>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {
// Returns a pointer to a theme member, not a colour, so paintEvent looks the colour up in the
// theme current at that moment.
ThemeColor accentOf(bool critical) {
    return critical ? &SVTheme::warningYellow : &SVTheme::accentBlue;
}
}  // namespace

GraphHealthBanner::GraphHealthBanner(const DesignEnvironment& design, std::function<void()> onDismiss,
                                     QWidget* parent)
    : QWidget(parent), design_(design) {
    setObjectName(QStringLiteral("graph-health-banner"));
    setAccessibleRole(this, QAccessible::AlertMessage);
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    // The slot holds the symbol's place at the start of the row, because refresh deletes the
    // symbol and makes a new one.
    symbolSlot_ = new QWidget(this);
    auto* slotLayout = new QHBoxLayout(symbolSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbolSlot_);
    text_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textPrimary, this);
    text_->setWordWrap(true);
    layout->addWidget(text_, 1);
    layout->addSpacing(8);
    auto* dismiss = new PlatformButton(design_, QString(), QStringLiteral("xmark"), this);
    dismiss->setLook(PlatformButton::Look::plain);
    dismiss->setSymbolSize(10);
    dismiss->setLabelColor(&SVTheme::textSecondary);
    dismiss->setObjectName(QStringLiteral("graph-health-banner-dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    // The callback may be empty; a click then does nothing.
    connect(dismiss, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) onDismiss();
    });
    dismiss_ = dismiss;
    layout->addWidget(dismiss_);
}

void GraphHealthBanner::setWarning(const GraphHealthWarning& warning) {
    // The symbol check lets the first call through even when the warning equals the default one
    // held so far; without it the banner would stay without symbol and text.
    if (warning == warning_ && symbol_) return;
    warning_ = warning;
    refresh();
}

QString GraphHealthBanner::message() const {
    return QString::fromStdString(warning_.message);
}

void GraphHealthBanner::refresh() {
    // Null on the first run, which delete accepts; later, deleting the old symbol also takes it
    // out of the slot's layout.
    delete symbol_;
    symbol_ = new SymbolView(design_,
                             warning_.isCritical ? QStringLiteral("exclamationmark.triangle.fill")
                                                 : QStringLiteral("info.circle.fill"),
                             14, accentOf(warning_.isCritical), symbolSlot_);
    symbolSlot_->layout()->addWidget(symbol_);
    text_->setText(message());
    setAccessibleName(message());
    update();
}

void GraphHealthBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& theme = design_.theme();
    p.fillRect(rect(), theme.sidebarBackground);
    QColor tint = theme.*accentOf(warning_.isCritical);
    // Changes a copy, so the theme's colour stays as it is. At 12 % the tint lets the background
    // filled before it show through.
    tint.setAlphaF(0.12f);
    p.fillRect(rect(), tint);
}

}  // namespace kelvra
