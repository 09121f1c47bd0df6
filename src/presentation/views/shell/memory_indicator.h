#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <optional>

#include "domain/memory/memory_manager.h"

class QVariantAnimation;

namespace kelvra {

class DesignEnvironment;
class MemoryIndicatorPopover;
class MemoryPressureMonitor;

// The memory badge of the top bar: the memory level as a coloured dot, or as a warning
// triangle while memory is high (orange or red). The triangle pulses a few times when the
// warning appears or rises to a higher level, then stays still, so a warning that lasts costs no
// drawing (no pulse with reduce motion). Its
// tooltip and spoken label carry the figures; a click opens the popover below it and a second
// click closes it. Reads the monitor's status live; refreshes it when shown without one.
// Object name "memory-indicator".
class MemoryIndicator : public QAbstractButton {
    Q_OBJECT
public:
    MemoryIndicator(const DesignEnvironment& design, MemoryPressureMonitor& monitor,
                    QWidget* parent = nullptr);
    ~MemoryIndicator() override;

    // The badge colour of a level in a palette ("the platform's standard orange" for orange).
    static QColor levelColor(MemoryManager::Indicator level, const DesignEnvironment& design);

    bool isPulsing() const { return pulse_; }
    bool showsTriangle() const;
    // The open popover, if any.
    MemoryIndicatorPopover* popover() const { return popover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void statusChanged();
    void startPulseIfNeeded();
    void pulseEnded();
    void togglePopover();

    const DesignEnvironment& design_;
    MemoryPressureMonitor& monitor_;
    bool pulse_ = false;
    qreal pulseProgress_ = 0;  // 0 at rest, 1 fully swollen and faded
    QVariantAnimation* pulseAnimation_;
    // The warning level the pulse last played for; none while no warning shows.
    std::optional<MemoryManager::Indicator> pulsedLevel_;
    QPointer<MemoryIndicatorPopover> popover_;
};

}  // namespace kelvra
