/*
 * Draws a node as a card of fixed size and turns mouse, keyboard and accessibility input into
 * signals; it never changes the selection itself. present() puts a node on the card with its looks
 * at their end state, setLook() animates towards a new look, and release() empties the card for
 * reuse. Two caches are filled on demand: the title lines while titleValid_ is false and the
 * picture while surfaceValid_ is false, so code that alters what they show must clear the flag.
 * Selection, dimming and presence run through animate() and jump(), while the loading pulse has a
 * looping animation of its own.
 */
#include "presentation/views/canvas/node_card.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "domain/layout/canvas_content.h"
#include "presentation/design/animated_value.h"
#include "presentation/design/animation_tokens.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {

namespace {

const QString& nodeMenuAction() {
    static const QString name = QStringLiteral("Node menu");
    return name;
}

// The card as assistive technology sees it: one button (its symbol, title and chevron are not
// elements of their own), selected while its node is, with the default action selecting the
// node and "Node menu" opening the card's pop-up menu.
class NodeCardAccessible : public QAccessibleWidget {
public:
    explicit NodeCardAccessible(NodeCard* card) : QAccessibleWidget(card, QAccessible::Button) {}

    NodeCard* card() const { return static_cast<NodeCard*>(widget()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        // The name is built at the time of asking, so it follows the card's current look.
        if (t == QAccessible::Name) return card()->accessibilityLabel();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        // Starts from the widget's own state, so that focus, visibility and the like are kept.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = card()->look().selected;
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), nodeMenuAction()}; }
    // Both actions end in the same signals as a click on the card or its chevron, so listeners
    // need no separate path.
    void doAction(const QString& name) override {
        if (name == pressAction()) card()->activate();
        if (name == nodeMenuAction()) card()->requestMenu();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The name must match the class with its namespace; for other objects null lets Qt ask further.
QAccessibleInterface* nodeCardAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kelvra::NodeCard") && object && object->isWidgetType()) {
        return new NodeCardAccessible(static_cast<NodeCard*>(object));
    }
    return nullptr;
}

// The title grows with the text scale, as far as a long word still fits a line of the card.
QFont titleFontAt(double textScale) {
    constexpr double kLargest = 17;  // a long word still fits one line of the card
    return Typography::system(std::min(NodeCard::kTitlePixelSize * textScale, kLargest), QFont::Medium);
}

// The dimming eases in and out over 0.2 s.
const Animation& dimmingAnimation() {
    static const Animation a{.curve = Animation::Curve::easeInOut, .duration = 0.2};
    return a;
}

// Cards come and go over 0.2 s.
const Animation& presenceAnimation() {
    static const Animation a{.curve = Animation::Curve::easeInOut, .duration = 0.2};
    return a;
}

constexpr int kChevronBox = NodeCard::kChevronSize + 2 * NodeCard::kChevronPadding;

// The corner radius shrinks by the inset, which keeps an inner outline parallel to the card's edge
// round the corners.
QPainterPath cardShape(const QRectF& rect, double inset) {
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), NodeCard::kCornerRadius - inset,
                        NodeCard::kCornerRadius - inset);
    return path;
}

}  // namespace

