/*
 * Shows suggested reviewers as a scrolling list of cards, with an optional text row after the last
 * one. setCards brings in the new state, compares it with the rows held and chooses between a
 * repaint, an append and a model reset. The delegate measures and paints from the model's cards
 * directly, so its height sum and its drawing have to agree. Presses and keys leave as card
 * indexes through onPressCard; a press does not move the selection mark, which follows the id
 * given to setCards. Cards in view are reported through onCardAppeared once layout, scrolling or
 * resizing has settled where they are.
 */
#include "presentation/views/reviews/reviewer_card_list.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/design/utility_window.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/reviews/reviewer_inbox_texts.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr int kCardPad = 8;
constexpr int kAvatar = 38;

using qt_text::q;

struct CardFonts {
    QFont avatar, name, badge, caption2, caption;
};

// Measuring and painting both take their fonts here, and nothing is cached, so a new text scale
// counts from the next layout on. At a scale of 1.5 the name is set at 13 * 1.5 = 19.5.
CardFonts cardFontsFor(const DesignEnvironment& design) {
    const double scale = design.accessibility().textScale();
    return {Typography::system(15 * scale, QFont::Bold), Typography::system(13 * scale, QFont::DemiBold),
            Typography::system(8 * scale, QFont::Bold), design.font(TypographyToken::micro),
            design.font(TypographyToken::caption)};
}

const QColor kPurple(0xAF, 0x52, 0xDE);

}  // namespace

// A flat list: cards take rows 0 to size - 1 and the footer, when set, takes the row equal to
// cards.size(). Everything that receives a row therefore tells the two apart by comparing it with
// cards.size().
class ReviewerCardRows final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        // The list has no child rows, so a valid parent has none. A footer that is set but empty
        // still takes a row.
        return parent.isValid() ? 0 : static_cast<int>(cards.size()) + (footer ? 1 : 0);
    }
    // The delegate does not paint from this text; it serves whatever reads the model by role, such
    // as accessibility and the view's type-ahead search.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= cards.size()) return footer.value_or(QString());
        const auto t = ReviewerCardList::texts(cards[row]);
        return QStringList{t.name, t.badge, t.rating, t.domains, QStringLiteral("$7.99")}.join(
            QStringLiteral(", "));
    }
    void reset(std::vector<SuggestedReviewer> next, std::optional<QString> nextFooter) {
        beginResetModel();
        cards = std::move(next);
        footer = std::move(nextFooter);
        endResetModel();
    }
    // Expects next to begin with the cards already held; only the rows past them are announced.
    // With 3 cards and a footer, and 5 cards coming in, row 3 is removed, rows 3 to 4 are inserted
    // and the new footer goes in at row 5. When next has no more cards than before, only the
    // footer is exchanged.
    void append(std::vector<SuggestedReviewer> next, std::optional<QString> nextFooter) {
        const int before = static_cast<int>(cards.size());
        // The footer has to go first because it sits on the very row where the new cards start.
        // Each change to the data stays between its begin and end calls, so the view's row count
        // matches at every step.
        if (footer) {
            beginRemoveRows({}, before, before);
            footer.reset();
            endRemoveRows();
        }
        if (next.size() > cards.size()) {
            beginInsertRows({}, before, static_cast<int>(next.size()) - 1);
            cards = std::move(next);
            endInsertRows();
        }
        if (nextFooter) {
            const int at = static_cast<int>(cards.size());
            beginInsertRows({}, at, at);
            footer = std::move(nextFooter);
            endInsertRows();
        }
    }
    void touch() {
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
    }

    std::vector<SuggestedReviewer> cards;
    std::optional<QString> footer;
    bool footerBusy = false;
};

class ReviewerCardDelegate final : public QStyledItemDelegate {
public:
    ReviewerCardDelegate(ReviewerCardList& list, const DesignEnvironment& design)
        : QStyledItemDelegate(&list), list_(list), design_(design) {}

