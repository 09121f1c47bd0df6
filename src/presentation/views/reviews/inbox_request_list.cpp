/*
 * Shows review requests as a list whose rows are painted by a delegate instead of being built from
 * widgets. The owner hands over the complete state through setItems, which turns it into reset,
 * insert, remove or change signals of a small row model; the view then asks the delegate for sizes
 * and painting. Measuring and painting repeat the same arithmetic on the same fonts and title
 * wrapping, so a change to one needs the same change in the other. Clicks and keys meet in press,
 * which reports through callbacks: the highlight moves when setItems brings a new selected id.
 */
#include "presentation/views/reviews/inbox_request_list.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/design/utility_window.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_list_model.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/reviews/reviewer_inbox_texts.h"

namespace kelvra {

namespace {

constexpr int kPad = 8;      // inside a row, every side
constexpr int kLineGap = 4;  // between a row's lines
constexpr int kSpacing = 4;  // around each row: 8 between two rows
constexpr int kMargin = 8;   // with the spacing, 12 around the list

using qt_text::q;

struct RowFonts {
    QFont chip;
    QFont caption2;
    QFont caption;
    QFont title;
};

// Called anew for each measurement and each painted row, so a new text scale needs no stored fonts
// replaced. The chip and title sizes are scaled here: at a text scale of 1.5 they become 13.5 and
// 19.5.
RowFonts rowFontsFor(const DesignEnvironment& design) {
    const double scale = design.accessibility().textScale();
    return {Typography::system(9 * scale, QFont::Bold), design.font(TypographyToken::micro),
            design.font(TypographyToken::caption), Typography::system(13 * scale, QFont::DemiBold)};
}

// The title as at most two lines of `width`, the second cut with "…" when more follows.
QStringList titleLines(const QString& title, const QFont& font, int width) {
    QStringList out;
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // An empty title gives no line, hence an empty list; sizeHint and paint both still reserve the
    // height of one line for it.
    if (!first.isValid()) {
        layout.endLayout();
        return out;
    }
    first.setLineWidth(width);
    out << title.mid(first.textStart(), first.textLength()).trimmed();
    QTextLine second = layout.createLine();
    if (second.isValid()) {
        second.setLineWidth(width);
        // Takes all the remaining text, not just what the layout would fit on this line, so that
        // eliding can tell whether something is cut. Line breaks and runs of spaces become single
        // spaces first.
        const QString rest = title.mid(second.textStart());
        out << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return out;
}

}  // namespace

// The items in order, then at most one extra row for loading more. A row number at or past
// items.size() means that extra row, a convention the delegate and press also follow. The list
// edits the public fields directly and has to enclose every change of the row count in the
// matching begin and end calls, or the view's idea of the rows goes stale.
class InboxRequestRows final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(items.size()) + (hasLoadMore ? 1 : 0);
    }
    // One line of text per row for readers of the display role, such as Qt's type-ahead search;
    // the delegate paints from the items instead. The stars are not part of it.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= items.size()) return loadMore;
        const auto t = InboxRequestList::texts(items[row]);
        return QStringList{t.chip, t.title, t.author, t.price, t.date}.join(QStringLiteral(", "));
    }

    // These forward the base model's protected notifications so that the list can announce its
    // edits. Row ranges are inclusive: a single row added at 5 is beginInsert(5, 5).
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void beginInsert(int first, int last) { beginInsertRows({}, first, last); }
    void endInsert() { endInsertRows(); }
    void beginRemove(int first, int last) { beginRemoveRows({}, first, last); }
    void endRemove() { endRemoveRows(); }
    void changedRow(int row) { emit dataChanged(index(row), index(row)); }

    std::vector<ReviewInboxItem> items;
    bool hasLoadMore = false;
    QString loadMore;
    // Mutable because the delegate fills it through a const reference. It may be shorter than the
    // items after an append or a reset; sizeHint pads it with zeros before reading.
    mutable std::vector<int> heights;  // per item at `heightsWidth`; 0: not measured
    // -1 equals no real row width, as those are at least 60, so setting it forces new
    // measurements.
    mutable int heightsWidth = -1;
};

class InboxRowDelegate final : public QStyledItemDelegate {
public:
    InboxRowDelegate(InboxRequestList& list, const DesignEnvironment& design)
        : QStyledItemDelegate(&list), list_(list), design_(design) {}

