/*
 * Fetches one image on a worker, decodes it there and paints it fitted, or paints a tile in its
 * place. Showing the view or setting another source leads to startLoad(), whose result comes back
 * through setPhase(); that one method sets focus, cursor, tooltip, spoken texts and geometry to
 * match and then emits the signal. Painting, sizing and zooming only read phase_ and image_.
 * loadWanted_ carries an unfinished load over the time the view is hidden, so hiding and showing
 * must keep it in step with load_.
 */
#include "presentation/views/richtext/async_image_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <climits>

#include "domain/repositories/image_store.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/richtext/zoom_overlay.h"

namespace kelvra {

namespace {

// The image view as assistive technology sees it: a graphic whose press action opens the zoom
// sheet once the image has loaded.
class AsyncImageAccessible : public QAccessibleWidget {
public:
    explicit AsyncImageAccessible(AsyncImageView* view) : QAccessibleWidget(view, QAccessible::Graphic) {}

    // The press action is offered only once the picture is loaded; doAction() needs no check of
    // its own because openZoom() ignores the other phases.
    QStringList actionNames() const override {
        if (view()->phase() == AsyncImageView::LoadPhase::loaded) return {pressAction()};
        return {};
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) view()->openZoom();
    }

private:
    AsyncImageView* view() const { return static_cast<AsyncImageView*>(widget()); }
};

// Qt asks each installed factory by class name, so null here leaves other widgets to the remaining
// factories. The name check is what makes the downcast valid.
QAccessibleInterface* imageAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kelvra::AsyncImageView") && object && object->isWidgetType())
        return new AsyncImageAccessible(static_cast<AsyncImageView*>(object));
    return nullptr;
}

// The static local runs its initialiser once per process, so creating many views installs one
// factory.
void installAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(imageAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// Runs on the worker, which QImage allows and QPixmap generally does not. Bytes in no readable
// format give a null image, which the caller takes as a failure.
QImage decoded(const std::string& bytes) {
    QImage image;
    image.loadFromData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return image;
}

}  // namespace

AsyncImageView::AsyncImageView(const DesignEnvironment& design, std::shared_ptr<ImageStore> images,
                               ImageSource source, Options options, QWidget* parent)
    : QWidget(parent),
      design_(design),
      images_(std::move(images)),
      source_(std::move(source)),
      options_(std::move(options)) {
    installAccessibleFactory();
    // Maximum lets a layout narrow the view but not stretch it beyond its size hint; the height
    // then follows from the width.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
    spinner_ = new QTimer(this);
    spinner_->setInterval(60);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // 30 degrees every 60 ms makes 12 steps, or one turn in 720 ms.
        spinnerAngle_ = (spinnerAngle_ + 30) % 360;
        update();
    });
    followDesignEnvironment(design_, this, [this] { update(); });
    updateAccessibility();
}

AsyncImageView::~AsyncImageView() {
    // The sheet was given the window rather than this view, so it is closed here explicitly. The
    // QPointer is null if the sheet has already gone.
    if (zoom_) zoom_->close();
}

void AsyncImageView::setSource(ImageSource source) {
    if (source == source_) return;
    source_ = std::move(source);
    // A hidden view only notes the wish, and showEvent() starts the load later. The phase is left
    // alone, so the old picture is not replaced by a placeholder.
    loadWanted_ = true;
    if (isVisible()) startLoad();
}

void AsyncImageView::setMaxWidth(std::optional<int> maxWidth) {
    if (maxWidth == options_.maxWidth) return;
    options_.maxWidth = maxWidth;
    updateGeometry();
    update();
}

QSize AsyncImageView::limits() const {
    // INT_MAX stands for "no width limit", so the std::min in shownSize() then yields the offered
    // width.
    return QSize(options_.maxWidth.value_or(INT_MAX), options_.maxHeight);
}

QSize AsyncImageView::shownSize(int width) const {
    const QSize bound(std::min(width, limits().width()), limits().height());
    if (phase_ == LoadPhase::loaded && !image_.isNull()) {
        // Uses logical pixels, so a 400 pixel wide image with a device pixel ratio of 2 counts as
        // 200. The floor of 1 × 1 keeps the scaling below from dividing by zero.
        const QSize own = image_.deviceIndependentSize().toSize().expandedTo(QSize(1, 1));
        if (own.width() <= bound.width() && own.height() <= bound.height()) return own;
        // Cuts each side to the bound first, then fits the aspect ratio inside that box: 1600 ×
        // 1200 at width 600 and height limit 400 gives a box of 600 × 400 and a result of 533 ×
        // 400.
        return own.scaled(own.boundedTo(bound).expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    }
    return QSize(kTileWidth, kTileHeight).boundedTo(bound);
}

QSize AsyncImageView::sizeHint() const {
    return shownSize(INT_MAX);
}

QSize AsyncImageView::minimumSizeHint() const {
    // At most 48 wide, with the height belonging to that width: a 1600 × 1200 picture may shrink
    // to 48 × 36.
    const QSize full = sizeHint();
    return QSize(std::min(full.width(), 48), heightForWidth(std::min(full.width(), 48)));
}

void AsyncImageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A load that failed is tried again each time the view comes on screen.
    if (loadWanted_ || (phase_ == LoadPhase::failed && !load_.isRunning())) startLoad();
}

void AsyncImageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a load still under way is marked as wanted again; a finished one is not repeated. The
    // spinner is stopped by hand because the phase stays at loading and setPhase() is not called.
    if (load_.isRunning()) {
        load_.cancel();
        loadWanted_ = true;
    }
    spinner_->stop();
}