    // Has to add up the same lines as paint, or the text column would not fit its row. With a name
    // line of 16 and small lines of 12, a card with domains and bio needs 16 + 14 + 14 = 44, more
    // than the avatar's 38, so the row is 16 + 44 = 60 high. Without those two lines the avatar
    // decides, giving 54.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const CardFonts f = cardFontsFor(design_);
        // The 8 taken off matches the list's spacing of 4 on either side of a row. The floor of 80
        // keeps the width usable while the viewport is still tiny.
        const int width = std::max(80, list_.viewport()->width() - 8);
        const auto row = static_cast<std::size_t>(index.row());
        const auto& rows = *list_.rows_;
        if (row >= rows.cards.size()) {
            const int padding = rows.footerBusy ? 12 : 20;
            return QSize(width, QFontMetrics(f.caption).height() + 2 * padding);
        }
        const auto t = ReviewerCardList::texts(rows.cards[row]);
        int text = std::max(QFontMetrics(f.name).height(), QFontMetrics(f.badge).height() + 3);
        if (!t.domains.isEmpty()) text += 2 + QFontMetrics(f.caption2).height();
        if (!t.bio.isEmpty()) text += 2 + QFontMetrics(f.caption2).height();
        return QSize(width, 2 * kCardPad + std::max(kAvatar, text));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Footer rows count too, since this comes before the two kinds of row part.
        ++list_.painted_;
        const SVTheme& theme = design_.theme();
        const CardFonts f = cardFontsFor(design_);
        const auto& rows = *list_.rows_;
        const auto row = static_cast<std::size_t>(index.row());
        const QRect r = option.rect;
        const QColor listBackground =
            inbox_texts::over(theme.inputBackground, 0.5, theme.solvarineBackground);
        // The view hands the same painter to row after row, so pen, brush and font must be put
        // back on both ways out, the footer's early return included.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (row >= rows.cards.size()) {
            p->setFont(f.caption);
            p->setPen(legibleOn(theme.textSecondary, listBackground));
            // The footer is set whenever this row exists, because rowCount grants a row past the
            // cards only then.
            QString text = *rows.footer;
            if (rows.footerBusy) text = QStringLiteral("\u25CC  ") + text;  // the spinner's place
            p->drawText(r.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap,
                        QFontMetrics(f.caption).elidedText(text, Qt::ElideRight, r.width() * 2 - 24));
            p->restore();
            return;
        }
        const SuggestedReviewer& reviewer = rows.cards[row];
        const auto t = ReviewerCardList::texts(reviewer);
        // Selection is decided by user id and not by the view's own selection state, so the mark
        // stays with the reviewer when rows move.
        const bool selected = list_.selectedId_ == reviewer.userId;
        QColor fill = selected ? theme.accentBlue : theme.inputBackground;
        if (selected) fill.setAlphaF(0.08f);
        // The selected fill is translucent, so text colours are picked against the blend that ends
        // up on screen. The 0.08 has to match the alpha set on the fill, or they would be picked
        // for a background that is not painted.
        const QColor background =
            selected ? inbox_texts::over(theme.accentBlue, 0.08, listBackground) : theme.inputBackground;
        paintFramedRoundedRect(*p, QRectF(r), 8, fill, selected ? theme.accentBlue : QColor(Qt::transparent),
                               selected ? 1.5 : 0);
        // The ring reaches one pixel outside the row, into the spacing between cards.
        if (list_.hasFocus() && list_.currentIndex() == index)
            paintFocusRing(*p, QRectF(r).adjusted(-1, -1, 1, 1), 9, theme);

        const QRect inner = r.adjusted(kCardPad, kCardPad, -kCardPad, -kCardPad);
        // Avatar.
        const QRectF avatar(inner.left(), inner.center().y() - kAvatar / 2.0, kAvatar, kAvatar);
        QLinearGradient gradient(avatar.topLeft(), avatar.bottomRight());
        gradient.setColorAt(0, QColor(0xFF, 0x95, 0x00));
        gradient.setColorAt(1, QColor(0xFF, 0x2D, 0x55));
        p->setPen(Qt::NoPen);
        p->setBrush(gradient);
        p->drawEllipse(avatar);
        p->setFont(f.avatar);
        p->setPen(Qt::white);
        p->drawText(avatar, Qt::AlignCenter, t.avatarLetter);

        // Fee and check mark at the far end.
        const int check = 18;
        const QString fee = QStringLiteral("$7.99");
        const int feeWidth = QFontMetrics(f.caption).horizontalAdvance(fee);
        // The far end is laid out from right to left, and the text column gets what remains. For a
        // row from 0 with width 300, inner ends at 291, the mark starts at 273, a fee 30 wide
        // starts at 235 and the text must end at 227. The avatar ends at 46, so text starts at 54
        // and has 173.
        const QRect checkRect(inner.right() - check, inner.center().y() - check / 2, check, check);
        if (selected) {
            p->drawPixmap(
                checkRect.topLeft(),
                SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), check,
                                   legibleOn(theme.accentBlue, background, 3.0), list_.devicePixelRatioF()));
        } else {
            p->setPen(QPen(legibleOn(theme.textTertiary, background, 3.0), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(QRectF(checkRect).adjusted(2, 2, -2, -2));
        }
        p->setFont(f.caption);
        p->setPen(legibleOn(theme.textSecondary, background));
        const QRect feeRect(checkRect.left() - 8 - feeWidth, inner.top(), feeWidth, inner.height());
        p->drawText(feeRect, Qt::AlignVCenter | Qt::AlignRight, fee);

        // Text column.
        const int left = static_cast<int>(avatar.right()) + 8;
        const int right = feeRect.left() - 8;
        const int width = std::max(0, right - left);
        const QFontMetrics nameMetrics(f.name), badgeMetrics(f.badge), small(f.caption2);
        const int firstHeight = std::max(nameMetrics.height(), badgeMetrics.height() + 3);
        // The same sum as in sizeHint. When the avatar is the taller part, the lines are centred
        // against it as one block.
        int lines = firstHeight + (t.domains.isEmpty() ? 0 : 2 + small.height()) +
                    (t.bio.isEmpty() ? 0 : 2 + small.height());
        int y = inner.center().y() - lines / 2;

        const QString badge = t.badge;
        const int badgeWidth = badgeMetrics.horizontalAdvance(badge) + 12;
        const QString rating = t.rating;
        const int ratingWidth = rating.isEmpty() ? 0 : small.horizontalAdvance(rating) + 6;
        // Badge and rating claim their widths first and the name is cut to the rest. With 173 of
        // room, a badge of 32 and no rating, the name gets 173 - 32 - 6 = 135.
        const int nameRoom = std::max(0, width - badgeWidth - 6 - ratingWidth);
        const QString name = nameMetrics.elidedText(t.name, Qt::ElideRight, nameRoom);
        p->setFont(f.name);
        p->setPen(theme.textPrimary);
        const int nameWidth = nameMetrics.horizontalAdvance(name);
        p->drawText(QRect(left, y, nameWidth + 1, firstHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        int x = left + nameWidth + 6;
        const QColor tone = t.badgePurple ? kPurple : theme.accentBlue;
        // The badge follows the name as drawn, so a short name pulls it left. A badge wider than
        // the space before the fee is narrowed, down to zero, and its text is shortened to fit.
        const QRectF badgeRect(x, y + (firstHeight - badgeMetrics.height() - 3) / 2.0,
                               std::min(badgeWidth, std::max(0, right - x)), badgeMetrics.height() + 3);
        QColor badgeFill = tone;
        badgeFill.setAlphaF(0.15f);
        QPainterPath path;
        path.addRoundedRect(badgeRect, 3, 3);
        p->fillPath(path, badgeFill);
        p->setFont(f.badge);
        p->setPen(legibleOn(tone, inbox_texts::over(tone, 0.15, background)));
        p->drawText(badgeRect, Qt::AlignCenter,
                    badgeMetrics.elidedText(badge, Qt::ElideRight, static_cast<int>(badgeRect.width()) - 8));
        // The rating starts after the badge's real, possibly narrowed, edge.
        x = static_cast<int>(badgeRect.right()) + 6;
        if (!rating.isEmpty()) {
            p->setFont(f.caption2);
            p->setPen(legibleOn(inbox_texts::starYellow(), background, 3.0));
            p->drawText(QRect(x, y, std::max(0, right - x), firstHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        rating);
        }
        y += firstHeight;
        p->setFont(f.caption2);
        if (!t.domains.isEmpty()) {
            y += 2;
            p->setPen(legibleOn(theme.accentBlue, background));
            p->drawText(QRect(left, y, width, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        small.elidedText(t.domains, Qt::ElideRight, width));
            y += small.height();
        }
        if (!t.bio.isEmpty()) {
            y += 2;
            p->setPen(legibleOn(theme.textSecondary, background));
            p->drawText(QRect(left, y, width, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        small.elidedText(t.bio, Qt::ElideRight, width));
        }
        p->restore();
    }

private:
    ReviewerCardList& list_;
    const DesignEnvironment& design_;
};

// The model and the delegate are children of the list, so QObject ownership deletes them with it.
ReviewerCardList::ReviewerCardList(const DesignEnvironment& design, QWidget* parent)
    : QListView(parent), design_(design), rows_(new ReviewerCardRows(this)) {
    setUpRowList(this, 40);
    setSpacing(4);
    setViewportMargins(4, 4, 4, 4);
    // Row widths come from the viewport's width, which would change if the bar came and went with
    // the content.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setModel(rows_);
    setItemDelegate(new ReviewerCardDelegate(*this, design_));
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click on the footer row is ignored, since it has no card index to pass on.
        if (index.isValid() && static_cast<std::size_t>(index.row()) < rows_->cards.size() && onPressCard)
            onPressCard(static_cast<std::size_t>(index.row()));
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ReviewerCardList::reportVisible);
    // Text scale changes the row heights as well as the colours, so a repaint alone would leave
    // rows at their old size.
    followDesignEnvironment(design_, this, [this] {
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
}

ReviewerCardList::~ReviewerCardList() = default;

int ReviewerCardList::cardCount() const {
    return static_cast<int>(rows_->cards.size());
}

QRect ReviewerCardList::rowRect(int row) const {
    return visualRect(rows_->index(row));
}

// Takes the whole state each time and finds the smallest model change for it. Growing from cards
// A, B to A, B, C appends one row; A, C or a shorter list resets. Appending keeps the keyboard's
// current row, which a model reset clears.
void ReviewerCardList::setCards(const std::vector<SuggestedReviewer>& reviewers,
                                std::optional<std::string> selectedId, std::optional<QString> footer,
                                bool footerBusy) {
    const bool selectionChanged = selectedId != selectedId_;
    selectedId_ = std::move(selectedId);
    // Set before the model changes, because the footer's height depends on it: padding of 12 when
    // busy, 20 otherwise.
    rows_->footerBusy = footerBusy;
    const auto& held = rows_->cards;
    const bool same = reviewers == held;
    const bool extends =
        reviewers.size() >= held.size() && std::equal(held.begin(), held.end(), reviewers.begin());
    if (same && footer == rows_->footer) {
        // Selection is not part of the model's data, so no model signal would bring the repaint.
        if (selectionChanged) viewport()->update();
    } else if (extends && !held.empty()) {
        // Also taken when the cards are equal and just the footer differs. An empty list counts as
        // extended by anything, which is why it is sent to the reset instead.
        rows_->append(reviewers, footer);
    } else {
        rows_->reset(reviewers, footer);
    }
    // Moved only now, after the comparison and the model have used it.
    footer_ = std::move(footer);
    // Cards that came into view are reported once the list has laid them out.
    QTimer::singleShot(0, this, &ReviewerCardList::reportVisible);
}

// The one place where missing fields get their fallbacks, shared by the model, the measuring and
// the painting. An empty string means the part is left out, and sizeHint and paint both test for
// that.
ReviewerCardList::CardTexts ReviewerCardList::texts(const SuggestedReviewer& reviewer) {
    CardTexts t;
    const std::string name = reviewer.displayName.value_or("Reviewer");
    t.name = reviewer.displayName ? q(*reviewer.displayName) : QStringLiteral("Reviewer");
    t.avatarLetter = q(text::graphemePrefix(name, 1)).toUpper();
    t.badge = reviewer.rankingTier ? q(*reviewer.rankingTier).toUpper() : QStringLiteral("NEW");
    // Compares the tier as received, not the upper-case badge text, so the match is
    // case-sensitive.
    t.badgePurple = reviewer.rankingTier == std::optional<std::string>("expert");
    // An average that is not a number is not shown; neither is a count below one.
    if (reviewer.avgReviewRating && reviewer.reviewsCount && *reviewer.reviewsCount >= 1 &&
        std::isfinite(*reviewer.avgReviewRating)) {
        // One decimal as printf writes it, with a full stop whatever the locale.
        char digits[64];
        // to_chars writes no terminating null, so the length has to come from the end pointer.
        const auto end = std::to_chars(digits, digits + sizeof digits, *reviewer.avgReviewRating,
                                       std::chars_format::fixed, 1);
        const QString average = end.ec == std::errc()
                                    ? QString::fromLatin1(digits, static_cast<int>(end.ptr - digits))
                                    : QString();
        // An average of 4.66 from 12 reviews reads "★ 4.7 (12)".
        t.rating = QStringLiteral("★ %1 (%2)").arg(average).arg(*reviewer.reviewsCount);
    }
    // At most four domains are named; further ones are dropped without a sign.
    if (reviewer.domains && !reviewer.domains->empty()) {
        QStringList parts;
        for (std::size_t i = 0; i < std::min<std::size_t>(4, reviewer.domains->size()); ++i)
            parts << inbox_texts::domainChip((*reviewer.domains)[i]);
        t.domains = parts.join(QStringLiteral(" \u00B7 "));
    }
    // Line breaks and runs of blanks become single spaces, as the bio has one line on the card. A
    // bio of blanks alone ends up empty and takes no line.
    if (reviewer.bio && !reviewer.bio->empty()) t.bio = q(*reviewer.bio).simplified();
    return t;
}

// Reading the count also sets it back to zero, so each call covers the rows painted since the one
// before.
int ReviewerCardList::takePaintedRows() {
    return std::exchange(painted_, 0);
}

// A card is reported again on every scroll or resize while it stays in view, so the callback has
// to accept repeats. The footer is not reported.
void ReviewerCardList::reportVisible() {
    if (!onCardAppeared || rows_->cards.empty()) return;
    const QRect area = viewport()->rect();
    for (std::size_t i = 0; i < rows_->cards.size(); ++i) {
        const QRect rect = visualRect(rows_->index(static_cast<int>(i)));
        // Rows run from top to bottom, so the first one starting below the viewport ends the
        // search; rows above it are merely passed over.
        if (rect.isValid() && rect.intersects(area))
            onCardAppeared(i);
        else if (rect.isValid() && rect.top() > area.bottom())
            break;
    }
}

void ReviewerCardList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Deferred to the event loop so that positions are read after the new layout. With the list as
    // context object, the call is dropped if the list is destroyed first.
    QTimer::singleShot(0, this, &ReviewerCardList::reportVisible);
}

// Return, Enter and Space act on the current card and go no further, even with no callback set. On
// the footer, or with no current row, they get the view's normal handling.
void ReviewerCardList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid() && static_cast<std::size_t>(currentIndex().row()) < rows_->cards.size()) {
        if (onPressCard) onPressCard(static_cast<std::size_t>(currentIndex().row()));
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace kelvra
