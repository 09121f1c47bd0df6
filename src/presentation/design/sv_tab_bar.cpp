/*
 * Shows a row of tabs as child buttons with a separate underline widget lying over them. A click
 * only emits the tab's id; the checked tab and the underline change when the owner calls
 * setSelection, which goes through restyle. tabs_ and buttons_ run in parallel by index, and
 * rebuild is the one place that refills the buttons. The underline's target is read from the
 * button's geometry, so tabs must be laid out before the underline is placed.
 */
#include "presentation/design/sv_tab_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr int kUnderlineHeight = 2;
constexpr int kBadgeGap = 4;

// A widget of its own, so that an animation of its geometry can slide it across the tabs without
// repainting their text in each position by hand.
class Underline : public QWidget {
public:
    Underline(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        // It overlaps the bottom two pixels of a tab; without this attribute, clicks there would
        // not reach the tab.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(capsule, design_.theme().accentBlue);
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

// One tab: title and optional badge, centred in the whole tab rectangle, which takes clicks.
class SVTabButton : public QAbstractButton {
public:
    SVTabButton(const DesignEnvironment& design, const SVTab& tab, QWidget* parent)
        : QAbstractButton(parent), design_(design), tab_(tab) {
        setObjectName(tab.id + QStringLiteral("-tab"));
        setText(tab.title);
        // A title "Files" with a badge "3" is spoken as "Files 3".
        setAccessibleName(tab.badge ? tab.title + QLatin1Char(' ') + *tab.badge : tab.title);
        setCheckable(true);  // the checked state is the selected trait
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleRole(this, QAccessible::PageTab);
    }

    void setSelected(bool selected) {
        setChecked(selected);
        update();
    }

    // A 60 pixel title with a 10 pixel badge asks for 60 + 4 + 10 + 24 = 98. The title is measured
    // in its current font, so the hint can change when the tab is selected.
    QSize sizeHint() const override {
        const QFontMetrics title(titleFont());
        int w = title.horizontalAdvance(tab_.title);
        if (tab_.badge)
            w += kBadgeGap +
                 QFontMetrics(design_.font(TypographyToken::caption)).horizontalAdvance(*tab_.badge);
        return QSize(w + 24, SVTabBar::kHeight);
    }
    QSize minimumSizeHint() const override { return QSize(0, SVTabBar::kHeight); }

protected:
    // A checkable QAbstractButton would otherwise toggle itself on a click, and the tab would look
    // selected before the owner had agreed. The click is still emitted.
    void nextCheckState() override {}  // the caller decides the selection

    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont title = titleFont();
        const QFont badge = design_.font(TypographyToken::caption);
        const QFontMetrics tm(title), bm(badge);
        const int titleWidth = tm.horizontalAdvance(tab_.title);
        const int badgeWidth = tab_.badge ? kBadgeGap + bm.horizontalAdvance(*tab_.badge) : 0;
        // In a 200 pixel tab, a 60 pixel title and a badge part of 4 + 16 start at (200 - 60 - 20)
        // / 2 = 60. In a tab narrower than its label x turns negative, and both ends are cut
        // equally.
        const qreal x = (width() - titleWidth - badgeWidth) / 2.0;
        // Title and badge share a centre line.
        const qreal titleBaseline = (height() + tm.ascent() - tm.descent()) / 2.0;
        p.setFont(title);
        // The accent as text is lightened (or deepened) where the palette's accent fill is not
        // readable as small text on the bar.
        p.setPen(isChecked() ? legibleOn(t.accentBlue, t.inputBackground) : t.textSecondary);
        p.drawText(QPointF(x, titleBaseline), tab_.title);
        if (tab_.badge) {
            // Each font needs its own baseline to share the centre. At height 40, a title with
            // ascent 14 and descent 4 sits at 25, a badge with 10 and 2 at 24.
            const qreal badgeBaseline = (height() + bm.ascent() - bm.descent()) / 2.0;
            p.setFont(badge);
            p.setPen(t.textTertiary);
            p.drawText(QPointF(x + titleWidth + kBadgeGap, badgeBaseline), *tab_.badge);
        }
        if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(2, 3, -2, -3), 6, t);
    }

