/*
 * Draws and runs a round microphone button that starts and stops dictation and hands the
 * transcribed text to a callback. A click only toggles the manager; its change signals lead back
 * to refresh(), which re-reads the manager's state and sets label, bars, tooltip, accessible text,
 * motion and size from it. Two endless animations act as clocks: one repaints the button for the
 * pulsing circle, the other repaints the bars, which ask the button for their heights while
 * painting. The button keeps references to the design environment and the manager, so both must
 * outlive it.
 */
#include "presentation/views/voice/voice_input_button.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "presentation/design/accessibility_settings.h"
#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/voice/voice_input_manager.h"

namespace kelvra {
namespace {

constexpr int kBarWidth = 2;
constexpr int kBarHeight = 8;
constexpr int kBarGap = 2;
// Both factors multiply kBarHeight, so a moving bar swings between 8 × 0.6 = 4.8 and 8 × 1.6 =
// 12.8 units; a resting bar has factor 1 and stays at 8.
constexpr qreal kBarLow = 0.6;
constexpr qreal kBarHigh = 1.6;

// Eases 0 → 1 slowly at both ends.
qreal easeInOut(qreal x) {
    // Half a cosine wave: 0 gives 0, 0.5 gives 0.5 and 1 gives 1, with zero slope at both ends, so
    // joined rising and falling runs turn without a jerk.
    return (1 - std::cos(std::numbers::pi * x)) / 2;
}

// The four level bars; each asks the button for its height.
class LevelBars : public QWidget {
public:
    LevelBars(const DesignEnvironment& design, const VoiceInputButton& button, QWidget* parent)
        : QWidget(parent), design_(design), button_(button) {
        // There is one gap fewer than there are bars: four bars take 4 × 2 + 3 × 2 = 14 units.
        const int width = VoiceInputButton::kBars * kBarWidth + (VoiceInputButton::kBars - 1) * kBarGap;
        // The height is fixed for the tallest bar, 12.8 rounded up to 13, so the swing neither
        // clips nor changes the layout.
        setFixedSize(width, static_cast<int>(std::ceil(kBarHeight * kBarHigh)));
        // Mouse events pass through to the button, so its own hitButton() decides about a press on
        // the bars.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(design_.theme().errorRed);
        for (int i = 0; i < VoiceInputButton::kBars; ++i) {
            const qreal h = kBarHeight * button_.barScale(i);
            // Half of the spare height goes above the bar, so it grows and shrinks about its
            // middle rather than from a base line.
            const QRectF bar(i * (kBarWidth + kBarGap), (height() - h) / 2, kBarWidth, h);
            p.drawRoundedRect(bar, kBarWidth / 2.0, kBarWidth / 2.0);
        }
    }

private:
    const DesignEnvironment& design_;
    const VoiceInputButton& button_;
};

// The control as assistive technology sees it: one button whose parts ("Listening", the bars) are
// not elements of their own (a click on them is a click on the button). While dictation starts or
// runs its value says so ("Starting", "Listening").
class VoiceButtonAccessible : public QAccessibleWidget {
public:
    explicit VoiceButtonAccessible(VoiceInputButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    // These four overrides must agree: no children are counted, returned, indexed or found at a
    // point, though the label and bars are real child widgets.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const auto* b = static_cast<const VoiceInputButton*>(widget());
        // The value is the label's own text, so what is announced matches what is shown; refresh()
        // sets that text. When idle the value is empty.
        if (t == QAccessible::Value) return b->isActive() ? b->listeningLabel()->text() : QString();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // This takes the same route as a mouse click, through the clicked signal to the
            // manager's toggle(). On a disabled button click() does nothing.
            static_cast<VoiceInputButton*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* voiceButtonAccessibleFactory(const QString& className, QObject* object) {
    // Qt offers the factory objects of other classes too. Null declines them, leaving Qt to look
    // further; the checks are what make the cast below valid.
    if (className == QLatin1String("kelvra::VoiceInputButton") && object && object->isWidgetType())
        return new VoiceButtonAccessible(static_cast<VoiceInputButton*>(object));
    return nullptr;
}

}  // namespace

VoiceInputButton::VoiceInputButton(const DesignEnvironment& design, VoiceInputManager& manager,
                                   std::function<void(const QString&)> onTranscription, QWidget* parent)
    : QAbstractButton(parent),
      design_(design),
      manager_(manager),
      onTranscription_(std::move(onTranscription)) {
    // A function-local static runs its initializer once, so the factory is installed with the
    // first button and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(voiceButtonAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("voice-input-button"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // The circle is painted, not laid out, so the left margin keeps its width free plus 8 units
    // before the label.
    row->setContentsMargins(kCircle + 8, 0, 0, 0);
    row->setSpacing(3);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("voice-input-listening"));
    label_->setTextFormat(Qt::PlainText);
    // Its own text colour, not the button's.
    label_->setForegroundRole(QPalette::WindowText);
    svFont(design_, label_, TypographyToken::micro);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    bars_ = new LevelBars(design_, *this, this);
    row->addWidget(bars_, 0, Qt::AlignVCenter);