NodeCard::NodeCard(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(nodeCardAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // The card paints its own rounded shape, often partly transparent, so no background may be
    // filled behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    // Tab reaches the card, but a click doesn't move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kWidth, kHeight);
    titleFont_ = titleFontAt(design_.accessibility().textScale());
    // Fully present from the start, so a card on which appear() is never called is still drawn.
    presence_.value = presence_.target = 1;
    connect(&design_, &DesignEnvironment::changed, this, &NodeCard::designChanged);
}

NodeCard::~NodeCard() = default;

void NodeCard::designChanged() {
    // The picture holds theme colours and contrast, so any change drops it; the title lines depend
    // on the font and are kept unless that changes.
    surfaceValid_ = false;
    const QFont font = titleFontAt(design_.accessibility().textScale());
    if (font != titleFont_) {
        titleFont_ = font;
        titleValid_ = false;
    }
    // Under reduce motion nothing runs: every look stands at its target.
    if (design_.accessibility().reduceMotion()) {
        // Presence is left out because its fade also runs under reduce motion, and jumping it
        // would cut off a card on its way in or out.
        for (Motion* m : {&selection_, &dimming_}) jump(*m, m->target);
    }
    refreshPulse();
    update();
}

void NodeCard::present(const Uuid& nodeId, const NodeCardLook& look) {
    // Compared before look_ is overwritten. The symbol counts as well as the text, since it takes
    // width from the title.
    const bool titleChanged =
        look.title != look_.title || look.showsIcon != look_.showsIcon || look.iconName != look_.iconName;
    nodeId_ = nodeId;
    if (look != look_) surfaceValid_ = false;
    look_ = look;
    if (titleChanged) titleValid_ = false;
    // A reused card must not animate from the previous node's look, so the values are set
    // outright.
    jump(selection_, look.selected ? 1 : 0);
    jump(dimming_, look.dimmed ? 1 : 0);
    // Drops a pending fade-out callback before its animation is stopped, so it can't fire for the
    // node now on the card.
    gone_ = nullptr;
    jump(presence_, 1);
    applyNames();
    refreshPulse();
    update();
}

void NodeCard::setLook(const NodeCardLook& look) {
    if (look == look_) return;
    const bool titleChanged =
        look.title != look_.title || look.showsIcon != look_.showsIcon || look.iconName != look_.iconName;
    const bool namesChanged = titleChanged || look.loading != look_.loading ||
                              look.flagged != look_.flagged || look.dimmed != look_.dimmed ||
                              look.selected != look_.selected;
    look_ = look;
    surfaceValid_ = false;
    if (titleChanged) titleValid_ = false;
    // Starts from the value shown now and does nothing if the target is unchanged, so a new title
    // doesn't restart a running selection fade.
    animate(selection_, look.selected ? 1 : 0, &AnimationTokens::nodeSelected());
    animate(dimming_, look.dimmed ? 1 : 0, &dimmingAnimation());
    if (namesChanged) applyNames();
    refreshPulse();
    update();
}

// The callback goes first, then the animations stop, so a fade-out that is cut short here reports
// nothing. Selection and dimming keep their last values; present() sets them for the next node.
void NodeCard::release() {
    nodeId_.reset();
    gone_ = nullptr;
    for (Motion* m : {&selection_, &dimming_, &presence_}) {
        if (m->animation) m->animation->stop();
    }
    presence_.value = presence_.target = 1;
    surface_ = QPixmap();  // pooled cards hold no picture
    surfaceValid_ = false;
    hide();
}

void NodeCard::appear() {
    gone_ = nullptr;
    // Needed before animate(), which returns at once when the target is already 1. The card should
    // be visible by now, as a hidden one jumps straight to 1.
    jump(presence_, 0);
    animate(presence_, 1, &presenceAnimation());
}

// The callback runs once the fade has ended, or within this call if the card is not visible. A
// second call during the fade replaces the callback, and the running fade then calls the newer
// one.
void NodeCard::disappear(std::function<void()> done) {
    gone_ = std::move(done);
    animate(presence_, 0, &presenceAnimation());
}

void NodeCard::jump(Motion& motion, qreal value) {
    // Stopped before the value is set, or the next frame would overwrite it.
    if (motion.animation) motion.animation->stop();
    // Only selection is drawn into the cached picture; dimming and presence are applied while it
    // is copied, so they leave it valid.
    if (&motion == &selection_ && motion.value != value) surfaceValid_ = false;
    motion.value = motion.target = value;
}

void NodeCard::animate(Motion& motion, qreal target, const Animation* token) {
    // An animation already heading for this target goes on undisturbed.
    if (target == motion.target) return;
    motion.target = target;
    // Cards come and go with a fade also under reduce motion; every other look jumps.
    std::optional<Animation> animation =
        &motion == &presence_ ? std::optional<Animation>(*token) : design_.animation(*token);
    // A look without an animation, or a card nobody can see, takes its end value at once.
    if (!animation || !isVisible()) {
        jump(motion, target);
        update();
        // With no animation there is no finished signal, so the end of a fade-out is reported
        // here.
        if (&motion == &presence_ && target == 0 && gone_) {
            // Moved out and cleared before the call, because the callback may release the card or
            // present it anew, which sets gone_ itself.
            auto done = std::move(gone_);
            gone_ = nullptr;
            done();
        }
        return;
    }
    // Made once per motion and then reused, so the connections below are not stacked up by later
    // changes.
    if (!motion.animation) {
        motion.animation = new QVariantAnimation(this);
        Motion* m = &motion;
        connect(motion.animation, &QVariantAnimation::valueChanged, this, [this, m](const QVariant& v) {
            m->value = v.toReal();
            if (m == &selection_) surfaceValid_ = false;
            update();
        });
        if (&motion == &presence_) {
            connect(motion.animation, &QVariantAnimation::finished, this, [this] {
                // The same signal ends a fade-in, where the target is 1 and there is nothing to
                // report.
                if (presence_.target != 0 || !gone_) return;
                auto done = std::move(gone_);
                gone_ = nullptr;
                done();
            });
        }
    }
    motion.animation->stop();
    // Begins at the current value, so a reversal doesn't jump: a selection undone at 0.5 runs from
    // 0.5 to 0.
    motion.animation->setStartValue(motion.value);
    motion.animation->setEndValue(target);
    motion.animation->setDuration(animation->durationMs());
    motion.animation->setEasingCurve(animation->easingCurve());
    motion.animation->start();
}

void NodeCard::applyNames() {
    setObjectName(QStringLiteral("node-card-") + look_.title);
    setAccessibleName(accessibilityLabel());
    if (QAccessible::isActive()) {
        QAccessibleEvent nameEvent(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameEvent);
    }
}

// Selection is not part of the label; assistive technology gets it from the accessible state.
QString NodeCard::accessibilityLabel() const {
    return QString::fromStdString(canvas::cardAccessibilityLabel(look_.title.toStdString(), look_.loading,
                                                                 look_.flagged, look_.dimmed));
}

void NodeCard::activate() {
    emit selectRequested();
}

void NodeCard::requestMenu() {
    emit menuRequested();
}

// Layout and painting both ask this, so a name without a matching symbol leaves no gap and its
// room goes to the title.
bool NodeCard::showsSymbol() const {
    return look_.showsIcon && !look_.iconName.isEmpty() && SymbolIcon::exists(look_.iconName);
}

// The title, symbol and chevron form one block, as high as the tallest of them and centred in the
// card. The chevron hangs from the top of that block, level with the first title line. titleRect()
// works out the same top, so the two must change together.
QRect NodeCard::chevronRect() const {
    layOutTitle();
    const int contentHeight = std::max({lineCount_ * lineHeight_, showsSymbol() ? kIconBox : 0, kChevronBox});
    const int top = (kHeight - contentHeight) / 2;
    return {kWidth - kPadding - kChevronBox, top, kChevronBox, kChevronBox};
}

QRect NodeCard::titleRect() const {
    // Line count and height are valid only after this; the same holds in each method that reads
    // them.
    layOutTitle();
    const int left = kPadding + (showsSymbol() ? kIconBox + kSpacing : 0);
    const int right = kWidth - kPadding - kChevronBox - kSpacing;
    const int contentHeight = std::max({lineCount_ * lineHeight_, showsSymbol() ? kIconBox : 0, kChevronBox});
    const int top = (kHeight - contentHeight) / 2;
    return {left, top, right - left, lineCount_ * lineHeight_};
}

QStringList NodeCard::titleLines() const {
    layOutTitle();
    QStringList out;
    for (int i = 0; i < lineCount_; ++i) out << lineTexts_[i];
    return out;
}

namespace {

// The widest word of a title in a font (words are split at white space).
int widestWord(const QString& text, const QFontMetrics& metrics) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    int widest = 0;
    for (const QString& word : text.split(space, Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

}  // namespace

// Can be smaller than titleFont_, when a long word forced the size down.
QFont NodeCard::titleFont() const {
    layOutTitle();
    return shownFont_;
}

// Fills the cached font, line texts and static texts, and does nothing while they are valid. It
// reads only the look and titleFont_, so a change to either must clear titleValid_.
void NodeCard::layOutTitle() const {
    if (titleValid_) return;
    titleValid_ = true;
    // Must equal the width titleRect() arrives at, or the lines would be broken for a different
    // space than they are drawn in.
    const int width =
        kWidth - 2 * kPadding - kChevronBox - kSpacing - (showsSymbol() ? kIconBox + kSpacing : 0);

    // The card keeps its size, so at a larger text scale a title whose longest word would not fit
    // a line is set smaller, down to the size of text scale 1, rather than broken inside the word.
    shownFont_ = titleFont_;
    while (shownFont_.pixelSize() > kTitlePixelSize &&
           widestWord(look_.title, QFontMetrics(shownFont_)) > width) {
        shownFont_.setPixelSize(shownFont_.pixelSize() - 1);
    }
    const QFont& font = shownFont_;
    const QFontMetrics metrics(font);
    lineHeight_ = metrics.lineSpacing();

    QString text = look_.title;
    // QTextLayout breaks at the line separator, not at a newline. One character replaces one, so
    // the line positions still index this text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    lineCount_ = 0;
    if (text.isEmpty()) {
        // An empty title still counts as one line, so the block keeps its height.
        lineTexts_[0].clear();
        lineCount_ = 1;
    } else {
        QTextLayout layout(text, font);
        QTextOption option;
        // Breaks between words, and inside one only when it is too wide for a whole line even at
        // the smallest size.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Stays -1 when the title fits one line, and then there is nothing to cut.
        int secondStart = -1;
        // Two lines at most. The second only marks where the rest begins, since all remaining text
        // goes there.
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (i == 0) {
                lineTexts_[0] = text.mid(line.textStart(), line.textLength());
            } else {
                secondStart = line.textStart();
            }
            ++lineCount_;
        }
        layout.endLayout();
        if (secondStart >= 0) {
            // The rest of the title on the second line, cut with an ellipsis where it does not fit.
            QString rest = text.mid(secondStart);
            // The rest is drawn as a single line, so further breaks become spaces: with breaks
            // after Alpha and Beta, the title Alpha Beta Gamma shows Alpha, then Beta Gamma.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lineTexts_[1] = metrics.elidedText(rest, Qt::ElideRight, width);
        }
    }
    for (int i = 0; i < lineCount_; ++i) {
        // A line's range can include the space or separator it was broken at, which should not
        // reach the shown text.
        QString shown = lineTexts_[i];
        while (shown.endsWith(QChar::LineSeparator) || shown.endsWith(QLatin1Char(' '))) shown.chop(1);
        lineTexts_[i] = shown;
        lines_[i].setText(shown);
        // Keeps markup in a title from being interpreted; it is shown as typed.
        lines_[i].setTextFormat(Qt::PlainText);
        // Laid out ahead in the font the painter will use, so drawing need not do it again.
        lines_[i].prepare(QTransform(), font);
    }
}

// 1 for a plain card, 2 when selected and 1.5 halfway through the animation; increased contrast
// adds 1, which makes a selected card 3.
double NodeCard::borderWidth() const {
    const double increased = design_.accessibility().increaseContrast() ? 1 : 0;
    return 1 + selection_.value + increased;
}

// Runs in a straight line from 1 at dimming 0 to kDimmedOpacity at dimming 1.
qreal NodeCard::cardOpacity() const {
    return 1 - (1 - kDimmedOpacity) * dimming_.value;
}

qreal NodeCard::loadingBorderOpacity() const {
    if (!look_.loading) return 0;
    // Without motion the border stands at full strength, so loading still shows.
    if (design_.accessibility().reduceMotion()) return 1;
    return pulseValue_;
}

bool NodeCard::isPulsing() const {
    return pulse_ && pulse_->state() == QAbstractAnimation::Running;
}

// Brings the pulse in line with loading, visibility and the motion setting. It may be called at
// any time, and has to be after a change to one of them.
void NodeCard::refreshPulse() {
    const std::optional<Animation> token = design_.animation(AnimationTokens::loadingPulse());
    const bool wanted = look_.loading && token && isVisible();
    if (!wanted) {
        if (pulse_) pulse_->stop();
        pulseValue_ = kPulseLow;
        return;
    }
    // A running pulse is left alone, or each change of look would throw it back to its low point.
    if (isPulsing()) return;
    if (!pulse_) {
        pulse_ = new QVariantAnimation(this);
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            pulseValue_ = v.toReal();
            update();
        });
    }
    // Up and back down, again and again.
    pulse_->setStartValue(kPulseLow);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(kPulseLow);
    // One loop holds both the rise and the fall, so it lasts twice the token: 600 ms would give a
    // loop of 1200 ms with its peak at 600.
    pulse_->setDuration(2 * token->durationMs());
    pulse_->setEasingCurve(QEasingCurve::InOutSine);
    // Loops without end, so it runs until refreshPulse() or hideEvent() stops it.
    pulse_->setLoopCount(-1);
    pulse_->start();
}

void NodeCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pulse is not started on a hidden card, so one that was already loading gets it here.
    refreshPulse();
}

void NodeCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spares the timer and repaints of a card that can't be seen.
    if (pulse_) pulse_->stop();
}

// Draws what stays the same between frames. Dimming, presence, the loading border and the focus
// ring are left to paintEvent(), so they can change without a new picture.
void NodeCard::paintSurface(QPainter& p) const {
    const SVTheme& theme = design_.theme();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(0, 0, kWidth, kHeight);
    const double border = borderWidth();
    const double s = selection_.value;
    const qreal dpr = p.device()->devicePixelRatioF();

    // Surface: the control colour, tinted with the accent while selected.
    const QPainterPath surface = cardShape(bounds, 0);
    p.fillPath(surface, theme.inputBackground);
    // The tint follows the selection value: 0.125 halfway, 0.25 when fully selected.
    if (s > 0) p.fillPath(surface, withOpacity(theme.accentBlue, 0.25 * s));
    // Border, inside the shape.
    p.setPen(QPen(blendColors(theme.borderDefault, theme.accentBlue, s), border));
    p.setBrush(Qt::NoBrush);
    // Moved in by half the pen, so the whole stroke stays inside the card: a border of 2 covers
    // the outer 2 points.
    p.drawPath(cardShape(bounds, border / 2));

    // Also brings the lines, their height and shownFont_ up to date for the drawing below.
    const QRect title = titleRect();
    if (showsSymbol()) {
        const QPixmap symbol = SymbolIcon::pixmap(look_.iconName, kIconSize, theme.accentBlue, dpr);
        const QRect box(kPadding, title.top(), kIconBox, kIconBox);
        // QRect::center() rounds down for an even side, and the 1 makes up for it: in a box of 20
        // at 0 the centre is 9, so a symbol of 16 starts at 9 - 8 + 1 = 2, with 2 left on either
        // side.
        const QRect at(box.center().x() - kIconSize / 2 + 1, box.center().y() - kIconSize / 2 + 1, kIconSize,
                       kIconSize);
        p.drawPixmap(at, symbol);
    }
    p.setPen(theme.textPrimary);
    // The painter draws static text in its own font, which must be the one the lines were laid out in.
    p.setFont(shownFont_);
    for (int i = 0; i < lineCount_; ++i)
        p.drawStaticText(QPointF(title.left(), title.top() + i * lineHeight_), lines_[i]);

    const QRect chevron = chevronRect();
    p.drawPixmap(chevron.adjusted(kChevronPadding, kChevronPadding, -kChevronPadding, -kChevronPadding),
                 SymbolIcon::pixmap(QStringLiteral("chevron.down"), kChevronSize, theme.textSecondary, dpr));

    if (look_.flagged) {
        // Drawn last, so the badge lies over anything else in the top trailing corner.
        const QRectF badge(kWidth - kBadgeInset - kBadgeSize, kBadgeInset, kBadgeSize, kBadgeSize);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.errorRed);
        p.drawEllipse(badge);
        const QPixmap mark = SymbolIcon::pixmap(QStringLiteral("xmark"), 9, Qt::white, dpr);
        // The source rectangle is in the pixmap's own pixels, so the whole mark fills 9 by 9
        // points at any pixel ratio.
        p.drawPixmap(QRectF(badge.center().x() - 4.5, badge.center().y() - 4.5, 9, 9), mark,
                     QRectF(mark.rect()));
    }
}