    // Adds up the same blocks paint steps through. With a chip font 12 high, a caption2 13 high
    // and a title spacing of 17, a two-line title gives 8 + 15 + 4 + 34 + 4 + 13 + 8 = 86; a title
    // of one line, or an empty one, gives 69.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = rowWidth();
        const RowFonts fonts = rowFontsFor(design_);
        const auto& rows = *list_.rows_;
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= rows.items.size()) return QSize(width, QFontMetrics(fonts.caption).height() + 12);
        // Another width can wrap titles differently, so all cached heights are dropped together.
        if (rows.heightsWidth != width) {
            rows.heights.assign(rows.items.size(), 0);
            rows.heightsWidth = width;
        }
        // Appended items get zeros here while the rows before them keep their measured heights, so
        // loading another page measures the new rows alone.
        if (rows.heights.size() < rows.items.size()) rows.heights.resize(rows.items.size(), 0);
        if (rows.heights[row] == 0) {
            const int lines = static_cast<int>(
                titleLines(q(rows.items[row].conceptTitle), fonts.title, width - 2 * kPad).size());
            const QFontMetrics chip(fonts.chip), caption2(fonts.caption2), title(fonts.title);
            const int first = std::max(chip.height() + 3, caption2.height());
            rows.heights[row] = kPad + first + kLineGap + std::max(1, lines) * title.lineSpacing() +
                                kLineGap + caption2.height() + kPad;
        }
        return QSize(width, rows.heights[row]);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Counts the load-more row as well, since it comes before the branch below.
        ++list_.painted_;
        const SVTheme& theme = design_.theme();
        const RowFonts fonts = rowFontsFor(design_);
        const auto& rows = *list_.rows_;
        const auto row = static_cast<std::size_t>(index.row());
        const QRect r = option.rect;
        // The keyboard's current row, which is separate from the selected request: arrow keys can
        // move it without opening anything.
        const bool focused = list_.hasFocus() && list_.currentIndex() == index;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (row >= rows.items.size()) {
            p->setFont(fonts.caption);
            p->setPen(legibleOn(theme.accentBlue, theme.sidebarBackground));
            p->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, rows.loadMore);
            if (focused) paintFocusRing(*p, QRectF(r), 8, theme);
            p->restore();
            return;
        }
        const ReviewInboxItem& item = rows.items[row];
        const bool selected = list_.selectedId_ == item.id;
        QColor fill = selected ? theme.accentBlue : theme.inputBackground;
        // The selected row is tinted, not filled, so the pane shows through and the contrast of
        // its texts has to be judged against the mix computed below. For example, a pane channel
        // of 1.0 under an accent channel of 0.0 comes to 0.92.
        if (selected) fill.setAlphaF(0.08f);
        QColor background = theme.sidebarBackground;
        if (selected) {
            // What the row's fill comes to over the pane, for the contrast of its texts.
            background = QColor::fromRgbF(background.redF() * 0.92f + theme.accentBlue.redF() * 0.08f,
                                          background.greenF() * 0.92f + theme.accentBlue.greenF() * 0.08f,
                                          background.blueF() * 0.92f + theme.accentBlue.blueF() * 0.08f);
        } else {
            background = theme.inputBackground;
        }
        paintFramedRoundedRect(*p, QRectF(r), 8, fill, selected ? theme.accentBlue : QColor(Qt::transparent),
                               selected ? 1.5 : 0);
        // One pixel outside the row's frame, with the radius enlarged to match; the spacing around
        // the row leaves room for it.
        if (focused) paintFocusRing(*p, QRectF(r).adjusted(-1, -1, 1, 1), 9, theme);

        const InboxRequestList::RowTexts t = InboxRequestList::texts(item);
        const QRect inner = r.adjusted(kPad, kPad, -kPad, -kPad);
        const QFontMetrics chipMetrics(fonts.chip), caption2(fonts.caption2), title(fonts.title);
        // Must equal the first-line height in sizeHint, or the lines below run past the measured
        // row.
        const int firstHeight = std::max(chipMetrics.height() + 3, caption2.height());
        int y = inner.top();

        // First line: chip, stars, price at the far end.
        const auto chip = ReviewerInboxListModel::chip(item.status, item.resolution, item.review.has_value());
        const QColor tone = inbox_texts::toneColor(chip.tone, theme);
        // The price is measured first because it is drawn uncut; the chip gives way. In a row 276
        // wide inside with a price of 40, the chip may take 276 - 40 - 8 = 228, of which 10 is
        // padding, leaving 218 for its text.
        const int priceWidth = caption2.horizontalAdvance(t.price);
        const int chipRoom = std::max(0, inner.width() - priceWidth - 8);
        const QString chipText = chipMetrics.elidedText(t.chip, Qt::ElideRight, std::max(0, chipRoom - 10));
        const QRectF chipRect(inner.left(), y + (firstHeight - chipMetrics.height() - 3) / 2.0,
                              chipMetrics.horizontalAdvance(chipText) + 10, chipMetrics.height() + 3);
        QColor chipFill = tone;
        chipFill.setAlphaF(0.15f);
        QPainterPath chipPath;
        chipPath.addRoundedRect(chipRect, 3, 3);
        p->fillPath(chipPath, chipFill);
        p->setFont(fonts.chip);
        // The chip's text lies on the tone at 15 % over the row, so this opacity has to follow the
        // one of the fill above.
        p->setPen(legibleOn(tone, inbox_texts::over(tone, 0.15, background)));
        p->drawText(chipRect, Qt::AlignCenter, chipText);
        int x = static_cast<int>(chipRect.right()) + 6;
        // Empty for a request without a review; the chip then stands alone before the price.
        if (!t.stars.isEmpty()) {
            p->setFont(fonts.caption2);
            p->setPen(legibleOn(inbox_texts::starYellow(), background, 3.0));
            const int room = std::max(0, inner.right() - priceWidth - 8 - x);
            p->drawText(QRect(x, y, room, firstHeight), Qt::AlignLeft | Qt::AlignVCenter, t.stars);
        }
        p->setFont(fonts.caption2);
        p->setPen(legibleOn(theme.textTertiary, background));
        p->drawText(QRect(inner.left(), y, inner.width(), firstHeight), Qt::AlignRight | Qt::AlignVCenter,
                    t.price);
        y += firstHeight + kLineGap;

        // The title, two lines at most.
        p->setFont(fonts.title);
        p->setPen(theme.textPrimary);
        // Wrapped again with the title font used for measuring, so the number of lines agrees with
        // the height as long as the widths do.
        const QStringList lines = titleLines(t.title, fonts.title, inner.width());
        for (const QString& line : lines) {
            p->drawText(QRect(inner.left(), y, inner.width(), title.lineSpacing()),
                        Qt::AlignLeft | Qt::AlignVCenter, line);
            y += title.lineSpacing();
        }
        if (lines.isEmpty()) y += title.lineSpacing();
        y += kLineGap;

        // Author, then the date at the far end.
        p->setFont(fonts.caption2);
        // The date keeps its full width plus a gap of 8 and the author is elided into the rest: a
        // date 40 wide in 276 leaves 228. Without a date the author has the whole line.
        const int dateWidth = t.date.isEmpty() ? 0 : caption2.horizontalAdvance(t.date) + 8;
        p->setPen(legibleOn(theme.textSecondary, background));
        p->drawText(QRect(inner.left(), y, inner.width() - dateWidth, caption2.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    caption2.elidedText(t.author, Qt::ElideRight, inner.width() - dateWidth));
        if (!t.date.isEmpty()) {
            p->setPen(legibleOn(theme.textTertiary, background));
            p->drawText(QRect(inner.left(), y, inner.width(), caption2.height()),
                        Qt::AlignRight | Qt::AlignVCenter, t.date);
        }
        p->restore();
    }

