/*
 * Builds a one-row notice bar whose visibility follows the notice object: both buttons only
 * dismiss the notice, and the resulting change signal hides the bar. "Open Settings" additionally
 * runs the callback it was given. The bar keeps no shown state of its own and reads it from the
 * notice.
 */
#include "presentation/views/main_window/provider_key_banner.h"

#include <QHBoxLayout>
#include <QPainter>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/settings/provider_key_notice.h"

namespace kelvra {

ProviderKeyBanner::ProviderKeyBanner(const DesignEnvironment& design, ProviderKeyNotice& notice,
                                     std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), design_(design) {
    setObjectName(QStringLiteral("provider-key-banner"));
    const QString message = QString::fromLatin1(ProviderKeyNotice::kMessage);
    setAccessibleName(message);
    setAccessibleRole(this, QAccessible::AlertMessage);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    layout->addWidget(
        new SymbolView(design_, QStringLiteral("info.circle.fill"), 14, &SVTheme::accentBlue, this));
    auto* text = new ThemedLabel(design_, message, TypographyToken::caption, &SVTheme::textPrimary, this);
    text->setWordWrap(true);
    // The message is the one item with a stretch factor, so it takes the spare width and wraps
    // while the symbol and buttons keep their size.
    layout->addWidget(text, 1);
    auto* open = new PlatformButton(design_, QStringLiteral("Open Settings"), QString(), this);
    open->setObjectName(QStringLiteral("provider-key-banner-open-settings"));
    layout->addWidget(open);
    auto* dismiss = new PlatformButton(design_, QString(), QStringLiteral("xmark"), this);
    dismiss->setLook(PlatformButton::Look::plain);
    dismiss->setSymbolSize(10);
    dismiss->setLabelColor(&SVTheme::textSecondary);
    dismiss->setObjectName(QStringLiteral("provider-key-banner-dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    layout->addWidget(dismiss);
    open_ = open;
    dismiss_ = dismiss;

    ProviderKeyNotice* n = &notice;
    // The notice is dismissed before the callback runs, so settings open with the notice already
    // dismissed. An empty callback is allowed and leaves just the dismissal.
    connect(open, &QAbstractButton::clicked, this, [n, openSettings = std::move(openSettings)] {
        n->dismiss();
        if (openSettings) openSettings();
    });
    connect(dismiss, &QAbstractButton::clicked, this, [n] { n->dismiss(); });
    // The state is read again from the notice when the signal arrives.
    connect(n, &ProviderKeyNotice::shownChanged, this, [this, n] { setVisible(n->isShown()); });
    // The signal reports later changes only, so the starting state has to be applied by hand.
    setVisible(n->isShown());
}

// The sidebar colour goes down first because the tint is mostly transparent. At 0.12 over an
// opaque background, a channel of 200 under an accent channel of 0 becomes 200 × 0.88 = 176.
void ProviderKeyBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& theme = design_.theme();
    p.fillRect(rect(), theme.sidebarBackground);
    QColor tint = theme.accentBlue;
    tint.setAlphaF(0.12f);
    p.fillRect(rect(), tint);
}

}  // namespace kelvra
