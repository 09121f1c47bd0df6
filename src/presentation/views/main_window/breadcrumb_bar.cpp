#include "presentation/views/main_window/breadcrumb_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {

// The room a text takes, rounded up: a width rounded down cuts the last letter off.
int textWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The text itself where it fits in `width`, else cut at the tail.
QString fitted(const QFont& font, const QString& text, int width) {
    if (textWidth(font, text) <= width) return text;
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

// One crumb that leads back to its place: the text, accent-coloured on a soft fill while hovered,
// cut at the tail when the bar is short of room.
class BreadcrumbLink : public QAbstractButton {
public:
    BreadcrumbLink(const DesignEnvironment& design, const QString& text, QWidget* parent)
        : QAbstractButton(parent), design_(design) {
        setText(text);
        setPlainToolTip(this, text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        followDesignEnvironment(design_, this, [this] {
            setFont(design_.font(TypographyToken::caption));
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override {
        return QSize(textWidth(font(), text()) + 8, fontMetrics().height() + 8);
    }
    QSize minimumSizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("W…")) + 8, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = design_.theme();
        const bool hovered = underMouse();
        if (hovered || isDown()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 4.5, -0.5, -4.5), 8, 8);
            p.fillPath(path, theme.hoverBackground);
        }
        p.setPen(hovered ? theme.accentBlue : theme.textSecondary);
        const QRect textRect = rect().adjusted(4, 0, -4, 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fitted(font(), text(), textRect.width()));
        if (hasFocus()) {
            p.setPen(QPen(theme.accentBlue, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 4, -1, -4), 8, 8);
        }
    }

private:
    const DesignEnvironment& design_;
};

// The current place: semibold primary text, cut at the tail.
class CurrentCrumb : public ThemedLabel {
public:
    CurrentCrumb(const DesignEnvironment& design, const QString& text, QWidget* parent)
        : ThemedLabel(design, text, TypographyToken::caption, &SVTheme::textPrimary, parent, QFont::DemiBold),
          full_(text) {
        setPlainToolTip(this, text);
        setAccessibleName(text);
        setMinimumWidth(24);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Made while the bar is on screen, the label may be painted once before the layout places
        // it: at its own size, not a default one that shows only the first letters.
        resize(sizeHint());
    }
    QSize sizeHint() const override { return QSize(textWidth(font(), full_) + 2, fontMetrics().height()); }
    QSize minimumSizeHint() const override { return QSize(24, fontMetrics().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        setText(fitted(font(), full_, width()));
        ThemedLabel::resizeEvent(event);
    }

private:
    QString full_;
};

}  // namespace

BreadcrumbBar::BreadcrumbBar(const DesignEnvironment& design,
                             std::function<std::string(const Destination&)> displayTitle,
                             std::function<void(const Destination&)> onSelect, QWidget* parent)
    : QWidget(parent),
      design_(design),
      displayTitle_(std::move(displayTitle)),
      onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("breadcrumb-bar"));
    setAccessibleName(QStringLiteral("Latest"));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 8, 0);  // 10 from the window, 4 of the bar's own
    layout->setSpacing(8);
    auto* latest = new ThemedLabel(design_, QStringLiteral("Latest:"), TypographyToken::caption,
                                   &SVTheme::textTertiary, this, QFont::DemiBold);
    latest->setAccessibleName(QString());
    layout->addWidget(latest);
    row_ = new QHBoxLayout;
    row_->setSpacing(4);
    row_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row_, 1);
}

std::vector<BreadcrumbBar::Destination> BreadcrumbBar::lastCrumbs(const std::vector<Destination>& entries) {
    const std::size_t from = entries.size() > kShownCrumbs ? entries.size() - kShownCrumbs : 0;
    return {entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end()};
}

void BreadcrumbBar::setCrumbs(std::vector<Destination> crumbs) {
    crumbs_ = std::move(crumbs);
    rebuild();
}

void BreadcrumbBar::refreshTexts() {
    rebuild();
}

void BreadcrumbBar::rebuild() {
    while (QLayoutItem* item = row_->takeAt(0)) {
        // A link may be the sender of the click that led here: it goes once the event is done.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < crumbs_.size(); ++i) {
        const Destination& crumb = crumbs_[i];
        const QString text = QString::fromStdString(displayTitle_(crumb));
        if (i > 0)
            row_->addWidget(
                new SymbolView(design_, QStringLiteral("chevron.right"), 8, &SVTheme::textTertiary));
        if (i + 1 == crumbs_.size()) {
            auto* current = new CurrentCrumb(design_, text, this);
            current->setObjectName(QStringLiteral("breadcrumb-current"));
            row_->addWidget(current, 1);
        } else {
            auto* link = new BreadcrumbLink(design_, text, this);
            link->setObjectName(QStringLiteral("breadcrumb-") + QString::fromStdString(crumb.id.toString()));
            connect(link, &QAbstractButton::clicked, this, [this, crumb] {
                if (onSelect_) onSelect_(crumb);
            });
            row_->addWidget(link);
        }
    }
    row_->addStretch(0);
}

}  // namespace kelvra
