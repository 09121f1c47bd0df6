/*
 * Draws the button and fills a new menu at each click from the current flag and the stored
 * actions, so a flag changed between two openings shows in the next wording with nothing else to
 * refresh. openMenu blocks while the menu is up, and a chosen item runs its action through the
 * lambda that buildMenu connected.
 */
#include "presentation/views/detail/node_options_menu.h"

#include <QMenu>
#include <QPainter>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/detail/detail_widgets.h"

namespace kelvra {

NodeOptionsMenu::NodeOptionsMenu(const DesignEnvironment& design, bool isFlagged, NodeOptionsActions actions,
                                 QWidget* parent)
    : QAbstractButton(parent), design_(design), flagged_(isFlagged), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("node-options-menu"));
    setAccessibleName(QStringLiteral("More actions"));
    setToolTip(QStringLiteral("More actions"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &NodeOptionsMenu::openMenu);
    followDesignEnvironment(design_, this, [this] { update(); });
}

void NodeOptionsMenu::buildMenu(QMenu& menu) {
    const auto add = [&menu](const char* id, const QString& label, const std::function<void()>& action) {
        // The label alone would not identify an item, as the flag item changes its wording; the
        // object name stays the same.
        QAction* item = menu.addAction(label);
        item->setObjectName(QString::fromLatin1(id));
        // Captures a copy of the action, not the reference passed in. An empty action leaves the
        // item enabled, and choosing it does nothing.
        QObject::connect(item, &QAction::triggered, &menu, [action] {
            if (action) action();
        });
    };
    add("option-regenerate", QStringLiteral("Regenerate"), actions_.onRegenerate);
    add("option-toggle-flag",
        flagged_ ? QStringLiteral("Unmark incorrect") : QStringLiteral("Mark incorrect"),
        actions_.onToggleFlag);
    add("option-history", QStringLiteral("History"), actions_.onShowHistory);
    menu.addSeparator();
    if (actions_.onSubmitForReview)
        add("option-submit-review", QStringLiteral("Submit for Review… ($7.99)"), actions_.onSubmitForReview);
    add("option-copy", QStringLiteral("Copy as Markdown"), actions_.onCopyMarkdown);
    add("option-share-image", QStringLiteral("Share as Image…"), actions_.onShareImage);
    add("option-export", QStringLiteral("Export…"), actions_.onExport);
}

void NodeOptionsMenu::openMenu() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("node-options-items"));
    buildMenu(menu);
    // paintEvent fills the background while the button is down, so this keeps it highlighted for
    // as long as exec() holds the menu open, even with the pointer away over the items.
    setDown(true);
    menu.exec(mapToGlobal(QPoint(0, height())));
    setDown(false);
}

void NodeOptionsMenu::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.hoverBackground);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const qreal dpr = devicePixelRatioF();
    // Rendered for the screen's pixel ratio but placed in logical units: in a 28 wide button the
    // symbol starts at (28 - 16) / 2 = 6.
    const QPixmap symbol = SymbolIcon::pixmap(QStringLiteral("ellipsis"), 16, t.textSecondary, dpr);
    p.drawPixmap(QPointF((width() - 16) / 2.0, (height() - 16) / 2.0), symbol);
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 6, design_.theme());
}

}  // namespace kelvra
