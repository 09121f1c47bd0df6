/*
 * Builds a row of symbol, wrapping text and button, and paints a tinted rounded panel behind it.
 * The text lives in three places, the label, the banner's accessible name and the button's
 * accessible description, so setText() has to write all three to keep what is read out equal to
 * what is seen. The colours are read from the theme at each paint, so a change of the design only
 * asks for a repaint.
 */
#include "presentation/views/concept/concept_banners.h"

#include <QHBoxLayout>
#include <QPainter>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

constexpr int kPadding = 12;
constexpr qreal kRadius = 8;

}  // namespace

ConceptNoticeBanner::ConceptNoticeBanner(const DesignEnvironment& design, const QString& symbol,
                                         const QString& text, const QString& actionTitle,
                                         std::function<void()> action, QWidget* parent)
    : QFrame(parent), design_(design) {
    setAccessibleName(text);
    setAccessibleRole(this, QAccessible::AlertMessage);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(8);

    row->addWidget(new SymbolView(design_, symbol, 14, &SVTheme::warningYellow, this), 0, Qt::AlignVCenter);

    label_ = new ThemedLabel(design_, text, TypographyToken::caption, &SVTheme::textPrimary, this);
    // Left to itself a label guesses the format, and a text with something like a tag in it could
    // be shown as rich text.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A narrower banner needs more lines, so the layout has to ask for the height that fits the
    // width.
    wraps.setHeightForWidth(true);
    label_->setSizePolicy(wraps);
    row->addWidget(label_, 1, Qt::AlignVCenter);

    button_ = new PlatformButton(design_, actionTitle, {}, this);
    button_->setLook(PlatformButton::Look::plain);
    button_->setControlSize(PlatformButton::ControlSize::small);
    button_->setLabelColor(&SVTheme::accentBlue);
    // The title alone does not tell which notice the button belongs to.
    button_->setAccessibleDescription(text);
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    followDesignEnvironment(design_, this, [this] { update(); });
}

void ConceptNoticeBanner::setText(const QString& text) {
    label_->setText(text);
    setAccessibleName(text);
    button_->setAccessibleDescription(text);
}

QString ConceptNoticeBanner::text() const {
    return label_->text();
}

void ConceptNoticeBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = design_.theme().warningYellow;
    // The alpha is set on copies, so the theme's own yellow stays opaque for its other users.
    fill.setAlphaF(0.12);
    QColor border = design_.theme().warningYellow;
    border.setAlphaF(0.5);
    paintFramedRoundedRect(p, QRectF(rect()), kRadius, fill, border);
}

}  // namespace kelvra
