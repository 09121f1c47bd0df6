#pragma once

// A column of rows of differing heights inside a scroll area of which only the rows in or near
// the visible part exist as widgets, so a list of thousands costs about one screen of widgets.
// Rows not made yet take the height the caller estimates for them; a row that is made takes its
// own height at the column's width, and when that moves the rows in view, the scroll position
// follows so the row the user was looking at (or was just scrolled to) stays where it was.
// Rows leave when they are far out of view, except one holding the keyboard focus.

#include <QWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QScrollArea;

namespace kelvra {

class LazyRowColumn : public QWidget {
    Q_OBJECT
public:
    using MakeRow = std::function<QWidget*(std::size_t index, QWidget* parent)>;
    using EstimateHeight = std::function<int(std::size_t index, int width)>;

    // The column must be placed inside `scroll`'s content.
    explicit LazyRowColumn(QScrollArea& scroll, QWidget* parent = nullptr);

    void setSpacing(int spacing);
    // A new list of `count` rows. The first `keep` rows are the same as before (a page appended):
    // their widgets and measured heights stay; every other row is made anew when it is needed.
    void setRows(std::size_t count, MakeRow make, EstimateHeight estimate, std::size_t keep = 0);
    std::size_t count() const { return count_; }

    // The row's widget while it exists, else null.
    QWidget* row(std::size_t index) const;
    // The row's widget, made now if it was not there (it stays until it is far out of view).
    QWidget* ensureRow(std::size_t index);
    // The row's top in the column (its estimated place while it has not been made).
    int rowTop(std::size_t index) const;
    int rowHeight(std::size_t index) const { return index < heights_.size() ? heights_[index] : 0; }
    std::size_t liveRowCount() const { return live_.size(); }
    const std::map<std::size_t, QWidget*>& liveRows() const { return live_; }
    // The live rows measured again after their content changed, and the column laid out anew.
    void refit();
    // Every height worked out again (the rows there measured, the others estimated), for a change
    // that moves them all, such as a new text size; the row in view keeps its place on screen.
    void reestimate();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void estimateAll(int width);
    // The heights at `width`: measured for the rows there, estimated for the rest.
    void remeasureAt(int width);
    std::optional<std::size_t> anchorInView() const;
    void scrollBy(int shift);
    void recomputeTops();
    int total() const;
    int measure(QWidget* row, int width) const;
    QWidget* make(std::size_t index);
    // Makes the rows near the view, drops those far from it and places the rest.
    void place();
    bool placeOnce();

    QScrollArea& scroll_;
    QWidget* const viewport_;  // compared with, never called, in the event filter
    MakeRow make_;
    EstimateHeight estimate_;
    std::size_t count_ = 0;
    int spacing_ = 0;
    int width_ = -1;  // the width the heights are for
    std::vector<int> heights_;
    std::vector<char> measured_;  // the height came from the made row, not the estimate
    std::vector<int> tops_;
    std::map<std::size_t, QWidget*> live_;
    bool placing_ = false;
    bool again_ = false;
    bool refitPending_ = false;
    mutable int probedWidth_ = -1;  // the last height asked for at a width other than the column's
    mutable int probedHeight_ = 0;
};

}  // namespace kelvra
