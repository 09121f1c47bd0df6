/*
 * Turns SVG symbols from the application's resources into tinted pixmaps and icons.
 * SymbolIcon::pixmap renders a file once for each combination of name, size, colour and scale and
 * keeps the result in Qt's pixmap cache. Icons hold just those settings in an engine, which calls
 * back into the same function when Qt asks it to draw. Lookups go through exists, which registers
 * the resource first.
 */
#include "presentation/design/symbol_icon.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

// The resource lives in a static library: initialise it explicitly before the first lookup.
static void initSymbolResource() {
    // The static's initialiser runs once, on the first call. Q_INIT_RESOURCE declares a global
    // function, so this helper has to stay outside the namespace.
    static const bool done = [] {
        Q_INIT_RESOURCE(kelvra_symbols);
        return true;
    }();
    (void)done;
}

namespace kelvra {
namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

}  // namespace

bool SymbolIcon::exists(const QString& name) {
    initSymbolResource();
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QPixmap SymbolIcon::pixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio) {
    if (!exists(name) || pixelSize <= 0) return QPixmap();
    // The key must contain everything that affects the pixels, alpha and scale included, or one
    // symbol would be returned in place of another. The prefix separates it from other users of
    // the application-wide cache.
    const QString key = QStringLiteral("kelvra-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixelSize)
                            .arg(color.name(QColor::HexArgb))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    // Rounded up so that no part is lost: 14 pixels at a scale of 1.25 make 17.5, so 18.
    const int device = static_cast<int>(std::ceil(pixelSize * devicePixelRatio));
    // This format is not premultiplied, so the tinting loop can write colour and alpha
    // independently.
    QImage image(device, device, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the loop below edits the image's pixels
        // directly.
        QSvgRenderer renderer(resourcePath(name));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, device, device));
    }
    // The files draw ink in black and knock-outs in white paper over it: the ink's darkness is
    // the symbol's coverage, taken in the tint colour.
    const QRgb tint = color.rgba();
    for (int y = 0; y < device; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < device; ++x) {
            const QRgb px = line[x];
            // Opaque black gives 255, opaque white 0 and opaque grey 128 gives 127. The tint's own
            // alpha then scales this once more.
            const int ink = qAlpha(px) * (255 - qGray(px)) / 255;
            line[x] = qRgba(qRed(tint), qGreen(tint), qBlue(tint), ink * qAlpha(tint) / 255);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    // Without the ratio, a 28 pixel image made for 14 at scale 2 would be drawn twice as large.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

namespace {

// Draws the symbol when a size and scale are first asked for, not when the icon is made: most
// icons are never shown at most scales.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color, int pixelSize)
        : name_(std::move(name)), color_(color), pixelSize_(pixelSize) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap shown = scaledPixmap(rect.size(), mode, state, scale);
        const QSize side = actualSize(rect.size(), mode, state);
        // The symbol is centred: one of 16 in a 24 by 24 rectangle is inset by 4 on each side.
        painter->drawPixmap(
            QRect(rect.x() + (rect.width() - side.width()) / 2,
                  rect.y() + (rect.height() - side.height()) / 2, side.width(), side.height()),
            shown);
    }
    // Never larger than the size the icon was made for, as an icon of drawn pixmaps.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min({size.width(), size.height(), pixelSize_});
        return {side, side};
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap drawn = SymbolIcon::pixmap(name_, actualSize(size, mode, state).width(), color_, scale);
        // Normal and active icons share the plain drawing; for the other modes the application's
        // style derives the look, and the plain one is the fallback if it returns nothing.
        if (mode == QIcon::Normal || mode == QIcon::Active || drawn.isNull()) return drawn;
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        QPixmap styled = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        return styled.isNull() ? drawn : styled;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(pixelSize_, pixelSize_)};
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("kelvra-symbol"); }
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }

private:
    QString name_;
    QColor color_;
    int pixelSize_;
};

}  // namespace

QIcon SymbolIcon::icon(const QString& name, const QColor& color, int pixelSize) {
    // An unknown name yields a null QIcon, which callers can test, so an engine is made just for
    // symbols that exist. The QIcon takes ownership of the engine.
    if (!exists(name) || pixelSize <= 0) return QIcon();
    return QIcon(new SymbolIconEngine(name, color, pixelSize));
}

}  // namespace kelvra
