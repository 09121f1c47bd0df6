#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace kelvra {

class DesignEnvironment;

// The indeterminate progress indicator: twelve spokes, the brightest turning round once a
// second while the spinner is visible. Its accessible name is "Loading".
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    // `pixelSize`: 16 is the small control size, 32 the regular one.
    ActivitySpinner(const DesignEnvironment& design, int pixelSize, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(pixelSize_, pixelSize_); }
    int phase() const { return phase_; }
    // The spokes' colour; none (the default): the theme's secondary text colour.
    void setTint(std::optional<QColor> tint);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    const DesignEnvironment& design_;
    int pixelSize_;
    int phase_ = 0;
    std::optional<QColor> tint_;
    QTimer timer_;
};

}  // namespace kelvra
