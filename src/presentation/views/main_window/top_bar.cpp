/*
 * Lays out the main window's top row and paints its background. The bar makes the logo and two
 * buttons itself and takes the other widgets ready-made, leaving out those that are null. Clicks
 * go straight to the callbacks passed in. The logo and buttons draw themselves from the current
 * theme and subscribe to design changes, so colours are looked up at paint time and not stored.
 */
#include "presentation/views/main_window/top_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {

// The application's mark: a root and two children joined, in the primary text colour.
class LogoMark : public QWidget {
public:
    LogoMark(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setObjectName(QStringLiteral("app-logo"));
        setFixedSize(24, 24);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    // Coordinates assume the fixed 24×24 size. Lines and discs overlap so no gap shows: the root
    // disc reaches down to 5 + 3.2 = 8.2 while its stem starts at 7, and the child discs begin at
    // 19 - 2.6 = 16.4, where the round line caps ending at 16 still reach 16.9.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = design_.theme().textPrimary;
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        p.drawLine(QPointF(6, 12), QPointF(6, 16));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 5), 3.2, 3.2);
        p.drawEllipse(QPointF(6, 19), 2.6, 2.6);
        p.drawEllipse(QPointF(18, 19), 2.6, 2.6);
    }

private:
    const DesignEnvironment& design_;
};

// "Market" on its accent capsule and "Teach Me" without a bezel: a symbol and a semibold label,
// 12 of room on each side, 32 high.
class BarButton : public QAbstractButton {
public:
    BarButton(const DesignEnvironment& design, const QString& text, const QString& symbol, bool capsule,
              QWidget* parent)
        : QAbstractButton(parent), design_(design), symbol_(symbol), capsule_(capsule) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        // The text scale changes the symbol's size as well as the font, and both feed sizeHint().
        // The layout must therefore be told to measure again, not just repaint.
        followDesignEnvironment(design_, this, [this] {
            QFont f = design_.font(TypographyToken::body);
            f.setWeight(QFont::DemiBold);
            setFont(f);
            updateGeometry();
            update();
        });
    }
    // At text scale 1 a label 50 wide gives 12 + 13 + 6 + 50 + 12 = 93. The height is 32 for a
    // font 20 high, since 28 is less, and 38 for one 30 high. The offsets must match those in
    // paintEvent().
    QSize sizeHint() const override {
        return QSize(12 + symbolSize() + 6 + fontMetrics().horizontalAdvance(text()) + 12,
                     std::max(32, fontMetrics().height() + 8));
    }
    // The minimum equals the preferred size, so the layout takes width from the tab area before it
    // cuts a label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = design_.theme();
        // The half-pixel inset keeps the antialiased edge inside the widget. A height of 32 gives
        // a body of 31 and a radius of 15.5, which makes the ends full half circles.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = body.height() / 2;
        QColor ink = theme.textAccent;
        if (capsule_) {
            QLinearGradient fill(body.topLeft(), body.topRight());
            fill.setColorAt(0, theme.accentBlue);
            fill.setColorAt(1, theme.accentBlueHover);
            QPainterPath path;
            path.addRoundedRect(body, radius, radius);
            p.fillPath(path, fill);
            // A translucent black over the gradient shows the press without needing another theme
            // colour.
            if (isDown()) p.fillPath(path, QColor(0, 0, 0, 40));
            ink = Qt::white;
        } else if (underMouse() || isDown()) {
            QPainterPath path;
            path.addRoundedRect(body, 8, 8);
            p.fillPath(path, theme.hoverBackground);
        }
        const int size = symbolSize();
        p.drawPixmap(QPointF(12, (height() - size) / 2.0),
                     SymbolIcon::pixmap(symbol_, size, ink, devicePixelRatioF()));
        // `ink` was chosen with the background: white on the capsule, the accent text colour
        // otherwise. Symbol and label share it.
        p.setPen(ink);
        p.drawText(QRectF(12 + size + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            // The capsule is already filled with the accent, so its ring takes the text colour to
            // stand out. The ring lies 1 further in, hence radius - 1 to stay parallel to the
            // capsule's edge.
            p.setPen(QPen(capsule_ ? theme.textPrimary : theme.accentBlue, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body.adjusted(1, 1, -1, -1), capsule_ ? radius - 1 : 8,
                              capsule_ ? radius - 1 : 8);
        }
    }

private:
    // Rounded to whole units: a scale of 1.5 gives 19.5, drawn as 20.
    int symbolSize() const { return qRound(13 * design_.accessibility().textScale()); }
    const DesignEnvironment& design_;
    QString symbol_;
    bool capsule_;
};

}  // namespace

// Widgets are added in the order they appear, left to right. Adding them to the layout also makes
// the bar their parent, so it deletes the items passed in along with its own.
TopBar::TopBar(const DesignEnvironment& design, Items items, std::function<void()> onMarket,
               std::function<void()> onTeachMe, QWidget* parent)
    : QWidget(parent), design_(design) {
    setObjectName(QStringLiteral("top-bar"));
    auto* layout = new QHBoxLayout(this);
    // The bottom margin has one more than the top because paintEvent() uses the last row for the
    // separating line.
    layout->setContentsMargins(8, 4, 8, 5);
    layout->setSpacing(8);
    layout->addWidget(new LogoMark(design_, this));

    market_ = new BarButton(design_, QStringLiteral("Market"), QStringLiteral("storefront.fill"), true, this);
    market_->setObjectName(QStringLiteral("nav-market"));
    market_->setAccessibleName(QStringLiteral("Market — browse and buy courses"));
    market_->setToolTip(QStringLiteral("Market — browse and buy courses"));
    connect(market_, &QAbstractButton::clicked, this, [onMarket = std::move(onMarket)] {
        if (onMarket) onMarket();
    });
    layout->addWidget(market_);

    // Something must take the free width, or the trailing items would not stay at the right edge.
    // Without a tab strip an empty stretch does it.
    if (items.tabStrip)
        layout->addWidget(items.tabStrip, 1);
    else
        layout->addStretch(1);
    if (items.memoryIndicator) layout->addWidget(items.memoryIndicator);

    teachMe_ =
        new BarButton(design_, QStringLiteral("Teach Me"), QStringLiteral("graduationcap.fill"), false, this);
    teachMe_->setObjectName(QStringLiteral("teach-me"));
    teachMe_->setAccessibleName(QStringLiteral("Teach Me"));
    connect(teachMe_, &QAbstractButton::clicked, this, [onTeachMe = std::move(onTeachMe)] {
        if (onTeachMe) onTeachMe();
    });
    layout->addWidget(teachMe_);
    if (items.notificationBell) layout->addWidget(items.notificationBell);
    if (items.userMenu) layout->addWidget(items.userMenu);
}

// The stretch used in place of a tab strip is a layout item without a widget and is skipped.
// Hidden widgets are still listed.
QList<QWidget*> TopBar::items() const {
    QList<QWidget*> widgets;
    for (int i = 0; i < layout()->count(); ++i) {
        if (QWidget* w = layout()->itemAt(i)->widget()) widgets.push_back(w);
    }
    return widgets;
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& theme = design_.theme();
    p.fillRect(rect(), theme.sidebarBackground);
    QColor line = theme.borderDefault;
    // The theme's own alpha is halved, not replaced, so a border at 0.6 is drawn at 0.3.
    line.setAlphaF(line.alphaF() * 0.5f);
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

}  // namespace kelvra
