#include "presentation/design/segmented_control.h"

#include <QEvent>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr int kSegmentPadding = 10;
constexpr int kHeight = 26;
constexpr qreal kRadius = 6;
constexpr int kInset = 2;

class Segment : public QAbstractButton {
public:
    Segment(const DesignEnvironment& design, const QString& text, QWidget* parent)
        : QAbstractButton(parent), design_(design) {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        svFont(design_, this, TypographyToken::caption, QFont::Medium);
    }
    QSize sizeHint() const override {
        return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 2 * kSegmentPadding, kHeight);
    }

protected:
    void nextCheckState() override {}  // the owner sets the selection

    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset), kRadius - kInset,
                                kRadius - kInset);
            p.fillPath(pill, t.accentBlue);
        } else if (isDown()) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset), kRadius - kInset,
                                kRadius - kInset);
            p.fillPath(pill, t.hoverBackground);
        }
        p.setFont(font());
        p.setPen(isChecked() ? QColor(Qt::white) : t.textPrimary);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            p.setPen(QPen(t.accentBlue, 1, Qt::DotLine));
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1, kRadius - 1);
        }
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

SegmentedControl::SegmentedControl(const DesignEnvironment& design, const QString& title,
                                   const QStringList& options, QWidget* parent)
    : QWidget(parent), design_(design), options_(options) {
    setAccessibleName(title);
    for (int i = 0; i < options.size(); ++i) {
        auto* s = new Segment(design_, options[i], this);
        connect(s, &QAbstractButton::clicked, this, [this, i] { emit optionChosen(i); });
        segments_.push_back(s);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Keep the segments' names in step with the control's identifier.
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        for (std::size_t i = 0; i < segments_.size(); ++i)
            segments_[i]->setObjectName(name + QStringLiteral("-%1").arg(i));
    });
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        layoutSegments();
        update();
    });
}

void SegmentedControl::setSelectedIndex(int index) {
    selected_ = index;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        static_cast<Segment*>(segments_[i])->setChecked(static_cast<int>(i) == index);
    }
    update();
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < static_cast<int>(segments_.size()) ? segments_[index] : nullptr;
}

QSize SegmentedControl::sizeHint() const {
    int w = 0;
    for (auto* s : segments_) w += s->sizeHint().width();
    return QSize(w, kHeight);
}

void SegmentedControl::resizeEvent(QResizeEvent*) {
    layoutSegments();
}

void SegmentedControl::layoutSegments() {
    // Room beyond the natural width (an owner that lets the control grow) is shared out evenly.
    const int count = static_cast<int>(segments_.size());
    const int extra = count ? std::max(0, width() - sizeHint().width()) : 0;
    int x = 0;
    for (int i = 0; i < count; ++i) {
        const int w = segments_[i]->sizeHint().width() + extra / count + (i < extra % count ? 1 : 0);
        segments_[i]->setGeometry(x, 0, w, height());
        x += w;
    }
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(shape, t.inputBackground);
    p.setPen(QPen(t.borderDefault, 1));
    p.drawPath(shape);
    // Hairlines between neighbouring unselected segments.
    p.setPen(QPen(t.borderDefault, 1));
    for (std::size_t i = 1; i < segments_.size(); ++i) {
        if (static_cast<int>(i) == selected_ || static_cast<int>(i) - 1 == selected_) continue;
        const qreal x = segments_[i]->geometry().left() + 0.5;
        p.drawLine(QPointF(x, 7), QPointF(x, height() - 7));
    }
}

}  // namespace kelvra
