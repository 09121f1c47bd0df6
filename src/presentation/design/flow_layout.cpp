/*
 * Breaks a run of items into lines and reports the space they need. sizeThatFits and place walk
 * the sizes with the same breaking rule, one for the total and one for the positions, so a change
 * to the rule must be made in both. itemSizes feeds both, and heightForWidth and setGeometry give
 * it the same width less margins; otherwise the reported height would not match the lines placed.
 */
#include "presentation/design/flow_layout.h"

#include <QWidget>
#include <cmath>

namespace kelvra {

FlowLayout::FlowLayout(qreal spacing, qreal lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// Widths 40, 50 and 30, all 20 high, with 100 available, spacing 8 and line spacing 6: the second
// ends at 98 and stays, the third would end at 136 and wraps, giving 98 by 46.
QSizeF FlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes, qreal availableWidth, qreal spacing,
                                qreal lineSpacing) {
    qreal x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const QSizeF& s : sizes) {
        // The x > 0 test keeps an item too wide for the space from leaving an empty line before
        // it.
        if (x > 0 && x + s.width() > availableWidth) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        // Taken before the spacing is added, so the gap after a line's last item does not count.
        widest = std::max(widest, x + s.width());
        x += s.width() + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    if (sizes.empty()) return QSizeF(0, 0);
    return QSizeF(widest, y + lineHeight);
}

std::vector<QPointF> FlowLayout::place(const std::vector<QSizeF>& sizes, const QRectF& bounds, qreal spacing,
                                       qreal lineSpacing) {
    std::vector<QPointF> origins;
    origins.reserve(sizes.size());
    qreal x = bounds.left(), y = bounds.top(), lineHeight = 0;
    for (const QSizeF& s : sizes) {
        // The rule of sizeThatFits, offset by the left edge. The bottom of the bounds is not
        // checked, so lines may run past it.
        if (x + s.width() > bounds.right() && x > bounds.left()) {
            x = bounds.left();
            y += lineHeight + lineSpacing;
            lineHeight = 0;
        }
        origins.emplace_back(x, y);
        x += s.width() + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    return origins;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

// Qt walks a layout by raising the index until it gets null, so an index out of range must answer
// null.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// The caller owns the item taken.
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> FlowLayout::itemSizes(qreal lineWidth) const {
    std::vector<QSizeF> sizes;
    sizes.reserve(items_.size());
    for (QLayoutItem* item : items_) {
        QSizeF size = item->sizeHint();
        // An infinite line width never passes this test, so floor and the cast see only finite
        // values. A hint 300 wide on a line of 120 becomes 120 wide, with the height the item
        // gives for 120.
        if (size.width() > lineWidth && lineWidth > 0 && item->hasHeightForWidth()) {
            const int width = static_cast<int>(std::floor(lineWidth));
            size = QSizeF(width, item->heightForWidth(width));
        }
        sizes.push_back(size);
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const qreal lineWidth = width - m.left() - m.right();
    const QSizeF s = sizeThatFits(itemSizes(lineWidth), lineWidth, spacing_, lineSpacing_);
    // Rounded up, so that fractional line spacing cannot cut off the last line.
    return static_cast<int>(std::ceil(s.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    // With no bound nothing wraps: the preferred size is all items on one line.
    const QSizeF s = sizeThatFits(itemSizes(std::numeric_limits<qreal>::infinity()),
                                  std::numeric_limits<qreal>::infinity(), spacing_, lineSpacing_);
    return QSize(static_cast<int>(std::ceil(s.width())) + m.left() + m.right(),
                 static_cast<int>(std::ceil(s.height())) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    // The widest single item: narrower than that the layout cannot go without clipping it.
    // A wrapping item can go down to its own minimum.
    QSize widest(0, 0);
    // Width and height grow separately: items of 80 by 20 and 60 by 30 give 80 by 30.
    for (QLayoutItem* item : items_)
        widest = widest.expandedTo(item->hasHeightForWidth() ? item->minimumSize() : item->sizeHint());
    const QMargins m = contentsMargins();
    return QSize(widest.width() + m.left() + m.right(), widest.height() + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRectF inner = QRectF(rect).marginsRemoved(contentsMargins());
    // QRect::right() is one less than left + width; the algorithm wants the true edge.
    const QRectF bounds(inner.left(), inner.top(),
                        rect.width() - contentsMargins().left() - contentsMargins().right(), inner.height());
    const std::vector<QSizeF> sizes = itemSizes(bounds.width());
    const std::vector<QPointF> origins = place(sizes, bounds, spacing_, lineSpacing_);
    for (int i = 0; i < items_.size(); ++i) {
        // Sizes and origins follow the order of items_, so one index serves all three.
        items_[i]->setGeometry(QRect(origins[i].toPoint(), sizes[i].toSize()));
    }
}

}  // namespace kelvra
