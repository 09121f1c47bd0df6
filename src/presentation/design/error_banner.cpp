/*
 * Lays out a failure message with its icon and optional buttons, paints the tinted box behind
 * them, and answers for how assistive technology sees it. The constructor does the wiring once:
 * the presence of each callback decides whether its button exists. The accessibility factory reads
 * the banner's state when an interface is made, which is why a later switch to an alert has to
 * discard the existing one.
 */
#include "presentation/design/error_banner.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

constexpr int kPadding = 12;
constexpr int kSpacing = 8;
constexpr qreal kBannerRadius = 8;

// The banner speaks as an alert when made one, else as static text without a retry and as a
// plain group with one.
QAccessibleInterface* bannerAccessible(const QString& className, QObject* object) {
    // Qt offers this factory other objects too, and null passes them on. The name check is what
    // makes the cast below valid. It compares text, so renaming the class or its namespace without
    // changing this string would lose the roles with no compile error.
    if (className != QLatin1String("kelvra::ErrorBanner") || !object || !object->isWidgetType())
        return nullptr;
    auto* banner = static_cast<ErrorBanner*>(object);
    // The alert is tested first, so a banner that has a retry and was made an alert is an alert,
    // not a group.
    const QAccessible::Role role = banner->isHeardAsAlert() ? QAccessible::AlertMessage
                                   : banner->isStaticText() ? QAccessible::StaticText
                                                            : QAccessible::Grouping;
    return new QAccessibleWidget(banner, role, banner->message());
}

}  // namespace

// The design environment is kept by reference and must outlive the banner. hasRetry_ is set here,
// before the callback is moved into its connection below.
ErrorBanner::ErrorBanner(const DesignEnvironment& design, const QString& message,
                         std::function<void()> retryAction, std::function<void()> onDismiss,
                         const QString& identifier, QWidget* parent)
    : QFrame(parent), design_(design), message_(message), hasRetry_(static_cast<bool>(retryAction)) {
    // One registration serves every banner in the process. It comes before setAccessibleName,
    // which may already ask for an interface.
    static const bool installed = [] {
        QAccessible::installFactory(bannerAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(identifier);
    setAccessibleName(message);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kSpacing);

    auto* icon = new SymbolView(design_, QStringLiteral("exclamationmark.triangle.fill"), 14,
                                &SVTheme::errorRed, this);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* text = new ThemedLabel(design_, message, TypographyToken::caption, &SVTheme::textPrimary, this);
    text->setObjectName(identifier + QStringLiteral("-message"));
    text->setWordWrap(true);
    // A fresh policy has height-for-width off. It is turned on so that the row asks for the height
    // of the wrapped message at the width it really gets.
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    text->setSizePolicy(wraps);
    row->addWidget(text, 1, Qt::AlignVCenter);

    if (retryAction) {
        auto* retry = new PlatformButton(design_, QStringLiteral("Retry"), {}, this);
        retry->setObjectName(identifier + QStringLiteral("-retry"));
        retry->setLook(PlatformButton::Look::prominent);
        retry->setControlSize(PlatformButton::ControlSize::small);
        // The connection owns the callback from here on, and with the banner as its context it
        // ends when the banner is destroyed.
        connect(retry, &QAbstractButton::clicked, this, [action = std::move(retryAction)] { action(); });
        row->addWidget(retry, 0, Qt::AlignVCenter);
    }
    if (onDismiss) {
        // The button has a symbol and no text, so it needs an accessible name of its own.
        auto* dismiss = new PlatformButton(design_, QString(), QStringLiteral("xmark"), this);
        dismiss->setObjectName(identifier + QStringLiteral("-dismiss"));
        dismiss->setAccessibleName(QStringLiteral("Dismiss error"));
        dismiss->setLook(PlatformButton::Look::plain);
        dismiss->setSymbolSize(10);
        dismiss->setLabelColor(&SVTheme::textSecondary);
        // The caller's change (hiding the banner) happens at once; a caller that animates it
        // uses the ease-in-out 0.2 s curve unless reduce motion is on.
        connect(dismiss, &QAbstractButton::clicked, this, [action = std::move(onDismiss)] { action(); });
        row->addWidget(dismiss, 0, Qt::AlignVCenter);
    }
    // paintEvent reads the theme at each paint, so a repaint is enough to recolour the box.
    followDesignEnvironment(design_, this, [this] { update(); });
}

void ErrorBanner::setHeardAsAlert() {
    // There is no way back from alert, and a repeated call leaves the current interface alone.
    if (alert_) return;
    alert_ = true;
    // An interface made before (setting the name makes one while assistive technology is active)
    // keeps its role: drop it, so the next one asked for is the alert.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void ErrorBanner::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kBannerRadius, kBannerRadius);
    p.setClipPath(shape);
    QColor fill = t.errorRed;
    fill.setAlphaF(0.12);
    p.fillPath(shape, fill);
    QColor stroke = t.errorRed;
    stroke.setAlphaF(0.5);
    QPainterPath inner;
    // A 1-pixel line is centred on its path, so the path is inset by half a pixel: in a
    // 200-pixel-wide banner the sides cover 0 to 1 and 199 to 200. The radius shrinks by the same
    // half, to 7.5, to stay concentric with the fill.
    inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBannerRadius - 0.5,
                         kBannerRadius - 0.5);
    p.setPen(QPen(stroke, 1));
    p.drawPath(inner);
}

}  // namespace kelvra
