/*
 * Builds a page as a plain widget holding one vertical layout, with a stretch above and below the
 * symbol, title and description. It keeps nothing: the look is read once, so a later change to it
 * needs a new page. The widgets are children of the page and go with it.
 */
#include "presentation/design/empty_state.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "presentation/design/themed_widgets.h"

namespace kelvra {

QWidget* makeEmptyStatePage(const DesignEnvironment& design, const EmptyStateLook& look, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(look.name);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(look.margins);
    column->setSpacing(8);
    // This and the closing stretch weigh the same, so spare height is split evenly and the block
    // sits mid-height between the margins.
    column->addStretch(1);
    column->addWidget(new SymbolView(design, look.symbol, look.symbolPixels, look.symbolColor, page), 0,
                      Qt::AlignHCenter);
    auto* title = new ThemedLabel(design, look.title, look.titleToken, look.titleColor, page);
    title->setObjectName(look.name + QStringLiteral("-title"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* description =
        new ThemedLabel(design, look.description, TypographyToken::caption, look.descriptionColor, page);
    description->setObjectName(look.name + QStringLiteral("-description"));
    description->setAlignment(Qt::AlignHCenter);
    description->setWordWrap(true);
    if (look.descriptionMaxWidth > 0) {
        description->setMaximumWidth(look.descriptionMaxWidth);
        // No alignment flag in the row: the layout then asks the label for its height at the
        // width it gets, so every wrapped line is shown.
        auto* measure = new QHBoxLayout;
        // The spacers get only what the description's maximum leaves: 736 pixels of row and a
        // maximum of 400 leave 168 on each side.
        measure->addStretch(0);
        measure->addWidget(description, 1);
        measure->addStretch(0);
        column->addLayout(measure);
    } else {
        column->addWidget(description);
    }
    column->addStretch(1);
    return page;
}

}  // namespace kelvra
