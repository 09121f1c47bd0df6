/*
 * Shows a row of options, one Segment button for each, of which one at most is selected. The
 * control holds the selection and the keyboard position; the segments paint the state they are
 * given. A click or a key moves focused_ and emits optionChosen(), but no segment becomes checked
 * until setSelectedIndex() is called, so the owner has to answer the signal with that call. The
 * control paints the shared frame and hairlines, and the segments paint over them as its children.
 */
#include "presentation/design/segmented_control.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr qreal kSegmentRadius = 6;
// The selected pill sits this far inside its segment: room for the focus ring around it.
constexpr int kInset = 3;

// The control's height and a segment's side padding, from the segment font's metrics.
int controlHeight(const QFont& font) {
    // Six pixels above and below the line of text, and at least 26 in all: a font 18 pixels high
    // gives 30.
    return std::max(26, QFontMetrics(font).height() + 12);
}
int segmentPadding(const QFont& font) {
    // The lower bound takes over for fonts less than 15 pixels high; one of 18 gives 12.
    return std::max(10, QFontMetrics(font).height() * 2 / 3);
}

// One option of the control. It keeps no selection rule of its own: the control sets its checked
// state and its focus mark, and listens to its clicked() signal.
class Segment : public QAbstractButton {
public:
    Segment(const DesignEnvironment& design, const QString& text, QWidget* parent)
        : QAbstractButton(parent), design_(design) {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        // The control takes the focus as one stop; arrows move between its options.
        setFocusPolicy(Qt::NoFocus);
        setAccessibleRole(this, QAccessible::RadioButton);
        svFont(design_, this, TypographyToken::caption, QFont::Medium);
    }
    QSize sizeHint() const override {
        return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 2 * segmentPadding(font()),
                     controlHeight(font()));
    }
    void setFocusShown(bool shown) {
        if (shown == focusShown_) return;
        focusShown_ = shown;
        update();
    }

protected:
    // The base class would toggle the checked state at each click, which would show a choice the
    // owner has not confirmed and clear the selected segment when it is clicked again.
    void nextCheckState() override {}  // the owner sets the selection

    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Checked is tested before down, so the selected segment keeps its accent fill while it is
        // pressed.
        if (isChecked()) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset),
                                kSegmentRadius - kInset, kSegmentRadius - kInset);
            p.fillPath(pill, t.accentBlue);
        } else if (isDown()) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset),
                                kSegmentRadius - kInset, kSegmentRadius - kInset);
            p.fillPath(pill, t.hoverBackground);
        }
        p.setFont(font());
        p.setPen(isChecked() ? QColor(Qt::white) : t.textPrimary);
        p.drawText(rect(), Qt::AlignCenter, text());
        // Drawn last and along the outer edge, in the room that the inset leaves around the pill.
        if (focusShown_) paintFocusRing(p, QRectF(rect()), kSegmentRadius, t);
    }

private:
    const DesignEnvironment& design_;
    bool focusShown_ = false;
};

}  // namespace

SegmentedControl::SegmentedControl(const DesignEnvironment& design, const QString& title,
                                   const QStringList& options, QWidget* parent)
    : QWidget(parent), design_(design), options_(options) {
    setAccessibleName(title);
    setAccessibleRole(this, QAccessible::Grouping);
    setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < options.size(); ++i) {
        // The segments are children of the control and are deleted with it; segments_ only refers
        // to them.
        auto* s = new Segment(design_, options[i], this);
        // A click on the segment that is already selected emits the signal too, unlike the keys,
        // which stay silent then.
        connect(s, &QAbstractButton::clicked, this, [this, i] {
            focused_ = i;
            emit optionChosen(i);
        });
        segments_.push_back(s);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Keep the segments' names in step with the control's identifier.
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        // A control named "mode" gets segments named "mode-0", "mode-1" and so on.
        for (std::size_t i = 0; i < segments_.size(); ++i)
            segments_[i]->setObjectName(name + QStringLiteral("-%1").arg(i));
    });
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        // Called directly because resizeEvent() comes only when the control's own size changes,
        // while the segments' widths can shift without that.
        layoutSegments();
        update();
    });
}

// Emits nothing, so an owner can call it from its optionChosen() handler without a loop. An index
// outside the options, such as -1, leaves no segment checked and the keyboard position where it
// was.
void SegmentedControl::setSelectedIndex(int index) {
    selected_ = index;
    if (index >= 0 && index < static_cast<int>(segments_.size())) focused_ = index;
    showFocus();
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        // The cast holds because the constructor puts nothing but Segment objects into segments_.
        static_cast<Segment*>(segments_[i])->setChecked(static_cast<int>(i) == index);
    }
    update();
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < static_cast<int>(segments_.size()) ? segments_[index] : nullptr;
}

QSize SegmentedControl::sizeHint() const {
    int w = 0, h = 0;
    for (auto* s : segments_) {
        w += s->sizeHint().width();
        h = std::max(h, s->sizeHint().height());
    }
    return QSize(w, h);
}

// Works out each segment's mark afresh from hasFocus() and focused_, so one segment at most shows
// the ring. It must run after either of the two changes.
void SegmentedControl::showFocus() {
    for (std::size_t i = 0; i < segments_.size(); ++i)
        static_cast<Segment*>(segments_[i])->setFocusShown(hasFocus() && static_cast<int>(i) == focused_);
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Coming back to the control starts from the selected option, not from one that was reached
    // earlier but never became the selection.
    if (selected_ >= 0) focused_ = selected_;
    showFocus();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    showFocus();
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(segments_.size());
    // Without segments there is no index to move to, and the clamp below would get an upper bound
    // of -1.
    if (count == 0) return QWidget::keyPressEvent(event);
    int next = -1;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            // Movement stops at the ends and does not wrap: Left on the first option stays at 0.
            next = std::max(0, focused_ - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            next = std::min(count - 1, focused_ + 1);
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = count - 1;
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            next = std::clamp(focused_, 0, count - 1);
            break;
        default:
            // Other keys go to the base class, which ignores them so that a parent can use them.
            return QWidget::keyPressEvent(event);
    }
    // As in a group of radio buttons, moving chooses.
    focused_ = next;
    showFocus();
    // Compared with the selection, not with the old keyboard position: if the owner did not take
    // up a choice, Space on that option emits it again.
    if (next != selected_) emit optionChosen(next);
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
        // With 8 spare pixels and 3 segments each gets 2, and the first two get one more: 3, 3 and
        // 2, so no pixel is left over at the right. Without segments the loop does not run, so
        // nothing is divided by zero.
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
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSegmentRadius, kSegmentRadius);
    p.fillPath(shape, t.inputBackground);
    // The lines leave a quarter of the height free at top and bottom: at a height of 32 they run
    // from 8 to 24.
    const int hairline = height() / 4;
    p.setPen(QPen(t.borderDefault, 1));
    p.drawPath(shape);
    // Hairlines between neighbouring unselected segments.
    p.setPen(QPen(t.borderDefault, 1));
    for (std::size_t i = 1; i < segments_.size(); ++i) {
        if (static_cast<int>(i) == selected_ || static_cast<int>(i) - 1 == selected_) continue;
        // The line lies in the first pixel column of the right-hand segment. It shows through
        // because an unselected segment at rest paints no background.
        const qreal x = segments_[i]->geometry().left() + 0.5;
        p.drawLine(QPointF(x, hairline), QPointF(x, height() - hairline));
    }
}

}  // namespace kelvra
