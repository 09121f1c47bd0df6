#include "presentation/design/lazy_row_column.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <optional>

namespace kelvra {

namespace {
// How far beyond the visible part rows are made, as a part of the view's height: enough that a
// scroll step shows rows that are already there, few enough that a long list stays light.
constexpr int kReachDivisor = 4;
constexpr int kMinReach = 48;
// Corrections of estimated heights converge in a pass or two; this only bounds a row whose
// height keeps changing with its place.
constexpr int kMaxPasses = 8;
}  // namespace

LazyRowColumn::LazyRowColumn(QScrollArea& scroll, QWidget* parent)
    : QWidget(parent), scroll_(scroll), viewport_(scroll.viewport()) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    viewport_->installEventFilter(this);
    connect(scroll_.verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRowColumn::place);
}

void LazyRowColumn::setSpacing(int spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    recomputeTops();
    updateGeometry();
    place();
}

void LazyRowColumn::setRows(std::size_t count, MakeRow make, EstimateHeight estimate, std::size_t keep) {
    keep = std::min({keep, count, count_});
    for (auto it = live_.lower_bound(keep); it != live_.end();) {
        delete it->second;
        it = live_.erase(it);
    }
    make_ = std::move(make);
    estimate_ = std::move(estimate);
    count_ = count;
    heights_.resize(count);
    measured_.resize(count);
    for (std::size_t i = keep; i < count; ++i) {
        heights_[i] = width_ > 0 && estimate_ ? std::max(0, estimate_(i, width_)) : 0;
        measured_[i] = 0;
    }
    probedWidth_ = -1;
    recomputeTops();
    updateGeometry();
    place();
}

QWidget* LazyRowColumn::row(std::size_t index) const {
    const auto found = live_.find(index);
    return found == live_.end() ? nullptr : found->second;
}

QWidget* LazyRowColumn::ensureRow(std::size_t index) {
    if (index >= count_) return nullptr;
    if (auto* existing = row(index)) return existing;
    QWidget* made = make(index);
    if (width_ > 0) {
        const int height = measure(made, width_);
        if (height != heights_[index]) {
            heights_[index] = height;
            recomputeTops();
            updateGeometry();
        }
        measured_[index] = 1;
        made->setGeometry(0, tops_[index], width_, heights_[index]);
    }
    // Left until the next placing: a caller measuring or scrolling to it finds it there.
    made->show();
    return made;
}

int LazyRowColumn::rowTop(std::size_t index) const {
    return index < tops_.size() ? tops_[index] : total();
}

void LazyRowColumn::refit() {
    if (width_ <= 0) return;
    // The row in view keeps its place on screen while rows above it change their heights.
    const auto anchor = anchorInView();
    const int anchorTop = anchor ? tops_[*anchor] : 0;
    bool changed = false;
    for (const auto& [index, widget] : live_) {
        const int height = measure(widget, width_);
        if (height != heights_[index]) {
            heights_[index] = height;
            changed = true;
        }
    }
    if (changed) {
        recomputeTops();
        updateGeometry();
        if (anchor) scrollBy(tops_[*anchor] - anchorTop);
    }
    place();
}

int LazyRowColumn::heightForWidth(int width) const {
    if (width == width_) return total();
    if (width == probedWidth_) return probedHeight_;
    // A width the column does not have yet (a layout trying sizes): the estimates at that width.
    int sum = count_ > 0 ? spacing_ * static_cast<int>(count_ - 1) : 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const auto found = live_.find(i);
        sum += found != live_.end() ? measure(found->second, width)
                                    : (estimate_ ? std::max(0, estimate_(i, width)) : 0);
    }
    probedWidth_ = width;
    probedHeight_ = sum;
    return sum;
}

QSize LazyRowColumn::sizeHint() const {
    const int width = width_ > 0 ? width_ : 300;
    return QSize(width, heightForWidth(width));
}

QSize LazyRowColumn::minimumSizeHint() const {
    return QSize(0, width_ > 0 ? total() : 0);
}

bool LazyRowColumn::eventFilter(QObject* watched, QEvent* event) {
    // The viewport kept from the start: events still reach this filter while the scroll area is
    // being destroyed (a closing window hands the focus on), when it can no longer be asked.
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        place();
    } else if (event->type() == QEvent::LayoutRequest && !refitPending_) {
        // A row's content asks for another size (a text that took its real width, a changed
        // comment): measured again once its layout has settled.
        refitPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refitPending_ = false;
                refit();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void LazyRowColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() != width_) remeasureAt(width());
    place();
}

void LazyRowColumn::reestimate() {
    if (width_ <= 0) return;
    remeasureAt(width_);
    place();
}

void LazyRowColumn::remeasureAt(int width) {
    // The row in view keeps its place on screen while every height changes.
    const auto anchor = anchorInView();
    const int anchorTop = anchor ? tops_[*anchor] : 0;
    width_ = width;
    estimateAll(width_);
    // The rows there are measured; the rest keep their estimates.
    for (const auto& [index, widget] : live_) {
        heights_[index] = measure(widget, width_);
        measured_[index] = 1;
    }
    recomputeTops();
    updateGeometry();
    if (anchor) scrollBy(tops_[*anchor] - anchorTop);
}

