#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelvra {

// Draws the bundled symbols (resources/icons/symbols: black ink, white knock-outs) in one colour
// at any size.
class SymbolIcon {
public:
    // Whether the bundle holds a symbol of that name.
    static bool exists(const QString& name);
    // The symbol tinted with `color`, `pixelSize` logical pixels square; a null pixmap for an
    // unknown name. Cached by name, size, colour and device pixel ratio.
    static QPixmap pixmap(const QString& name, int pixelSize, const QColor& color,
                          qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, const QColor& color, int pixelSize = 16);
};

}  // namespace kelvra
