#pragma once

#include <QImage>
#include <QRectF>
#include <memory>

#include "presentation/viewmodels/share/share_image_model.h"

class QTextDocument;

namespace kelvra {

struct SVTheme;

// Draws a share card: the title, the explanation with its inline Markdown (emphasis, strong,
// code, links; block markers stay text, spaces and line breaks stay as written), a bullet line
// per child and the footer "Made with Kelvra" with the graduation cap. The card is 640 points
// wide with 28 points of inset and as tall as its content: nothing is cut, however long. A
// transparent margin of 8 points lies around the rounded card, so the picture is 656 points
// wide. It is drawn in the light palette.
class ShareCardRenderer {
public:
    // The card's texts, each laid out in the column's width; `children` is null without children.
    struct Texts {
        std::unique_ptr<QTextDocument> title, explanation, children;
        Texts();
        Texts(Texts&&) noexcept;
        ~Texts();
    };
    static Texts texts(const ShareCard& card, const SVTheme& theme);

    static constexpr int kCardWidth = 640;
    static constexpr int kInset = 28;
    static constexpr int kMargin = 8;
    static constexpr int kCornerRadius = 16;
    static constexpr int kSpacing = 16;      // between title, explanation, children and footer
    static constexpr int kChildSpacing = 6;  // between child lines
    static constexpr int kFooterGap = 8;     // extra space above the footer
    static constexpr int kColumnWidth = kCardWidth - 2 * kInset;

    // Where each part lies, in points of the picture (the margin included). `children` is empty
    // when the card has no children.
    struct Layout {
        QSizeF size;
        QRectF card, title, explanation, children, footer;
    };
    static Layout layout(const ShareCard& card);

    // The card at `scale` pixels per point, with that device pixel ratio set; a null image when
    // it cannot be drawn (a picture too large to allocate).
    static QImage render(const ShareCard& card, qreal scale = 2.0);
    // The same in the colours of `theme`.
    static QImage render(const ShareCard& card, const SVTheme& theme, qreal scale);
};

}  // namespace kelvra