    pulse_.setStartValue(0.0);
    pulse_.setEndValue(1.0);
    // One loop covers growing and shrinking, hence two half periods. pulseScale() gives the same
    // size at 0 and 1, so the endless loop shows no jump.
    pulse_.setDuration(2 * kPulseHalfPeriodMs);
    pulse_.setLoopCount(-1);
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    barClock_.setStartValue(0);
    // The animated value serves only to produce ticks; barScale() works from the clock's loop
    // number and time instead.
    barClock_.setEndValue(2 * kBarHalfPeriodMs);
    barClock_.setDuration(2 * kBarHalfPeriodMs);
    barClock_.setLoopCount(-1);
    connect(&barClock_, &QVariantAnimation::valueChanged, bars_, [this] { bars_->update(); });

    connect(this, &QAbstractButton::clicked, &manager_, [this] { manager_.toggle(); });
    // The four state signals share one slot that reads the whole state afresh, so none of them
    // needs to carry the new value.
    connect(&manager_, &VoiceInputManager::recordingChanged, this, &VoiceInputButton::refresh);
    connect(&manager_, &VoiceInputManager::startingChanged, this, &VoiceInputButton::refresh);
    connect(&manager_, &VoiceInputManager::lastErrorChanged, this, &VoiceInputButton::refresh);
    connect(&manager_, &VoiceInputManager::statusChanged, this, &VoiceInputButton::refresh);
    connect(&manager_, &VoiceInputManager::transcribedTextChanged, this, [this] {
        if (onTranscription_) onTranscription_(QString::fromStdString(manager_.transcribedText()));
    });
    followDesignEnvironment(design_, this, [this] {
        refreshLabelColor();
        refreshMotion();
        update();
    });
    // The signals report changes only, so the state the manager already has must be applied once
    // here.
    refresh();
}

QString VoiceInputButton::iconName() const {
    if (manager_.isRecording()) return QStringLiteral("mic.fill");
    if (manager_.isStarting()) return QStringLiteral("waveform");
    return QStringLiteral("mic");
}

bool VoiceInputButton::isActive() const {
    return manager_.isRecording() || manager_.isStarting();
}

bool VoiceInputButton::isPulsing() const {
    return pulse_.state() == QAbstractAnimation::Running;
}

qreal VoiceInputButton::pulseScale() const {
    if (!isPulsing()) return 1.0;
    const qreal t = pulse_.currentValue().toReal();
    // The cosine makes one full turn per loop: t = 0 gives 1, t = 0.5 gives kPulseScale and t = 1
    // gives 1 again.
    return 1.0 + (kPulseScale - 1.0) * (1 - std::cos(2 * std::numbers::pi * t)) / 2;
}

bool VoiceInputButton::barsMoving() const {
    return barClock_.state() == QAbstractAnimation::Running;
}

qreal VoiceInputButton::barScale(int bar) const {
    if (!barsMoving()) return 1.0;
    const int period = 2 * kBarHalfPeriodMs;
    // Completed loops are counted in so that a bar's delay holds it back only once. When loop 1
    // begins, bar 1 is at period − kBarDelayMs and carries on its swing; with the loop time alone
    // it would be negative again and drop to low on every loop.
    const int elapsed = barClock_.currentLoop() * period + barClock_.currentTime() - bar * kBarDelayMs;
    // A bar waits for its delay low, then swings up and back down.
    if (elapsed < 0) return kBarLow;
    const int phase = elapsed % period;
    // The first half period eases up and the second runs the same curve backwards. A quarter of
    // the way through the period the curve gives 0.5, so the scale is 0.6 + 1.0 × 0.5 = 1.1.
    const qreal up = phase < kBarHalfPeriodMs
                         ? easeInOut(qreal(phase) / kBarHalfPeriodMs)
                         : easeInOut(1 - qreal(phase - kBarHalfPeriodMs) / kBarHalfPeriodMs);
    return kBarLow + (kBarHigh - kBarLow) * up;
}

QSize VoiceInputButton::sizeHint() const {
    int width = kCircle;
    int height = kCircle;
    if (isActive()) {
        // The row's hint already includes the left margin reserved for the circle, so kCircle is
        // not added to the width. The circle still sets the least height.
        const QSize row = layout()->sizeHint();
        width = row.width();
        height = std::max(height, row.height());
    }
    return {width, height};
}

void VoiceInputButton::refreshAvailability() {
    // Where dictation cannot be used, the button stays in its place, disabled, and says why.
    const bool available = manager_.isAvailable();
    // refresh() reads the enabled state and the description set below when it picks a tooltip, so
    // it calls this method first.
    setEnabled(available);
    setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleDescription(available ? QStringLiteral("Speak a topic or question instead of typing")
                                       : QString::fromStdString(manager_.unavailableReason()));
}

void VoiceInputButton::refresh() {
    refreshAvailability();
    const bool active = isActive();
    label_->setText(manager_.isStarting() ? QStringLiteral("Starting") : QStringLiteral("Listening"));
    label_->setVisible(active);
    bars_->setVisible(active);
    // The order is the priority: the reason for being unavailable hides an error, and an error
    // hides the starting, recording and idle hints.
    if (!isEnabled())
        setToolTip(plainToolTip(accessibleDescription()));
    else if (const auto& error = manager_.lastError())
        setToolTip(plainToolTip(QString::fromStdString(*error)));
    else if (manager_.isStarting())
        setToolTip(QStringLiteral("Starting voice input…"));
    else if (manager_.isRecording())
        setToolTip(QStringLiteral("Stop recording"));
    else
        setToolTip(QStringLiteral("Speak instead of typing"));
    setAccessibleName(active ? QStringLiteral("Stop voice input") : QStringLiteral("Start voice input"));
    refreshMotion();
    // sizeHint() depends on whether a session is active, so the parent layout has to ask for it
    // again.
    updateGeometry();
    update();
}

void VoiceInputButton::refreshMotion() {
    const bool moving = isActive() && !design_.accessibility().reduceMotion();
    // Refreshes can come in the middle of a session, for example when starting turns into
    // recording; a running pulse is left alone and keeps its phase.
    if (moving && pulse_.state() != QAbstractAnimation::Running) pulse_.start();
    if (!moving) pulse_.stop();
    // The bars start from low each time they come on screen.
    if (moving && barClock_.state() != QAbstractAnimation::Running) barClock_.start();
    if (!moving) barClock_.stop();
    // Once the clock has stopped it sends no more ticks, so this repaint is what brings the bars
    // back to their resting height.
    bars_->update();
}

QRectF VoiceInputButton::circleRect() const {
    return QRectF(0, (height() - kCircle) / 2.0, kCircle, kCircle);
}

void VoiceInputButton::refreshLabelColor() {
    // The red of the bars, darkened or lightened where small red text would not read on what is
    // behind the button.
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, legibleOn(design_.theme().errorRed, palette().color(QPalette::Window)));
    // The palette is set on the label, not on the button, so it does not send the button another
    // PaletteChange and changeEvent() does not loop.
    label_->setPalette(p);
}

void VoiceInputButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refreshLabelColor();
}