    void keyPressEvent(QKeyEvent* e) override {
        // Return and Enter choose a focused tab as Space does.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
            // click() emits the same signal as the mouse, so the keyboard also ends in
            // selectionRequested and leaves the choice to the owner.
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

private:
    QFont titleFont() const {
        return design_.font(isChecked() ? TypographyToken::title3 : TypographyToken::body);
    }

    const DesignEnvironment& design_;
    SVTab tab_;
};

SVTabBar::SVTabBar(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent),
      design_(design),
      underline_(new Underline(design, this)),
      underlineAnimation_(new QPropertyAnimation(underline_, "geometry", this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::PageTabList);
    // Stays hidden until restyle finds a tab whose id equals the selection.
    underline_->hide();
    followDesignEnvironment(design_, this, [this] {
        for (auto* b : buttons_) b->updateGeometry();
        update();
    });
}

void SVTabBar::setTabs(std::vector<SVTab> tabs) {
    // Setting equal tabs again keeps the existing buttons, and with them the keyboard focus and a
    // running slide.
    if (tabs == tabs_) return;
    tabs_ = std::move(tabs);
    rebuild();
}

void SVTabBar::rebuild() {
    for (auto* b : buttons_) delete b;
    buttons_.clear();
    for (const SVTab& tab : tabs_) {
        auto* b = new SVTabButton(design_, tab, this);
        // The id is captured by value, so the connection does not depend on the contents of tabs_.
        connect(b, &QAbstractButton::clicked, this, [this, id = tab.id] { emit selectionRequested(id); });
        // Qt does not show a child by itself when it is added to a parent that is already visible.
        b->show();
        buttons_.push_back(b);
    }
    layoutTabs();
    // New children are stacked on top, so the older underline has to be lifted above them again.
    underline_->raise();
    // No slide here: the underline's old place belonged to the previous set of tabs.
    restyle(false);
}

// An id that matches no tab is kept too, so it takes effect if later tabs contain it.
void SVTabBar::setSelection(const QString& id) {
    if (id == selection_) return;
    selection_ = id;
    restyle(true);
}

// With three tabs in a bar 300 wide and 40 high, selecting the second gives x 100, y 38, width
// 100, height 2. No match gives a null rectangle, which callers must test for. With duplicate ids
// the first match gets the underline.
QRect SVTabBar::targetUnderline() const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id == selection_) {
            const QRect g = buttons_[i]->geometry();
            return QRect(g.left(), height() - kUnderlineHeight, g.width(), kUnderlineHeight);
        }
    }
    return QRect();
}

QRect SVTabBar::underlineGeometry() const {
    // isHidden reports the underline's own state, so the answer also holds while the bar itself is
    // not on screen. During a slide this is the position in between.
    return underline_->isHidden() ? QRect() : underline_->geometry();
}

void SVTabBar::restyle(bool animate) {
    for (std::size_t i = 0; i < tabs_.size(); ++i) buttons_[i]->setSelected(tabs_[i].id == selection_);
    const QRect target = targetUnderline();
    // A slide still running would go on overwriting the geometry set below.
    underlineAnimation_->stop();
    if (target.isNull()) {
        underline_->hide();
        return;
    }
    const auto token = design_.animation(AnimationTokens::tabIndicator());
    // Sliding needs a starting place that the user can see; otherwise the underline jumps. The
    // start is its current geometry, so a selection made during a slide continues from there.
    if (animate && token && !underline_->isHidden() && isVisible()) {
        underlineAnimation_->setStartValue(underline_->geometry());
        underlineAnimation_->setEndValue(target);
        underlineAnimation_->setDuration(token->durationMs());
        underlineAnimation_->setEasingCurve(token->easingCurve());
        underlineAnimation_->start();
    } else {
        underline_->setGeometry(target);
    }
    underline_->show();
}

void SVTabBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutTabs();
    // A running slide is heading for the place the tab had before the resize, so it is dropped and
    // the underline is put at the new one.
    underlineAnimation_->stop();
    const QRect target = targetUnderline();
    if (!target.isNull()) underline_->setGeometry(target);
}

void SVTabBar::layoutTabs() {
    // Equal shares of the width; the last tab takes the rounding remainder.
    const int n = static_cast<int>(buttons_.size());
    // Also prevents the division by zero below.
    if (n == 0) return;
    const int share = width() / n;
    for (int i = 0; i < n; ++i) {
        // At width 100 with three tabs the share is 33; tabs start at 0, 33 and 66, and the last
        // is 34 wide, so no strip is left uncovered.
        const int w = i == n - 1 ? width() - share * (n - 1) : share;
        buttons_[i]->setGeometry(i * share, 0, w, height());
    }
}

QSize SVTabBar::sizeHint() const {
    int w = 0;
    for (auto* b : buttons_) w += b->sizeHint().width();
    // The lower bound gives a bar without tabs some width too.
    return QSize(std::max(w, 120), kHeight);
}

void SVTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), design_.theme().inputBackground);
}

}  // namespace kelvra