void AsyncImageView::startLoad() {
    loadWanted_ = false;
    if (!images_) {
        setPhase(LoadPhase::failed);
        return;
    }
    // setPhase() is never given loading, so the spinner turns only until the first result; a later
    // reload keeps the old picture or failure tile. With reduced motion the arc is drawn but
    // stands still.
    if (phase_ == LoadPhase::loading && !design_.accessibility().reduceMotion()) spinner_->start();
    // The worker gets its own copies of the store pointer and the source, so it reads no member of
    // the view while setSource() may be changing them.
    load_.start(
        this,
        [images = images_, source = source_](std::stop_token stop) -> QImage {
            const auto bytes = images->data(source, stop);
            return bytes ? decoded(*bytes) : QImage();
        },
        [this](TaskResult<QImage> result) {
            // A cancelled load decides nothing: phase and picture stay as they were.
            if (result.cancelled()) return;
            QImage image = result.ok() ? std::move(result).value() : QImage();
            if (image.isNull()) return setPhase(LoadPhase::failed);
            // Stored before the phase changes, since setPhase() asks for a new layout and its
            // listeners may read image() at once.
            image_ = std::move(image);
            setPhase(LoadPhase::loaded);
        });
}

// Also runs when the phase stays the same, as when one loaded picture replaces another: the new
// size still needs a layout. The signal comes last, when the view's state is complete.
void AsyncImageView::setPhase(LoadPhase phase) {
    phase_ = phase;
    if (phase != LoadPhase::loading) spinner_->stop();
    const bool loaded = phase == LoadPhase::loaded;
    setFocusPolicy(loaded ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(loaded ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(loaded ? tr("Click to zoom") : QString());
    updateAccessibility();
    updateGeometry();
    update();
    emit phaseChanged(phase);
}

void AsyncImageView::updateAccessibility() {
    switch (phase_) {
        case LoadPhase::loading:
            setAccessibleName(tr("Loading image"));
            setAccessibleDescription({});
            break;
        case LoadPhase::loaded:
            setAccessibleName(options_.altText.value_or(tr("Image")));
            setAccessibleDescription(tr("Opens a larger preview"));
            break;
        case LoadPhase::failed:
            setAccessibleName(tr("Image failed to load"));
            setAccessibleDescription({});
            break;
    }
}

ZoomOverlay* AsyncImageView::zoomOverlay() const {
    return zoom_.data();
}

void AsyncImageView::openZoom() {
    // A zoom_ that is not null means a sheet still exists, so repeated clicks or keys open no
    // second one.
    if (phase_ != LoadPhase::loaded || zoom_) return;
    zoom_ = new ZoomOverlay(design_, image_, window());
    zoom_->open();
}

void AsyncImageView::paintEvent(QPaintEvent*) {
    const SVTheme& theme = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal radius = options_.cornerRadius;
    // A layout may give less height than shownSize() asks for, so the drawn area is cut to the
    // widget.
    const QSize shown = shownSize(width()).boundedTo(size());
    const QRectF area(QPointF(0, 0), shown);
    QPainterPath clip;
    clip.addRoundedRect(area, radius, radius);
    p.setClipPath(clip);

    if (phase_ == LoadPhase::loaded && !image_.isNull()) {
        p.drawImage(area, image_);
    } else {
        p.fillRect(area, theme.inputBackground);
        const QPointF centre = area.center();
        if (phase_ == LoadPhase::loading) {
            QPen pen(theme.textSecondary, 2.5);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            const QRectF ring(centre.x() - 9, centre.y() - 9, 18, 18);
            // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign turns
            // the spinner clockwise, and 270 degrees leave a quarter open.
            p.drawArc(ring, -spinnerAngle_ * 16, 270 * 16);
        } else {
            const QFont caption = design_.font(TypographyToken::caption);
            const QFontMetrics metrics(caption);
            const QString text = tr("Image could not be loaded");
            const int symbol = 26;
            // Icon, gap and caption are centred as one block: with a caption 14 high the total is
            // 48, so the icon starts 24 above the centre and the text 10 below it.
            const qreal total = symbol + 8 + metrics.height();
            const QPixmap icon = SymbolIcon::pixmap(QStringLiteral("photo.badge.exclamationmark"), symbol,
                                                    theme.textTertiary, devicePixelRatioF());
            p.drawPixmap(QPointF(centre.x() - symbol / 2.0, centre.y() - total / 2), icon);
            p.setFont(caption);
            p.setPen(theme.textSecondary);
            const QRectF line(area.left() + 4, centre.y() - total / 2 + symbol + 8, area.width() - 8,
                              metrics.height());
            p.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                       metrics.elidedText(text, Qt::ElideRight, int(line.width())));
        }
    }
    if (hasFocus()) {
        // The ring is drawn without the clip and moved in by 1, so that its 2 wide pen stays whole
        // within the area.
        p.setClipping(false);
        p.setPen(QPen(theme.accentBlue, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius, radius);
    }
}

void AsyncImageView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void AsyncImageView::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button pressed and released inside the view; dragging out before the
    // release cancels it.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) openZoom();
    QWidget::mouseReleaseEvent(event);
}

void AsyncImageView::keyPressEvent(QKeyEvent* event) {
    if (phase_ == LoadPhase::loaded &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        openZoom();
        return;
    }
    // Other keys, and these keys before the image has loaded, go on to the default handling.
    QWidget::keyPressEvent(event);
}

}  // namespace kelvra
