/*
 * Shows one image enlarged in a window-modal dialog that a left click closes. The constructor
 * picks the first size from the image and the screen. After that, resizing drives the picture: the
 * label is laid inside the margin and gets a new pixmap scaled from the kept original.
 */
#include "presentation/views/richtext/zoom_overlay.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"

namespace kelvra {

namespace {
constexpr int kMargin = 40;
}

ZoomOverlay::ZoomOverlay(const DesignEnvironment& design, const QImage& image, QWidget* parent)
    : QDialog(parent), design_(design), image_(image) {
    setObjectName(QStringLiteral("zoom-overlay"));
    setAccessibleName(tr("Image preview — click to close"));
    setWindowTitle(tr("Image preview"));
    setWindowModality(Qt::WindowModal);
    // Closing deletes the dialog, so it has to live on the heap, and a caller's pointer dangles
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("zoom-overlay-image"));
    label_->setAccessibleName(tr("Zoomed image"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setVisible(!image_.isNull());
    const QScreen* screen = parent ? parent->screen() : nullptr;
    const QSize available = screen ? screen->availableGeometry().size() * 0.9 : QSize(1200, 900);
    resize(preferredSize(image_, available));
}

QSize ZoomOverlay::preferredSize(const QImage& image, const QSize& available) {
    // A 1000x500 image asks for 1080x580. The 200x150 minimum is applied last, so it wins even
    // over a smaller available size.
    const QSize wanted = image.isNull() ? QSize(320, 240) : image.size() + QSize(2 * kMargin, 2 * kMargin);
    return wanted.boundedTo(available).expandedTo(QSize(200, 150));
}

void ZoomOverlay::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    label_->setGeometry(area);
    if (image_.isNull() || area.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    // Scales in device pixels from the original, so repeated resizing loses no detail: at ratio 2
    // a 400x300 area gets up to 800x600 pixels, shown at 400x300.
    QImage fitted = image_.scaled(area.size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    label_->setPixmap(QPixmap::fromImage(fitted));
}

void ZoomOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), design_.theme().solvarineBackground);
    QColor veil(Qt::black);
    veil.setAlphaF(0.85f);
    p.fillRect(rect(), veil);
}

void ZoomOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) reject();
}

}  // namespace kelvra
