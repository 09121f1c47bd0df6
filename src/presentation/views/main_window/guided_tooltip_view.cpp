#include "presentation/views/main_window/guided_tooltip_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"

namespace kelvra {

namespace {
constexpr int kShadow = GuidedTooltipView::kShadowMargin;
}  // namespace

GuidedTooltipView::GuidedTooltipView(const DesignEnvironment& design, OnboardingViewModel& tour, QWidget* parent)
    : QWidget(parent), design_(design), tour_(tour) {
    setObjectName(QStringLiteral("guided-tooltip"));
    setAccessibleName(QStringLiteral("Guided tour"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kShadow + 16, kShadow + 12 - 4, kShadow + 16, kShadow + 12 + 4);
    row->setSpacing(12);

    symbol_ = new SymbolView(design_, QStringLiteral("key.fill"), 18, &SVTheme::accentBlue, this);
    symbol_->setFixedWidth(24);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = new ThemedLabel(design_, QString(), TypographyToken::body, &SVTheme::textPrimary, this, QFont::DemiBold);
    message_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textSecondary, this);
    message_->setWordWrap(true);
    progress_ = new ThemedLabel(design_, QString(), TypographyToken::micro, &SVTheme::textTertiary, this);
    column->addWidget(title_);
    column->addWidget(message_);
    column->addWidget(progress_);
    row->addLayout(column, 1);
    row->addSpacing(12);

    back_ = new PlatformButton(design_, QString(), QStringLiteral("chevron.left"), this);
    back_->setObjectName(QStringLiteral("tooltip-back"));
    back_->setLook(PlatformButton::Look::plain);
    back_->setSymbolSize(12);
    back_->setToolTip(QStringLiteral("Previous tip"));
    back_->setAccessibleName(QStringLiteral("Previous tip"));
    next_ = new PlatformButton(design_, QStringLiteral("Got it"), QString(), this);
    next_->setObjectName(QStringLiteral("tooltip-got-it"));
    next_->setLook(PlatformButton::Look::prominent);
    next_->setControlSize(PlatformButton::ControlSize::small);
    auto* later = new PlatformButton(design_, QStringLiteral("Later"), QString(), this);
    later->setObjectName(QStringLiteral("tooltip-later"));
    later->setLook(PlatformButton::Look::plain);
    later->setLabelColor(&SVTheme::textSecondary);
    later->setToolTip(QStringLiteral("Hide the tour — resume any time from the sidebar"));
    auto* skip = new PlatformButton(design_, QStringLiteral("Skip tour"), QString(), this);
    skip->setObjectName(QStringLiteral("tooltip-skip"));
    skip->setLook(PlatformButton::Look::plain);
    skip->setLabelColor(&SVTheme::textSecondary);
    for (QWidget* button : {static_cast<QWidget*>(back_), static_cast<QWidget*>(next_), static_cast<QWidget*>(later),
                            static_cast<QWidget*>(skip)}) {
        row->addWidget(button, 0, Qt::AlignVCenter);
    }

    OnboardingViewModel* t = &tour_;
    connect(back_, &QAbstractButton::clicked, this, [t] { t->goBack(); });
    connect(next_, &QAbstractButton::clicked, this, [t] { t->dismissCurrent(); });
    connect(later, &QAbstractButton::clicked, this, [t] { t->hideTour(); });
    connect(skip, &QAbstractButton::clicked, this, [t] { t->complete(); });
    connect(t, &GuidedTour::changed, this, &GuidedTooltipView::refresh);
    // A new text scale changes the card's height (the labels take their fonts first).
    connect(&design_, &DesignEnvironment::changed, this, [this] {
        updateGeometry();
        emit contentChanged();
    });
    refresh();
}

int GuidedTooltipView::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void GuidedTooltipView::refresh() {
    const auto tip = tour_.currentTip();
    setVisible(tip.has_value());
    if (!tip) {
        emit contentChanged();
        return;
    }
    auto* row = static_cast<QHBoxLayout*>(layout());
    auto* symbol = new SymbolView(design_, tip->icon, 18, &SVTheme::accentBlue, this);
    symbol->setFixedWidth(24);
    row->replaceWidget(symbol_, symbol);
    delete symbol_;
    symbol_ = symbol;
    symbol_->show();
    title_->setText(tip->title);
    message_->setText(tip->message);
    progress_->setText(tour_.progressLabel());
    back_->setEnabled(tour_.tipIndex() > 0);
    next_->setText(tour_.tipIndex() < tour_.tipCount() - 1 ? QStringLiteral("Got it") : QStringLiteral("Finish"));
    setAccessibleDescription(tip->title);
    updateGeometry();
    emit contentChanged();
}

bool GuidedTooltipView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Shown, polished or re-laid out: the height it needs may have changed.
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) emit contentChanged();
    return handled;
}

void GuidedTooltipView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = design_.theme();
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow - 4, -kShadow, -kShadow - 4);
    // A soft shadow: black at 12 %, spread over about 10 px and 4 px down.
    for (int i = 10; i > 0; i -= 2) {
        QPainterPath shade;
        shade.addRoundedRect(card.translated(0, 4).adjusted(-i, -i, i, i), 12 + i, 12 + i);
        p.fillPath(shade, QColor(0, 0, 0, static_cast<int>(255 * 0.12 / 5)));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.fillPath(shape, theme.inputBackground);
    p.setPen(QPen(theme.borderDefault, 1));
    p.drawPath(shape);
}

}  // namespace kelvra
