#pragma once

#include <QFont>
#include <optional>

class QWidget;

namespace kelvra {

class DesignEnvironment;

// The application's text styles, in this order.
enum class TypographyToken { title1, title2, title3, body, bodySecondary, caption, captionTertiary, micro };

// The platform text style a token's size follows. There is one application text scale here, so
// every reference style scales by it; the reference is kept as the token's data.
enum class ReferenceTextStyle { title2, headline, subheadline, body, caption, caption2 };

struct TypographyStyle {
    double baseSize;  // logical pixels at text scale 1
    ReferenceTextStyle reference;
    QFont::Weight weight;
};

// The single place that fixes text sizes and weights.
class Typography {
public:
    static TypographyStyle style(TypographyToken token);

    // The system font at the token's base size times `textScale`, in the token's weight
    // (DesignEnvironment::font gives it at the run's text scale).
    static QFont font(TypographyToken token, double textScale);

    // Fixed fonts that do not follow the text scale: 14, 12 and 12 pixels, regular.
    static const QFont& body();
    static const QFont& caption();
    static const QFont& captionTertiary();

    // The system font at a fixed pixel size and weight; monospaced variant for times and logs.
    static QFont system(double pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont monospaced(double pixelSize, QFont::Weight weight = QFont::Normal);
};

// Gives `widget` the token's font at the design environment's text scale, and keeps it in step
// when the scale changes. `weight` overrides the token's weight where a view asks for its own.
void svFont(const DesignEnvironment& design, QWidget* widget, TypographyToken token,
            std::optional<QFont::Weight> weight = std::nullopt);

}  // namespace kelvra
