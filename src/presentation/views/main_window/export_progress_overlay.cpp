/*
 * Dims the parent widget and centres a small card on it, holding a ring and a caption. setProgress
 * is the single way in: it turns the optional fraction into a look through exportProgressLook,
 * passes that look to the ring and the label, then fits and centres the card. One event filter
 * serves two widgets, following the parent's size and painting the card's background. The query
 * methods read the label or work the look out again from the stored progress.
 */
#include "presentation/views/main_window/export_progress_overlay.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/main_window/canvas_area_rules.h"

namespace kelvra {

namespace {

// The large circular indicator: a track and an arc of the fraction, or a turning arc.
class ProgressRing : public QWidget {
public:
    ProgressRing(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setFixedSize(36, 36);
        // One turn takes 30 steps of 12 degrees at 30 ms each, so about 0.9 s.
        timer_.setInterval(30);
        connect(&timer_, &QTimer::timeout, this, [this] {
            phase_ = (phase_ + 12) % 360;
            update();
        });
    }
    // Reduce motion is read only here, so a changed setting takes effect at the next look. An
    // active timer is left alone, since starting it again would restart its interval and delay the
    // next step.
    void setLook(const ExportProgressLook& look) {
        look_ = look;
        const bool spin = !look.determinate && !design_.accessibility().reduceMotion();
        if (spin && !timer_.isActive()) timer_.start();
        if (!spin) timer_.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = design_.theme();
        // The 4 px pen reaches 2 px outside its path, so an inset of 3 keeps the stroke within the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(theme.borderDefault, 4));
        p.drawEllipse(r);
        p.setPen(QPen(theme.accentBlue, 4, Qt::SolidLine, Qt::RoundCap));
        if (look_.determinate) {
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: the
            // start is the top and the negative span runs clockwise. A fraction of 0.25 gives
            // -1440, a quarter turn.
            p.drawArc(r, 90 * 16, -static_cast<int>(look_.fraction * 360 * 16));
        } else {
            p.drawArc(r, (90 - phase_) * 16, -100 * 16);
        }
    }

private:
    const DesignEnvironment& design_;
    ExportProgressLook look_;
    QTimer timer_;
    int phase_ = 0;
};

}  // namespace

ExportProgressOverlay::ExportProgressOverlay(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent), design_(design) {
    setObjectName(QStringLiteral("export-progress-overlay"));
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("export-progress-card"));
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    ring_ = new ProgressRing(design_, card_);
    layout->addWidget(ring_, 0, Qt::AlignHCenter);
    label_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textSecondary, card_);
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_, 0, Qt::AlignHCenter);
    card_->installEventFilter(this);
    // Needs the card, ring and label, so it comes after all three are built.
    setProgress(std::nullopt);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

void ExportProgressOverlay::setProgress(const std::optional<double>& progress) {
    progress_ = progress;
    const auto look = exportProgressLook(progress);
    static_cast<ProgressRing*>(ring_)->setLook(look);
    label_->setText(QString::fromUtf8(look.text));
    setAccessibleName(label_->text());
    // The new text may change the card's size, so it is fitted before being centred.
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

QString ExportProgressOverlay::text() const {
    return label_->text();
}

bool ExportProgressOverlay::isDeterminate() const {
    return exportProgressLook(progress_).determinate;
}

double ExportProgressOverlay::fraction() const {
    return exportProgressLook(progress_).fraction;
}

bool ExportProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    } else if (watched == card_ && event->type() == QEvent::Paint) {
        // Paints ahead of the card's own paint event, so the ring and label land on top.
        QPainter p(card_);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = design_.theme();
        QPainterPath path;
        path.addRoundedRect(QRectF(card_->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, theme.sidebarBackground);
        p.setPen(QPen(theme.borderDefault, 1));
        p.drawPath(path);
    }
    // The base filter returns false, so both widgets still handle their events themselves.
    return QWidget::eventFilter(watched, event);
}

void ExportProgressOverlay::paintEvent(QPaintEvent*) {
    // The veil; as an opaque child covering the window it also keeps clicks from what lies below.
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 38));
}

}  // namespace kelvra
