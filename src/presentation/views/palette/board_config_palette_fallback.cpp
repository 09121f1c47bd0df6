/*
 * Decides what the board configuration popover holds and bridges the time in which only a board's
 * identifier is known. The fallback widget ties its loader to its own visibility: showing starts a
 * read and hiding cancels it. Once the loader reports a graph, the palette is built a single time
 * and becomes the current page of the stack.
 */
#include "presentation/views/palette/board_config_palette_fallback.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/board_config_palette_loader.h"
#include "presentation/views/palette/board_config_palette_view.h"

namespace kelvra {
namespace {

QWidget* makeLoadingView(const DesignEnvironment& design, QWidget* parent) {
    auto* loading = new QWidget(parent);
    loading->setObjectName(QStringLiteral("board-config-loading"));
    // The palette's width at normal text size, so the popover doesn't jump sideways when the
    // palette takes over.
    loading->setFixedWidth(BoardConfigPaletteView::kWidth);
    auto* column = new QVBoxLayout(loading);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(new ActivitySpinner(design, 16, loading), 0, Qt::AlignHCenter);
    auto* text = new ThemedLabel(design, QStringLiteral("Loading board\u2026"), TypographyToken::caption,
                                 &SVTheme::textSecondary, loading);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    return loading;
}

}  // namespace

BoardConfigPaletteFallback::BoardConfigPaletteFallback(const DesignEnvironment& design,
                                                       BoardConfigPaletteServices services, Uuid boardId,
                                                       QWidget* parent)
    : QWidget(parent),
      design_(design),
      services_(std::move(services)),
      loader_(new BoardConfigPaletteLoader(services_.boards, boardId, services_.pool, this)) {
    // The loader above is made from services_ after the argument has been moved into it. That
    // works because the header declares services_ before loader_; keep that order.
    setObjectName(QStringLiteral("board-config-loader"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // The first page added to a stacked layout becomes the current one.
    stack_->addWidget(makeLoadingView(design_, this));
    connect(loader_, &BoardConfigPaletteLoader::graphChanged, this, &BoardConfigPaletteFallback::showPalette);
}

BoardConfigPaletteFallback::~BoardConfigPaletteFallback() = default;

void BoardConfigPaletteFallback::showEvent(QShowEvent*) {
    loader_->load();
}

void BoardConfigPaletteFallback::hideEvent(QHideEvent*) {
    loader_->cancel();
}

void BoardConfigPaletteFallback::showPalette() {
    // A graph reported after the palette exists changes nothing here, and without a graph the
    // loading page stays.
    if (palette_ || !loader_->graph()) return;
    palette_ = new BoardConfigPaletteView(design_, services_, *loader_->graph(), this);
    stack_->addWidget(palette_);
    // Adding a page doesn't switch to it, and the size hint changes with the page, hence
    // updateGeometry().
    stack_->setCurrentWidget(palette_);
    updateGeometry();
}

QWidget* makeBoardConfigPopoverContent(const DesignEnvironment& design,
                                       const BoardConfigPaletteServices& services,
                                       const std::optional<KnowledgeGraphInfo>& currentGraph,
                                       const std::optional<Uuid>& activeBoardId, QWidget* parent) {
    QWidget* view = nullptr;
    if (currentGraph)
        view = new BoardConfigPaletteView(design, services, *currentGraph);
    else if (activeBoardId)
        view = new BoardConfigPaletteFallback(design, services, *activeBoardId);
    // Tested before the wrapper is made, so having neither a graph nor an active board creates no
    // widget.
    if (!view) return nullptr;
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("board-config-popover"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    // The view was made without a parent; the layout hands it to content, which then owns it.
    column->addWidget(view);
    return content;
}

}  // namespace kelvra
