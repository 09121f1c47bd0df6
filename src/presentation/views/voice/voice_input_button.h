#pragma once

#include <QAbstractButton>
#include <QString>
#include <QVariantAnimation>
#include <functional>

class QLabel;

namespace kelvra {

class DesignEnvironment;
class VoiceInputManager;

// The microphone control beside a text field. It shows the state of the one dictation model
// (icon, colours, a breathing circle while a session starts or runs, "Starting" / "Listening"
// with four bouncing level bars), explains itself in its tooltip and to accessibility, and hands
// every change of the transcript to `onTranscription` (never the text already there when it is
// made). A press on the circle toggles dictation; while dictation runs, a press anywhere on the
// button (its "Listening" line too) stops it. Where dictation cannot be used (no recognizer for the
// language, no speech model, no microphone) it stays in its place, disabled and struck through,
// and its tooltip and accessible description say why. Every button on screen follows the same
// model, so a session started from one fills the fields of all.
class VoiceInputButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kCircle = 30;
    static constexpr qreal kPulseScale = 1.12;
    static constexpr int kPulseHalfPeriodMs = 800;
    static constexpr int kBarHalfPeriodMs = 350;
    static constexpr int kBarDelayMs = 120;
    static constexpr int kBars = 4;

    VoiceInputButton(const DesignEnvironment& design, VoiceInputManager& manager,
                     std::function<void(const QString& text)> onTranscription, QWidget* parent = nullptr);

    // What the control shows now (tests and the accessibility layer read these).
    QString iconName() const;
    bool isActive() const;
    // The circle's scale now (1.0 at rest, up to kPulseScale while breathing).
    qreal pulseScale() const;
    bool isPulsing() const;
    // The vertical scale of a level bar now (1.0 when still).
    qreal barScale(int bar) const;
    bool barsMoving() const;
    QLabel* listeningLabel() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshAvailability();
    void refreshMotion();
    void refreshLabelColor();
    QRectF circleRect() const;

    const DesignEnvironment& design_;
    VoiceInputManager& manager_;
    std::function<void(const QString&)> onTranscription_;
    QLabel* label_ = nullptr;
    QWidget* bars_ = nullptr;
    // 0 → 1 over one full breath (out and back), repeating.
    QVariantAnimation pulse_;
    // Milliseconds since the bars came on screen, repeating over the bars' full swing.
    QVariantAnimation barClock_;
};

}  // namespace kelvra
