#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <limits>
#include <vector>

namespace kelvra {

// Places items left to right at their preferred sizes and starts a new line when the next item
// would pass the right edge, like words in a paragraph. Items of one line share its top edge;
// an item wider than the space sits alone on its line, narrowed to the line when its height
// follows its width (a wrapping text) and at its own width otherwise. Suits short runs such as
// chips, and paths of titles.
class FlowLayout : public QLayout {
public:
    FlowLayout(qreal spacing, qreal lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The two passes over plain sizes. `availableWidth` infinity means unbounded.
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, qreal availableWidth, qreal spacing,
                               qreal lineSpacing);
    static std::vector<QPointF> place(const std::vector<QSizeF>& sizes, const QRectF& bounds, qreal spacing,
                                      qreal lineSpacing);

    qreal flowSpacing() const { return spacing_; }
    qreal lineSpacing() const { return lineSpacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The items' sizes on lines `lineWidth` wide (infinity: unbounded).
    std::vector<QSizeF> itemSizes(qreal lineWidth) const;

    QList<QLayoutItem*> items_;
    qreal spacing_;
    qreal lineSpacing_;
};

}  // namespace kelvra
