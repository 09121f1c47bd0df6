#pragma once
// Laid over the whole window while an export or import runs: a light veil that takes the clicks
// and a card with a progress ring (filled by the fraction, spinning without one) and its text.

#include <QWidget>
#include <optional>

namespace kelvra {

class DesignEnvironment;
class ThemedLabel;

class ExportProgressOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ExportProgressOverlay(const DesignEnvironment& design, QWidget* parent = nullptr);
    void setProgress(const std::optional<double>& progress);
    QString text() const;
    bool isDeterminate() const;
    double fraction() const;
    QWidget* card() const { return card_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const DesignEnvironment& design_;
    std::optional<double> progress_;
    QWidget* card_;
    QWidget* ring_;
    ThemedLabel* label_;
};

}  // namespace kelvra