std::optional<std::size_t> LazyRowColumn::anchorInView() const {
    QWidget* viewport = scroll_.viewport();
    if (width_ <= 0 || count_ == 0 || !viewport->isAncestorOf(this)) return std::nullopt;
    const int visibleTop = -mapTo(viewport, QPoint(0, 0)).y();
    const int visibleBottom = visibleTop + viewport->height();
    // The first row in view whose height is already its own (the one the user is looking at, or
    // the one just scrolled to), else the first row in view.
    for (const auto& [index, widget] : live_)
        if (measured_[index] && tops_[index] + heights_[index] > visibleTop && tops_[index] < visibleBottom)
            return index;
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), std::max(visibleTop, 0));
    return static_cast<std::size_t>(after == tops_.begin() ? 0 : after - tops_.begin() - 1);
}

void LazyRowColumn::scrollBy(int shift) {
    if (shift == 0) return;
    // The scroll range takes the new height in first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = scroll_.verticalScrollBar();
    bar->setValue(bar->value() + shift);
}

void LazyRowColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    place();
}

void LazyRowColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

void LazyRowColumn::estimateAll(int width) {
    probedWidth_ = -1;
    for (std::size_t i = 0; i < count_; ++i) {
        heights_[i] = estimate_ ? std::max(0, estimate_(i, width)) : 0;
        measured_[i] = 0;
    }
}

void LazyRowColumn::recomputeTops() {
    tops_.resize(count_);
    int y = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        tops_[i] = y;
        y += heights_[i] + spacing_;
    }
    probedWidth_ = -1;
}

int LazyRowColumn::total() const {
    if (count_ == 0) return 0;
    return tops_.back() + heights_.back();
}

int LazyRowColumn::measure(QWidget* row, int width) const {
    // As a layout sizes a widget: its height for the width (which may be less than its minimum
    // size hint, worked out at the least width), else its size hint.
    row->ensurePolished();
    int height = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    if (height < 0) height = std::max(row->sizeHint().height(), row->minimumSizeHint().height());
    height = std::max(height, row->minimumHeight());
    return std::min(height, row->maximumHeight());
}

QWidget* LazyRowColumn::make(std::size_t index) {
    QWidget* made = make_ ? make_(index, this) : nullptr;
    if (!made) made = new QWidget(this);
    if (made->parentWidget() != this) made->setParent(this);
    made->installEventFilter(this);
    live_[index] = made;
    return made;
}

void LazyRowColumn::place() {
    if (placing_) {
        again_ = true;
        return;
    }
    placing_ = true;
    int passes = 0;
    do {
        again_ = false;
        if (placeOnce()) again_ = true;
    } while (again_ && ++passes < kMaxPasses);
    placing_ = false;
}

bool LazyRowColumn::placeOnce() {
    QWidget* viewport = scroll_.viewport();
    if (width_ <= 0 || !viewport->isAncestorOf(this)) return false;
    const int visibleTop = -mapTo(viewport, QPoint(0, 0)).y();
    const int visibleBottom = visibleTop + viewport->height();
    const int reach = std::max(kMinReach, viewport->height() / kReachDivisor);
    const int low = visibleTop - reach;
    const int high = visibleBottom + reach;

    // The rows that reach into [low, high).
    std::size_t first = count_;
    std::size_t last = 0;
    if (count_ > 0 && high > 0 && low < total()) {
        const auto below = std::upper_bound(tops_.begin(), tops_.end(), low);
        first = below == tops_.begin() ? 0 : static_cast<std::size_t>(below - tops_.begin() - 1);
        if (tops_[first] + heights_[first] <= low && first + 1 < count_) ++first;
        const auto after = std::lower_bound(tops_.begin(), tops_.end(), high);
        last = static_cast<std::size_t>(after - tops_.begin());
        last = last == 0 ? 0 : last - 1;
    }

    // Rows far out of view go, unless the keyboard focus is in one.
    QWidget* focus = QApplication::focusWidget();
    for (auto it = live_.begin(); it != live_.end();) {
        const bool near = first < count_ && it->first >= first && it->first <= last;
        const bool focused = focus && (it->second == focus || it->second->isAncestorOf(focus));
        if (near || focused) {
            ++it;
            continue;
        }
        delete it->second;
        it = live_.erase(it);
    }

    // The row in view keeps its place on screen while rows get their real heights.
    const auto anchor = anchorInView();
    const int anchorTop = anchor ? tops_[*anchor] : 0;

    bool changed = false;
    std::vector<QWidget*> made;
    for (std::size_t i = first; first < count_ && i <= last; ++i) {
        const bool isNew = live_.count(i) == 0;
        if (!isNew && measured_[i]) continue;
        QWidget* widget = isNew ? make(i) : live_[i];
        if (isNew) made.push_back(widget);
        const int height = measure(widget, width_);
        measured_[i] = 1;
        if (height == heights_[i]) continue;
        heights_[i] = height;
        changed = true;
    }
    int shift = 0;
    if (changed) {
        recomputeTops();
        updateGeometry();
        if (anchor) shift = tops_[*anchor] - anchorTop;
    }
    for (const auto& [index, widget] : live_) widget->setGeometry(0, tops_[index], width_, heights_[index]);
    for (QWidget* widget : made) widget->show();
    scrollBy(shift);
    return changed;
}

}  // namespace kelvra
