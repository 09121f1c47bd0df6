#pragma once

#include <QDialog>
#include <QImage>

class QLabel;

namespace kelvra {

class DesignEnvironment;

// The larger preview of an image, shown as a sheet: the image fitted with a 40-pixel margin on
// a nearly black backdrop. A click anywhere, Escape or the default action closes it.
class ZoomOverlay : public QDialog {
    Q_OBJECT
public:
    ZoomOverlay(const DesignEnvironment& design, const QImage& image, QWidget* parent = nullptr);

    QLabel* imageLabel() const { return label_; }
    // The size the sheet asks for: the image with its margins, within `available`.
    static QSize preferredSize(const QImage& image, const QSize& available);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const DesignEnvironment& design_;
    QImage image_;
    QLabel* label_ = nullptr;
};

}  // namespace kelvra