bool VoiceInputButton::hitButton(const QPoint& pos) const {
    // While dictation starts or runs the button is the circle and its "Listening" line beside it:
    // a press anywhere on it stops the session.
    if (isActive()) return rect().contains(pos);
    const QRectF circle = circleRect();
    const QPointF d = QPointF(pos) - circle.center();
    // Squared distances spare a square root. Idle, the widget is meant to be a kCircle square:
    // with radius r its corners lie at 2r², beyond the limit of r², so a press there misses.
    return d.x() * d.x() + d.y() * d.y() <= (kCircle / 2.0) * (kCircle / 2.0);
}

void VoiceInputButton::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    const bool recording = manager_.isRecording();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    // The fill breathes about its centre; the border stays put.
    const qreal scale = pulseScale();
    QRectF fill(0, 0, circle.width() * scale, circle.height() * scale);
    fill.moveCenter(circle.center());
    p.setPen(Qt::NoPen);
    // The fill turns red only for recording; while dictation is starting, the circle can pulse in
    // the ordinary input colour.
    p.setBrush(recording ? t.errorRed : t.inputBackground);
    p.drawEllipse(fill);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(t.borderDefault, 1));
    // A pen of width 1 straddles its path, so the half-unit inset keeps the whole stroke inside
    // the circle.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(t.textPrimary, 0.08));
        p.drawEllipse(circle);
    }
    const int symbol = 14;
    // Unavailable: the microphone faded and struck through.
    const QColor ink = recording     ? QColor(Qt::white)
                       : isEnabled() ? t.textSecondary
                                     : withOpacity(t.textSecondary, 0.55);
    const QPixmap icon = SymbolIcon::pixmap(iconName(), symbol, ink, devicePixelRatioF());
    p.drawPixmap(QPointF(circle.center().x() - symbol / 2.0, circle.center().y() - symbol / 2.0), icon);
    if (!isEnabled()) {
        const QPointF c = circle.center();
        // One unit past half the symbol: 14 / 2 + 1 = 8, so the stroke runs from −8 to 8 on both
        // axes and sticks out slightly beyond the icon's box.
        const qreal reach = symbol / 2.0 + 1;
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-reach, -reach), c + QPointF(reach, reach));
    }
    // The ring follows the circle even when the label and bars widen the button.
    if (hasFocus()) paintFocusRing(p, circle, kCircle / 2.0, t);
}

}  // namespace kelvra
