#include "presentation/views/main_window/guided_tooltip_view.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"

namespace kelvra {

namespace {
constexpr int kShadow = GuidedTooltipView::kShadowMargin;

// The previous tip's picture, laid over the card and fading out while the new tip shows through.
// It keeps its bottom edge where the card's is, as the card grows or shrinks from the bottom.
class FadingPicture : public QWidget {
public:
    explicit FadingPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tour-card-previous-tip"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void start(QPixmap picture) {
        picture_ = std::move(picture);
        opacity_ = 1;
        show();
        raise();
        update();
    }
    void setOpacity(qreal opacity) {
        opacity_ = opacity;
        update();
    }
    void finish() {
        hide();
        picture_ = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(QPointF(0, height() - picture_.deviceIndependentSize().height()), picture_);
    }

private:
    QPixmap picture_;
    qreal opacity_ = 0;
};

// A fresh animation for each transition (one re-pointed at new values while stopped at its end
// would announce its new end value at once): the old one in `slot` goes.
QVariantAnimation* restart(QVariantAnimation*& slot, QObject* parent, const char* name, qreal from, qreal to,
                           int ms) {
    delete slot;
    slot = new QVariantAnimation(parent);
    slot->setObjectName(QString::fromLatin1(name));
    slot->setEasingCurve(QEasingCurve::InOutQuad);
    slot->setStartValue(from);
    slot->setEndValue(to);
    slot->setDuration(std::max(1, ms));
    return slot;
}

}  // namespace

GuidedTooltipView::GuidedTooltipView(const DesignEnvironment& design, OnboardingViewModel& tour,
                                     QWidget* parent)
    : QWidget(parent), design_(design), tour_(tour) {
    setObjectName(QStringLiteral("guided-tooltip"));
    setAccessibleName(QStringLiteral("Guided tour"));
    hide();  // until the tour has a tip to show
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kShadow + 16, kShadow + 12 - 4, kShadow + 16, kShadow + 12 + 4);
    row->setSpacing(12);

    symbol_ = new SymbolView(design_, QStringLiteral("key.fill"), 18, &SVTheme::accentBlue, this);
    symbol_->setFixedWidth(24);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = new ThemedLabel(design_, QString(), TypographyToken::body, &SVTheme::textPrimary, this,
                             QFont::DemiBold);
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
    for (QWidget* button : {static_cast<QWidget*>(back_), static_cast<QWidget*>(next_),
                            static_cast<QWidget*>(later), static_cast<QWidget*>(skip)}) {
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

int GuidedTooltipView::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void GuidedTooltipView::refresh() {
    const bool wanted = tour_.currentTip().has_value();
    if (wanted) {
        // Stepping from one shown tip to another cross-fades them (not under reduce motion).
        const bool stepping = showing_ && shownIndex_ != tour_.tipIndex() && presence_ >= 1 && canAnimate() &&
                              !design_.accessibility().reduceMotion();
        const QPixmap before = stepping ? grab() : QPixmap();
        fillTip();
        if (!before.isNull()) startCrossfade(before);
    }
    if (wanted != showing_) {
        showing_ = wanted;
        // While it leaves, the card takes no more clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents, !showing_);
        startPresence(wanted ? 1 : 0);
    }
    updateGeometry();
    emit contentChanged();
}

void GuidedTooltipView::fillTip() {
    const auto tip = tour_.currentTip();
    if (!tip) return;
    shownIndex_ = tour_.tipIndex();
    auto* row = static_cast<QHBoxLayout*>(layout());
    auto* symbol = new SymbolView(design_, tip->icon, 18, &SVTheme::accentBlue, this);
    symbol->setFixedWidth(24);
    delete row->replaceWidget(symbol_, symbol);  // the layout item of the old symbol is ours to delete
    delete symbol_;
    symbol_ = symbol;
    symbol_->show();
    title_->setText(tip->title);
    message_->setText(tip->message);
    progress_->setText(tour_.progressLabel());
    back_->setEnabled(tour_.tipIndex() > 0);
    next_->setText(tour_.tipIndex() < tour_.tipCount() - 1 ? QStringLiteral("Got it")
                                                           : QStringLiteral("Finish"));
    next_->setAccessibleName(next_->text());  // heard as it reads
    setAccessibleDescription(tip->title);
}

bool GuidedTooltipView::canAnimate() const {
    // Before the window is on screen the card simply is where the tour says.
    return window()->isVisible();
}

void GuidedTooltipView::startPresence(qreal target) {
    if (presenceAnimation_) presenceAnimation_->stop();
    if (!canAnimate() || target == presence_) {
        present(target);
        return;
    }
    // A card that starts moving slides unless reduce motion is on; one turned round mid-way keeps
    // the way it was moving.
    if (presence_ <= 0 || presence_ >= 1) slides_ = !design_.accessibility().reduceMotion();
    const int ms = static_cast<int>(std::lround(kTransitionMs * std::abs(target - presence_)));
    auto* animation = restart(presenceAnimation_, this, "tour-card-presence", presence_, target, ms);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { present(value.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this, target] { present(target); });
    present(presence_);  // a card coming back is there at once, still transparent
    animation->start();
}

void GuidedTooltipView::present(qreal presence) {
    presence_ = std::clamp(presence, 0.0, 1.0);
    if (presence_ <= 0 && !showing_) {
        hide();
        setGraphicsEffect(nullptr);
    } else {
        if (presence_ >= 1) {
            setGraphicsEffect(nullptr);
        } else {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(this);
                setGraphicsEffect(effect);
            }
            effect->setOpacity(presence_);
        }
        if (isHidden()) show();
    }
    emit contentChanged();  // the main window re-places the card by its slide
}

void GuidedTooltipView::startCrossfade(const QPixmap& previous) {
    if (!previousTip_) previousTip_ = new FadingPicture(this);
    auto* picture = static_cast<FadingPicture*>(previousTip_);
    picture->setGeometry(rect());
    picture->start(previous);
    if (crossfadeAnimation_) crossfadeAnimation_->stop();
    auto* animation = restart(crossfadeAnimation_, this, "tour-card-crossfade", 1.0, 0.0, kTransitionMs);
    connect(animation, &QVariantAnimation::valueChanged, picture,
            [picture](const QVariant& value) { picture->setOpacity(value.toReal()); });
    connect(animation, &QVariantAnimation::finished, picture, [picture] { picture->finish(); });
    animation->start();
}

int GuidedTooltipView::slideOffset() const {
    if (!slides_ || presence_ >= 1) return 0;
    // Fully out, the card sits just below the bottom edge it rests 16 above.
    return static_cast<int>(std::lround((1 - presence_) * (height() + 16)));
}

bool GuidedTooltipView::isAnimating() const {
    for (QVariantAnimation* animation : {presenceAnimation_, crossfadeAnimation_}) {
        if (animation && animation->state() == QAbstractAnimation::Running) return true;
    }
    return false;
}

void GuidedTooltipView::finishAnimations() {
    for (QVariantAnimation* animation : {presenceAnimation_, crossfadeAnimation_}) {
        if (animation && animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->duration());
        }
    }
}

bool GuidedTooltipView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Shown, polished or re-laid out: the height it needs may have changed.
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) emit contentChanged();
    if (event->type() == QEvent::Resize && previousTip_) previousTip_->setGeometry(rect());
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
