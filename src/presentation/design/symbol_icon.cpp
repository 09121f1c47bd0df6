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
    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QSvgRenderer renderer(resourcePath(name));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, device, device));
        // Keep the shape, take the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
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
