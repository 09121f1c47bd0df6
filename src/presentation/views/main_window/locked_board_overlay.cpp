/*
 * Lays a nearly opaque veil over its whole area, with a centred column of symbol, heading, detail
 * line and button on top. The button gets the caller's onUnlock function; nothing here
 * authenticates or hides the overlay. setTitle rewrites the detail line and may be called again
 * whenever the board changes.
 */
#include "presentation/views/main_window/locked_board_overlay.h"

#include <QPainter>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

LockedBoardOverlay::LockedBoardOverlay(const DesignEnvironment& design, std::function<void()> onUnlock,
                                       QWidget* parent)
    : QWidget(parent), design_(design) {
    setObjectName(QStringLiteral("locked-board-overlay"));
    setAccessibleName(QStringLiteral("This map is locked. Authenticate to open it."));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    // The symbol is made without a parent; it gets this widget as its parent, and so its owner,
    // when the column is added to the outer layout below.
    column->addWidget(new SymbolView(design_, QStringLiteral("lock.fill"), 40, &SVTheme::textSecondary), 0,
                      Qt::AlignHCenter);
    auto* heading = new ThemedLabel(design_, QStringLiteral("This map is locked"), TypographyToken::title1,
                                    &SVTheme::textPrimary, this);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    detail_ = new ThemedLabel(design_, QString(), TypographyToken::body, &SVTheme::textSecondary, this);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    column->addWidget(detail_);
    unlock_ =
        new SVButton(design_, QStringLiteral("Unlock"), SVButton::Style::primary, std::move(onUnlock), this);
    unlock_->setObjectName(QStringLiteral("locked-board-unlock"));
    column->addWidget(unlock_, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    // Writes to detail_, so it must come after that label is made. The general wording stands
    // until a caller gives the board's title.
    setTitle("This board");
}

void LockedBoardOverlay::setTitle(const std::string& title) {
    detail_->setText(QStringLiteral("Authenticate to open “") + QString::fromStdString(title) +
                     QStringLiteral("”."));
}

QString LockedBoardOverlay::detailText() const {
    return detail_->text();
}

void LockedBoardOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor veil = design_.theme().sidebarBackground;
    // Changes a copy, so the theme's own colour keeps its alpha. At 0.96, about 4 percent of what
    // lies beneath still shows through.
    veil.setAlphaF(0.96f);
    p.fillRect(rect(), veil);
}

}  // namespace kelvra