private:
    // The viewport less the spacing on both sides: 300 gives 292, of which 276 is left for text
    // after the padding. The floor of 60 keeps the text width positive while the view is very
    // narrow or not yet laid out.
    int rowWidth() const { return std::max(60, list_.viewport()->width() - 2 * kSpacing); }

    // Not const, because the const paint adds to the list's count of painted rows.
    InboxRequestList& list_;
    const DesignEnvironment& design_;
};

// The model and the delegate are children of the list and are deleted with it.
InboxRequestList::InboxRequestList(const DesignEnvironment& design, QWidget* parent)
    : QListView(parent), design_(design), rows_(new InboxRequestRows(this)) {
    setUpRowList(this, 40);
    setSpacing(kSpacing);
    setViewportMargins(kMargin, kMargin, kMargin, kMargin);
    // A bar that came and went with the content would change the viewport's width, and with it
    // every cached height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setModel(rows_);
    setItemDelegate(new InboxRowDelegate(*this, design_));
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QListView::clicked, this, &InboxRequestList::press);
    // New fonts can change the heights at an unchanged width, so the cache is invalidated
    // explicitly. The layout is then scheduled again for the sizes, and the viewport is repainted
    // for the colours.
    followDesignEnvironment(design_, this, [this] {
        rows_->heightsWidth = -1;
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
}

InboxRequestList::~InboxRequestList() = default;

const std::vector<ReviewInboxItem>& InboxRequestList::items() const {
    return rows_->items;
}

// Compares the new items with the old ones to choose between a reset and a small edit. If the old
// items are an unchanged prefix, as when [A, B] becomes [A, B, C], rows are only added at the end;
// [A] or [A, X] causes a reset. The load-more row is then adjusted on its own.
void InboxRequestList::setItems(std::vector<ReviewInboxItem> items, std::optional<std::string> selectedId,
                                std::optional<QString> loadMoreText) {
    auto& rows = *rows_;
    const bool selectionChanged = selectedId != selectedId_;
    selectedId_ = std::move(selectedId);
    // The size is tested first because std::equal reads as many new items as there are old ones.
    const bool extends =
        items.size() >= rows.items.size() && std::equal(rows.items.begin(), rows.items.end(), items.begin());
    if (!extends) {
        // The load-more fields change inside the same reset, since rowCount depends on them too. A
        // reset also makes the view forget its current index.
        rows.beginReset();
        rows.items = std::move(items);
        rows.heights.clear();
        rows.hasLoadMore = loadMoreText.has_value();
        rows.loadMore = loadMoreText.value_or(QString());
        loadMoreText_ = std::move(loadMoreText);
        rows.endReset();
        return;
    }
    const int before = static_cast<int>(rows.items.size());
    const int after = static_cast<int>(items.size());
    if (after > before) {
        // New rows go in ahead of the load-more row, which moves down. Going from 20 items to 40
        // announces rows 20 to 39, and the load-more row passes from 20 to 40.
        rows.beginInsert(before, after - 1);
        rows.items = std::move(items);
        rows.endInsert();
    }
    // From here the load-more row's number is the new item count. Its removal and insertion are
    // announced separately from the items', while a changed text, such as new counts, needs just a
    // repaint of that row.
    if (rows.hasLoadMore && !loadMoreText) {
        rows.beginRemove(after, after);
        rows.hasLoadMore = false;
        rows.endRemove();
    } else if (!rows.hasLoadMore && loadMoreText) {
        rows.beginInsert(after, after);
        rows.hasLoadMore = true;
        rows.loadMore = *loadMoreText;
        rows.endInsert();
    } else if (loadMoreText && rows.loadMore != *loadMoreText) {
        rows.loadMore = *loadMoreText;
        rows.changedRow(after);
    }
    loadMoreText_ = std::move(loadMoreText);
    // The selected id is kept outside the model, so no model signal covers a change of it; the
    // rows losing and gaining the highlight are repainted here.
    if (selectionChanged) viewport()->update();
}

QRect InboxRequestList::rowRect(int row) const {
    return visualRect(rows_->index(row));
}

// Shared by painting and the display role, so both show the same wording. The stars stay empty
// without a review, and a missing author name gets a general phrase.
InboxRequestList::RowTexts InboxRequestList::texts(const ReviewInboxItem& item) {
    RowTexts t;
    t.chip = q(ReviewerInboxListModel::chip(item.status, item.resolution, item.review.has_value()).text);
    if (item.review) t.stars = inbox_texts::filledStars(item.review->rating);
    t.price = inbox_texts::price(item.priceCents);
    t.title = q(item.conceptTitle);
    t.author = item.authorName ? q(*item.authorName) : QStringLiteral("an author");
    t.date = inbox_texts::shortDate(item.createdAt);
    return t;
}

int InboxRequestList::takePaintedRows() {
    return std::exchange(painted_, 0);
}

// Leaves selectedId_ alone: the owner decides whether the pressed request opens and answers
// through setItems. Callbacks that are not set are skipped.
void InboxRequestList::press(const QModelIndex& index) {
    if (!index.isValid()) return;
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= rows_->items.size()) {
        if (rows_->hasLoadMore && onLoadMore) onLoadMore();
        return;
    }
    // A copy, because the callback may call setItems and replace the items while the id is still
    // in use.
    const std::string id = rows_->items[row].id;
    if (selectedId_ == id) return;  // the open request stays as it is
    if (onPressRow) onPressRow(id);
}

// The handled keys stop here, so the base view does not act on them as well; the others, arrows
// included, keep their usual behaviour.
void InboxRequestList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        press(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace kelvra
