/*
 * Shows a path as a row of widgets that is thrown away and built anew from the stored segments
 * when the path changes. The constructor installs the flow layout before the first rebuild,
 * because rebuild works on layout(). A click on a link reaches the callback with the id that link
 * was built with.
 */
#include "presentation/views/detail/breadcrumb_view.h"

#include <QAbstractButton>
#include <QPainter>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/detail/detail_widgets.h"

namespace kelvra {

BreadcrumbView::BreadcrumbView(const DesignEnvironment& design, std::vector<BreadcrumbSegment> segments,
                               std::function<void(const Uuid&)> onTap, QWidget* parent)
    : QWidget(parent), design_(design), segments_(std::move(segments)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("breadcrumb"));
    setAccessibleName(QStringLiteral("Path"));
    new FlowLayout(4, 2, this);
    layout()->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    rebuild();
}

void BreadcrumbView::setSegments(std::vector<BreadcrumbSegment> segments) {
    // An equal path keeps its widgets, and with them a link's keyboard focus.
    if (segments == segments_) return;
    segments_ = std::move(segments);
    rebuild();
}

void BreadcrumbView::rebuild() {
    while (QLayoutItem* item = layout()->takeAt(0)) {
        // takeAt gives back only the layout's item, so widget and item are disposed of separately.
        // The widget is not deleted on the spot, because a link's own click may have led here and
        // its handler would still be running.
        discardLater(item->widget());
        delete item;
    }
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const BreadcrumbSegment& segment = segments_[i];
        const QString title = QString::fromStdString(segment.title);
        if (i > 0)
            layout()->addWidget(
                new SymbolView(design_, QStringLiteral("chevron.right"), 10, &SVTheme::textSecondary));
        // With three segments, 0 and 1 become links, 2 the plain title, and chevrons stand before
        // 1 and 2. A single segment gives the title alone, an empty path nothing.
        if (i + 1 == segments_.size()) {
            auto* last = new ThemedLabel(design_, title, TypographyToken::caption, &SVTheme::textPrimary,
                                         nullptr, QFont::DemiBold);
            last->setObjectName(QStringLiteral("breadcrumb-current"));
            // A title longer than the panel is wide wraps instead of running past its edge.
            last->setWordWrap(true);
            layout()->addWidget(last);
        } else {
            // Copied, since `segment` refers into `segments_`, which setSegments replaces.
            const Uuid id = segment.nodeId;
            auto* link = new TextLinkButton(design_, title, TypographyToken::caption, &SVTheme::accentBlue,
                                            [this, id] {
                                                if (onTap_) onTap_(id);
                                            });
            link->setTextAlignment(Qt::AlignLeft);
            link->setWordWrap(true);
            link->setObjectName(QStringLiteral("breadcrumb-") + QString::fromStdString(id.toString()));
            layout()->addWidget(link);
        }
    }
    // Children added to a parent already on screen start hidden, so they are shown before the new
    // size is announced.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
    updateGeometry();
}

}  // namespace kelvra
