#include "presentation/design/symbol_icon.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

// The resource lives in a static library: initialise it explicitly before the first lookup.
static void initSymbolResource() {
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
    const QString key = QStringLiteral("kelvra-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixelSize)
                            .arg(color.name(QColor::HexArgb))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    const int device = static_cast<int>(std::ceil(pixelSize * devicePixelRatio));
    QImage image(device, device, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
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
            const int ink = qAlpha(px) * (255 - qGray(px)) / 255;
            line[x] = qRgba(qRed(tint), qGreen(tint), qBlue(tint), ink * qAlpha(tint) / 255);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon SymbolIcon::icon(const QString& name, const QColor& color, int pixelSize) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap p = pixmap(name, pixelSize, color, dpr);
        if (!p.isNull()) icon.addPixmap(p);
    }
    return icon;
}

}  // namespace kelvra
