/*
 * Lays a message and a button in a row and paints a shadowed card behind them. The widget is
 * larger than its card: the layout margins and cardRect() each work out the same room for the
 * shadow, rounded up to whole pixels, and must stay in step or the content slips off the painted
 * card. A click runs the caller's action, and the toast does not hide itself afterwards.
 */
#include "presentation/views/components/undo_toast.h"

#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

constexpr int kUndoPaddingX = 16;
constexpr int kUndoPaddingY = 8;
constexpr int kUndoSpacing = 12;
// The least room under the card. The larger of this and the shadow's lower reach counts: a reach
// of 10 still leaves 20, a reach of 24 leaves 24.
constexpr int kBelow = 20;
constexpr qreal kUndoRadius = 8;

}  // namespace

UndoToast::UndoToast(const DesignEnvironment& design, const QString& message, const QString& actionTitle,
                     std::function<void()> action, QWidget* parent)
    : QWidget(parent), design_(design), shadow_(QColor(0, 0, 0, 38), 8, QPointF(0, 2)) {
    // The room around the card belongs to the widget, so it has to stay see-through for the shadow
    // to fall on what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QMarginsF reach = shadow_.reach();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(
        static_cast<int>(std::ceil(reach.left())) + kUndoPaddingX,
        static_cast<int>(std::ceil(reach.top())) + kUndoPaddingY,
        static_cast<int>(std::ceil(reach.right())) + kUndoPaddingX,
        static_cast<int>(std::ceil(std::max<qreal>(reach.bottom(), kBelow))) + kUndoPaddingY);
    row->setSpacing(kUndoSpacing);

    label_ = new ThemedLabel(design_, message, TypographyToken::body, &SVTheme::textPrimary, this);
    label_->setObjectName(QStringLiteral("undo-toast-message"));
    row->addWidget(label_, 0, Qt::AlignVCenter);

    button_ = new PlatformButton(design_, actionTitle, {}, this);
    button_->setObjectName(QStringLiteral("undo-toast-action"));
    button_->setLook(PlatformButton::Look::bordered);
    // The action is moved into the connection and lives as long as it does. Calling an empty
    // std::function throws, hence the test.
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    setAccessibleName(message);
    // Theme and contrast are read at paint time, so a repaint is enough to follow a change.
    followDesignEnvironment(design_, this, [this] { update(); });
}

QString UndoToast::message() const {
    return label_->text();
}

QRect UndoToast::cardRect() const {
    const QMarginsF reach = shadow_.reach();
    const int left = static_cast<int>(std::ceil(reach.left()));
    const int top = static_cast<int>(std::ceil(reach.top()));
    const int right = static_cast<int>(std::ceil(reach.right()));
    const int bottom = static_cast<int>(std::ceil(std::max<qreal>(reach.bottom(), kBelow)));
    return rect().adjusted(left, top, -right, -bottom);
}

void UndoToast::paintEvent(QPaintEvent*) {
    const SVTheme& theme = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // The shadow goes first so that the card covers its inner part.
    shadow_.paint(p, card, kUndoRadius);
    paintFramedRoundedRect(p, card, kUndoRadius, theme.inputBackground, theme.borderDefault,
                           design_.accessibility().increaseContrast() ? 2 : 1);
}

}  // namespace kelvra