void NodeCard::paintEvent(QPaintEvent*) {
    layOutTitle();
    // The card's picture is drawn once per look into an image of its own; a paint copies it and
    // adds what moves (the loading border) and the focus ring.
    const qreal dpr = devicePixelRatioF();
    // The ratio is checked as well, because a move to another screen changes it without clearing
    // the flag.
    if (!surfaceValid_ || surface_.devicePixelRatio() != dpr) {
        surface_ = QPixmap(QSize(kWidth, kHeight) * dpr);
        surface_.setDevicePixelRatio(dpr);
        surface_.fill(Qt::transparent);
        QPainter q(&surface_);
        paintSurface(q);
        surfaceValid_ = true;
    }

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    qreal opacity = cardOpacity();
    if (presence_.value < 1) {
        opacity *= presence_.value;
        if (!design_.accessibility().reduceMotion()) {
            // A card on its way in grows from 0.8, so at presence 0.5 it is at 0.9; one on its way
            // out shrinks with presence, so there it is at 0.5. A pending callback tells the two
            // apart.
            const qreal scale = gone_ ? presence_.value : 0.8 + 0.2 * presence_.value;
            // Moves the origin to the card's centre and back, so it scales about its middle and
            // not its corner.
            p.translate(kWidth / 2.0, kHeight / 2.0);
            p.scale(scale, scale);
            p.translate(-kWidth / 2.0, -kHeight / 2.0);
        }
    }
    p.setOpacity(opacity);
    p.drawPixmap(0, 0, surface_);

    const QRectF bounds(0, 0, kWidth, kHeight);
    const SVTheme& theme = design_.theme();
    // Drawn over the copy at each paint, so a pulse frame leaves the cached picture alone. It
    // takes the card's opacity too.
    if (look_.loading) {
        QPen pen(withOpacity(theme.accentBlue, loadingBorderOpacity()), 2, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(cardShape(bounds, 1));
    }
    if (hasFocus()) {
        // The focus ring ignores dimming and fading, so keyboard users can still find a faint
        // card.
        p.setOpacity(1);
        p.setPen(QPen(theme.accentBlue, 2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawPath(cardShape(bounds, 4));
    }
}

void NodeCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    // Where the press began decides what the release may do.
    pressedOnChevron_ = chevronRect().contains(event->position().toPoint());
    event->accept();
}

// A press on the chevron opens the menu only if it is also released there, and otherwise does
// nothing. A press elsewhere selects if the release is anywhere on the card, the chevron included.
void NodeCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    const QPoint at = event->position().toPoint();
    event->accept();
    if (pressedOnChevron_) {
        if (chevronRect().contains(at)) emit menuRequested();
    } else if (rect().contains(at)) {
        emit selectRequested();
    }
}

void NodeCard::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted so that the canvas beneath doesn't answer the same event; the position is global,
    // ready for a pop-up.
    event->accept();
    emit contextMenuRequested(event->globalPos());
}

void NodeCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit selectRequested();
            return;
        case Qt::Key_Menu:
            // A key has no pointer position, so the menu is asked for at the card's centre.
            emit contextMenuRequested(mapToGlobal(rect().center()));
            return;
        default:
            // Other keys go on to the base class, which lets the parent handle them.
            QWidget::keyPressEvent(event);
    }
}

}  // namespace kelvra
